// The headless shell's dialogs, clipboard and application state.
#include "platform/headless_shell_impl.h"

namespace platform {

// ---------------------------------------------------------------- Shell: dialogs

MessageAnswer HeadlessShell::show_message(const MessageDialog& dialog) {
    MessagePolicy policy;
    {
        std::lock_guard lock(impl_->mutex);
        // The policy runs on a copy without the lock, so it may show another dialog or replace the
        // policy itself; a replacement counts from the next dialog.
        policy = impl_->message_policy;
    }
    MessageAnswer answer = policy ? policy(dialog) : cautious_answer(dialog.buttons);
    // A policy can return any answer, so one that these buttons do not offer is replaced here, and
    // the caller never has to handle a button it did not show.
    if (!answer_fits(dialog.buttons, answer)) {
        core::log_line("shell", "the dialog policy answered {}, which the dialog does not offer; taken as {}",
                       answer_name(answer), answer_name(cautious_answer(dialog.buttons)));
        answer = cautious_answer(dialog.buttons);
    }
    core::log_line("shell", "message dialog \"{}\" answered {}", dialog.title, answer_name(answer));
    // Locked again only now that the policy has returned. The record holds the corrected answer,
    // the same one the caller gets, and a dialog shown from inside the policy is recorded before
    // this one.
    std::lock_guard lock(impl_->mutex);
    impl_->shown_messages.push_back(ShownMessage{dialog, answer});
    return answer;
}

FileDialogAnswer HeadlessShell::show_file_dialog(const FileDialog& dialog) {
    FileDialogPolicy policy;
    {
        std::lock_guard lock(impl_->mutex);
        policy = impl_->file_policy;
    }
    // No paths means cancelled, which is also the answer when no policy is set.
    FileDialogAnswer answer = policy ? policy(dialog) : FileDialogAnswer{};
    // Only open_files may return several paths. For another kind, an answer of three paths is
    // logged as three and then cut to the first; an empty answer stays empty.
    if (dialog.kind != FileDialogKind::open_files && answer.size() > 1) {
        core::log_line("shell", "the dialog policy chose {} paths where the {} dialog takes one; only the first is kept",
                       answer.size(), file_dialog_name(dialog.kind));
        answer.resize(1);
    }
    if (answer.empty()) {
        core::log_line("shell", "{} dialog \"{}\" cancelled", file_dialog_name(dialog.kind), dialog.title);
    } else {
        core::log_line("shell", "{} dialog \"{}\" answered {} path(s)", file_dialog_name(dialog.kind), dialog.title,
                       answer.size());
    }
    std::lock_guard lock(impl_->mutex);
    // Stored after the cut, so the record matches what the caller receives.
    impl_->shown_files.push_back(ShownFileDialog{dialog, answer});
    return answer;
}

// ---------------------------------------------------------------- Shell: clipboard, application

std::optional<std::string> HeadlessShell::clipboard_text() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->clipboard;
}

void HeadlessShell::set_clipboard_text(std::string_view text) {
    std::lock_guard lock(impl_->mutex);
    // An empty text is stored as a value, so clipboard_text then returns an empty string rather
    // than nothing.
    impl_->clipboard = std::string(text);
}

void HeadlessShell::set_activation_policy(ActivationPolicy policy) {
    std::lock_guard lock(impl_->mutex);
    // Only remembered, for activation_policy to give back.
    impl_->activation = policy;
}

ActivationPolicy HeadlessShell::activation_policy() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->activation;
}

void HeadlessShell::activate_app() {
    std::lock_guard lock(impl_->mutex);
    ++impl_->activations;
}

void HeadlessShell::request_user_attention(std::string_view label) {
    std::lock_guard lock(impl_->mutex);
    // The label is copied into a string of the shell's own, and it is not checked against the
    // windows.
    impl_->attention.emplace_back(label);
}

void HeadlessShell::request_exit(int code) {
    // Posted, so the caller gets control back before the exit is dealt with.
    impl_->post([impl = impl_.get(), code] { impl->exit_requested(code); });
}

void HeadlessShell::relaunch() {
    // Goes straight to end_loop with code 0, without passing through exit_requested as
    // request_exit does.
    impl_->post([impl = impl_.get()] { impl->end_loop(0, true); });
}

}  // namespace platform
