// The colour panel of the headless shell: what a user does in the panel
// (picking colours, closing it) is done through the "user" methods, from any
// thread, or by a policy a test sets that acts each time the panel is brought
// to the front.
#pragma once

#include "platform/color_panel.h"
#include "platform/shell.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace platform {

class HeadlessColorPanel;

// Runs on the main thread after the panel came to the front, as the user's
// next moves.
using ColorPanelPolicy = std::function<void(HeadlessColorPanel& panel)>;

class HeadlessColorPanel final : public ColorPanel, public std::enable_shared_from_this<HeadlessColorPanel> {
public:
    // The shell's main thread is the panel's; the shell must outlive every
    // call into the panel.
    static std::shared_ptr<HeadlessColorPanel> create(Shell& shell, ColorPanelPolicy policy = {});

    // ------------------------------------------------------------ user

    // The user picks a colour (none: one without sRGB form): the colour is
    // set and the change observers run. On the main thread, waited for;
    // false when the main thread did not run it in time.
    bool pick(std::optional<SrgbColor> color, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // The user closes the panel: the close observers run if it was shown.
    // False when it was not shown or the main thread did not answer.
    bool close(std::chrono::milliseconds timeout = std::chrono::seconds(5));

    // ------------------------------------------------------------ records

    bool visible() const;
    bool continuous() const;
    bool shows_alpha() const;
    int times_fronted() const;

    // ------------------------------------------------------------ ColorPanel

    void set_continuous(bool on) override;
    void set_shows_alpha(bool on) override;
    void set_color(SrgbColor color) override;
    std::optional<SrgbColor> color() const override;
    void order_front() override;
    void on_color_changed(std::function<void()> observer) override;
    void on_will_close(std::function<void()> observer) override;

private:
    HeadlessColorPanel(Shell& shell, ColorPanelPolicy policy);
    void change_to(std::optional<SrgbColor> color);
    bool close_now();
    static void notify(const std::vector<std::function<void()>>& observers);

    Shell& shell_;
    ColorPanelPolicy policy_;
    mutable std::mutex mutex_;
    std::optional<SrgbColor> color_ = SrgbColor{1, 1, 1};
    bool visible_ = false;
    bool continuous_ = false;
    bool shows_alpha_ = true;
    int fronted_ = 0;
    std::vector<std::function<void()>> change_observers_;
    std::vector<std::function<void()>> close_observers_;
};

}  // namespace platform
