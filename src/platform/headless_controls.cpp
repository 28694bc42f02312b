// What tests do to the headless shell as its user would, and what it
// keeps of what it showed.
#include "platform/headless_shell_impl.h"

namespace platform {

// ---------------------------------------------------------------- user

void HeadlessShell::click_status_item(MouseButton button) {
    impl_->post([impl = impl_.get(), button] {
        std::vector<StatusClickHandler> handlers;
        {
            std::lock_guard lock(impl->mutex);
            // Copied under the lock and called after its release, so a handler may use shell
            // methods that take the same mutex.
            handlers = impl->status_handlers;
        }
        for (auto& handler : handlers) handler(button);
    });
}

core::Result<void> HeadlessShell::click_menu_item(std::string_view id) {
    std::lock_guard lock(impl_->mutex);
    // The status menu counts only while the status item is visible: an id found only there is
    // refused when the item is hidden.
    if (!find_enabled_item(impl_->app_menu, id) &&
        !(impl_->status.visible && find_enabled_item(impl_->status.menu, id))) {
        return core::fail("no enabled menu item {}", id);
    }
    // Success means the event was posted, not that its handlers have run. The id is copied because
    // the caller's view may be gone when the task runs.
    impl_->post([impl = impl_.get(), id = std::string(id)] { impl->fire_menu_event(id); });
    return {};
}

void HeadlessShell::reopen_app() {
    // Posted rather than fired here, so the event comes from the shell's loop and not from inside
    // the test's call.
    impl_->post([impl = impl_.get()] {
        RunEvent event{RunEventKind::reopen, std::nullopt, nullptr};
        impl->fire_run_event(event);
    });
}

core::Result<void> HeadlessShell::terminate_page(std::string_view label) {
    return impl_->with_window(label, [&](Window& window) {
        // The page is stopped before the notice is posted, so the handlers are told of something
        // that has already happened.
        impl_->stop_page_locked(window);
        impl_->post([impl = impl_.get(), label = std::string(label)] {
            std::vector<PageTerminatedHandler> handlers;
            {
                // The list is read when the task runs, so a handler added after the page was
                // terminated but before this point is called too.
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
    // A message dialog copies the policy before asking it, so one already being answered keeps the
    // old policy and the next one uses this.
    impl_->message_policy = std::move(policy);
}

void HeadlessShell::set_file_dialog_policy(FileDialogPolicy policy) {
    std::lock_guard lock(impl_->mutex);
    // An empty policy makes each later file dialog count as cancelled, since show_file_dialog then
    // answers with no paths.
    impl_->file_policy = std::move(policy);
}

void HeadlessShell::set_popup_policy(PopupPolicy policy) {
    std::lock_guard lock(impl_->mutex);
    impl_->popup_policy = std::move(policy);
}

// ---------------------------------------------------------------- records

std::vector<ShownMessage> HeadlessShell::shown_messages() const {
    std::lock_guard lock(impl_->mutex);
    // Returned as a copy, which does not change as more dialogs are shown. A dialog appears here
    // only once its policy has answered.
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
    // Holds one label per request in the order made, repeats included.
    return impl_->attention;
}

int HeadlessShell::activations() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->activations;
}

}  // namespace platform
