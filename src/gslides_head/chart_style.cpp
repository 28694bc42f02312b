// The house style of a deck as chart defaults: charts an agent places into a
// deck take its fonts, text colour and palette unless a chart template says
// otherwise.
#include "core/text.h"
#include "gslides_head/head.h"
#include "runtime/runtime.h"

namespace gslides_head {
namespace {

// The text trimmed; nothing when that leaves it empty.
std::optional<std::string> trimmed_text(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string trimmed(core::trim_unicode_whitespace(core::to_utf8_lossy(*text)));
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

// The reference the style is read for: the address, else a deck reference.
std::optional<std::string> styled_deck_ref(const std::optional<std::string>& presentation_url,
                                           const std::optional<std::string>& preview_ref) {
    if (auto url = trimmed_text(presentation_url)) return url;
    if (auto ref = trimmed_text(preview_ref); ref && ref->starts_with(kRefPrefix)) return ref;
    return std::nullopt;
}

}  // namespace

runtime::Task<Outcome<std::optional<Json>>> chart_style(App app, std::optional<std::string> presentation_url,
                                                        std::optional<std::string> preview_ref) {
    const std::optional<std::string> reference = styled_deck_ref(presentation_url, preview_ref);
    if (!reference) co_return bad_request(kChartStyleTargetText);
    auto presentation_id = gslides::presentation_id(*reference);
    if (!presentation_id.ok()) co_return bad_request(presentation_id.error());

    std::optional<Deck> deck = cached_deck(*presentation_id);
    if (!deck) {
        auto reading = read(app, *presentation_id);
        auto fresh = co_await std::move(reading);
        if (!fresh.ok()) co_return fresh.take_error();
        deck = std::move(fresh).value();
    }
    Json style = deck->brand.chart_style();
    if (!style.is_object() || style.empty()) co_return std::optional<Json>();
    co_return std::optional<Json>(std::move(style));
}

}  // namespace gslides_head
