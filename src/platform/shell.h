// The desktop shell: windows that host pages, events both ways, the command
// bridge, URL-scheme handlers, menus, the status-bar item, dialogs, the
// clipboard, process exit and relaunch.
//
// The Hub is written against this interface only. On this platform it runs
// on HeadlessShell (headless_shell.h): a faithful model of a desktop shell
// without pixels, in which what a page does inside a window is played by a
// PageDriver attached to the window. Tests attach scripted drivers; native
// stand-ins attach to the windows they replace.
//
// Threads. The shell owns one main thread, which runs its event loop. Window
// and run events, status-item clicks, menu actions, listeners of page events,
// scheme handlers and the command gate and handler are called on it. Every
// other method may be called from any thread. An implementation may post a
// call made elsewhere to the main thread and, where it answers, wait for the
// answer, so never block the main thread on a thread that is itself calling
// into the shell. Handlers must not block for long: long work goes to the run
// time. Handlers are called without any lock of the shell held, so they may
// call back into it; the events a handler causes are delivered after it
// returns, never from inside it.
//
// Commands. A page invokes a named command with a JSON argument object (or a
// raw byte body with headers) as its window. Before anything runs the shell
// asks its CommandGate (origin and permission checks); a refused call answers
// the gate's text and runs nothing. A passed call goes to the command handler
// the Hub registered; plug-in commands of the form "plugin:x|y" go to the
// shell's own plug-ins instead and never reach the handler. A name that
// nobody takes is answered "Command {name} not found". The answer is a JSON
// value, raw bytes, or an error text.
//
// Events. `emit_to` reaches one window, `emit` every window. Pages emit events
// to the native side through listeners registered with `listen`.
//
// What a headless shell cannot show (shadows, opacity, corner radius, window
// levels, the activation policy, attention requests) is kept as recorded
// state on the window or the shell, so callers and tests can read it back.
#pragma once

#include "core/json_fwd.h"
#include "core/result.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

using core::Json;

// ---------------------------------------------------------------- geometry

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    Point origin;
    Size size;
    bool contains(Point p) const;
    bool operator==(const Rect&) const = default;
};

// A display, in logical points, y growing downwards from the top of the
// primary display; the work area leaves out the menu bar and the dock.
struct Monitor {
    std::string name;
    Rect frame;
    Rect work_area;
    double scale_factor = 1.0;
    bool primary = false;
};

// ---------------------------------------------------------------- windows

struct WindowOptions {
    std::string label;
    std::string url;  // page address, e.g. "hubwindow://localhost/index.html"
    std::string title;
    Size size{800, 600};
    std::optional<Size> min_size;
    std::optional<Point> position;  // absent: the shell places it
    bool center = false;
    bool visible = true;
    bool focus = true;
    bool always_on_top = false;
    bool decorations = true;
    bool resizable = true;
    bool skip_taskbar = false;
    bool transparent = false;
    bool shadow = true;
};

// What the shell shows of a window, and what it only records.
struct WindowInfo {
    WindowOptions options;  // as created; title, size and flags follow later changes
    Point position;
    bool visible = false;
    bool focused = false;
    bool minimized = false;
    bool fullscreen = false;
    bool maximized = false;
    bool always_on_top = false;
    double opacity = 1.0;
    double corner_radius = 0;
    bool shadow = true;
    bool ignores_mouse = false;
    bool ordered_back = false;
    int reloads = 0;
};

enum class WindowEventKind { focused, blurred, moved, resized, close_requested, destroyed };

struct WindowEvent {
    WindowEventKind kind;
    std::string label;
    // For close_requested: set to true by a handler to keep the window open.
    bool* prevent_close = nullptr;
};

// exit_requested: request_exit was called, or the last window went away
//   (then without an exit code); a handler may prevent it.
// exiting: the event loop is ending with `exit_code`; nothing can stop it.
// reopen: the user asked for the application again (its icon was clicked)
//   while it was running.
enum class RunEventKind { exit_requested, exiting, reopen };

struct RunEvent {
    RunEventKind kind;
    std::optional<int> exit_code;
    // For exit_requested: set to true by a handler to keep running.
    bool* prevent_exit = nullptr;
};

// ---------------------------------------------------------------- commands

struct RawBody {
    std::string bytes;
    std::map<std::string, std::string> headers;
};

struct InvokeRequest {
    std::string window_label;
    std::string origin;  // the calling page's address
    std::string command;
    Json args;           // the JSON argument object (null when a raw body is sent)
    std::optional<RawBody> raw;
};

// A command's answer: a JSON value, raw bytes, or the error text that
// rejects the page's call.
struct InvokeResponse {
    std::optional<Json> json;
    std::optional<std::string> bytes;
    std::optional<std::string> error;

    static InvokeResponse value(Json v) { return {std::move(v), std::nullopt, std::nullopt}; }
    static InvokeResponse raw(std::string b) { return {std::nullopt, std::move(b), std::nullopt}; }
    static InvokeResponse failure(std::string e) { return {std::nullopt, std::nullopt, std::move(e)}; }
    bool ok() const { return !error.has_value(); }
};

using Responder = std::function<void(InvokeResponse)>;

// Decides whether a call may run: the caller's origin (local page or remote)
// and the permission table. Answers the refusal text, or nothing.
using CommandGate = std::function<std::optional<std::string>(const InvokeRequest&)>;

// The Hub's command dispatcher. It answers through the responder exactly
// once, now (synchronous commands, on the main thread) or later from any
// thread (asynchronous ones). It answers "Command {} not found" itself for
// names it does not know.
using CommandHandler = std::function<void(InvokeRequest, Responder)>;

// ---------------------------------------------------------------- URL schemes

struct SchemeRequest {
    std::string window_label;
    std::string url;  // the whole address, e.g. "pwslide://localhost/3/1.png?w=640"
    std::string method = "GET";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

struct SchemeResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// Scheme handlers answer through the responder exactly once, at once or
// later from any thread (slide pictures are rendered on threads of their
// own). A handler that drops its responder unanswered answers 500.
using SchemeResponder = std::function<void(SchemeResponse)>;
using SchemeHandler = std::function<void(SchemeRequest, SchemeResponder)>;

// Adapts a handler that answers at once.
inline SchemeHandler answer_at_once(std::function<SchemeResponse(const SchemeRequest&)> handler) {
    return [handler = std::move(handler)](SchemeRequest request, SchemeResponder respond) {
        respond(handler(request));
    };
}

// ---------------------------------------------------------------- menus

struct MenuItem {
    std::string id;  // empty for separators and submenus
    std::string text;
    bool enabled = true;
    bool checked = false;
    bool separator = false;
    std::string accelerator;
    std::vector<MenuItem> children;  // non-empty: a submenu
};

using MenuHandler = std::function<void(const std::string& item_id)>;

struct StatusItemState {
    std::string title;
    std::string tooltip;
    std::vector<MenuItem> menu;
    bool visible = true;
};

enum class MouseButton { left, right };
using StatusClickHandler = std::function<void(MouseButton)>;

// ---------------------------------------------------------------- dialogs

enum class MessageKind { info, warning, error };
enum class MessageButtons { ok, ok_cancel, yes_no, yes_no_cancel };
enum class MessageAnswer { ok, cancel, yes, no };

struct MessageDialog {
    std::string title;
    std::string message;
    MessageKind kind = MessageKind::info;
    MessageButtons buttons = MessageButtons::ok;
    std::optional<std::string> parent_label;
};

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without dots
};

enum class FileDialogKind { open_file, open_files, save_file, pick_folder };

struct FileDialog {
    FileDialogKind kind = FileDialogKind::open_file;
    std::string title;
    std::vector<FileFilter> filters;
    std::optional<std::filesystem::path> directory;
    std::optional<std::string> file_name;  // suggested name for save dialogs
    std::optional<std::string> parent_label;
};

// Chosen paths; empty when the user cancelled.
using FileDialogAnswer = std::vector<std::filesystem::path>;

enum class ActivationPolicy { regular, accessory };

using EventListener = std::function<void(const std::string& window_label, const Json& payload)>;
using ListenerId = std::uint64_t;

// Called with the label of a window whose page stopped (its content process
// ended). The window stays; reload() brings the page back.
using PageTerminatedHandler = std::function<void(const std::string& window_label)>;

// ---------------------------------------------------------------- the shell

class Shell {
public:
    virtual ~Shell() = default;

    // Event loop and threads.
    virtual bool on_main_thread() const = 0;
    // Runs `task` on the main thread; returns at once.
    virtual void post(std::function<void()> task) = 0;
    // Runs `task` on the main thread and waits for it (at most `timeout`);
    // runs it directly when called on the main thread. False on time-out.
    virtual bool run_on_main(std::function<void()> task, std::chrono::milliseconds timeout) = 0;

    // Windows, addressed by label. A label is unique among open windows and
    // made of ASCII letters, digits and "-", "_", "/", ":"; an operation on a
    // label that names no open window fails with "window not found: {label}".
    // Only one window has the focus; focus moves are reported as blurred (the
    // window that lost it) then focused. show() makes a window visible without
    // focusing it; set_focus() also shows, un-minimises and raises it.
    virtual core::Result<void> create_window(const WindowOptions& options) = 0;
    virtual bool has_window(std::string_view label) const = 0;
    virtual std::vector<std::string> window_labels() const = 0;
    virtual std::optional<WindowInfo> window_info(std::string_view label) const = 0;
    virtual std::optional<std::string> focused_window() const = 0;
    virtual core::Result<void> show(std::string_view label) = 0;
    virtual core::Result<void> hide(std::string_view label) = 0;
    virtual core::Result<void> set_focus(std::string_view label) = 0;
    virtual core::Result<void> minimize(std::string_view label) = 0;
    virtual core::Result<void> unminimize(std::string_view label) = 0;
    virtual core::Result<void> set_title(std::string_view label, std::string_view title) = 0;
    virtual core::Result<void> set_size(std::string_view label, Size size) = 0;
    virtual core::Result<void> set_position(std::string_view label, Point position) = 0;
    virtual core::Result<void> set_always_on_top(std::string_view label, bool on) = 0;
    virtual core::Result<void> set_fullscreen(std::string_view label, bool on) = 0;
    virtual core::Result<void> set_maximized(std::string_view label, bool on) = 0;
    // Recorded appearance (no pixels here).
    virtual core::Result<void> set_opacity(std::string_view label, double alpha) = 0;
    virtual core::Result<void> set_corner_radius(std::string_view label, double radius) = 0;
    virtual core::Result<void> set_shadow(std::string_view label, bool on) = 0;
    virtual core::Result<void> set_ignores_mouse(std::string_view label, bool on) = 0;
    virtual core::Result<void> order_back(std::string_view label) = 0;
    virtual core::Result<void> reload(std::string_view label) = 0;
    // Asks to close: close_requested handlers, called on the main thread after
    // this returns, may prevent it; otherwise the window is destroyed.
    virtual core::Result<void> close(std::string_view label) = 0;
    // Closes without asking: the window is gone when this returns, and the
    // destroyed event follows on the main thread.
    virtual core::Result<void> destroy(std::string_view label) = 0;

    // Handlers are kept in the order added and all of them are called.
    virtual void on_window_event(std::function<void(WindowEvent&)> handler) = 0;
    virtual void on_run_event(std::function<void(RunEvent&)> handler) = 0;
    virtual void on_page_terminated(PageTerminatedHandler handler) = 0;

    // Displays.
    virtual std::vector<Monitor> monitors() const = 0;
    virtual std::optional<Monitor> monitor_of(std::string_view label) const = 0;
    virtual std::optional<Point> cursor_position() const = 0;

    // Events and scripts.
    virtual void emit(std::string_view event, const Json& payload) = 0;
    virtual core::Result<void> emit_to(std::string_view label, std::string_view event, const Json& payload) = 0;
    virtual core::Result<void> eval(std::string_view label, std::string_view script) = 0;
    virtual ListenerId listen(std::string_view event, EventListener listener) = 0;
    virtual void unlisten(ListenerId id) = 0;

    // Command bridge.
    virtual void set_command_gate(CommandGate gate) = 0;
    virtual void set_command_handler(CommandHandler handler) = 0;

    // URL schemes served to pages ("hubwindow" for the front end, "pwslide").
    // The scheme is matched without regard to letter case; registering a
    // scheme again replaces its handler.
    virtual void register_scheme(std::string_view scheme, SchemeHandler handler) = 0;

    // Menus and the status-bar item.
    virtual void set_app_menu(std::vector<MenuItem> menu) = 0;
    // Changes every item with this id in the application menu and the
    // status-item menu; "menu item not found: {id}" when there is none.
    virtual core::Result<void> set_menu_item_state(std::string_view id, std::optional<bool> enabled,
                                                   std::optional<bool> checked) = 0;
    // Clicks in the application menu, the status-item menu and pop-up menus.
    virtual void on_menu_event(MenuHandler handler) = 0;
    virtual void set_status_item(StatusItemState state) = 0;
    virtual StatusItemState status_item() const = 0;
    virtual void on_status_click(StatusClickHandler handler) = 0;
    // Pops a context menu up in a window and answers the chosen item's id,
    // or nothing when dismissed. Returns when the menu has closed. The choice
    // also reaches the menu handlers, as a click in any menu does.
    virtual std::optional<std::string> popup_menu(std::string_view label, const std::vector<MenuItem>& menu,
                                                  Point at) = 0;

    // Dialogs: block the calling thread (not the main thread's loop) until answered.
    virtual MessageAnswer show_message(const MessageDialog& dialog) = 0;
    virtual FileDialogAnswer show_file_dialog(const FileDialog& dialog) = 0;

    // Clipboard.
    virtual std::optional<std::string> clipboard_text() const = 0;
    virtual void set_clipboard_text(std::string_view text) = 0;

    // Application.
    virtual void set_activation_policy(ActivationPolicy policy) = 0;
    virtual ActivationPolicy activation_policy() const = 0;
    virtual void activate_app() = 0;
    virtual void request_user_attention(std::string_view label) = 0;

    // Asks to exit with `code`: exit_requested handlers may prevent it.
    virtual void request_exit(int code) = 0;
    // Exits with code 0 (exiting is delivered; it cannot be prevented) and
    // then starts the program again with the same arguments.
    virtual void relaunch() = 0;
};

}  // namespace platform
