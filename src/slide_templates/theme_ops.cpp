/*
 * Answers the theme, accent colours, full scheme and font of a saved presentation template, and
 * replaces the colour scheme of a Google Slides one. Each operation finds the template by id
 * first; the reading ones then take either the .pptx bytes or Google's answer and leave the
 * extraction to the theme functions. The Google calls differ in the grant scope they run in, which
 * decides how a missing permission behaves. A colour change is built in steps from typed text to
 * colour pairs to one request per master, and goes out as a single batch update.
 */
#include "slide_templates/theme_ops.h"

#include <fmt/format.h>

#include <optional>
#include <utility>
#include <variant>

#include "core/text.h"
#include "gslides/operations.h"
#include "runtime/runtime.h"
#include "slide_templates/lookup.h"
#include "slide_templates/shared.h"
#include "slide_templates/store.h"
#include "slide_templates/theme.h"

namespace slide_templates {
namespace {

namespace gc = gslides::client;

// Takes entries 4 up to but not including 10, which are ACCENT1 to ACCENT6 in kSlidesColorTypes;
// the list passed in must hold at least ten names.
std::vector<std::string_view> accent_names(const std::vector<std::string_view>& names) {
    return {names.begin() + 4, names.begin() + 10};
}

// A presentation template found by id: the PowerPoint templates first (Blank
// included), then the Google Slides ones.
using PresentationTemplate = std::variant<PptxTemplate, SlideTemplate>;

core::Result<PresentationTemplate> find_presentation_template(const std::string& id) {
    // A failure to list the PowerPoint templates ends the search with that error, before the
    // Slides ones are looked at.
    for (PptxTemplate& t : TRY(list_pptx())) {
        if (t.id == id) return PresentationTemplate{std::move(t)};
    }
    for (SlideTemplate& t : TRY(list())) {
        if (t.id == id) return PresentationTemplate{std::move(t)};
    }
    return core::fail(std::string(kNoLongerSavedText));
}

// Only among the Google Slides templates; `missing` when none has the id.
core::Result<SlideTemplate> find_slides_template(const std::string& id, std::string_view missing) {
    for (SlideTemplate& t : TRY(list())) {
        if (t.id == id) return std::move(t);
    }
    return core::fail(std::string(missing));
}

// `id` is taken by value so that it lives in the coroutine frame while the blocking call reads it
// by reference.
runtime::Task<core::Result<PresentationTemplate>> lookup(std::string id) {
    auto finding = [&id] { return find_presentation_template(id); };
    auto found = co_await runtime::run_blocking(finding);
    co_return found;
}

// `missing` is only a view, so the text behind it must stay valid until the lookup has finished.
runtime::Task<core::Result<SlideTemplate>> lookup_slides(std::string id, std::string_view missing) {
    auto finding = [&id, missing] { return find_slides_template(id, missing); };
    auto found = co_await runtime::run_blocking(finding);
    co_return found;
}

runtime::Task<core::Result<std::string>> template_bytes(PptxTemplate record) {
    auto reading = [&record] { return pptx_template_bytes_of(record); };
    auto bytes = co_await runtime::run_blocking(reading);
    co_return bytes;
}

// Being signed out is not counted here, so callers treat it as a separate failure.
bool lacks_grant(const gc::GError& error) { return error.is<gc::NeedsPermission>() || error.is<gc::ReauthRequired>(); }

std::string theme_error(const gc::GError& error) {
    if (error.is<gc::NotSignedIn>()) return std::string(kThemeSignInText);
    if (lacks_grant(error)) return std::string(kThemeNoAccessText);
    return error.message();
}

}  // namespace

runtime::Task<core::Result<core::Json>> presentation_template_theme(gc::Google google, std::string id) {
    auto found = co_await lookup_slides(std::move(id), kOnlySlidesShowThemeText);
    if (!found.ok()) co_return found.take_error();
    // In no grant scope: a missing grant shows its prompt and fails at once.
    auto theme = co_await gc::get_theme(google, found->presentation_id);
    if (!theme.ok()) co_return core::fail(theme_error(theme.error()));
    co_return std::move(theme).value();
}

runtime::Task<core::Result<std::vector<std::string>>> presentation_template_theme_colors(gc::Google google,
                                                                                         std::string id) {
    auto found = co_await lookup(std::move(id));
    if (!found.ok()) co_return found.take_error();
    std::vector<std::string> colors;
    if (auto* pptx = std::get_if<PptxTemplate>(&*found)) {
        // Colours kept in the record are answered without opening the file; the bytes are read
        // only when the record has none.
        if (!pptx->colors.empty()) co_return pptx->colors;
        auto bytes = co_await template_bytes(*pptx);
        if (!bytes.ok()) co_return bytes.take_error();
        colors = theme_accents(*bytes);
    } else {
        const auto& deck = std::get<SlideTemplate>(*found);
        auto scheme = co_await gc::get_color_scheme(gc::waiting_for_grant(google), deck.presentation_id);
        if (!scheme.ok()) co_return core::fail(import_error(scheme.error()));
        colors = slides_named_colors(*scheme, accent_names(kSlidesColorTypes));
    }
    // Both branches meet here, so an empty list is an error for PowerPoint and Slides alike,
    // unlike in the scheme operation below, which hands it back.
    if (colors.empty()) co_return core::fail(std::string(kNoThemeColorsText));
    co_return colors;
}

runtime::Task<core::Result<std::string>> presentation_template_theme_font(gc::Google google, std::string id) {
    auto found = co_await lookup(std::move(id));
    if (!found.ok()) co_return found.take_error();
    std::optional<std::string> font;
    if (auto* pptx = std::get_if<PptxTemplate>(&*found)) {
        auto bytes = co_await template_bytes(*pptx);
        if (!bytes.ok()) co_return bytes.take_error();
        // theme_font gives nothing both for an unreadable package and for a theme without a usable
        // typeface, so both end in the same error text below.
        font = theme_font(*bytes);
    } else {
        const auto& deck = std::get<SlideTemplate>(*found);
        auto fonts = co_await gc::get_theme_font(gc::waiting_for_grant(google), deck.presentation_id);
        if (!fonts.ok()) co_return core::fail(import_error(fonts.error()));
        font = slides_theme_font(*fonts);
    }
    if (!font) co_return core::fail(std::string(kNoThemeFontText));
    co_return std::move(*font);
}

runtime::Task<core::Result<std::vector<std::string>>> presentation_template_theme_scheme(gc::Google google,
                                                                                         std::string id) {
    auto found = co_await lookup(std::move(id));
    if (!found.ok()) co_return found.take_error();
    if (auto* pptx = std::get_if<PptxTemplate>(&*found)) {
        auto bytes = co_await template_bytes(*pptx);
        if (!bytes.ok()) co_return bytes.take_error();
        // May hold fewer than twelve colours, or none, and is still a success.
        co_return theme_scheme(*bytes);
    }
    const auto& deck = std::get<SlideTemplate>(*found);
    // The scheme is shown beside every template at once: it never prompts,
    // and a deck Hub may not open yet simply shows no colours.
    auto scheme = co_await gc::get_color_scheme(gc::quiet_grant(google), deck.presentation_id);
    if (!scheme.ok()) {
        // Only a missing grant becomes an empty list; other failures, being signed out among them,
        // are still reported as errors.
        if (lacks_grant(scheme.error())) co_return std::vector<std::string>{};
        co_return core::fail(import_error(scheme.error()));
    }
    co_return slides_named_colors(*scheme, kSlidesColorTypes);
}

std::optional<core::Json> typed_theme_color(std::string_view text) {
    std::string_view digits = trim_text(text);
    while (digits.starts_with('#')) digits.remove_prefix(1);
    // Exactly six digits must remain, so the short form "#F80" is refused, and the indexes 0 to 5
    // used below are in range.
    if (digits.size() != 6) return std::nullopt;
    double channels[3];
    for (std::size_t i = 0; i < 3; ++i) {
        const int high = core::hex_digit_value(digits[2 * i]);
        const int low = core::hex_digit_value(digits[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // "FF8000" gives 15 * 16 + 15 = 255, so red is 1.0; "80" is 128, so green is about 0.502;
        // blue is 0.
        channels[i] = static_cast<double>(high * 16 + low) / 255.0;
    }
    core::Json rgb = core::Json::object();
    rgb["red"] = channels[0];
    rgb["green"] = channels[1];
    rgb["blue"] = channels[2];
    return rgb;
}

core::Result<core::Json> theme_color_pairs(const core::Json& colors) {
    core::Json pairs = core::Json::array();
    // Walks the fixed list and not the given object, so all twelve colours are required, unknown
    // keys are ignored, and the first problem in this order is the one reported. A value that is
    // no object fails at DARK1.
    for (std::string_view name : kSlidesColorTypes) {
        const core::Json* value = colors.is_object() ? core::json_member(&colors, name) : nullptr;
        if (!value) return core::fail(fmt::format(fmt::runtime(kThemeNeedsColorText), name));
        // A value that is not a string is turned into JSON text only so the error can show it: the
        // number 12 is reported as 12 and never taken as a colour.
        const std::string typed = value->is_string() ? value->get<std::string>() : core::to_compact_json(*value);
        auto rgb = value->is_string() ? typed_theme_color(typed) : std::nullopt;
        if (!rgb) return core::fail(fmt::format(fmt::runtime(kNotAColorText), typed));
        core::Json pair = core::Json::object();
        pair["type"] = std::string(name);
        pair["color"] = std::move(*rgb);
        pairs.push_back(std::move(pair));
    }
    return pairs;
}

core::Json color_scheme_requests(const core::Json& theme, const core::Json& pairs) {
    core::Json requests = core::Json::array();
    const core::Json* masters = theme.is_object() ? core::json_member(&theme, "masters") : nullptr;
    // Without a list of masters the result is an empty array, which the caller turns into an error
    // instead of sending it.
    if (!masters || !masters->is_array()) return requests;
    for (const core::Json& master : *masters) {
        const core::Json* object_id = master.is_object() ? core::json_member(&master, "objectId") : nullptr;
        // The request needs the id of the page it changes, so a master without one is left out.
        if (!object_id || !object_id->is_string()) continue;
        core::Json update = core::Json::object();
        update["objectId"] = *object_id;
        update["pageProperties"]["colorScheme"]["colors"] = pairs;
        // The field mask limits the update to the scheme's colours, leaving the other page
        // properties as they are.
        update["fields"] = "colorScheme.colors";
        requests.push_back(core::Json{{"updatePageProperties", std::move(update)}});
    }
    return requests;
}

runtime::Task<core::Status> presentation_template_set_theme_colors(gc::Google google, std::string id,
                                                                   core::Json colors) {
    auto found = co_await lookup_slides(std::move(id), kOnlySlidesHaveColorsText);
    if (!found.ok()) co_return found.take_error();
    // Every colour is checked before Google hears of the change.
    auto pairs = theme_color_pairs(colors);
    if (!pairs.ok()) co_return pairs.take_error();
    // The theme is read only to learn the ids of the masters; its present colours are not used.
    auto theme = co_await gc::get_theme(google, found->presentation_id);
    if (!theme.ok()) co_return core::fail(import_error(theme.error()));
    core::Json requests = color_scheme_requests(*theme, *pairs);
    if (requests.empty()) co_return core::fail(std::string(kNoSlideMasterText));
    // No revision guard: the schemes of all masters are simply replaced.
    auto written = co_await gc::batch_update(google, found->presentation_id, std::move(requests));
    if (!written.ok()) co_return core::fail(import_error(written.error()));
    co_return core::Status{};
}

}  // namespace slide_templates
