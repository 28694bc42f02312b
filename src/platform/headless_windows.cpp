// The headless shell's windows and displays.
#include "platform/headless_shell_impl.h"

namespace platform {

// ---------------------------------------------------------------- windows

Window* HeadlessShell::Impl::find_locked(std::string_view label) {
    // A linear scan that returns a pointer into `windows`. Use it only while the lock is held and
    // before a window is added or removed; null means no window has this label.
    for (auto& window : windows) {
        if (window.info.options.label == label) return &window;
    }
    return nullptr;
}

// Queued while the lock is held, so events reach handlers in the order the
// changes were made, whichever threads made them.
void HeadlessShell::Impl::queue_window_event_locked(WindowEventKind kind, const std::string& label) {
    // The label is captured by value because the task runs later, when the window may already be
    // erased, as it is for a destroyed event. The null third field means handlers get no prevent
    // flag here; only request_close supplies one.
    post([this, kind, label] {
        WindowEvent event{kind, label, nullptr};
        fire_window_event(event);
    });
}

// Moves the focus to `label`, or to no window for nullopt. Going from "a" to "b" queues blurred
// for "a", then focused for "b"; going from "a" to nullopt queues only the blurred event.
void HeadlessShell::Impl::focus_locked(const std::optional<std::string>& label) {
    // Focusing the window that already has the focus queues nothing, so handlers see real changes
    // only.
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

// The thread and queue are made on a window's first page and kept for later ones, so a reload's
// on_unload and the next on_load go through the same queue. A window without a driver has no page
// at all.
void HeadlessShell::Impl::start_page_locked(Window& window) {
    if (!window.driver) return;
    if (!window.page_queue) {
        auto queue = std::make_shared<TaskQueue>(&tasks_run);
        auto done = std::make_shared<std::atomic<bool>>(false);
        // The thread shares ownership of its queue, so the queue outlives a window that is erased
        // while tasks still run. `done` turns true only once run() has returned.
        std::thread thread([queue, done] {
            queue->run();
            done->store(true);
        });
        window.page_queue = queue;
        // Taken while the shell's lock is already held. Code that needs both must take them in
        // this order, or two threads could deadlock.
        std::lock_guard threads(threads_mutex);
        page_threads.push_back(PageThread{queue, std::move(thread), std::move(done)});
    }
    // Each load gets a new host. It holds the shell weakly, so a page that lives on does not keep
    // the shell alive.
    auto page = std::make_shared<PageHost>(weak_from_this(), window.info.options.label, window.info.options.url,
                                           window.page_queue);
    window.page = page;
    // on_load runs on the page thread, not here under the lock. The captured driver and page stay
    // alive until the task is done, even if the window goes first.
    window.page_queue->push([driver = window.driver, page] { driver->on_load(page); });
}

// The host is unloaded at once on the calling thread, while the driver hears of it later on the
// page thread. Clearing `page` makes a second call do nothing, and the driver and queue stay so
// that start_page_locked can follow.
void HeadlessShell::Impl::stop_page_locked(Window& window) {
    if (!window.page) return;
    window.page->unload();
    window.page = nullptr;
    if (window.page_queue) window.page_queue->push([driver = window.driver] { driver->on_unload(); });
}

void HeadlessShell::Impl::remove_window_locked(std::string_view label) {
    auto it = std::find_if(windows.begin(), windows.end(),
                           [&](const Window& window) { return window.info.options.label == label; });
    // Not an error: request_close can get here after one of its handlers has already destroyed the
    // window.
    if (it == windows.end()) return;
    // A copy, because the erase below destroys the window's own string and the destroyed event
    // still needs the label.
    const std::string name = it->info.options.label;
    // The window is going, not losing the focus to another: no blurred event.
    if (focused == name) focused.reset();
    // Must come before the queue is closed, so that the on_unload task is already in it.
    stop_page_locked(*it);
    // Its page thread finishes what it was sent (the unload among it) and is
    // joined later, never here: it may be waiting on the main thread.
    if (it->page_queue) it->page_queue->close(true);
    windows.erase(it);
    queue_window_event_locked(WindowEventKind::destroyed, name);
    // Posted after the destroyed event, so the last window's end is queued ahead of the exit
    // request.
    if (windows.empty() && options.exit_when_last_window_closes) {
        post([this] { exit_requested(std::nullopt); });
    }
}

// Works in three steps: check the label under the lock, run the handlers without it so that they
// can call shell methods that take it, then lock again to remove the window.
void HeadlessShell::Impl::request_close(const std::string& label) {
    {
        std::lock_guard lock(mutex);
        if (!find_locked(label)) return;
    }
    bool prevent = false;
    // Handlers veto the close by setting `prevent` through this pointer. It points at a local, so
    // it must not be kept after the handler returns.
    WindowEvent event{WindowEventKind::close_requested, label, &prevent};
    fire_window_event(event);
    if (prevent) return;
    std::lock_guard lock(mutex);
    remove_window_locked(label);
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
        // The longest matching prefix wins: for "main-2", "main" sets best to 4 and "main-" then
        // replaces it with 5. Testing `!factory` lets an empty prefix match as a fallback, though
        // its size is not above 0.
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
            // Nothing has been added yet, so a factory that throws leaves no window behind.
            return core::fail("could not make the page of {}: {}", label, e.what());
        }
    }

    // Both checks are repeated because the lock was free while the factory ran, and another thread
    // may have stopped the shell or taken the label. On failure the lock is released before
    // `driver` is destroyed, as it was declared later.
    std::lock_guard lock(impl_->mutex);
    if (impl_->loop == Impl::Loop::ended) return core::fail("the shell has stopped");
    if (impl_->find_locked(label)) return core::fail("a window with the label {} already exists", label);

    Window window;
    window.info.options = options;
    Size size = options.size;
    // The minimum applies to each side by itself: 200 x 100 with a minimum of 300 x 50 becomes 300
    // x 100.
    if (options.min_size) {
        size.width = std::max(size.width, options.min_size->width);
        size.height = std::max(size.height, options.min_size->height);
    }
    window.info.options.size = size;
    // `center` overrides a given position. With neither a usable position nor a primary display,
    // the position keeps its default.
    if (options.position && !options.center) {
        window.info.position = *options.position;
    } else if (const Monitor* primary = primary_of(impl_->options.monitors)) {
        // Centred in the primary display's work area, never above or left of it.
        const Rect& area = primary->work_area;
        // In a 1440 x 875 area at (0, 25), an 800 x 600 window lands at (320, 162.5). One 1600
        // wide would give -80, which max turns into 0, so it starts at the area's left edge.
        window.info.position = Point{area.origin.x + std::max(0.0, (area.size.width - size.width) / 2),
                                     area.origin.y + std::max(0.0, (area.size.height - size.height) / 2)};
    }
    window.info.visible = options.visible;
    window.info.always_on_top = options.always_on_top;
    window.info.shadow = options.shadow;
    window.driver = std::move(driver);
    impl_->windows.push_back(std::move(window));
    // The page must start on the stored window, since start_page_locked writes the page and queue
    // into it and the local one has been moved from.
    Window& added = impl_->windows.back();
    impl_->start_page_locked(added);
    // Comes after the window is added, because focus_locked looks it up by label to set its flag.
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
        // The focus goes to no window rather than to the next one, so only a blurred event
        // follows.
        if (impl_->focused == label) impl_->focus_locked(std::nullopt);
    });
}

core::Result<void> HeadlessShell::set_focus(std::string_view label) {
    return impl_->with_window(label, [&](Window& window) {
        // Undoes what hide, minimize and order_back set, so the window that gets the focus is on
        // show.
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
    // Does not give back the focus that minimize took; that needs set_focus.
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
        // Compared after the minimum is applied: asking for 100 x 100 when the window is already
        // at its 300 x 200 minimum changes nothing and queues no event.
        if (window.info.options.size == size) return;
        window.info.options.size = size;
        impl_->queue_window_event_locked(WindowEventKind::resized, window.info.options.label);
    });
}

core::Result<void> HeadlessShell::set_position(std::string_view label, Point position) {
    // Negative coordinates are allowed, but not NaN or infinity. A NaN would never equal itself,
    // so it would defeat the unchanged check below.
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
        // The state is held twice, in the live info and in the options; both are set so that
        // window_info reports one answer.
        window.info.always_on_top = on;
        window.info.options.always_on_top = on;
    });
}

core::Result<void> HeadlessShell::set_fullscreen(std::string_view label, bool on) {
    // Only the flag changes: size and position stay as they were, and no event is queued.
    return impl_->with_window(label, [&](Window& window) { window.info.fullscreen = on; });
}

core::Result<void> HeadlessShell::set_maximized(std::string_view label, bool on) {
    return impl_->with_window(label, [&](Window& window) { window.info.maximized = on; });
}

core::Result<void> HeadlessShell::set_opacity(std::string_view label, double alpha) {
    // Written as a negated range so that NaN, which fails every comparison, is refused too. Both 0
    // and 1 are accepted.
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
        // Counted even when the window has no driver and so no page to restart.
        ++window.info.reloads;
        // Stop before start, so that on_unload for the old page is pushed ahead of on_load for the
        // new one.
        impl_->stop_page_locked(window);
        impl_->start_page_locked(window);
    });
}

core::Result<void> HeadlessShell::close(std::string_view label) {
    return impl_->with_window(label, [&](Window&) {
        // Posted rather than called, since request_close takes the lock itself and runs handlers.
        // Success therefore means the close was asked for, not that the window is gone. The label
        // is copied because the caller's view may not last until then.
        impl_->post([impl = impl_.get(), label = std::string(label)] { impl->request_close(label); });
    });
}

core::Result<void> HeadlessShell::destroy(std::string_view label) {
    // Removes the window straight away: no close_requested event, so no handler can prevent it.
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
    // A window at (1400, 100) of 200 x 100 has its centre at (1500, 150), so it belongs to a
    // display that starts at x = 1440 even though its left edge lies before it.
    const Point centre{window->info.position.x + window->info.options.size.width / 2,
                       window->info.position.y + window->info.options.size.height / 2};
    const Monitor* best = nullptr;
    double best_distance = 0;
    for (const auto& monitor : impl_->options.monitors) {
        const double distance = distance_to(monitor.frame, centre);
        // The first display that contains the centre wins outright, whatever `best` holds so far.
        if (monitor.frame.contains(centre)) return monitor;
        // The strict comparison keeps the earlier display on a tie.
        if (!best || distance < best_distance) {
            best = &monitor;
            best_distance = distance;
        }
    }
    // Never null here: the list is not empty, and its first display always sets `best`.
    return *best;
}

std::optional<Point> HeadlessShell::cursor_position() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->cursor;
}

}  // namespace platform
