// The headless shell's private parts, shared by the files that implement it
// (headless_shell.cpp: the loop, events, commands and the shell's lifetime;
// headless_windows.cpp: windows and displays; headless_menus.cpp: the menus
// and the status item; headless_dialogs.cpp: dialogs, the clipboard and the
// application; headless_controls.cpp: what tests do as the user and read back).
// Nothing else includes it.
#pragma once

#include "platform/headless_shell.h"

#include "core/json.h"
#include "core/log.h"
#include "core/text.h"
#include "paths/paths.h"
#include "platform/plugins.h"
#include "platform/task_queue.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace platform {

using detail::TaskQueue;
using Clock = std::chrono::steady_clock;

// What the shell's files share and nothing outside them uses.
namespace headless {


inline std::string window_not_found(std::string_view label) { return fmt::format("window not found: {}", label); }

// Accepts ASCII letters, digits and - _ / : only, independent of the locale: "deck/1:notes"
// passes, while "my deck" and the empty label do not.
inline bool valid_label(std::string_view label) {
    if (label.empty()) return false;
    return std::all_of(label.begin(), label.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
               c == '/' || c == ':';
    });
}

// The finite test is there for infinity, which would pass the comparison with 0. A side of exactly
// 0 is refused.
inline bool valid_size(Size size) {
    return std::isfinite(size.width) && std::isfinite(size.height) && size.width > 0 && size.height > 0;
}

inline std::vector<Monitor> default_monitors() {
    Monitor display;
    display.name = "Virtual Display";
    display.frame = Rect{{0, 0}, {1440, 900}};
    // 25 points of menu bar plus 875 of work area make up the 900 of the frame.
    display.work_area = Rect{{0, 25}, {1440, 875}};
    display.scale_factor = 2.0;
    display.primary = true;
    return {display};
}

// Gives the first display marked primary, else the first of the list, and null only for an empty
// list. The pointer goes into the caller's vector and is good only while that is unchanged.
inline const Monitor* primary_of(const std::vector<Monitor>& monitors) {
    for (const auto& monitor : monitors) {
        if (monitor.primary) return &monitor;
    }
    return monitors.empty() ? nullptr : &monitors.front();
}

// Zero inside the rectangle and on its edges. On each axis at most one of the outer terms is
// positive: for a 1440 x 900 rectangle at the origin and the point (1443, 904), dx = 3 and dy = 4,
// so the distance is 5.
inline double distance_to(const Rect& rect, Point p) {
    const double dx = std::max({rect.origin.x - p.x, 0.0, p.x - (rect.origin.x + rect.size.width)});
    const double dy = std::max({rect.origin.y - p.y, 0.0, p.y - (rect.origin.y + rect.size.height)});
    return std::hypot(dx, dy);
}

inline std::string_view answer_name(MessageAnswer answer) {
    switch (answer) {
        case MessageAnswer::ok: return "ok";
        case MessageAnswer::cancel: return "cancel";
        case MessageAnswer::yes: return "yes";
        case MessageAnswer::no: return "no";
    }
    return "?";
}

inline bool answer_fits(MessageButtons buttons, MessageAnswer answer) {
    switch (buttons) {
        case MessageButtons::ok: return answer == MessageAnswer::ok;
        case MessageButtons::ok_cancel: return answer == MessageAnswer::ok || answer == MessageAnswer::cancel;
        case MessageButtons::yes_no: return answer == MessageAnswer::yes || answer == MessageAnswer::no;
        // Of the four answers only OK has no button here.
        case MessageButtons::yes_no_cancel: return answer != MessageAnswer::ok;
    }
    return false;
}

inline std::string_view file_dialog_name(FileDialogKind kind) {
    switch (kind) {
        case FileDialogKind::open_file: return "open file";
        case FileDialogKind::open_files: return "open files";
        case FileDialogKind::save_file: return "save file";
        case FileDialogKind::pick_folder: return "pick folder";
    }
    return "file";
}

// Searches depth first and returns the first match, or null. An item with children is a submenu
// and cannot be chosen itself, so its own id is not compared. Separators and items with an empty
// id are never found.
inline const MenuItem* find_enabled_item(const std::vector<MenuItem>& menu, std::string_view id) {
    for (const auto& item : menu) {
        if (!item.children.empty()) {
            // A disabled submenu hides everything below it, even items that are enabled
            // themselves.
            if (!item.enabled) continue;
            if (const MenuItem* inner = find_enabled_item(item.children, id)) return inner;
        } else if (!item.separator && item.enabled && !item.id.empty() && item.id == id) {
            return &item;
        }
    }
    return nullptr;
}

// Changes every item with the id and returns how many there were. Unlike find_enabled_item it also
// matches submenus and disabled items, as it must to enable them again. Empty arguments leave
// their flag alone, yet the item still counts as found.
inline int update_items(std::vector<MenuItem>& menu, std::string_view id, std::optional<bool> enabled,
                 std::optional<bool> checked) {
    int found = 0;
    for (auto& item : menu) {
        if (!item.id.empty() && item.id == id) {
            if (enabled) item.enabled = *enabled;
            if (checked) item.checked = *checked;
            ++found;
        }
        // Children are searched even below a match, so an id used by a submenu and by one of its
        // items counts 2.
        found += update_items(item.children, id, enabled, checked);
    }
    return found;
}

// The scheme of an address, lower-cased: "pwslide" for "PWSlide://localhost/1.png".
inline std::optional<std::string> scheme_of(std::string_view url) {
    const auto colon = url.find(':');
    // No colon, or nothing before it, means there is no scheme.
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    const std::string_view scheme = url.substr(0, colon);
    const bool well_formed = std::all_of(scheme.begin(), scheme.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
               c == '.';
    });
    // This also turns away relative addresses with a colon further on: "a/b:c" yields "a/b", whose
    // slash is not allowed.
    if (!well_formed) return std::nullopt;
    return core::ascii_lower(scheme);
}

// An answer that is given exactly once. Copies of a responder share one;
// when the last copy goes unanswered (a handler dropped it, or the task that
// carried it was discarded at exit) the fallback is given instead, so nobody
// waits forever.
template <typename T>
class Once {
public:
    Once(std::function<void(T)> deliver, T fallback) : deliver_(std::move(deliver)), fallback_(std::move(fallback)) {}
    ~Once() {
        // The exchange makes sure that the fallback is not given after an answer. It is delivered
        // on whichever thread lets go of the last reference, so deliver_ must not depend on a
        // particular thread.
        if (!answered_.exchange(true)) deliver_(std::move(fallback_));
    }
    // A copy would have its own flag and could answer a second time; holders share one object
    // through a shared_ptr instead.
    Once(const Once&) = delete;
    Once& operator=(const Once&) = delete;

    // False when an answer was already given; the second one is dropped.
    bool answer(T value) {
        // When two threads answer at once, the atomic exchange lets exactly one of them see false
        // and go on to deliver.
        if (answered_.exchange(true)) return false;
        deliver_(std::move(value));
        return true;
    }

private:
    std::function<void(T)> deliver_;
    T fallback_;
    std::atomic<bool> answered_{false};
};

// Hands one value from an answering thread to a waiting one.
template <typename T>
class Waiter {
public:
    void set(T value) {
        std::lock_guard lock(mutex_);
        value_.emplace(std::move(value));
        ready_.notify_all();
    }
    // Returns empty on time-out. A value set before the wait began is found at once through the
    // predicate. The value is moved out, so one Waiter serves a single wait.
    std::optional<T> wait(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        ready_.wait_for(lock, timeout, [&] { return value_.has_value(); });
        return std::move(value_);
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::optional<T> value_;
};

// Declared ahead because Window points to it; its definition comes after Impl, whose members its
// methods call.
class PageHost;

// One open window, reached only under Impl::mutex. A non-null page is the sign by which emit,
// emit_to and eval take driver and page_queue as usable, so those two must be set whenever page
// is.
struct Window {
    WindowInfo info;
    std::vector<std::string> scripts;
    std::shared_ptr<PageDriver> driver;
    std::shared_ptr<TaskQueue> page_queue;
    std::shared_ptr<PageHost> page;  // the current load; null when no page runs
};

// Kept apart from Window so that the thread can still be joined after its window has been removed,
// as teardown does.
struct PageThread {
    std::shared_ptr<TaskQueue> queue;
    std::thread thread;
    // Marks a thread that can be joined without a long wait. It is shared, so its address stays
    // the same while the entry moves between lists.
    std::shared_ptr<std::atomic<bool>> done;
};

}  // namespace headless

// The shell's files use these by their short names; no other file of the
// module declares the same names.
using headless::answer_fits;
using headless::answer_name;
using headless::default_monitors;
using headless::distance_to;
using headless::file_dialog_name;
using headless::find_enabled_item;
using headless::Once;
using headless::PageHost;
using headless::PageThread;
using headless::primary_of;
using headless::scheme_of;
using headless::update_items;
using headless::valid_label;
using headless::valid_size;
using headless::Waiter;
using headless::Window;
using headless::window_not_found;

// The state behind the shell, in three groups: most fields need `mutex`, page_threads needs
// threads_mutex, and store_plugin belongs to the main thread. Pages hold this object through a
// weak_ptr, so a page that outlives the shell finds it gone instead of keeping it alive.
struct HeadlessShell::Impl : std::enable_shared_from_this<HeadlessShell::Impl> {
    // run_loop moves this from not_started to running to ended and never back.
    enum class Loop { not_started, running, ended };

    explicit Impl(HeadlessShellOptions given);

    // The loop.
    int run_loop();
    void teardown();
    void join_page_threads(bool only_finished);
    // False on every thread before the loop runs and after it has ended, since main_thread then
    // holds the id of no thread.
    bool on_main() const { return main_thread.load() == std::this_thread::get_id(); }
    // False when the queue no longer takes tasks. May be called with `mutex` held, as popup_menu
    // does.
    bool post(TaskQueue::Task task) { return main_queue.push(std::move(task)); }

    // Windows; "locked" helpers expect `mutex` to be held.
    Window* find_locked(std::string_view label);
    // Runs `change` on the window while holding `mutex`, so it must not call shell methods that
    // lock it again, nor keep the reference for later.
    template <typename Change>
    core::Result<void> with_window(std::string_view label, Change&& change);
    void queue_window_event_locked(WindowEventKind kind, const std::string& label);
    void focus_locked(const std::optional<std::string>& label);
    void start_page_locked(Window& window);
    void stop_page_locked(Window& window);
    void remove_window_locked(std::string_view label);
    void request_close(const std::string& label);

    // Events delivered on the main thread.
    void fire_window_event(WindowEvent& event);
    void fire_run_event(RunEvent& event);
    void exit_requested(std::optional<int> code);
    void end_loop(int code, bool relaunching);
    void deliver_page_event(const std::string& label, const std::string& event, const Json& payload);
    void fire_menu_event(const std::string& id);

    // Commands and schemes.
    void post_invoke(InvokeRequest request, std::shared_ptr<Once<InvokeResponse>> once);
    void dispatch(InvokeRequest request, Responder respond);
    std::optional<InvokeResponse> builtin(const detail::PluginCommand& name, const InvokeRequest& request);
    void post_fetch(SchemeRequest request, std::shared_ptr<Once<core::Result<SchemeResponse>>> once);

    HeadlessShellOptions options;
    detail::AppIdentity app;

    // Declared before main_queue, which is given its address, so that it is constructed first and
    // destroyed last.
    std::atomic<std::uint64_t> tasks_run{0};
    TaskQueue main_queue{&tasks_run};
    std::atomic<std::thread::id> main_thread{};
    std::thread loop_thread;  // only start() and the destructor touch it

    mutable std::mutex mutex;
    std::condition_variable loop_ended;
    Loop loop = Loop::not_started;
    bool start_claimed = false;
    // Empty until end_loop stores a code; readers take empty as 0.
    std::optional<int> exit_code;
    bool relaunching = false;

    // Pointers from find_locked go into this vector and may dangle once a window is added or
    // removed, so they must not be kept past the lock.
    std::vector<Window> windows;
    std::optional<std::string> focused;
    std::vector<std::pair<std::string, PageDriverFactory>> factories;

    std::vector<std::function<void(WindowEvent&)>> window_handlers;
    std::vector<std::function<void(RunEvent&)>> run_handlers;
    std::vector<PageTerminatedHandler> terminated_handlers;
    std::vector<MenuHandler> menu_handlers;
    std::vector<StatusClickHandler> status_handlers;
    // Each entry pairs the event name with its listener.
    std::map<ListenerId, std::pair<std::string, EventListener>> listeners;
    // Ids are handed out once and not reused, so a late unlisten with an old id cannot remove
    // somebody else's listener.
    ListenerId next_listener = 1;
    CommandGate gate;
    CommandHandler command_handler;
    std::map<std::string, SchemeHandler> schemes;

    std::vector<MenuItem> app_menu;
    StatusItemState status;
    MessagePolicy message_policy;
    FileDialogPolicy file_policy;
    PopupPolicy popup_policy;
    std::vector<ShownMessage> shown_messages;
    std::vector<ShownFileDialog> shown_files;
    std::vector<ShownPopup> shown_popups;

    std::optional<std::string> clipboard;
    ActivationPolicy activation = ActivationPolicy::regular;
    int activations = 0;
    std::vector<std::string> attention;
    Point cursor;

    // Guards only page_threads. It is separate from `mutex` so that settle and join_page_threads
    // can work on the list without holding up the rest of the shell.
    std::mutex threads_mutex;
    std::vector<PageThread> page_threads;

    // Owned by the main thread: only commands, which run there, touch it.
    detail::StorePlugin store_plugin;
};

namespace headless {


// A window's page as its driver sees it: one per load of the page.
class PageHost final : public PageContext {
public:
    PageHost(std::weak_ptr<HeadlessShell::Impl> shell, std::string label, std::string origin,
             std::shared_ptr<TaskQueue> queue)
        : shell_(std::move(shell)), label_(std::move(label)), origin_(std::move(origin)), queue_(std::move(queue)) {}

    const std::string& label() const override { return label_; }
    const std::string& origin() const override { return origin_; }
    bool loaded() const override { return loaded_.load(); }
    // Calls made after this are answered as gone and events are dropped; those already posted
    // still reach the shell. The flag is atomic because it can be cleared on one thread while the
    // page reads it on another.
    void unload() { loaded_.store(false); }

    void invoke(PageCall call, Answer on_answer) override {
        send(std::move(call), [queue = queue_, on_answer = std::move(on_answer)](InvokeResponse response) {
            // The response is pushed to the page's queue, so on_answer runs there with the page's
            // other tasks and not on the thread that answered the command.
            queue->push([on_answer, response = std::move(response)]() mutable { on_answer(std::move(response)); });
        });
    }

    InvokeResponse invoke_sync(PageCall call, std::chrono::milliseconds timeout) override {
        const std::string command = call.command;
        // The answer is produced by a task on the main thread, so blocking that thread would stop
        // it from ever coming. Failing at once spares the caller the whole time-out.
        if (auto shell = shell_.lock(); shell && shell->on_main()) {
            return InvokeResponse::failure(
                fmt::format("{} was called on the shell's main thread, which must stay free to answer", command));
        }
        // Shared because an answer can arrive after the time-out; it then goes into a Waiter
        // nobody reads, not into a stack frame that is gone.
        auto waiter = std::make_shared<Waiter<InvokeResponse>>();
        // Set directly by the answering thread. Going through the page's queue, as invoke does,
        // would hang when the caller is that queue's own thread, blocked in the wait below.
        send(std::move(call), [waiter](InvokeResponse response) { waiter->set(std::move(response)); });
        if (auto answer = waiter->wait(timeout)) return std::move(*answer);
        return InvokeResponse::failure(fmt::format("no answer to {} within {} ms", command, timeout.count()));
    }

    void emit(std::string event, Json payload) override {
        auto shell = shell_.lock();
        if (!shell || !loaded()) return;
        // The task captures a plain pointer because it sits in a queue that the Impl owns; a
        // shared_ptr in there would keep the Impl alive through its own queue.
        shell->post([shell = shell.get(), label = label_, event = std::move(event), payload = std::move(payload)] {
            shell->deliver_page_event(label, event, payload);
        });
    }

    void fetch(SchemeRequest request, FetchAnswer on_answer) override {
        send_fetch(std::move(request), [queue = queue_, on_answer = std::move(on_answer)](
                                           core::Result<SchemeResponse> response) {
            queue->push([on_answer, response = std::move(response)]() mutable { on_answer(std::move(response)); });
        });
    }

    core::Result<SchemeResponse> fetch_sync(SchemeRequest request, std::chrono::milliseconds timeout) override {
        const std::string url = request.url;
        if (auto shell = shell_.lock(); shell && shell->on_main()) {
            return core::fail("fetching {} on the shell's main thread would never be answered", url);
        }
        auto waiter = std::make_shared<Waiter<core::Result<SchemeResponse>>>();
        send_fetch(std::move(request),
                   [waiter](core::Result<SchemeResponse> response) { waiter->set(std::move(response)); });
        // Two levels of outcome: the Waiter is empty only on time-out, while a fetch that failed
        // arrives as an answer holding an error.
        if (auto answer = waiter->wait(timeout)) return std::move(*answer);
        return core::fail("no answer for {} within {} ms", url, timeout.count());
    }

private:
    std::string gone() const { return fmt::format("the page of window {} is gone", label_); }

    void send(PageCall call, std::function<void(InvokeResponse)> deliver) {
        // The fallback text is built here, before the command name is moved into the request. From
        // this point each way out gives the caller an answer, even if the posted task is
        // discarded.
        auto once = std::make_shared<Once<InvokeResponse>>(
            std::move(deliver), InvokeResponse::failure(fmt::format("command {} got no answer", call.command)));
        auto shell = shell_.lock();
        if (!shell || !loaded()) {
            // Answered explicitly, so the caller learns that the page is gone and not merely that
            // no answer came.
            once->answer(InvokeResponse::failure(gone()));
            return;
        }
        InvokeRequest request;
        // Label and origin come from this host and not from the call, so the gate judges a command
        // by the page it was really sent from.
        request.window_label = label_;
        request.origin = origin_;
        request.command = std::move(call.command);
        // A call with a raw body carries null arguments. The test has to precede the next line,
        // which moves the raw body away.
        request.args = call.raw ? Json(nullptr) : std::move(call.args);
        request.raw = std::move(call.raw);
        shell->post_invoke(std::move(request), std::move(once));
    }

    void send_fetch(SchemeRequest request, std::function<void(core::Result<SchemeResponse>)> deliver) {
        auto once = std::make_shared<Once<core::Result<SchemeResponse>>>(
            std::move(deliver), core::Result<SchemeResponse>(core::fail("the request for {} got no answer", request.url)));
        auto shell = shell_.lock();
        if (!shell || !loaded()) {
            once->answer(core::fail(gone()));
            return;
        }
        // Overwrites whatever label the caller put into the request.
        request.window_label = label_;
        shell->post_fetch(std::move(request), std::move(once));
    }

    std::weak_ptr<HeadlessShell::Impl> shell_;
    const std::string label_;
    const std::string origin_;
    std::shared_ptr<TaskQueue> queue_;
    // Only ever goes from true to false; loading the page again takes a new PageHost.
    std::atomic<bool> loaded_{true};
};

}  // namespace headless

// An unknown label fails without calling `change`. A `change` that returns nothing counts as
// success, while one that returns a value decides the result itself; the branch is chosen at
// compile time, so both kinds of callback fit the same call.
template <typename Change>
core::Result<void> HeadlessShell::Impl::with_window(std::string_view label, Change&& change) {
    std::lock_guard lock(mutex);
    Window* window = find_locked(label);
    if (!window) return core::fail(window_not_found(label));
    if constexpr (std::is_void_v<decltype(change(*window))>) {
        change(*window);
        return {};
    } else {
        return change(*window);
    }
}

}  // namespace platform
