/*
 * Arranges the show window and the presenter window on the displays and remembers how to undo it.
 * present_start reads the show window's place, stores it in SESSION and only then moves anything.
 * present_swap exchanges the stored display indices and arranges the windows from them. Both put
 * the show in full screen through fullscreen_on before place_presenter fills the other display.
 * present_end takes the session out and restores the recorded place.
 */
#include "presenter/presenter.h"

#include "popup/locked.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <utility>

namespace presenter {
namespace {

// The show window stands at this share of its target display before full
// screen, so the shell enters full screen on that display.
constexpr double kShowShare = 0.8;
constexpr std::int64_t kPresenterInset = 40;

// Empty while no show is recorded. A lock that cannot be taken is an error only to present_swap;
// the other users carry on without it.
popup::Locked<std::optional<Session>> SESSION{kSessionPoisonedText};

// Cuts toward zero, so -10.7 becomes -10 on a display left of or above the origin.
std::int32_t whole_position(double value) { return static_cast<std::int32_t>(std::trunc(value)); }

// Converting a negative double to an unsigned type is undefined, so such lengths become 0 first.
std::uint32_t whole_length(double value) {
    return value <= 0 ? 0u : static_cast<std::uint32_t>(std::trunc(value));
}

core::Error window_gone(std::string_view label) { return core::fail("window not found: {}", label); }

// For callers that cannot go on without the answer; is_fullscreen and is_maximized are for those
// that can.
core::Result<platform::WindowInfo> query(platform::Shell& shell, std::string_view label) {
    auto info = shell.window_info(label);
    if (!info) return window_gone(label);
    return std::move(*info);
}

// A query that failed reads as "no".
bool is_fullscreen(platform::Shell& shell, std::string_view label) {
    const auto info = shell.window_info(label);
    return info && info->fullscreen;
}

bool is_maximized(platform::Shell& shell, std::string_view label) {
    const auto info = shell.window_info(label);
    return info && info->maximized;
}

// Keeps the shell's order, so an index into this list is also an index into Shell::monitors().
std::vector<Display> displays_of(const std::vector<platform::Monitor>& monitors) {
    std::vector<Display> displays;
    displays.reserve(monitors.size());
    for (const auto& monitor : monitors) displays.push_back(display_of(monitor));
    return displays;
}

// A refused position returns at once and leaves the size unchanged.
core::Status move_and_size(platform::Shell& shell, std::string_view label, const Frame& frame) {
    TRY(shell.set_position(label, platform::Point{static_cast<double>(frame.x), static_cast<double>(frame.y)}));
    TRY(shell.set_size(label, platform::Size{static_cast<double>(frame.width), static_cast<double>(frame.height)}));
    return {};
}

// The window starts hidden and without focus, so it is not seen before place_presenter has given
// it its frame.
platform::WindowOptions presenter_window_options() {
    platform::WindowOptions options;
    options.label = std::string(kPresenterLabel);
    options.url = std::string(kPresenterPageUrl);
    options.title = std::string(kPresenterTitle);
    options.min_size = kPresenterMinSize;
    options.visible = false;
    options.focus = false;
    return options;
}

// Opens the presenter window when there is none (a user may have closed it
// by hand; the session goes on) and makes it fill `display`.
core::Status place_presenter(platform::Shell& shell, const Display& display) {
    if (!shell.has_window(kPresenterLabel)) {
        if (auto created = shell.create_window(presenter_window_options()); !created) {
            return core::fail(fmt::format(fmt::runtime(kOpenPresenterFailedText), created.error()));
        }
    }
    (void)shell.set_maximized(kPresenterLabel, false);
    // The frame is set between un-maximising and maximising, so that it applies to the window's
    // normal state. Refused maximise and focus requests are passed over, but without the frame or
    // the show request there is no usable presenter window, so those errors are returned.
    TRY(move_and_size(shell, kPresenterLabel, presenter_frame_on(display)));
    (void)shell.set_maximized(kPresenterLabel, true);
    TRY(shell.show(kPresenterLabel));
    (void)shell.set_focus(kPresenterLabel);
    return {};
}

void store(Session session) {
    // A lock that cannot be taken leaves the show unrecorded; the windows
    // are still arranged, and a later end only closes the presenter window.
    (void)SESSION.try_with([&](std::optional<Session>& slot) { slot = std::move(session); });
}

}  // namespace

// present_start passes both the monitor list and the current monitor through here, so both are cut
// the same way and choose_displays can compare them exactly.
Display display_of(const platform::Monitor& monitor) {
    return Display{whole_position(monitor.frame.origin.x), whole_position(monitor.frame.origin.y),
                   whole_length(monitor.frame.size.width), whole_length(monitor.frame.size.height)};
}

DisplayChoice choose_displays(const std::vector<Display>& displays, const std::optional<Display>& current) {
    std::size_t current_index = 0;
    if (current) {
        const auto found = std::find(displays.begin(), displays.end(), *current);
        if (found != displays.end()) current_index = static_cast<std::size_t>(found - displays.begin());
    }
    // An empty list also ends here with index 0, which names no display; present_start does not
    // index the list when there is no presenter display.
    if (displays.size() < 2) return DisplayChoice{current_index, std::nullopt};
    // With the show window on display 0 the show goes to 1; from display 1 or 2 it goes to 0. The
    // presenter index is the current one in each case.
    const std::size_t other = current_index != 0 ? 0 : 1;
    return DisplayChoice{other, current_index};
}

// A 1920 by 1080 display at 0, 0 gives a frame of 1536 by 864 at 192, 108. The sums run in 64 bits
// so that they cannot overflow before the final cast.
Frame show_frame_on(const Display& display) {
    const auto width = static_cast<std::uint32_t>(std::trunc(display.width * kShowShare));
    const auto height = static_cast<std::uint32_t>(std::trunc(display.height * kShowShare));
    // Halving a difference of unsigned sizes as signed keeps the truncation toward zero.
    const auto x = static_cast<std::int64_t>(display.x) + (static_cast<std::int64_t>(display.width) - width) / 2;
    const auto y = static_cast<std::int64_t>(display.y) + (static_cast<std::int64_t>(display.height) - height) / 2;
    return Frame{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), width, height};
}

Frame presenter_frame_on(const Display& display) {
    const auto inset = [](std::uint32_t length, double minimum) {
        // Signed 64-bit arithmetic keeps a length under 80 from wrapping round. An 800 by 480
        // display leaves 720 by 400, and the height is then raised to the minimum of 420.
        const std::int64_t smaller = std::max<std::int64_t>(static_cast<std::int64_t>(length) - 2 * kPresenterInset, 0);
        return static_cast<std::uint32_t>(std::max<std::int64_t>(smaller, static_cast<std::int64_t>(minimum)));
    };
    return Frame{static_cast<std::int32_t>(display.x + kPresenterInset),
                 static_cast<std::int32_t>(display.y + kPresenterInset), inset(display.width, kPresenterMinSize.width),
                 inset(display.height, kPresenterMinSize.height)};
}

std::optional<Session> current_session() {
    // The copy is made under the lock, so the caller holds no reference into the shared slot.
    std::optional<Session> copy;
    (void)SESSION.try_with([&](const std::optional<Session>& slot) { copy = slot; });
    return copy;
}

void wait_fullscreen(platform::Shell& shell, std::string_view label, bool wanted, const FullscreenWait& wait) {
    const auto start = std::chrono::steady_clock::now();
    // The first query comes without a delay, so a window already in the wanted state costs only
    // the settling time. Running out of time is not reported: callers continue either way. With
    // the defaults, a window that never reports the state holds the caller for about 2.5 s.
    while (std::chrono::steady_clock::now() - start < wait.limit) {
        const auto info = shell.window_info(label);
        if (!info || info->fullscreen == wanted) {
            std::this_thread::sleep_for(wanted ? wait.settle_entered : wait.settle_left);
            return;
        }
        std::this_thread::sleep_for(wait.poll);
    }
}

core::Status fullscreen_on(platform::Shell& shell, std::string_view label, const Display& display,
                           const FullscreenWait& wait) {
    if (is_fullscreen(shell, label)) {
        TRY(shell.set_fullscreen(label, false));
        wait_fullscreen(shell, label, false, wait);
    }
    // Asked only after full screen has been left. A refusal is passed over, whereas a refused
    // move, size or full-screen request ends the function with its error.
    if (is_maximized(shell, label)) (void)shell.set_maximized(label, false);
    TRY(move_and_size(shell, label, show_frame_on(display)));
    TRY(shell.set_fullscreen(label, true));
    wait_fullscreen(shell, label, true, wait);
    return {};
}

void close_presenter(platform::Shell& shell) {
    if (shell.has_window(kPresenterLabel)) (void)shell.destroy(kPresenterLabel);
}

Json to_json(const StartReply& reply) {
    return Json{{"presenter", reply.presenter}, {"displays", reply.displays}};
}

core::Result<StartReply> present_start(platform::Shell& shell, std::string_view show_label,
                                       const FullscreenWait& wait) {
    if (!shell.has_window(show_label)) return core::fail(std::string(kShowWindowGoneText));
    const std::vector<platform::Monitor> monitors = shell.monitors();
    const std::vector<Display> displays = displays_of(monitors);
    std::optional<Display> current;
    if (const auto monitor = shell.monitor_of(show_label)) current = display_of(*monitor);
    const DisplayChoice choice = choose_displays(displays, current);

    // This must come before any window request, because the session has to hold the place from
    // before the show. If the query fails, a session stored earlier stays as it was.
    const platform::WindowInfo before = TRY(query(shell, show_label));
    // Stored before the windows are arranged, so that present_end can still restore the show
    // window when a later step fails.
    store(Session{std::string(show_label), whole_position(before.position.x), whole_position(before.position.y),
                  whole_length(before.options.size.width), whole_length(before.options.size.height),
                  before.fullscreen, before.maximized, choice.show_display, choice.presenter_display});

    const StartReply reply{choice.presenter_display.has_value(), displays.size()};
    // A presenter display is chosen only from two or more displays, so both indices lie within the
    // list.
    if (choice.presenter_display) {
        TRY(fullscreen_on(shell, show_label, displays[choice.show_display], wait));
        TRY(place_presenter(shell, displays[*choice.presenter_display]));
        return reply;
    }
    // A single display: the show takes it as it is, and there is nothing to wait for.
    if (!is_fullscreen(shell, show_label)) TRY(shell.set_fullscreen(show_label, true));
    return reply;
}

core::Status present_swap(platform::Shell& shell, const FullscreenWait& wait) {
    struct Swapped {
        std::string show_label;
        DisplayChoice choice;
    };
    // Show on 1 and presenter on 0 become show on 0 and presenter on 1. The label and indices are
    // copied out, because the shell is called after the lock is released.
    auto exchanged = SESSION.with([](std::optional<Session>& slot) -> std::optional<Swapped> {
        if (!slot || !slot->presenter_display) return std::nullopt;
        std::swap(slot->show_display, *slot->presenter_display);
        return Swapped{slot->show_label, DisplayChoice{slot->show_display, slot->presenter_display}};
    });
    // The result has two layers: an error when the lock cannot be taken, and an empty value when
    // there is no session or no second display. The latter counts as success with nothing done.
    if (!exchanged) return exchanged.take_error();
    if (!*exchanged) return {};
    const Swapped& swapped = **exchanged;

    const std::vector<Display> displays = displays_of(shell.monitors());
    // The indices were chosen from an earlier list, so they are checked against the current one
    // before use.
    if (swapped.choice.show_display >= displays.size() || *swapped.choice.presenter_display >= displays.size()) {
        return core::fail(std::string(kDisplayDisconnectedText));
    }
    if (!shell.has_window(swapped.show_label)) return core::fail(std::string(kShowWindowGoneText));
    // Hidden so that it does not stand on the display the show is moving to. place_presenter shows
    // it again, or creates it if it was closed.
    if (shell.has_window(kPresenterLabel)) (void)shell.hide(kPresenterLabel);
    TRY(fullscreen_on(shell, swapped.show_label, displays[swapped.choice.show_display], wait));
    TRY(place_presenter(shell, displays[*swapped.choice.presenter_display]));
    return {};
}

void present_end(platform::Shell& shell, const FullscreenWait& wait) {
    // Done before the session is looked at, so the presenter window goes even when no session is
    // recorded or the lock cannot be taken.
    close_presenter(shell);
    std::optional<Session> ended;
    // Taking the session out leaves the slot empty, so a second call finds nothing to restore and
    // does not move the window again.
    if (!SESSION.try_with([&](std::optional<Session>& slot) { ended = std::exchange(slot, std::nullopt); })) return;
    if (!ended || !shell.has_window(ended->show_label)) return;
    const std::string& label = ended->show_label;

    // A show started from full screen ends in full screen, wherever the show left it.
    if (ended->was_fullscreen) {
        if (!is_fullscreen(shell, label)) (void)shell.set_fullscreen(label, true);
        return;
    }
    if (is_fullscreen(shell, label)) {
        (void)shell.set_fullscreen(label, false);
        // The wait lets the window finish leaving full screen before its old position and size are
        // set.
        wait_fullscreen(shell, label, false, wait);
    }
    (void)shell.set_position(label, platform::Point{static_cast<double>(ended->show_x), static_cast<double>(ended->show_y)});
    (void)shell.set_size(label, platform::Size{static_cast<double>(ended->show_width),
                                               static_cast<double>(ended->show_height)});
    // Maximising comes after the position and size, so that the window keeps its former frame to
    // return to.
    if (ended->was_maximized) (void)shell.set_maximized(label, true);
    (void)shell.set_focus(label);
}

}  // namespace presenter
