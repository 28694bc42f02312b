/*
 * Runs the shell's main loop and carries page commands, scheme requests and events through it.
 * Work arrives as tasks on main_queue, and run_loop executes them on whichever thread called it
 * until end_loop or the destructor closes the queue; teardown then stops the pages and releases
 * the handlers before loop_ended is signalled. Handlers, windows and loop state share one mutex.
 * Handlers are copied out under it and called after it is released, so they can call the shell
 * again. Answers to pages travel in Once objects, which give a fallback when nobody answers.
 */
#include "platform/headless_shell_impl.h"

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

// The left and top edges belong to the rectangle, the right and bottom edges do not. For a display
// 1440 wide at x = 0, x = 1439.5 is inside and x = 1440 falls to a neighbour that starts there, so
// no point lies in two adjoining rectangles.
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
    // Reached only with a value outside the enumerators; it gets the same cautious answer.
    return MessageAnswer::cancel;
}

// ---------------------------------------------------------------- the loop

HeadlessShell::Impl::Impl(HeadlessShellOptions given) : options(std::move(given)) {
    // The default display has to be in place before the cursor is positioned below, or there would
    // be no primary display to centre it on.
    if (options.monitors.empty()) options.monitors = default_monitors();
    app.name = options.app_name.empty() ? std::string(paths::kProductName) : options.app_name;
    app.version = options.app_version.empty() ? std::string(HUB_VERSION) : options.app_version;
    app.identifier = options.app_identifier.empty() ? std::string(paths::kAppIdentifier) : options.app_identifier;
    // The cursor starts in the middle of the primary display: 1440 x 900 at the origin gives (720,
    // 450).
    if (const Monitor* primary = primary_of(options.monitors)) {
        cursor = Point{primary->frame.origin.x + primary->frame.size.width / 2,
                       primary->frame.origin.y + primary->frame.size.height / 2};
    }
}

int HeadlessShell::Impl::run_loop() {
    {
        std::lock_guard lock(mutex);
        // The loop runs at most once per shell, since no code sets the state back to not_started;
        // a second call gets -1 and touches nothing.
        if (loop != Loop::not_started) return -1;
        loop = Loop::running;
    }
    // Set before the first task runs, so on_main() is true inside every task. It stays set through
    // teardown, where released handlers may still ask.
    main_thread.store(std::this_thread::get_id());
    main_queue.run();
    teardown();
    // A default-constructed id equals that of no running thread, so on_main() is false everywhere
    // from here on.
    main_thread.store(std::thread::id{});

    std::function<void()> hook;
    int code = 0;
    bool relaunch = false;
    {
        std::lock_guard lock(mutex);
        // The state, the exit code and the notification change under one lock, so a waiter that
        // sees the loop ended also sees its final code. Past this block only locals are used: a
        // destructor waiting on loop_ended may go on to release the Impl as soon as the lock is
        // free.
        loop = Loop::ended;
        code = exit_code.value_or(0);
        relaunch = relaunching;
        hook = options.relaunch_hook;
        loop_ended.notify_all();
    }
    // The hook is called without the lock and after teardown, so page threads are joined by the
    // time it runs.
    if (relaunch && hook) hook();
    return code;
}

// Unloads every page, joins the page threads and lets go of every handler,
// whose captures may hold what their owners want back.
void HeadlessShell::Impl::teardown() {
    // These locals take over everything that is released, and they are destroyed when the function
    // returns, after the lock is gone. Destroying a handler under the lock could deadlock if one
    // of its captures calls the shell from its destructor.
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
            // A window that never got a page queue has nothing to close.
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
        // A moved-from container or function is valid but its content is unspecified. Clearing
        // each one makes it surely empty, which dispatch relies on when it tests the gate and the
        // command handler.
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
    // Joined with the mutex released, because a driver still busy on its thread may be inside a
    // shell call that needs it.
    join_page_threads(false);
}

// Splits the list under threads_mutex and joins outside it, so other users of the list do not wait
// for a thread to finish. With only_finished set, threads still at work go back on the list;
// otherwise every thread is taken and waited for.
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
        // The queue has to be closed before the join, or a thread still waiting for tasks would
        // keep the join waiting too. A thread picked because it is done needs no close.
        if (!only_finished) page_thread.queue->close(true);
        if (page_thread.thread.joinable()) page_thread.thread.join();
    }
}

// ---------------------------------------------------------------- events

void HeadlessShell::Impl::fire_window_event(WindowEvent& event) {
    // The copy fixes who hears this event: a handler registered while it is being delivered hears
    // only later ones. All handlers get the same event object, so what one writes into it is seen
    // by the next and by the caller.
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
    // Handlers veto the exit by writing true through the pointer, which refers to a local and is
    // valid only during this call. After a veto nothing is recorded and the loop goes on; without
    // one, an empty code becomes 0.
    RunEvent event{RunEventKind::exit_requested, code, &prevent};
    fire_run_event(event);
    if (!prevent) end_loop(code.value_or(0), false);
}

void HeadlessShell::Impl::end_loop(int code, bool relaunch) {
    // This event cannot be vetoed, so it carries a null pointer where exit_requested carries one
    // to a flag; handlers must not write through it.
    RunEvent event{RunEventKind::exiting, code, nullptr};
    fire_run_event(event);
    {
        std::lock_guard lock(mutex);
        // The code and the relaunch flag must be stored before the queue is closed, because
        // run_loop reads them once the queue has stopped running.
        exit_code = code;
        relaunching = relaunch;
    }
    main_queue.close(false);
}

void HeadlessShell::Impl::deliver_page_event(const std::string& label, const std::string& event, const Json& payload) {
    std::vector<EventListener> matching;
    {
        std::lock_guard lock(mutex);
        // The event name must match exactly. The map is ordered by id and ids only grow, so
        // listeners are called in the order they were added. One removed by an earlier listener
        // during the same delivery is still called, from the copy.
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
        // Copies are used so that the gate and the handler can be replaced, even by themselves,
        // while this command is being handled.
        gate_now = gate;
        handler_now = command_handler;
    }
    // The gate comes first for built-in plug-in commands as well as for the handler's. A refusal
    // is the answer, and neither of them sees the command.
    if (gate_now) {
        if (auto refusal = gate_now(request)) {
            respond(InvokeResponse::failure(std::move(*refusal)));
            return;
        }
    }
    // Built now because the request is moved away at the end.
    const std::string not_found = fmt::format("Command {} not found", request.command);
    // A name that parses as a plug-in command never reaches the command handler, even when no
    // built-in knows it: "plugin:process|other" is answered with the not-found text.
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
            // Posted rather than called, because the mutex is held here and closing consults
            // handlers. It also puts the answer first: dispatch responds within the current task,
            // and the close starts in a later one. The label is copied since the request will be
            // gone by then.
            post([this, label = request.window_label] { request_close(label); });
        } else {
            window->info.minimized = true;
            // Focus is dropped only when this window had it; minimising another window leaves the
            // focus alone.
            if (focused == request.window_label) focus_locked(std::nullopt);
        }
        return InvokeResponse::value(nullptr);
    }
    if (name.plugin == "process" && name.command == "restart") {
        // Posted so that the page is answered before the loop begins to end. It goes straight to
        // end_loop, so no exit_requested event is fired and no handler can veto it.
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
        // Covers both a scheme nobody registered and one registered with an empty function, which
        // would throw when called.
        if (!handler) {
            once->answer(core::fail("no handler for the URL scheme {}", *scheme));
            return;
        }
        // Given when the handler lets go of its responder without answering. The page then gets an
        // ordinary response with status 500, whereas a task discarded before it ran leaves the
        // outer `once` to give an error.
        SchemeResponse dropped;
        dropped.status = 500;
        dropped.body = "the handler gave no answer";
        // The inner Once answers through the outer one. It is shared by all copies of the
        // responder, so the handler may keep one and answer after this task has returned; answers
        // after the first are dropped without a log line.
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
    // Closing the queue makes a running loop return, so it has to come before either wait below.
    impl_->main_queue.close(false);
    // Tested before the state read above: a thread from start() may not have reached run_loop yet,
    // in which case the state still says not_started although the loop belongs to that thread.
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
        // Closes the gap between this call and the moment the new thread marks the loop as
        // running. Without it a second start() in that gap would assign to a joinable std::thread,
        // which terminates the program.
        impl_->start_claimed = true;
    }
    impl_->loop_thread = std::thread([impl = impl_.get()] { impl->run_loop(); });
    return true;
}

std::optional<int> HeadlessShell::wait_for_exit(std::chrono::milliseconds timeout) {
    std::unique_lock lock(impl_->mutex);
    // The predicate also makes this return at once when the loop had already ended, and sleep on
    // after a spurious wake-up.
    if (!impl_->loop_ended.wait_for(lock, timeout, [&] { return impl_->loop == Impl::Loop::ended; })) {
        return std::nullopt;
    }
    // A loop ended by the destructor alone has no code and counts as 0.
    return impl_->exit_code.value_or(0);
}

bool HeadlessShell::settle(std::chrono::milliseconds timeout) {
    // The main thread would be waiting for itself to become idle.
    if (impl_->on_main()) return false;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // One pass is not enough, since a page may post to the main queue after that queue was
        // found idle. The passes repeat until the task counter stands still over a whole one: 10
        // before and 11 after means another round. All passes share the one deadline.
        const auto before = impl_->tasks_run.load();
        if (!impl_->main_queue.wait_idle(deadline)) return false;
        std::vector<std::shared_ptr<TaskQueue>> pages;
        {
            std::lock_guard lock(impl_->threads_mutex);
            // The queues are copied so that threads_mutex is not held during the waits; the shared
            // pointers keep them alive meanwhile.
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
    // Each prefix has at most one factory: setting it again replaces the function in place.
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
        // The order matters: the old page is stopped while the window still holds its driver, and
        // the new driver is in place before its page starts.
        impl_->stop_page_locked(window);
        window.driver = std::move(driver);
        impl_->start_page_locked(window);
    });
}

std::vector<std::string> HeadlessShell::evaluated_scripts(std::string_view label) const {
    std::lock_guard lock(impl_->mutex);
    const Window* window = impl_->find_locked(label);
    // An unknown window gives the same empty list as one in which nothing was evaluated.
    return window ? window->scripts : std::vector<std::string>{};
}

// ---------------------------------------------------------------- Shell: loop

bool HeadlessShell::on_main_thread() const { return impl_->on_main(); }

void HeadlessShell::post(std::function<void()> task) {
    if (!impl_->post(std::move(task))) core::log_debug("shell", "a task posted after the loop ended was dropped");
}

bool HeadlessShell::run_on_main(std::function<void()> task, std::chrono::milliseconds timeout) {
    // Run in place, since a task queued here could not start before this call returned and the
    // wait would use up the whole time-out.
    if (impl_->on_main()) {
        task();
        return true;
    }
    // Shared with the task, which may run after the caller has timed out and left.
    auto done = std::make_shared<Waiter<bool>>();
    const bool queued = impl_->post([task = std::move(task), done] {
        task();
        done->set(true);
    });
    // False does not mean that the task will not run: after a time-out it is still queued, so
    // whatever it captures must outlive this call.
    return queued && done->wait(timeout).has_value();
}

// ---------------------------------------------------------------- Shell: events

void HeadlessShell::emit(std::string_view event, const Json& payload) {
    // The lock is held across all the pushes, so two threads emitting at once reach every page in
    // the same order.
    std::lock_guard lock(impl_->mutex);
    for (auto& window : impl_->windows) {
        if (!window.page) continue;
        // The task owns copies of the event name and payload and shares the driver, because it
        // runs later, when the caller's data or the window may be gone.
        window.page_queue->push([driver = window.driver, event = std::string(event), payload] {
            driver->on_event(event, payload);
        });
    }
}

core::Result<void> HeadlessShell::emit_to(std::string_view label, std::string_view event, const Json& payload) {
    return impl_->with_window(label, [&](Window& window) {
        // A window without a running page counts as success and the event is dropped; only an
        // unknown label is an error.
        if (!window.page) return;
        window.page_queue->push([driver = window.driver, event = std::string(event), payload] {
            driver->on_event(event, payload);
        });
    });
}

core::Result<void> HeadlessShell::eval(std::string_view label, std::string_view script) {
    return impl_->with_window(label, [&](Window& window) {
        // Recorded even when no page runs, so the list can hold scripts that no driver was given.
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
    // Declared before the lock so that it is destroyed after the lock is released; the listener's
    // captures may call the shell as they go. An unknown id is ignored.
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
    // Stored in lower case to match what scheme_of returns for a request. Registering the same
    // scheme again, in whatever case, replaces its handler.
    impl_->schemes[core::ascii_lower(scheme)] = std::move(handler);
}

}  // namespace platform
