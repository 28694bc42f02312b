// The command dispatcher: the one place where the front end's named commands
// reach the Hub.
//
// The shell hands every call of an application command (a name not starting
// "plugin:") to the handler installed here. The dispatcher knows the 203
// command names, reads each call's arguments into the command's typed
// parameters, and runs the command:
// - synchronous commands at once, on the thread that called the handler (the
//   shell's main thread), answering before the handler returns;
// - asynchronous commands as detached tasks on the run time, answering from
//   the task when it ends. Their tasks are never cancelled by the dispatcher,
//   also not when the calling window closes.
// Every call is answered exactly once: with the body's value (null when it
// returns nothing), its raw bytes, or a rejection text. Rejection texts:
//   "Command {} not found"                       a name that is not a command
//   "invalid args `{}` for command `{}`: {}"      key, command, reason
//   "{} is not available in this build yet"      a command whose body belongs
//                                                to a part of the Hub not built yet
// and otherwise the body's own error text, unchanged.
//
// The dispatcher owns no state. What a command needs besides its arguments
// is injected: the calling window's label, the shell, the run time and the
// managed states that start-up registered.
#pragma once

#include "app_config/permissions.h"
#include "platform/shell.h"
#include "runtime/forward.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>

namespace commands {

inline constexpr std::string_view kInvalidArgsText = "invalid args `{}` for command `{}`: {}";
inline constexpr std::string_view kMissingKeyText = "command {} missing required key {}";
inline constexpr std::string_view kBytesPayloadText =
    "command {} expected a value for key {} but the IPC call used a bytes payload";
inline constexpr std::string_view kNotAvailableText = "{} is not available in this build yet";
// A body that threw instead of answering a failure.
inline constexpr std::string_view kBodyFailedText = "command {} failed: {}";
inline constexpr std::string_view kStateMissingText = "managed state {} is not registered";
// A command that uses the calling window, called by a page whose window is gone.
inline constexpr std::string_view kWindowNotFoundText = "window not found: {}";

// Names of commands are 9 to 40 bytes long; nothing outside is looked up.
inline constexpr std::size_t kShortestName = 9;
inline constexpr std::size_t kLongestName = 40;

std::string not_available_text(std::string_view command);

// The states that start-up registers before the first window exists, one per
// type. Filled once, then shared read-only, so commands on any thread read it
// without a lock; each state guards its own data.
class ManagedStates {
public:
    template <typename T>
    void manage(std::shared_ptr<T> state) {
        states_[std::type_index(typeid(T))] = std::move(state);
    }

    template <typename T>
    T* find() const {
        const auto it = states_.find(std::type_index(typeid(T)));
        return it == states_.end() ? nullptr : static_cast<T*>(it->second.get());
    }

private:
    std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

// The application handle that commands are given. The shell and the run time
// outlive every command (main owns both and stops the run time first).
struct AppHandle {
    platform::Shell* shell = nullptr;
    runtime::Runtime* runtime = nullptr;
    std::shared_ptr<const ManagedStates> states = std::make_shared<ManagedStates>();
};

// Takes one call of an application command. Returns false, touching neither
// argument, when the name is not one of the commands; otherwise takes both
// and answers through `respond`, at once or later.
bool invoke_handler(const AppHandle& app, platform::InvokeRequest& request, platform::Responder& respond);

// The shell's command handler: invoke_handler, answering "Command {} not
// found" for the names it does not take.
platform::CommandHandler command_handler(AppHandle app);

// Installs the handler on the shell behind the Hub's command gate
// (app_config::make_command_gate over the resolved permission table), so a
// refused call never reaches the dispatcher. Called once at start-up, before
// the first window.
void install(platform::Shell& shell, const AppHandle& app,
             std::shared_ptr<const app_config::PermissionTable> permissions);

}  // namespace commands
