// The built-in plug-ins of the headless shell: commands named
// "plugin:{plug-in}|{command}" that the shell answers itself. Private to the
// platform module; they run on the shell's main thread.
#pragma once

#include "platform/kv_store.h"
#include "platform/shell.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace platform::detail {

inline constexpr std::string_view kPluginPrefix = "plugin:";

// "plugin:store|get" as {"store", "get"}; nothing for other names.
struct PluginCommand {
    std::string_view plugin;
    std::string_view command;
};
std::optional<PluginCommand> split_plugin_command(std::string_view name);

// The text every rejected argument reads, as the application's commands
// word it.
std::string invalid_args(std::string_view arg, std::string_view command, std::string_view why);

struct AppIdentity {
    std::string name;
    std::string version;
    std::string identifier;
};

// "plugin:app|name", "|version", "|identifier".
std::optional<InvokeResponse> app_plugin(const AppIdentity& app, std::string_view command);

// "plugin:store|...": stores are opened by file name with load (which
// answers a resource id) and then addressed by that id ("rid").
class StorePlugin {
public:
    std::optional<InvokeResponse> handle(std::string_view command, const Json& args);

private:
    struct OpenStore {
        KvStore store;
        bool auto_save = false;
    };

    InvokeResponse load(const Json& args, std::string_view full_name);
    InvokeResponse get_store(const Json& args, std::string_view full_name);
    InvokeResponse on_store(std::string_view command, const Json& args, std::string_view full_name);

    std::map<std::int64_t, OpenStore> stores_;
    std::int64_t next_rid_ = 1;
};

}  // namespace platform::detail
