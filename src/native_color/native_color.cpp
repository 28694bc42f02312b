/*
 * Runs one native colour choice at a time and converts between sRGB components and #RRGGBB text.
 * pick_native_color parks a reply sender in close_tx_, posts show_panel to the shell and waits.
 * Colour changes are emitted as events and remembered in last_hex_; closing the panel takes the
 * sender and answers with the last colour or a cancellation. A newer request takes over the slot
 * and fails the older one. show_panel and on_color_changed do nothing off the main thread.
 */
#include "native_color/native_color.h"

#include "core/text.h"
#include "runtime/runtime.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace native_color {

// Clamps first, so each component stays two digits: 1.2 gives FF and -0.1 gives 00. A component of
// 0.5 scales to 127.5 and rounds to 128, which prints as 80.
std::string hex_from_color(platform::SrgbColor color) {
    auto byte = [](double component) {
        const double scaled = std::round(std::clamp(component, 0.0, 1.0) * 255.0);  // half away from zero
        return static_cast<unsigned>(std::min(scaled, 255.0));
    };
    return fmt::format("#{:02X}{:02X}{:02X}", byte(color.red), byte(color.green), byte(color.blue));
}

// Accepts surrounding whitespace and repeated leading # signs, then needs exactly six hex digits;
// a short form such as #F80 yields nullopt. #FF8000 gives 1.0, 128/255 (about 0.502) and 0.0.
std::optional<platform::SrgbColor> color_from_hex(std::string_view text) {
    if (!core::is_valid_utf8(text)) return std::nullopt;
    std::string_view digits = core::trim_unicode_whitespace(text);
    while (digits.starts_with('#')) digits.remove_prefix(1);
    if (digits.size() != 6) return std::nullopt;
    double components[3];
    for (int i = 0; i < 3; ++i) {
        const int high = core::hex_digit_value(digits[2 * i]);
        const int low = core::hex_digit_value(digits[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        components[i] = (high * 16 + low) / 255.0;
    }
    return platform::SrgbColor{components[0], components[1], components[2]};
}

std::shared_ptr<ColorPicker> ColorPicker::create(std::shared_ptr<platform::ColorPanel> panel) {
    return std::shared_ptr<ColorPicker>(new ColorPicker(std::move(panel)));
}

ColorPicker::ColorPicker(std::shared_ptr<platform::ColorPanel> panel) : panel_(std::move(panel)) {}

runtime::Task<core::Result<std::string>> ColorPicker::pick_native_color(platform::Shell& shell,
                                                                        std::optional<std::string> initial_hex) {
    // The request keeps the picker alive: the panel's observers reach it
    // through a weak handle and must still find it when the panel closes.
    const std::shared_ptr<ColorPicker> self = shared_from_this();
    auto opened = open_request(shell, initial_hex);
    if (!opened) co_return opened.take_error();
    const runtime::OneshotReceiver<Reply> receiver = std::move(opened).value();
    Reply reply = co_await receiver.receive();
    // A sender dropped unanswered (the run time stopping) means nobody will
    // ever report a colour for this request.
    if (!reply.ok() && reply.error() == runtime::kReplyDroppedText) co_return core::fail(std::string(kCancelledText));
    co_return reply;
}

core::Result<runtime::OneshotReceiver<ColorPicker::Reply>> ColorPicker::open_request(
    platform::Shell& shell, const std::optional<std::string>& initial_hex) {
    auto [sender, receiver] = runtime::make_oneshot<Reply>();
    // Swapped in one step, so two requests arriving together can never both
    // think they are the open one: whichever comes second supersedes.
    std::optional<runtime::OneshotSender<Reply>> previous;
    auto stored = close_tx_.with([&](auto& slot) {
        previous = std::move(slot);
        slot = std::move(sender);
    });
    if (!stored) return stored.take_error();
    if (previous) (void)previous->send(core::fail(std::string(kSupersededText)));

    TRY(app_.with([&](platform::Shell*& app) { app = &shell; }));

    std::weak_ptr<ColorPicker> weak = weak_from_this();
    // The posted call holds shell by reference, so shell must outlive it. The picker is held
    // weakly and may go first, in which case nothing is shown.
    shell.post([weak, &shell, initial_hex] {
        if (auto self = weak.lock()) self->show_panel(shell, initial_hex);
    });
    return std::move(receiver);
}

void ColorPicker::show_panel(platform::Shell& shell, const std::optional<std::string>& initial_hex) {
    if (!shell.on_main_thread()) return;
    install_observers();
    panel_->set_continuous(true);
    panel_->set_shows_alpha(false);
    const auto preset = initial_hex ? color_from_hex(*initial_hex) : std::nullopt;
    if (preset) {
        // Set before set_color, since the panel may report the change during that call.
        // on_color_changed then drops one report, so the preset is neither emitted nor counted as
        // the user's choice.
        ignore_next_change_.store(true);
        panel_->set_color(*preset);
        (void)last_hex_.try_with([&](std::string& last) { last = *initial_hex; });
    } else if (const auto current = panel_->color()) {
        (void)last_hex_.try_with([&](std::string& last) { last = hex_from_color(*current); });
    }
    // Reset for each showing, so closing without a new choice counts as cancelled even though
    // last_hex_ may already hold the preset or current colour.
    changed_since_show_.store(false);
    panel_->order_front();
}

void ColorPicker::install_observers() {
    // The exchange lets just the first call register; those observers then serve later requests as
    // well.
    if (observers_installed_.exchange(true)) return;
    // The picker shares ownership of the panel, so a strong handle kept in the panel's callbacks
    // would keep both alive for ever.
    std::weak_ptr<ColorPicker> weak = weak_from_this();
    panel_->on_color_changed([weak] {
        if (auto self = weak.lock()) self->on_color_changed();
    });
    panel_->on_will_close([weak] {
        if (auto self = weak.lock()) self->on_panel_closed();
    });
}

void ColorPicker::on_color_changed() {
    if (ignore_next_change_.exchange(false)) return;
    platform::Shell* shell = nullptr;
    (void)app_.try_with([&](platform::Shell* app) { shell = app; });
    if (!shell || !shell->on_main_thread()) return;
    const auto color = panel_->color();
    if (!color) return;
    const std::string hex = hex_from_color(*color);
    (void)last_hex_.try_with([&](std::string& last) { last = hex; });
    changed_since_show_.store(true);
    shell->emit(kColorChangedEvent, nlohmann::ordered_json(hex));
}

void ColorPicker::on_panel_closed() {
    const bool changed = changed_since_show_.load();
    std::string last;
    (void)last_hex_.try_with([&](const std::string& held) { last = held; });
    // The sender is moved out and the slot left empty, so a second close finds nothing to answer
    // and the request gets one reply.
    std::optional<runtime::OneshotSender<Reply>> waiting;
    (void)close_tx_.try_with([&](auto& slot) { waiting = std::exchange(slot, std::nullopt); });
    if (!waiting) return;
    if (changed && !last.empty()) {
        (void)waiting->send(Reply(std::move(last)));
    } else {
        (void)waiting->send(core::fail(std::string(kCancelledText)));
    }
}

}  // namespace native_color
