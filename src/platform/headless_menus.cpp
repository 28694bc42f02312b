// The headless shell's application menu, status item and context menus.
#include "platform/headless_shell_impl.h"

namespace platform {

// ---------------------------------------------------------------- Shell: menus

void HeadlessShell::set_app_menu(std::vector<MenuItem> menu) {
    std::lock_guard lock(impl_->mutex);
    impl_->app_menu = std::move(menu);
}

// Succeeds when the id occurs in either menu. Items with the same id in both menus are all
// changed, and an argument left empty keeps that flag as it was.
core::Result<void> HeadlessShell::set_menu_item_state(std::string_view id, std::optional<bool> enabled,
                                                      std::optional<bool> checked) {
    std::lock_guard lock(impl_->mutex);
    // With the id once in each menu this gives 1 + 1 = 2; only a sum of 0 is an error.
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
        // An unknown window ends the call before the policy is asked, and no popup is recorded.
        if (!impl_->find_locked(label)) return std::nullopt;
        policy = impl_->popup_policy;
    }
    // The policy runs with the lock released, so it may call shell methods that take the same
    // non-recursive mutex. Having no policy counts as a dismissal.
    std::optional<std::string> chosen = policy ? policy(std::string(label), menu, at) : std::nullopt;
    if (chosen && !find_enabled_item(menu, *chosen)) {
        core::log_line("shell", "the pop-up menu has no enabled item {}; taken as dismissed", *chosen);
        chosen.reset();
    }
    std::lock_guard lock(impl_->mutex);
    impl_->shown_popups.push_back(ShownPopup{std::string(label), menu, at, chosen});
    // fire_menu_event has to take this mutex before it can copy the handlers, so the popup is
    // already recorded when a menu handler hears of the choice.
    if (chosen) impl_->post([impl = impl_.get(), id = *chosen] { impl->fire_menu_event(id); });
    return chosen;
}

}  // namespace platform
