// The presenter view: one window of the Hub becomes a slide show.
//
// The window whose page starts the show (the show window) goes full screen.
// With a second display it goes full screen on the other display, and a
// second window, the presenter window, takes the display the show window was
// on. The Hub places the two windows, swaps their displays on request and
// gives the show window its former place back when the show ends; what the
// two pages show and how they keep in step is the front end's business.
//
// There is at most one show at a time: the session lives in one process-wide
// lock, held only for the short read, write, exchange or take of it, never
// across a window request or a wait. Nothing else serialises the commands, so
// two that run at once interleave and the session ends as the last writer
// left it.
//
// Every operation talks to the shell, which may wait for its main thread,
// and the full-screen waits sleep; callers on the run time reach them
// through run_blocking, never from a worker thread or the main thread.
//
// Displays are addressed by their index in Shell::monitors() as the shell
// lists them at that moment. Positions and sizes are in the shell's units
// and cut to whole ones, as a display's pixels are.
#pragma once

#include "core/result.h"
#include "platform/shell.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace presenter {

using core::Json;

inline constexpr std::string_view kPresenterLabel = "presenter";
inline constexpr std::string_view kPresenterPageUrl = "hubwindow://localhost/presenter.html";
inline constexpr std::string_view kPresenterTitle = "Presenter view";
inline constexpr platform::Size kPresenterMinSize{720, 420};

inline constexpr std::string_view kShowWindowGoneText = "The show window is gone.";
inline constexpr std::string_view kDisplayDisconnectedText = "A display was disconnected.";
inline constexpr std::string_view kSessionPoisonedText = "presenter state poisoned";
inline constexpr std::string_view kOpenPresenterFailedText = "failed to open the presenter view: {}";

// A display as the presenter view uses it: where it is and how big.
struct Display {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const Display&) const = default;
};

Display display_of(const platform::Monitor& monitor);

// A window's frame: its position and the size it is given.
struct Frame {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const Frame&) const = default;
};

// Which display holds the show and which the presenter window; no presenter
// display when there is only one.
struct DisplayChoice {
    std::size_t show_display = 0;
    std::optional<std::size_t> presenter_display;
    bool operator==(const DisplayChoice&) const = default;
};

// The show goes to the first display that is not the current one, and the
// presenter window stays where the show window was. The current display is
// the first of the list equal to `current` in place and size; 0 when there is
// none or none matches.
DisplayChoice choose_displays(const std::vector<Display>& displays, const std::optional<Display>& current);

// Where the show window stands before it enters full screen on `display`:
// 80 % of its size, centred, so that full screen is entered on that display.
Frame show_frame_on(const Display& display);

// Where the presenter window stands on `display`: 40 in from its corner and
// 80 smaller, never below kPresenterMinSize, so it fills the display even
// where maximising has no effect.
Frame presenter_frame_on(const Display& display);

struct Session {
    std::string show_label;
    std::int32_t show_x = 0;  // outer position before the show
    std::int32_t show_y = 0;
    std::uint32_t show_width = 0;  // outer size before the show
    std::uint32_t show_height = 0;
    bool was_fullscreen = false;  // false when the query failed
    bool was_maximized = false;
    std::size_t show_display = 0;
    std::optional<std::size_t> presenter_display;  // absent: a single-display show
    bool operator==(const Session&) const = default;
};

// A copy of the current session; nothing when there is none (or its lock
// cannot be taken).
std::optional<Session> current_session();

// How long the full-screen wait lasts. Entering and leaving full screen are
// animated on desktop shells; the settling times let the animation finish
// before the window is moved, resized or shown beside another.
struct FullscreenWait {
    std::chrono::milliseconds limit{2500};
    std::chrono::milliseconds poll{50};
    std::chrono::milliseconds settle_entered{150};
    std::chrono::milliseconds settle_left{700};
};

// Waits until the window reports the wanted full-screen state, then lets it
// settle; a failed query counts as reached. Gives up without settling once
// `limit` has passed.
void wait_fullscreen(platform::Shell& shell, std::string_view label, bool wanted, const FullscreenWait& wait = {});

// Puts the window full screen on `display`: out of full screen and
// un-maximised first, then centred on the display, then full screen.
core::Status fullscreen_on(platform::Shell& shell, std::string_view label, const Display& display,
                           const FullscreenWait& wait = {});

// Destroys the presenter window if it exists, without a close request its
// page could refuse.
void close_presenter(platform::Shell& shell);

struct StartReply {
    bool presenter = false;  // a presenter window was placed on a second display
    std::size_t displays = 0;
};
Json to_json(const StartReply& reply);  // {"presenter", "displays"}

// Starts a show in the window `show_label` (the calling window), replacing
// any session without restoring it first.
core::Result<StartReply> present_start(platform::Shell& shell, std::string_view show_label,
                                       const FullscreenWait& wait = {});

// Exchanges the displays of the show and the presenter window. The exchange
// is stored before anything is looked up, so it stays when this then fails.
core::Status present_swap(platform::Shell& shell, const FullscreenWait& wait = {});

// Ends the show: the presenter window goes and the show window gets its
// former state back. Never fails; every refused request is passed over.
void present_end(platform::Shell& shell, const FullscreenWait& wait = {});

}  // namespace presenter
