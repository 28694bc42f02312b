/*
 * Puts up the application menu's informational dialogs and serves two window commands for the
 * front end. Both dialogs prepare their text first, through an optional hook or a fallback, and
 * then pass it to show_info, which spawns a task to display it. The commands work directly and
 * return their result to the caller.
 */
#include "lifecycle/hub_window.h"

#include "lifecycle/menu.h"
#include "lifecycle/quit.h"

#include "paths/paths.h"
#include "platform/shell.h"
#include "runtime/runtime.h"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>

namespace lifecycle {
namespace {

// On Linux this link points to the running program. If it cannot be read, the bare brand word
// stands in, so the hint still shows a command.
std::string own_executable() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return paths::kBrandWord;
    return path.string();
}

runtime::Task<void> show_dialog(App app, platform::MessageDialog dialog) {
    // Tested when the task runs, not when it is spawned, so a dialog still waiting when the gate
    // is no longer open is dropped.
    if (!app.lifecycle.gate.open()) co_return;
    // The dialog is copied but the shell is only referred to, so the shell must outlive the call.
    // The outcome is ignored.
    auto show = [&shell = app.shell, dialog] { (void)shell.show_message(dialog); };
    co_await runtime::run_blocking(std::move(show));
}

// The informational dialogs stand beside the user's chart, never the hub
// window, and are shown from a task so the menu handler returns at once.
void show_info(App app, std::string_view title, std::string text) {
    platform::MessageDialog dialog;
    dialog.title = std::string(title);
    dialog.message = std::move(text);
    dialog.kind = platform::MessageKind::info;
    dialog.buttons = platform::MessageButtons::ok;
    dialog.parent_label = first_chart_window(app);
    app.runtime.spawn(show_dialog(app, std::move(dialog)));
}

}  // namespace

std::string mcp_doctor_hint_text(std::string_view binary_path) {
    return fmt::format(
        "Run this in Terminal to check whether an agent can reach Hub (does not launch Hub):\n"
        "\n"
        "{} --mcp-status\n"
        "\n"
        "Alias: --mcp-doctor. Reports the binary path, the Hub bridge, open charts, and client config snippets.\n"
        "To launch Hub, open {} from Applications (or let {} --mcp auto-launch on first tool call).",
        binary_path, paths::kProductName, paths::kBrandWord);
}

void show_mcp_doctor_hint(App app) {
    const auto& recommended = app.lifecycle.hooks.recommended_binary_path;
    const std::string binary = recommended ? recommended() : own_executable();
    show_info(app, kDoctorDialogTitle, mcp_doctor_hint_text(binary));
}

void show_install_cli_symlink_dialog(App app) {
    const auto& install = app.lifecycle.hooks.install_cli_symlink;
    // A missing hook becomes an ordinary failure, so both cases share the message below.
    core::Result<std::string> installed =
        install ? install() : core::Result<std::string>(core::fail("this build cannot install the command-line tool"));
    std::string text = installed ? std::move(installed).value() : fmt::format("Could not install symlink:\n{}", installed.error());
    show_info(app, kSymlinkDialogTitle, std::move(text));
}

// Shows before focusing and stops at the first failure; if only the focus fails, the window stays
// shown.
core::Status hub_show_current_window(platform::Shell& shell, const std::string& window_label) {
    if (auto shown = shell.show(window_label); !shown) return core::fail("failed to show window: {}", shown.error());
    if (auto focused = shell.set_focus(window_label); !focused) {
        return core::fail("failed to focus window: {}", focused.error());
    }
    return {};
}

std::size_t hub_unsaved_chart_count(App app) { return dirty_chart_labels(app).size(); }

}  // namespace lifecycle
