// The shell of this platform: a desktop shell without pixels.
//
// HeadlessShell keeps everything a desktop shell keeps (windows and their
// state, focus, menus, the status item, the clipboard) and delivers every
// event a desktop shell delivers, on a main thread of its own. Pages are
// played by PageDrivers (page_driver.h). What a user would do (click the
// status item or a menu item, answer a dialog, pick from a pop-up menu, ask
// for the application again) is done through the methods in the "user"
// section, or answered by policies that tests set.
//
// State lives under one lock and is changed at once by the calling thread;
// the events a change causes are queued to the main thread in the order the
// changes were made. Decisions that belong to handlers (closing, exiting)
// are taken on the main thread.
//
// Built-in plug-ins, answered by the shell itself after the gate passed:
//   "plugin:app|name", "|version", "|identifier": the options' identity.
//   "plugin:store|...": the key-value store (kv_store.h) on the main thread.
//       load {path, autoSave?, defaults?} -> rid (the same file, the same rid)
//       get_store {path} -> rid or null
//       get {rid, key} -> value or null     set {rid, key, value} -> null
//       has {rid, key} -> bool              delete {rid, key} -> whether it was there
//       keys, values, entries ([[key, value]...]), length {rid}
//       clear, reset (to the defaults), save, reload {rid} -> null
//     A store loaded with autoSave is written after every change.
//   "plugin:window|close" and "|minimize": the calling window (close asks,
//       as close() does).
//   "plugin:process|restart": relaunch().
// Every other "plugin:" name is "Command {name} not found".
//
// Two ways to run the loop: run() makes the calling thread the main thread
// and blocks until the loop ends, returning the exit code (the Hub's main
// does this); start() runs the same loop on a new thread (tests). Tasks
// posted before the loop runs wait for it, so a set-up task posted first runs
// first. When the loop ends, the windows left go without window events and
// their pages are unloaded; posted work that never ran is discarded, and a
// page waiting on such a call is answered "command {name} got no answer".
// The destructor ends a loop still running without run events and joins
// every thread the shell started.
#pragma once

#include "platform/page_driver.h"
#include "platform/shell.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct HeadlessShellOptions {
    // Empty: one display "Virtual Display" of 1440 x 900 points at scale 2,
    // with a 25-point menu bar at the top outside its work area.
    std::vector<Monitor> monitors;
    // Answered to "plugin:app|name", "|version" and "|identifier"; empty:
    // this build's product name, version and application identifier.
    std::string app_name;
    std::string app_version;
    std::string app_identifier;
    // Desktop shells ask to exit when the last window goes away.
    bool exit_when_last_window_closes = true;
    // Runs on the main thread after the loop of a relaunch has ended and the
    // pages are gone; empty: the relaunch is only recorded. The Hub passes
    // reexec_hook() (relaunch.h).
    std::function<void()> relaunch_hook;
};

// A dialog the shell showed and how it was answered.
struct ShownMessage {
    MessageDialog dialog;
    MessageAnswer answer;
};
struct ShownFileDialog {
    FileDialog dialog;
    FileDialogAnswer answer;
};
struct ShownPopup {
    std::string label;
    std::vector<MenuItem> menu;
    Point at;
    std::optional<std::string> chosen;
};

using MessagePolicy = std::function<MessageAnswer(const MessageDialog&)>;
using FileDialogPolicy = std::function<FileDialogAnswer(const FileDialog&)>;
using PopupPolicy =
    std::function<std::optional<std::string>(const std::string& label, const std::vector<MenuItem>& menu, Point at)>;

// The cautious answers: OK where it is the only button, else Cancel or No.
MessageAnswer cautious_answer(MessageButtons buttons);

class HeadlessShell final : public Shell {
public:
    explicit HeadlessShell(HeadlessShellOptions options = {});
    ~HeadlessShell() override;
    HeadlessShell(const HeadlessShell&) = delete;
    HeadlessShell& operator=(const HeadlessShell&) = delete;

    // ------------------------------------------------------------ the loop

    // Runs the event loop on the calling thread until it ends; answers the
    // exit code. -1 when the loop is already running or has run.
    int run();
    // Runs the loop on a new thread; false when it is running or has run.
    bool start();
    // Waits until a loop started with start() has ended; its exit code.
    std::optional<int> wait_for_exit(std::chrono::milliseconds timeout);
    // Waits until the main thread and every page thread have nothing left to
    // do; false on time-out or when called on the main thread. Tests call it
    // before they look at what events did.
    bool settle(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    bool relaunch_requested() const;

    // ------------------------------------------------------------ pages

    // Drivers for new windows whose label begins with `prefix` (the longest
    // matching prefix wins; "" matches every label).
    void set_driver_factory(std::string prefix, PageDriverFactory factory);
    // Attaches a driver to an open window and loads its page; a driver
    // already attached is unloaded first.
    core::Result<void> attach_driver(std::string_view label, std::shared_ptr<PageDriver> driver);
    // Scripts evaluated in the window since it opened, oldest first.
    std::vector<std::string> evaluated_scripts(std::string_view label) const;

    // ------------------------------------------------------------ user

    void click_status_item(MouseButton button);
    // Clicks an enabled item of the application or status-item menu;
    // "no enabled menu item {id}" otherwise.
    core::Result<void> click_menu_item(std::string_view id);
    void reopen_app();
    // The window's page stops as if its content process had ended.
    core::Result<void> terminate_page(std::string_view label);
    void set_cursor(Point position);

    void set_message_policy(MessagePolicy policy);
    void set_file_dialog_policy(FileDialogPolicy policy);
    void set_popup_policy(PopupPolicy policy);

    // ------------------------------------------------------------ records

    std::vector<ShownMessage> shown_messages() const;
    std::vector<ShownFileDialog> shown_file_dialogs() const;
    std::vector<ShownPopup> shown_popups() const;
    std::vector<MenuItem> app_menu() const;
    std::vector<std::string> attention_requests() const;
    int activations() const;

    // ------------------------------------------------------------ Shell

    bool on_main_thread() const override;
    void post(std::function<void()> task) override;
    bool run_on_main(std::function<void()> task, std::chrono::milliseconds timeout) override;

    core::Result<void> create_window(const WindowOptions& options) override;
    bool has_window(std::string_view label) const override;
    std::vector<std::string> window_labels() const override;
    std::optional<WindowInfo> window_info(std::string_view label) const override;
    std::optional<std::string> focused_window() const override;
    core::Result<void> show(std::string_view label) override;
    core::Result<void> hide(std::string_view label) override;
    core::Result<void> set_focus(std::string_view label) override;
    core::Result<void> minimize(std::string_view label) override;
    core::Result<void> unminimize(std::string_view label) override;
    core::Result<void> set_title(std::string_view label, std::string_view title) override;
    core::Result<void> set_size(std::string_view label, Size size) override;
    core::Result<void> set_position(std::string_view label, Point position) override;
    core::Result<void> set_always_on_top(std::string_view label, bool on) override;
    core::Result<void> set_fullscreen(std::string_view label, bool on) override;
    core::Result<void> set_maximized(std::string_view label, bool on) override;
    core::Result<void> set_opacity(std::string_view label, double alpha) override;
    core::Result<void> set_corner_radius(std::string_view label, double radius) override;
    core::Result<void> set_shadow(std::string_view label, bool on) override;
    core::Result<void> set_ignores_mouse(std::string_view label, bool on) override;
    core::Result<void> order_back(std::string_view label) override;
    core::Result<void> reload(std::string_view label) override;
    core::Result<void> close(std::string_view label) override;
    core::Result<void> destroy(std::string_view label) override;

    void on_window_event(std::function<void(WindowEvent&)> handler) override;
    void on_run_event(std::function<void(RunEvent&)> handler) override;
    void on_page_terminated(PageTerminatedHandler handler) override;

    std::vector<Monitor> monitors() const override;
    std::optional<Monitor> monitor_of(std::string_view label) const override;
    std::optional<Point> cursor_position() const override;

    void emit(std::string_view event, const Json& payload) override;
    core::Result<void> emit_to(std::string_view label, std::string_view event, const Json& payload) override;
    core::Result<void> eval(std::string_view label, std::string_view script) override;
    ListenerId listen(std::string_view event, EventListener listener) override;
    void unlisten(ListenerId id) override;

    void set_command_gate(CommandGate gate) override;
    void set_command_handler(CommandHandler handler) override;

    void register_scheme(std::string_view scheme, SchemeHandler handler) override;

    void set_app_menu(std::vector<MenuItem> menu) override;
    core::Result<void> set_menu_item_state(std::string_view id, std::optional<bool> enabled,
                                           std::optional<bool> checked) override;
    void on_menu_event(MenuHandler handler) override;
    void set_status_item(StatusItemState state) override;
    StatusItemState status_item() const override;
    void on_status_click(StatusClickHandler handler) override;
    std::optional<std::string> popup_menu(std::string_view label, const std::vector<MenuItem>& menu,
                                          Point at) override;

    MessageAnswer show_message(const MessageDialog& dialog) override;
    FileDialogAnswer show_file_dialog(const FileDialog& dialog) override;

    std::optional<std::string> clipboard_text() const override;
    void set_clipboard_text(std::string_view text) override;

    void set_activation_policy(ActivationPolicy policy) override;
    ActivationPolicy activation_policy() const override;
    void activate_app() override;
    void request_user_attention(std::string_view label) override;

    void request_exit(int code) override;
    void relaunch() override;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace platform
