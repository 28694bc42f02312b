// The system's colour panel, offered to pages by the command
// pick_native_color.
//
// There is one panel and at most one open request: a new request replaces
// the one waiting, which is answered "superseded". While the panel is open
// every colour the user picks goes to every page as the event
// "plotwright:native-color-changed" with its colour text; when the user
// closes the panel the waiting request gets the last colour, or "cancelled"
// when nothing was picked since the panel was shown. Colour texts are "#"
// and six hexadecimal digits, written upper-case and read in either case.
//
// Threads. Requests run on the run time; everything that touches the panel
// runs on the shell's main thread (show_panel is posted there, and the
// panel calls its observers there). Each piece of shared state has its own
// lock, held for one read or replacement, never two at a time and never
// across a wait; the flags are atomics.
#pragma once

#include "core/result.h"
#include "platform/color_panel.h"
#include "platform/shell.h"
#include "popup/locked.h"
#include "runtime/forward.h"
#include "runtime/oneshot.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace native_color {

inline constexpr std::string_view kColorChangedEvent = "plotwright:native-color-changed";
inline constexpr std::string_view kSupersededText = "superseded";
inline constexpr std::string_view kCancelledText = "cancelled";
inline constexpr std::string_view kStateLockText = "color panel state lock poisoned";
inline constexpr std::string_view kAppLockText = "color panel app lock poisoned";
inline constexpr std::string_view kOpenFailedText = "failed to open color panel: {}";

// "#RRGGBB", upper-case: each component clamped to 0..1, times 255, rounded
// half away from zero.
std::string hex_from_color(platform::SrgbColor color);
// Blanks trimmed, every leading "#" stripped, then exactly three hexadecimal
// pairs; anything else is no colour.
std::optional<platform::SrgbColor> color_from_hex(std::string_view text);

class ColorPicker : public std::enable_shared_from_this<ColorPicker> {
public:
    static std::shared_ptr<ColorPicker> create(std::shared_ptr<platform::ColorPanel> panel);

    // Shows the panel, preset to `initial_hex` when that is a colour, and
    // waits until the user closes it (the colour text, or "cancelled") or a
    // newer request replaces this one ("superseded").
    runtime::Task<core::Result<std::string>> pick_native_color(platform::Shell& shell,
                                                               std::optional<std::string> initial_hex);

    // Main thread only; called anywhere else it does nothing.
    void show_panel(platform::Shell& shell, const std::optional<std::string>& initial_hex);

private:
    using Reply = core::Result<std::string>;

    explicit ColorPicker(std::shared_ptr<platform::ColorPanel> panel);
    core::Result<runtime::OneshotReceiver<Reply>> open_request(platform::Shell& shell,
                                                               const std::optional<std::string>& initial_hex);
    void install_observers();
    void on_color_changed();
    void on_panel_closed();

    std::shared_ptr<platform::ColorPanel> panel_;
    // The shell through which changes reach the pages; the latest request's.
    popup::Locked<platform::Shell*> app_{kAppLockText, nullptr};
    // The colour last put into or read from the panel.
    popup::Locked<std::string> last_hex_;
    popup::Locked<std::optional<runtime::OneshotSender<Reply>>> close_tx_{kStateLockText};
    std::atomic<bool> observers_installed_{false};
    // The next change is the echo of our own preset.
    std::atomic<bool> ignore_next_change_{false};
    std::atomic<bool> changed_since_show_{false};
};

}  // namespace native_color
