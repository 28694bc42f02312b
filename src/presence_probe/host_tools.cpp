/*
 * Implements HostTools for Linux: process questions go to the functions that walk the process
 * folder, and the three command questions share one fixed error.
 */
#include "presence_probe/host_tools.h"

#include "presence_probe/processes.h"

#include <utility>

namespace presence_probe {
namespace {

class LinuxHostTools final : public HostTools {
public:
    explicit LinuxHostTools(std::filesystem::path proc_root) : proc_root_(std::move(proc_root)) {}

    bool process_running(std::span<const std::string_view> names) override {
        // The list is read anew on each call and nothing is cached here.
        return any_running(running_process_names(proc_root_), names);
    }
    core::Result<ToolRun> plutil_json(const std::filesystem::path&) override { return unavailable(); }
    core::Result<ToolRun> profiles_show_configuration() override { return unavailable(); }
    core::Result<ToolRun> osascript(std::string_view) override { return unavailable(); }

private:
    static core::Error unavailable() { return core::fail(std::string(kNotAvailableText)); }

    const std::filesystem::path proc_root_;
};

}  // namespace

std::shared_ptr<HostTools> make_linux_host_tools(std::filesystem::path proc_root) {
    return std::make_shared<LinuxHostTools>(std::move(proc_root));
}

HostTools& system_host_tools() {
    // Built on first use, which the language makes thread-safe; the static pointer keeps the
    // object alive behind the returned reference.
    static const std::shared_ptr<HostTools> tools = make_linux_host_tools();
    return *tools;
}

}  // namespace presence_probe
