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

#ifndef HUB_VERSION
#define HUB_VERSION "0.0.0"
#endif

namespace platform {

using detail::TaskQueue;
using Clock = std::chrono::steady_clock;

bool Rect::contains(Point p) const {
    return p.x >= origin.x && p.x < origin.x + size.width && p.y >= origin.y && p.y < origin.y + size.height;
}

MessageAnswer cautious_answer(MessageButtons buttons) {
    switch (buttons) {
        case MessageButtons::ok: return MessageAnswer::ok;
        case MessageButtons::yes_no: return MessageAnswer::no;
        case MessageButtons::ok_cancel:
        case MessageButtons::yes_no_cancel: return MessageAnswer::cancel;
    }
    return MessageAnswer::cancel;
}

namespace {

std::string window_not_found(std::string_view label) { return fmt::format("window not found: {}", label); }

bool valid_label(std::string_view label) {
    if (label.empty()) return false;
    return std::all_of(label.begin(), label.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
               c == '/' || c == ':';
    });
}

bool valid_size(Size size) {
    return std::isfinite(size.width) && std::isfinite(size.height) && size.width > 0 && size.height > 0;
}

std::vector<Monitor> default_monitors() {
    Monitor display;
    display.name = "Virtual Display";
    display.frame = Rect{{0, 0}, {1440, 900}};
    display.work_area = Rect{{0, 25}, {1440, 875}};
    display.scale_factor = 2.0;
    display.primary = true;
    return {display};
}

const Monitor* primary_of(const std::vector<Monitor>& monitors) {
    for (const auto& monitor : monitors) {
        if (monitor.primary) return &monitor;
    }
    return monitors.empty() ? nullptr : &monitors.front();
}

double distance_to(const Rect& rect, Point p) {
    const double dx = std::max({rect.origin.x - p.x, 0.0, p.x - (rect.origin.x + rect.size.width)});
    const double dy = std::max({rect.origin.y - p.y, 0.0, p.y - (rect.origin.y + rect.size.height)});
    return std::hypot(dx, dy);
}

std::string_view answer_name(MessageAnswer answer) {
    switch (answer) {
        case MessageAnswer::ok: return "ok";
        case MessageAnswer::cancel: return "cancel";
        case MessageAnswer::yes: return "yes";
        case MessageAnswer::no: return "no";
    }
    return "?";
}

bool answer_fits(MessageButtons buttons, MessageAnswer answer) {
    switch (buttons) {
        case MessageButtons::ok: return answer == MessageAnswer::ok;
        case MessageButtons::ok_cancel: return answer == MessageAnswer::ok || answer == MessageAnswer::cancel;
        case MessageButtons::yes_no: return answer == MessageAnswer::yes || answer == MessageAnswer::no;
        case MessageButtons::yes_no_cancel: return answer != MessageAnswer::ok;
    }
    return false;
}

std::string_view file_dialog_name(FileDialogKind kind) {
    switch (kind) {
        case FileDialogKind::open_file: return "open file";
        case FileDialogKind::open_files: return "open files";
        case FileDialogKind::save_file: return "save file";
        case FileDialogKind::pick_folder: return "pick folder";
    }
    return "file";
}

const MenuItem* find_enabled_item(const std::vector<MenuItem>& menu, std::string_view id) {
    for (const auto& item : menu) {
        if (!item.children.empty()) {
            if (!item.enabled) continue;
            if (const MenuItem* inner = find_enabled_item(item.children, id)) return inner;
        } else if (!item.separator && item.enabled && !item.id.empty() && item.id == id) {
            return &item;
        }
    }
    return nullptr;
}

int update_items(std::vector<MenuItem>& menu, std::string_view id, std::optional<bool> enabled,
                 std::optional<bool> checked) {
    int found = 0;
    for (auto& item : menu) {
        if (!item.id.empty() && item.id == id) {
            if (enabled) item.enabled = *enabled;
            if (checked) item.checked = *checked;
            ++found;
        }
        found += update_items(item.children, id, enabled, checked);
    }
    return found;
}

// The scheme of an address, lower-cased: "pwslide" for "PWSlide://localhost/1.png".
std::optional<std::string> scheme_of(std::string_view url) {
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    const std::string_view scheme = url.substr(0, colon);
    const bool well_formed = std::all_of(scheme.begin(), scheme.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
               c == '.';
    });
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
        if (!answered_.exchange(true)) deliver_(std::move(fallback_));
    }
    Once(const Once&) = delete;
    Once& operator=(const Once&) = delete;

    // False when an answer was already given; the second one is dropped.
    bool answer(T value) {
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

class PageHost;

struct Window {
    WindowInfo info;
    std::vector<std::string> scripts;
    std::shared_ptr<PageDriver> driver;
    std::shared_ptr<TaskQueue> page_queue;
    std::shared_ptr<PageHost> page;  // the current load; null when no page runs
};

struct PageThread {
    std::shared_ptr<TaskQueue> queue;
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
};

}  // namespace

struct HeadlessShell::Impl : std::enable_shared_from_this<HeadlessShell::Impl> {
    enum class Loop { not_started, running, ended };

    explicit Impl(HeadlessShellOptions given);

    // The loop.
    int run_loop();
    void teardown();
    void join_page_threads(bool only_finished);
    bool on_main() const { return main_thread.load() == std::this_thread::get_id(); }
    bool post(TaskQueue::Task task) { return main_queue.push(std::move(task)); }

    // Windows; "locked" helpers expect `mutex` to be held.
    Window* find_locked(std::string_view label);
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

    std::atomic<std::uint64_t> tasks_run{0};
    TaskQueue main_queue{&tasks_run};
    std::atomic<std::thread::id> main_thread{};
    std::thread loop_thread;  // only start() and the destructor touch it

    mutable std::mutex mutex;
    std::condition_variable loop_ended;
    Loop loop = Loop::not_started;
    bool start_claimed = false;
    std::optional<int> exit_code;
    bool relaunching = false;

    std::vector<Window> windows;
    std::optional<std::string> focused;
    std::vector<std::pair<std::string, PageDriverFactory>> factories;

    std::vector<std::function<void(WindowEvent&)>> window_handlers;
    std::vector<std::function<void(RunEvent&)>> run_handlers;
    std::vector<PageTerminatedHandler> terminated_handlers;
    std::vector<MenuHandler> menu_handlers;
    std::vector<StatusClickHandler> status_handlers;
    std::map<ListenerId, std::pair<std::string, EventListener>> listeners;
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

    std::mutex threads_mutex;
    std::vector<PageThread> page_threads;

    // Owned by the main thread: only commands, which run there, touch it.
    detail::StorePlugin store_plugin;
};

namespace {

// A window's page as its driver sees it: one per load of the page.
class PageHost final : public PageContext {
public:
    PageHost(std::weak_ptr<HeadlessShell::Impl> shell, std::string label, std::string origin,
             std::shared_ptr<TaskQueue> queue)
        : shell_(std::move(shell)), label_(std::move(label)), origin_(std::move(origin)), queue_(std::move(queue)) {}

    const std::string& label() const override { return label_; }
    const std::string& origin() const override { return origin_; }
    bool loaded() const override { return loaded_.load(); }
    void unload() { loaded_.store(false); }

    void invoke(PageCall call, Answer on_answer) override {
        send(std::move(call), [queue = queue_, on_answer = std::move(on_answer)](InvokeResponse response) {
            queue->push([on_answer, response = std::move(response)]() mutable { on_answer(std::move(response)); });
        });
    }

    InvokeResponse invoke_sync(PageCall call, std::chrono::milliseconds timeout) override {
        const std::string command = call.command;
        if (auto shell = shell_.lock(); shell && shell->on_main()) {
            return InvokeResponse::failure(
                fmt::format("{} was called on the shell's main thread, which must stay free to answer", command));
        }
        auto waiter = std::make_shared<Waiter<InvokeResponse>>();
        send(std::move(call), [waiter](InvokeResponse response) { waiter->set(std::move(response)); });
        if (auto answer = waiter->wait(timeout)) return std::move(*answer);
        return InvokeResponse::failure(fmt::format("no answer to {} within {} ms", command, timeout.count()));
    }

    void emit(std::string event, Json payload) override {
        auto shell = shell_.lock();
        if (!shell || !loaded()) return;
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
        if (auto answer = waiter->wait(timeout)) return std::move(*answer);
        return core::fail("no answer for {} within {} ms", url, timeout.count());
    }

private:
    std::string gone() const { return fmt::format("the page of window {} is gone", label_); }

    void send(PageCall call, std::function<void(InvokeResponse)> deliver) {
        auto once = std::make_shared<Once<InvokeResponse>>(
            std::move(deliver), InvokeResponse::failure(fmt::format("command {} got no answer", call.command)));
        auto shell = shell_.lock();
        if (!shell || !loaded()) {
            once->answer(InvokeResponse::failure(gone()));
            return;
        }
        InvokeRequest request;
        request.window_label = label_;
        request.origin = origin_;
        request.command = std::move(call.command);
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
        request.window_label = label_;
        shell->post_fetch(std::move(request), std::move(once));
    }

    std::weak_ptr<HeadlessShell::Impl> shell_;
    const std::string label_;
    const std::string origin_;
    std::shared_ptr<TaskQueue> queue_;
    std::atomic<bool> loaded_{true};
};

}  // namespace

// ---------------------------------------------------------------- the loop

HeadlessShell::Impl::Impl(HeadlessShellOptions given) : options(std::move(given)) {
    if (options.monitors.empty()) options.monitors = default_monitors();
    app.name = options.app_name.empty() ? std::string(paths::kProductName) : options.app_name;
    app.version = options.app_version.empty() ? std::string(HUB_VERSION) : options.app_version;
    app.identifier = options.app_identifier.empty() ? std::string(paths::kAppIdentifier) : options.app_identifier;
    if (const Monitor* primary = primary_of(options.monitors)) {
        cursor = Point{primary->frame.origin.x + primary->frame.size.width / 2,
                       primary->frame.origin.y + primary->frame.size.height / 2};
    }
}

int HeadlessShell::Impl::run_loop() {
    {
        std::lock_guard lock(mutex);
        if (loop != Loop::not_started) return -1;
        loop = Loop::running;
    }
    main_thread.store(std::this_thread::get_id());
    main_queue.run();
    teardown();
    main_thread.store(std::thread::id{});

    std::function<void()> hook;
    int code = 0;
    bool relaunch = false;
    {
        std::lock_guard lock(mutex);
        loop = Loop::ended;
        code = exit_code.value_or(0);
        relaunch = relaunching;
        hook = options.relaunch_hook;
        loop_ended.notify_all();
    }
    if (relaunch && hook) hook();
    return code;
}

// Unloads every page, joins the page threads and lets go of every handler,
// whose captures may hold what their owners want back.
void HeadlessShell::Impl::teardown() {
    std::vector<Window> gone;
    std::vector<std::function<void(WindowEvent&)>> old_window_handlers;
    std::vector<std::function<void(RunEvent&)>> old_run_handlers;
    std::vector<PageTerminatedHandler> old_terminated;
    std::vector<MenuHandler> old_menu;
    std::vector<StatusClickHandler> old_status;
    std::map<ListenerId, std::pair<std::string, EventListener>> old_listeners;
    CommandGate old_gate;
    CommandHandler old_handler;
    std::map<std::string, SchemeHandler> old_schemes;
    std::vector<std::pair<std::string, PageDriverFactory>> old_factories;
    {
        std::lock_guard lock(mutex);
        for (auto& window : windows) {
            stop_page_locked(window);
            if (window.page_queue) window.page_queue->close(true);
        }
        gone = std::move(windows);
        windows.clear();
        focused.reset();
        old_window_handlers = std::move(window_handlers);
        old_run_handlers = std::move(run_handlers);
        old_terminated = std::move(terminated_handlers);
        old_menu = std::move(menu_handlers);
        old_status = std::move(status_handlers);
        old_listeners = std::move(listeners);
        old_gate = std::move(gate);
        old_handler = std::move(command_handler);
        old_schemes = std::move(schemes);
        old_factories = std::move(factories);
        window_handlers.clear();
        run_handlers.clear();
        terminated_handlers.clear();
        menu_handlers.clear();
        status_handlers.clear();
        listeners.clear();
        gate = nullptr;
        command_handler = nullptr;
        schemes.clear();
        factories.clear();
    }
    join_page_threads(false);
}

void HeadlessShell::Impl::join_page_threads(bool only_finished) {
    std::vector<PageThread> joining;
    {
        std::lock_guard lock(threads_mutex);
        std::vector<PageThread> running;
        for (auto& page_thread : page_threads) {
            if (!only_finished || page_thread.done->load()) {
                joining.push_back(std::move(page_thread));
            } else {
                running.push_back(std::move(page_thread));
            }
        }
        page_threads = std::move(running);
    }
    for (auto& page_thread : joining) {
        if (!only_finished) page_thread.queue->close(true);
        if (page_thread.thread.joinable()) page_thread.thread.join();
    }
}

// ---------------------------------------------------------------- windows

Window* HeadlessShell::Impl::find_locked(std::string_view label) {
    for (auto& window : windows) {
        if (window.info.options.label == label) return &window;
    }
    return nullptr;
}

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

// Queued while the lock is held, so events reach handlers in the order the
// changes were made, whichever threads made them.
void HeadlessShell::Impl::queue_window_event_locked(WindowEventKind kind, const std::string& label) {
    post([this, kind, label] {
        WindowEvent event{kind, label, nullptr};
        fire_window_event(event);
    });
}

void HeadlessShell::Impl::focus_locked(const std::optional<std::string>& label) {
    if (focused == label) return;
    if (focused) {
        if (Window* old = find_locked(*focused)) old->info.focused = false;
        queue_window_event_locked(WindowEventKind::blurred, *focused);
    }
    focused = label;
    if (label) {
        if (Window* now = find_locked(*label)) now->info.focused = true;
        queue_window_event_locked(WindowEventKind::focused, *label);
    }
}

void HeadlessShell::Impl::start_page_locked(Window& window) {
    if (!window.driver) return;
    if (!window.page_queue) {
        auto queue = std::make_shared<TaskQueue>(&tasks_run);
        auto done = std::make_shared<std::atomic<bool>>(false);
        std::thread thread([queue, done] {
            queue->run();
            done->store(true);
        });
        window.page_queue = queue;
        std::lock_guard threads(threads_mutex);
        page_threads.push_back(PageThread{queue, std::move(thread), std::move(done)});
    }
    auto page = std::make_shared<PageHost>(weak_from_this(), window.info.options.label, window.info.options.url,
                                           window.page_queue);
    window.page = page;
    window.page_queue->push([driver = window.driver, page] { driver->on_load(page); });
}

void HeadlessShell::Impl::stop_page_locked(Window& window) {
    if (!window.page) return;
    window.page->unload();
    window.page = nullptr;
    if (window.page_queue) window.page_queue->push([driver = window.driver] { driver->on_unload(); });
}

void HeadlessShell::Impl::remove_window_locked(std::string_view label) {
    auto it = std::find_if(windows.begin(), windows.end(),
                           [&](const Window& window) { return window.info.options.label == label; });
    if (it == windows.end()) return;
    const std::string name = it->info.options.label;
    // The window is going, not losing the focus to another: no blurred event.
    if (focused == name) focused.reset();
    stop_page_locked(*it);
    // Its page thread finishes what it was sent (the unload among it) and is
    // joined later, never here: it may be waiting on the main thread.
    if (it->page_queue) it->page_queue->close(true);
    windows.erase(it);
    queue_window_event_locked(WindowEventKind::destroyed, name);
    if (windows.empty() && options.exit_when_last_window_closes) {
        post([this] { exit_requested(std::nullopt); });
    }
}

void HeadlessShell::Impl::request_close(const std::string& label) {
    {
        std::lock_guard lock(mutex);
        if (!find_locked(label)) return;
    }
    bool prevent = false;
    WindowEvent event{WindowEventKind::close_requested, label, &prevent};
    fire_window_event(event);
    if (prevent) return;
    std::lock_guard lock(mutex);
    remove_window_locked(label);
}

// ---------------------------------------------------------------- events

void HeadlessShell::Impl::fire_window_event(WindowEvent& event) {
    std::vector<std::function<void(WindowEvent&)>> handlers;
    {
        std::lock_guard lock(mutex);
        handlers = window_handlers;
    }
    for (auto& handler : handlers) handler(event);
}

void HeadlessShell::Impl::fire_run_event(RunEvent& event) {
    std::vector<std::function<void(RunEvent&)>> handlers;
    {
        std::lock_guard lock(mutex);
        handlers = run_handlers;
    }
    for (auto& handler : handlers) handler(event);
}

void HeadlessShell::Impl::exit_requested(std::optional<int> code) {
    bool prevent = false;
    RunEvent event{RunEventKind::exit_requested, code, &prevent};
    fire_run_event(event);
    if (!prevent) end_loop(code.value_or(0), false);
}

void HeadlessShell::Impl::end_loop(int code, bool relaunch) {
    RunEvent event{RunEventKind::exiting, code, nullptr};
    fire_run_event(event);
    {
        std::lock_guard lock(mutex);
        exit_code = code;
        relaunching = relaunch;
    }
    main_queue.close(false);
}

void HeadlessShell::Impl::deliver_page_event(const std::string& label, const std::string& event, const Json& payload) {
    std::vector<EventListener> matching;
    {
        std::lock_guard lock(mutex);
        for (const auto& [id, listener] : listeners) {
            if (listener.first == event) matching.push_back(listener.second);
        }
    }
    for (auto& listener : matching) listener(label, payload);
}

void HeadlessShell::Impl::fire_menu_event(const std::string& id) {
    std::vector<MenuHandler> handlers;
    {
        std::lock_guard lock(mutex);
        handlers = menu_handlers;
    }
    for (auto& handler : handlers) handler(id);
}

// ---------------------------------------------------------------- commands

void HeadlessShell::Impl::post_invoke(InvokeRequest request, std::shared_ptr<Once<InvokeResponse>> once) {
    // A discarded task drops `once`, whose fallback then answers the page.
    post([this, request = std::move(request), once = std::move(once)]() mutable {
        dispatch(std::move(request), [once](InvokeResponse response) {
            if (!once->answer(std::move(response))) {
                core::log_line("shell", "a command answered twice; the second answer was dropped");
            }
        });
    });
}

void HeadlessShell::Impl::dispatch(InvokeRequest request, Responder respond) {
    CommandGate gate_now;
    CommandHandler handler_now;
    {
        std::lock_guard lock(mutex);
        gate_now = gate;
        handler_now = command_handler;
    }
    if (gate_now) {
        if (auto refusal = gate_now(request)) {
            respond(InvokeResponse::failure(std::move(*refusal)));
            return;
        }
    }
    const std::string not_found = fmt::format("Command {} not found", request.command);
    if (auto plugin = detail::split_plugin_command(request.command)) {
        auto answer = builtin(*plugin, request);
        respond(answer ? std::move(*answer) : InvokeResponse::failure(not_found));
        return;
    }
    if (!handler_now) {
        respond(InvokeResponse::failure(not_found));
        return;
    }
    handler_now(std::move(request), std::move(respond));
}

// The plug-ins this shell has: app identity, the key-value store, a page
// closing or minimising its own window, and the front end's restart.
std::optional<InvokeResponse> HeadlessShell::Impl::builtin(const detail::PluginCommand& name,
                                                           const InvokeRequest& request) {
    if (name.plugin == "app") return detail::app_plugin(app, name.command);
    if (name.plugin == "store") return store_plugin.handle(name.command, request.args);
    if (name.plugin == "window" && (name.command == "close" || name.command == "minimize")) {
        std::lock_guard lock(mutex);
        Window* window = find_locked(request.window_label);
        if (!window) return InvokeResponse::failure(window_not_found(request.window_label));
        if (name.command == "close") {
            post([this, label = request.window_label] { request_close(label); });
        } else {
            window->info.minimized = true;
            if (focused == request.window_label) focus_locked(std::nullopt);
        }
        return InvokeResponse::value(nullptr);
    }
    if (name.plugin == "process" && name.command == "restart") {
        post([this] { end_loop(0, true); });
        return InvokeResponse::value(nullptr);
    }
    return std::nullopt;
}

void HeadlessShell::Impl::post_fetch(SchemeRequest request, std::shared_ptr<Once<core::Result<SchemeResponse>>> once) {
    post([this, request = std::move(request), once = std::move(once)]() mutable {
        const auto scheme = scheme_of(request.url);
        if (!scheme) {
            once->answer(core::fail("invalid URL: {}", request.url));
            return;
        }
        SchemeHandler handler;
        {
            std::lock_guard lock(mutex);
            if (auto it = schemes.find(*scheme); it != schemes.end()) handler = it->second;
        }
        if (!handler) {
            once->answer(core::fail("no handler for the URL scheme {}", *scheme));
            return;
        }
        SchemeResponse dropped;
        dropped.status = 500;
        dropped.body = "the handler gave no answer";
        auto reply = std::make_shared<Once<SchemeResponse>>(
            [once](SchemeResponse response) { once->answer(std::move(response)); }, std::move(dropped));
        handler(std::move(request), [reply](SchemeResponse response) { reply->answer(std::move(response)); });
    });
}

// ---------------------------------------------------------------- HeadlessShell

HeadlessShell::HeadlessShell(HeadlessShellOptions options) : impl_(std::make_shared<Impl>(std::move(options))) {}

HeadlessShell::~HeadlessShell() {
    Impl::Loop loop;
    {
        std::lock_guard lock(impl_->mutex);
        loop = impl_->loop;
    }
    impl_->main_queue.close(false);
    if (impl_->loop_thread.joinable()) {
        impl_->loop_thread.join();
    } else if (loop == Impl::Loop::running) {
        // run() was called on a thread of the owner's; it returns now.
        std::unique_lock lock(impl_->mutex);
        impl_->loop_ended.wait(lock, [&] { return impl_->loop == Impl::Loop::ended; });
    } else if (loop == Impl::Loop::not_started) {
        // Discards the tasks that never ran, answering whoever waits on them.
        impl_->main_queue.run();
        impl_->teardown();
    }
    impl_->join_page_threads(false);
}

int HeadlessShell::run() { return impl_->run_loop(); }

bool HeadlessShell::start() {
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->start_claimed || impl_->loop != Impl::Loop::not_started) return false;
        impl_->start_claimed = true;
    }
    impl_->loop_thread = std::thread([impl = impl_.get()] { impl->run_loop(); });
    return true;
}

std::optional<int> HeadlessShell::wait_for_exit(std::chrono::milliseconds timeout) {
    std::unique_lock lock(impl_->mutex);
    if (!impl_->loop_ended.wait_for(lock, timeout, [&] { return impl_->loop == Impl::Loop::ended; })) {
        return std::nullopt;
    }
    return impl_->exit_code.value_or(0);
}

bool HeadlessShell::settle(std::chrono::milliseconds timeout) {
    if (impl_->on_main()) return false;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const auto before = impl_->tasks_run.load();
        if (!impl_->main_queue.wait_idle(deadline)) return false;
        std::vector<std::shared_ptr<TaskQueue>> pages;
        {
            std::lock_guard lock(impl_->threads_mutex);
            for (const auto& page_thread : impl_->page_threads) pages.push_back(page_thread.queue);
        }
        for (const auto& page : pages) {
            if (!page->wait_idle(deadline)) return false;
        }
        if (impl_->tasks_run.load() == before) return true;
    }
}

bool HeadlessShell::relaunch_requested() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->relaunching;
}

// ---------------------------------------------------------------- pages

void HeadlessShell::set_driver_factory(std::string prefix, PageDriverFactory factory) {
    std::lock_guard lock(impl_->mutex);
    auto& factories = impl_->factories;
    auto it = std::find_if(factories.begin(), factories.end(), [&](const auto& f) { return f.first == prefix; });
    if (it != factories.end()) {
        it->second = std::move(factory);
    } else {
        factories.emplace_back(std::move(prefix), std::move(factory));
    }
}

core::Result<void> HeadlessShell::attach_driver(std::string_view label, std::shared_ptr<PageDriver> driver) {
    if (!driver) return core::fail("no driver to attach to {}", label);
    return impl_->with_window(label, [&](Window& window) {
        impl_->stop_page_locked(window);
        window.driver = std::move(driver);
        impl_->start_page_locked(window);
    });
}

std::vector<std::string> HeadlessShell::evaluated_scripts(std::string_view label) const {
    std::lock_guard lock(impl_->mutex);
    const Window* window = impl_->find_locked(label);
    return window ? window->scripts : std::vector<std::string>{};
}

// ---------------------------------------------------------------- user

void HeadlessShell::click_status_item(MouseButton button) {
    impl_->post([impl = impl_.get(), button] {
        std::vector<StatusClickHandler> handlers;
        {
            std::lock_guard lock(impl->mutex);
            handlers = impl->status_handlers;
        }
        for (auto& handler : handlers) handler(button);
    });
}

core::Result<void> HeadlessShell::click_menu_item(std::string_view id) {
    std::lock_guard lock(impl_->mutex);
    if (!find_enabled_item(impl_->app_menu, id) &&
        !(impl_->status.visible && find_enabled_item(impl_->status.menu, id))) {
        return core::fail("no enabled menu item {}", id);
    }
    impl_->post([impl = impl_.get(), id = std::string(id)] { impl->fire_menu_event(id); });
    return {};
}

void HeadlessShell::reopen_app() {
    impl_->post([impl = impl_.get()] {
        RunEvent event{RunEventKind::reopen, std::nullopt, nullptr};
        impl->fire_run_event(event);
    });
}

core::Result<void> HeadlessShell::terminate_page(std::string_view label) {
    return impl_->with_window(label, [&](Window& window) {
        impl_->stop_page_locked(window);
        impl_->post([impl = impl_.get(), label = std::string(label)] {
            std::vector<PageTerminatedHandler> handlers;
            {
                std::lock_guard lock(impl->mutex);
                handlers = impl->terminated_handlers;
            }
            for (auto& handler : handlers) handler(label);
        });
    });
}

void HeadlessShell::set_cursor(Point position) {
    std::lock_guard lock(impl_->mutex);
    impl_->cursor = position;
}

void HeadlessShell::set_message_policy(MessagePolicy policy) {
    std::lock_guard lock(impl_->mutex);
    impl_->message_policy = std::move(policy);
}

void HeadlessShell::set_file_dialog_policy(FileDialogPolicy policy) {
    std::lock_guard lock(impl_->mutex);
    impl_->file_policy = std::move(policy);
}

void HeadlessShell::set_popup_policy(PopupPolicy policy) {
    std::lock_guard lock(impl_->mutex);
    impl_->popup_policy = std::move(policy);
}

// ---------------------------------------------------------------- records

std::vector<ShownMessage> HeadlessShell::shown_messages() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->shown_messages;
}

std::vector<ShownFileDialog> HeadlessShell::shown_file_dialogs() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->shown_files;
}

std::vector<ShownPopup> HeadlessShell::shown_popups() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->shown_popups;
}

std::vector<MenuItem> HeadlessShell::app_menu() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->app_menu;
}

std::vector<std::string> HeadlessShell::attention_requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->attention;
}

int HeadlessShell::activations() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->activations;
}

// ---------------------------------------------------------------- Shell: loop

bool HeadlessShell::on_main_thread() const { return impl_->on_main(); }

void HeadlessShell::post(std::function<void()> task) {
    if (!impl_->post(std::move(task))) core::log_debug("shell", "a task posted after the loop ended was dropped");
}

bool HeadlessShell::run_on_main(std::function<void()> task, std::chrono::milliseconds timeout) {
    if (impl_->on_main()) {
        task();
        return true;
    }
    auto done = std::make_shared<Waiter<bool>>();
    const bool queued = impl_->post([task = std::move(task), done] {
        task();
        done->set(true);
    });
    return queued && done->wait(timeout).has_value();
}

// ---------------------------------------------------------------- Shell: windows

core::Result<void> HeadlessShell::create_window(const WindowOptions& options) {
    const std::string& label = options.label;
    if (!valid_label(label)) return core::fail("invalid window label: \"{}\"", label);
    if (!valid_size(options.size)) {
        return core::fail("invalid window size {} x {}", options.size.width, options.size.height);
    }
    impl_->join_page_threads(true);

    // The factory is the caller's code: run it without the lock.
    PageDriverFactory factory;
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->loop == Impl::Loop::ended) return core::fail("the shell has stopped");
        if (impl_->find_locked(label)) return core::fail("a window with the label {} already exists", label);
        std::size_t best = 0;
        for (const auto& [prefix, make] : impl_->factories) {
            if (label.starts_with(prefix) && (!factory || prefix.size() > best)) {
                factory = make;
                best = prefix.size();
            }
        }
    }
    std::shared_ptr<PageDriver> driver;
    if (factory) {
        try {
            driver = factory(options);
        } catch (const std::exception& e) {
            return core::fail("could not make the page of {}: {}", label, e.what());
        }
    }

    std::lock_guard lock(impl_->mutex);
    if (impl_->loop == Impl::Loop::ended) return core::fail("the shell has stopped");
    if (impl_->find_locked(label)) return core::fail("a window with the label {} already exists", label);

    Window window;
    window.info.options = options;
    Size size = options.size;
    if (options.min_size) {
        size.width = std::max(size.width, options.min_size->width);
        size.height = std::max(size.height, options.min_size->height);
    }
    window.info.options.size = size;
    if (options.position && !options.center) {
        window.info.position = *options.position;
    } else if (const Monitor* primary = primary_of(impl_->options.monitors)) {
        // Centred in the primary display's work area, never above or left of it.
        const Rect& area = primary->work_area;
        window.info.position = Point{area.origin.x + std::max(0.0, (area.size.width - size.width) / 2),
                                     area.origin.y + std::max(0.0, (area.size.height - size.height) / 2)};
    }
    window.info.visible = options.visible;
    window.info.always_on_top = options.always_on_top;
    window.info.shadow = options.shadow;
    window.driver = std::move(driver);
    impl_->windows.push_back(std::move(window));
    Window& added = impl_->windows.back();
    impl_->start_page_locked(added);
    if (options.visible && options.focus) impl_->focus_locked(label);
    return {};
}

bool HeadlessShell::has_window(std::string_view label) const {
    std::lock_guard lock(impl_->mutex);
    return impl_->find_locked(label) != nullptr;
}

std::vector<std::string> HeadlessShell::window_labels() const {
    std::lock_guard lock(impl_->mutex);
    std::vector<std::string> labels;
    for (const auto& window : impl_->windows) labels.push_back(window.info.options.label);
    return labels;
}

std::optional<WindowInfo> HeadlessShell::window_info(std::string_view label) const {
    std::lock_guard lock(impl_->mutex);
    const Window* window = impl_->find_locked(label);
    if (!window) return std::nullopt;
    return window->info;
}

std::optional<std::string> HeadlessShell::focused_window() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->focused;
}

core::Result<void> HeadlessShell::show(std::string_view label) {
    return impl_->with_window(label, [](Window& window) { window.info.visible = true; });
}

core::Result<void> HeadlessShell::hide(std::string_view label) {
    return impl_->with_window(label, [&](Window& window) {
        window.info.visible = false;
        if (impl_->focused == label) impl_->focus_locked(std::nullopt);
    });
}

core::Result<void> HeadlessShell::set_focus(std::string_view label) {
    return impl_->with_window(label, [&](Window& window) {
        window.info.visible = true;
        window.info.minimized = false;
        window.info.ordered_back = false;
        impl_->focus_locked(std::string(label));
    });
}

core::Result<void> HeadlessShell::minimize(std::string_view label) {
    return impl_->with_window(label, [&](Window& window) {
        window.info.minimized = true;
        if (impl_->focused == label) impl_->focus_locked(std::nullopt);
    });
}

core::Result<void> HeadlessShell::unminimize(std::string_view label) {
    return impl_->with_window(label, [](Window& window) { window.info.minimized = false; });
}

core::Result<void> HeadlessShell::set_title(std::string_view label, std::string_view title) {
    return impl_->with_window(label, [&](Window& window) { window.info.options.title = std::string(title); });
}

core::Result<void> HeadlessShell::set_size(std::string_view label, Size size) {
    if (!valid_size(size)) return core::fail("invalid window size {} x {}", size.width, size.height);
    return impl_->with_window(label, [&](Window& window) {
        if (const auto& min = window.info.options.min_size) {
            size.width = std::max(size.width, min->width);
            size.height = std::max(size.height, min->height);
        }
        if (window.info.options.size == size) return;
        window.info.options.size = size;
        impl_->queue_window_event_locked(WindowEventKind::resized, window.info.options.label);
    });
}

core::Result<void> HeadlessShell::set_position(std::string_view label, Point position) {
    if (!std::isfinite(position.x) || !std::isfinite(position.y)) {
        return core::fail("invalid window position {}, {}", position.x, position.y);
    }
    return impl_->with_window(label, [&](Window& window) {
        if (window.info.position == position) return;
        window.info.position = position;
        impl_->queue_window_event_locked(WindowEventKind::moved, window.info.options.label);
    });
}

core::Result<void> HeadlessShell::set_always_on_top(std::string_view label, bool on) {
    return impl_->with_window(label, [&](Window& window) {
        window.info.always_on_top = on;
        window.info.options.always_on_top = on;
    });
}

core::Result<void> HeadlessShell::set_fullscreen(std::string_view label, bool on) {
    return impl_->with_window(label, [&](Window& window) { window.info.fullscreen = on; });
}

core::Result<void> HeadlessShell::set_maximized(std::string_view label, bool on) {
    return impl_->with_window(label, [&](Window& window) { window.info.maximized = on; });
}

core::Result<void> HeadlessShell::set_opacity(std::string_view label, double alpha) {
    if (!(alpha >= 0.0 && alpha <= 1.0)) return core::fail("opacity must be between 0 and 1, got {}", alpha);
    return impl_->with_window(label, [&](Window& window) { window.info.opacity = alpha; });
}

core::Result<void> HeadlessShell::set_corner_radius(std::string_view label, double radius) {
    if (!(radius >= 0.0) || !std::isfinite(radius)) {
        return core::fail("corner radius must be a number of points from 0 up, got {}", radius);
    }
    return impl_->with_window(label, [&](Window& window) { window.info.corner_radius = radius; });
}

core::Result<void> HeadlessShell::set_shadow(std::string_view label, bool on) {
    return impl_->with_window(label, [&](Window& window) {
        window.info.shadow = on;
        window.info.options.shadow = on;
    });
}

core::Result<void> HeadlessShell::set_ignores_mouse(std::string_view label, bool on) {
    return impl_->with_window(label, [&](Window& window) { window.info.ignores_mouse = on; });
}

core::Result<void> HeadlessShell::order_back(std::string_view label) {
    return impl_->with_window(label, [](Window& window) { window.info.ordered_back = true; });
}

core::Result<void> HeadlessShell::reload(std::string_view label) {
    return impl_->with_window(label, [&](Window& window) {
        ++window.info.reloads;
        impl_->stop_page_locked(window);
        impl_->start_page_locked(window);
    });
}

core::Result<void> HeadlessShell::close(std::string_view label) {
    return impl_->with_window(label, [&](Window&) {
        impl_->post([impl = impl_.get(), label = std::string(label)] { impl->request_close(label); });
    });
}

core::Result<void> HeadlessShell::destroy(std::string_view label) {
    return impl_->with_window(label, [&](Window&) { impl_->remove_window_locked(label); });
}

void HeadlessShell::on_window_event(std::function<void(WindowEvent&)> handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->window_handlers.push_back(std::move(handler));
}

void HeadlessShell::on_run_event(std::function<void(RunEvent&)> handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->run_handlers.push_back(std::move(handler));
}

void HeadlessShell::on_page_terminated(PageTerminatedHandler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->terminated_handlers.push_back(std::move(handler));
}

// ---------------------------------------------------------------- Shell: displays

std::vector<Monitor> HeadlessShell::monitors() const { return impl_->options.monitors; }

// The display that holds the window's centre; a window off every display
// belongs to the nearest one.
std::optional<Monitor> HeadlessShell::monitor_of(std::string_view label) const {
    std::lock_guard lock(impl_->mutex);
    const Window* window = impl_->find_locked(label);
    if (!window || impl_->options.monitors.empty()) return std::nullopt;
    const Point centre{window->info.position.x + window->info.options.size.width / 2,
                       window->info.position.y + window->info.options.size.height / 2};
    const Monitor* best = nullptr;
    double best_distance = 0;
    for (const auto& monitor : impl_->options.monitors) {
        const double distance = distance_to(monitor.frame, centre);
        if (monitor.frame.contains(centre)) return monitor;
        if (!best || distance < best_distance) {
            best = &monitor;
            best_distance = distance;
        }
    }
    return *best;
}

std::optional<Point> HeadlessShell::cursor_position() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->cursor;
}

// ---------------------------------------------------------------- Shell: events

void HeadlessShell::emit(std::string_view event, const Json& payload) {
    std::lock_guard lock(impl_->mutex);
    for (auto& window : impl_->windows) {
        if (!window.page) continue;
        window.page_queue->push([driver = window.driver, event = std::string(event), payload] {
            driver->on_event(event, payload);
        });
    }
}

core::Result<void> HeadlessShell::emit_to(std::string_view label, std::string_view event, const Json& payload) {
    return impl_->with_window(label, [&](Window& window) {
        if (!window.page) return;
        window.page_queue->push([driver = window.driver, event = std::string(event), payload] {
            driver->on_event(event, payload);
        });
    });
}

core::Result<void> HeadlessShell::eval(std::string_view label, std::string_view script) {
    return impl_->with_window(label, [&](Window& window) {
        window.scripts.emplace_back(script);
        if (!window.page) return;
        window.page_queue->push(
            [driver = window.driver, script = std::string(script)] { driver->on_eval(script); });
    });
}

ListenerId HeadlessShell::listen(std::string_view event, EventListener listener) {
    std::lock_guard lock(impl_->mutex);
    const ListenerId id = impl_->next_listener++;
    impl_->listeners.emplace(id, std::make_pair(std::string(event), std::move(listener)));
    return id;
}

void HeadlessShell::unlisten(ListenerId id) {
    EventListener dropped;
    std::lock_guard lock(impl_->mutex);
    if (auto it = impl_->listeners.find(id); it != impl_->listeners.end()) {
        dropped = std::move(it->second.second);
        impl_->listeners.erase(it);
    }
}

// ---------------------------------------------------------------- Shell: commands, schemes

void HeadlessShell::set_command_gate(CommandGate gate) {
    std::lock_guard lock(impl_->mutex);
    impl_->gate = std::move(gate);
}

void HeadlessShell::set_command_handler(CommandHandler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->command_handler = std::move(handler);
}

void HeadlessShell::register_scheme(std::string_view scheme, SchemeHandler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->schemes[core::ascii_lower(scheme)] = std::move(handler);
}

// ---------------------------------------------------------------- Shell: menus

void HeadlessShell::set_app_menu(std::vector<MenuItem> menu) {
    std::lock_guard lock(impl_->mutex);
    impl_->app_menu = std::move(menu);
}

core::Result<void> HeadlessShell::set_menu_item_state(std::string_view id, std::optional<bool> enabled,
                                                      std::optional<bool> checked) {
    std::lock_guard lock(impl_->mutex);
    const int found = update_items(impl_->app_menu, id, enabled, checked) +
                      update_items(impl_->status.menu, id, enabled, checked);
    if (found == 0) return core::fail("menu item not found: {}", id);
    return {};
}

void HeadlessShell::on_menu_event(MenuHandler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->menu_handlers.push_back(std::move(handler));
}

void HeadlessShell::set_status_item(StatusItemState state) {
    std::lock_guard lock(impl_->mutex);
    impl_->status = std::move(state);
}

StatusItemState HeadlessShell::status_item() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->status;
}

void HeadlessShell::on_status_click(StatusClickHandler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->status_handlers.push_back(std::move(handler));
}

std::optional<std::string> HeadlessShell::popup_menu(std::string_view label, const std::vector<MenuItem>& menu,
                                                     Point at) {
    PopupPolicy policy;
    {
        std::lock_guard lock(impl_->mutex);
        if (!impl_->find_locked(label)) return std::nullopt;
        policy = impl_->popup_policy;
    }
    std::optional<std::string> chosen = policy ? policy(std::string(label), menu, at) : std::nullopt;
    if (chosen && !find_enabled_item(menu, *chosen)) {
        core::log_line("shell", "the pop-up menu has no enabled item {}; taken as dismissed", *chosen);
        chosen.reset();
    }
    std::lock_guard lock(impl_->mutex);
    impl_->shown_popups.push_back(ShownPopup{std::string(label), menu, at, chosen});
    if (chosen) impl_->post([impl = impl_.get(), id = *chosen] { impl->fire_menu_event(id); });
    return chosen;
}

// ---------------------------------------------------------------- Shell: dialogs

MessageAnswer HeadlessShell::show_message(const MessageDialog& dialog) {
    MessagePolicy policy;
    {
        std::lock_guard lock(impl_->mutex);
        policy = impl_->message_policy;
    }
    MessageAnswer answer = policy ? policy(dialog) : cautious_answer(dialog.buttons);
    if (!answer_fits(dialog.buttons, answer)) {
        core::log_line("shell", "the dialog policy answered {}, which the dialog does not offer; taken as {}",
                       answer_name(answer), answer_name(cautious_answer(dialog.buttons)));
        answer = cautious_answer(dialog.buttons);
    }
    core::log_line("shell", "message dialog \"{}\" answered {}", dialog.title, answer_name(answer));
    std::lock_guard lock(impl_->mutex);
    impl_->shown_messages.push_back(ShownMessage{dialog, answer});
    return answer;
}

FileDialogAnswer HeadlessShell::show_file_dialog(const FileDialog& dialog) {
    FileDialogPolicy policy;
    {
        std::lock_guard lock(impl_->mutex);
        policy = impl_->file_policy;
    }
    FileDialogAnswer answer = policy ? policy(dialog) : FileDialogAnswer{};
    if (dialog.kind != FileDialogKind::open_files && answer.size() > 1) {
        core::log_line("shell", "the dialog policy chose {} paths where the {} dialog takes one; only the first is kept",
                       answer.size(), file_dialog_name(dialog.kind));
        answer.resize(1);
    }
    if (answer.empty()) {
        core::log_line("shell", "{} dialog \"{}\" cancelled", file_dialog_name(dialog.kind), dialog.title);
    } else {
        core::log_line("shell", "{} dialog \"{}\" answered {} path(s)", file_dialog_name(dialog.kind), dialog.title,
                       answer.size());
    }
    std::lock_guard lock(impl_->mutex);
    impl_->shown_files.push_back(ShownFileDialog{dialog, answer});
    return answer;
}

// ---------------------------------------------------------------- Shell: clipboard, application

std::optional<std::string> HeadlessShell::clipboard_text() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->clipboard;
}

void HeadlessShell::set_clipboard_text(std::string_view text) {
    std::lock_guard lock(impl_->mutex);
    impl_->clipboard = std::string(text);
}

void HeadlessShell::set_activation_policy(ActivationPolicy policy) {
    std::lock_guard lock(impl_->mutex);
    impl_->activation = policy;
}

ActivationPolicy HeadlessShell::activation_policy() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->activation;
}

void HeadlessShell::activate_app() {
    std::lock_guard lock(impl_->mutex);
    ++impl_->activations;
}

void HeadlessShell::request_user_attention(std::string_view label) {
    std::lock_guard lock(impl_->mutex);
    impl_->attention.emplace_back(label);
}

void HeadlessShell::request_exit(int code) {
    impl_->post([impl = impl_.get(), code] { impl->exit_requested(code); });
}

void HeadlessShell::relaunch() {
    impl_->post([impl = impl_.get()] { impl->end_loop(0, true); });
}

}  // namespace platform
