// The system's one colour panel, shared by the whole process.
//
// Threads. Every method is called on the shell's main thread. The observers
// are called there too, synchronously from whatever caused them: setting the
// colour reports a change from inside set_color, just as the desktop's
// notification centre delivers a panel's change while the colour is set.
// That is why a caller that presets a colour must be ready to see its own
// change come back.
#pragma once

#include <functional>
#include <optional>

namespace platform {

// Components from 0 to 1 in the sRGB colour space.
struct SrgbColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    bool operator==(const SrgbColor&) const = default;
};

class ColorPanel {
public:
    virtual ~ColorPanel() = default;

    // Changes reported while the user drags, not only when the mouse is let go.
    virtual void set_continuous(bool on) = 0;
    virtual void set_shows_alpha(bool on) = 0;
    // Reports a change to the change observers before it returns.
    virtual void set_color(SrgbColor color) = 0;
    // The panel's colour; none when it has no sRGB form (a pattern, say).
    virtual std::optional<SrgbColor> color() const = 0;
    // Shows the panel in front, as the key window.
    virtual void order_front() = 0;

    // Observers stay for the life of the panel and are called in the order added.
    virtual void on_color_changed(std::function<void()> observer) = 0;
    virtual void on_will_close(std::function<void()> observer) = 0;
};

}  // namespace platform
