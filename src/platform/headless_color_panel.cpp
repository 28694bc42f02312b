/*
 * Keeps a colour panel's state in memory and lets a test or a policy play its user. pick and close
 * send their work to the shell's main thread and wait, while set_color works directly on the
 * calling thread; both ways of changing the colour meet in change_to. One mutex guards the state
 * and the observer lists. It is released before observers or the policy run, so these may call
 * back into the panel.
 */
#include "platform/headless_color_panel.h"

namespace platform {

std::shared_ptr<HeadlessColorPanel> HeadlessColorPanel::create(Shell& shell, ColorPanelPolicy policy) {
    // The constructor is private, so make_shared could not reach it. Shared ownership matters
    // because order_front takes a weak pointer to the panel.
    return std::shared_ptr<HeadlessColorPanel>(new HeadlessColorPanel(shell, std::move(policy)));
}

HeadlessColorPanel::HeadlessColorPanel(Shell& shell, ColorPanelPolicy policy)
    : shell_(shell), policy_(std::move(policy)) {}

bool HeadlessColorPanel::pick(std::optional<SrgbColor> color, std::chrono::milliseconds timeout) {
    return shell_.run_on_main([this, color] { change_to(color); }, timeout);
}

bool HeadlessColorPanel::close(std::chrono::milliseconds timeout) {
    bool closed = false;
    const bool ran = shell_.run_on_main([this, &closed] { closed = close_now(); }, timeout);
    return ran && closed;
}

bool HeadlessColorPanel::visible() const {
    std::lock_guard lock(mutex_);
    return visible_;
}

bool HeadlessColorPanel::continuous() const {
    std::lock_guard lock(mutex_);
    return continuous_;
}

bool HeadlessColorPanel::shows_alpha() const {
    std::lock_guard lock(mutex_);
    return shows_alpha_;
}

int HeadlessColorPanel::times_fronted() const {
    std::lock_guard lock(mutex_);
    return fronted_;
}

void HeadlessColorPanel::set_continuous(bool on) {
    std::lock_guard lock(mutex_);
    continuous_ = on;
}

void HeadlessColorPanel::set_shows_alpha(bool on) {
    std::lock_guard lock(mutex_);
    shows_alpha_ = on;
}

void HeadlessColorPanel::set_color(SrgbColor color) { change_to(color); }

std::optional<SrgbColor> HeadlessColorPanel::color() const {
    std::lock_guard lock(mutex_);
    return color_;
}

void HeadlessColorPanel::order_front() {
    {
        std::lock_guard lock(mutex_);
        visible_ = true;
        // Counts every call, also when the panel is already visible.
        ++fronted_;
    }
    if (!policy_) return;
    // The user acts once the panel is up, not from inside the call that shows it.
    std::weak_ptr<HeadlessColorPanel> weak = weak_from_this();
    // The task holds the panel weakly: it does not prolong the panel's life, and the policy is
    // skipped if the panel is gone by then.
    shell_.post([weak] {
        if (auto self = weak.lock()) self->policy_(*self);
    });
}

void HeadlessColorPanel::on_color_changed(std::function<void()> observer) {
    std::lock_guard lock(mutex_);
    change_observers_.push_back(std::move(observer));
}

void HeadlessColorPanel::on_will_close(std::function<void()> observer) {
    std::lock_guard lock(mutex_);
    close_observers_.push_back(std::move(observer));
}

void HeadlessColorPanel::change_to(std::optional<SrgbColor> color) {
    std::vector<std::function<void()>> observers;
    {
        std::lock_guard lock(mutex_);
        // Not compared with the old colour, so setting the same colour again still reports a
        // change.
        color_ = color;
        // The loop runs over a copy: an observer that registers another does not disturb it, and
        // the new one hears of the next change.
        observers = change_observers_;
    }
    notify(observers);
}

bool HeadlessColorPanel::close_now() {
    std::vector<std::function<void()>> observers;
    {
        std::lock_guard lock(mutex_);
        if (!visible_) return false;
        // Cleared before the observers run, so they see the panel as hidden, and a close from
        // inside one of them stops at the check above and notifies nobody twice.
        visible_ = false;
        observers = close_observers_;
    }
    notify(observers);
    return true;
}

void HeadlessColorPanel::notify(const std::vector<std::function<void()>>& observers) {
    for (const auto& observer : observers) observer();
}

}  // namespace platform
