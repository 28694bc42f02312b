// The Docs requests of single edits. Request objects are built with their
// members in byte order of their keys, as every body for Google is.
#include "gdocs_head/requests.h"

#include <fmt/format.h>

#include <array>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#include "core/text.h"

namespace gdocs_head {
namespace {

// Turns a single edit into a Docs request object, or into an error text that says what is wrong
// with the edit. For formatting, style_request has checked_range resolve both indexes through
// int_arg and test them with check_range, and then picks a builder by operation name. Indexes are
// judged against the end_index of the Doc passed in, not against the live document. image_request
// stands apart: it builds a picture insertion from values it does not check.
constexpr std::string_view kEndWord = "end";
constexpr std::string_view kNotAnIndexText = "{} must be an index from inspect_presentation or \"end\".";
constexpr std::string_view kBadRangeText = "the range {}..{} is not valid; indexes start at 1.";
constexpr std::string_view kPastEndText = "the range {}..{} runs past the document's last editable index ({}).";
constexpr std::string_view kNeedsStartText = "{} needs start_index.";
constexpr std::string_view kNeedsEndText = "{} needs end_index.";
constexpr std::string_view kEmptyRangeText = "{} needs a range that holds text (start_index < end_index).";
constexpr std::string_view kSizeText = "format_text size is in points, between 1 and 400.";
constexpr std::string_view kNotAColourText = "{} is not a colour; use RRGGBB.";
constexpr std::string_view kNoStyleFieldText =
    "format_text needs at least one of bold, italic, underline, font, size, color.";
constexpr std::string_view kBulletKindText = "set_bullets kind is bullet, numbered or none, not {}.";
constexpr std::string_view kNeedsStyleText = "set_paragraph_style needs style.";
constexpr std::string_view kNotAStyleText =
    "{} is not a paragraph style. Use Title, Subtitle, Normal text or Heading 1\u20136.";
constexpr std::string_view kNotFormattingText = "{} is not a formatting edit.";
constexpr std::string_view kNumberedPreset = "NUMBERED_DECIMAL_ALPHA_ROMAN";
constexpr std::string_view kBulletPreset = "BULLET_DISC_CIRCLE_SQUARE";
constexpr double kMinFontPt = 1;
constexpr double kMaxFontPt = 400;

// The pointer refers into edit, and so do the string views taken from it further down; edit has to
// outlive them.
const Json* edit_member(const Json& edit, std::string_view name) {
    if (!edit.is_object()) return nullptr;
    const auto found = edit.find(name);
    return found == edit.end() ? nullptr : &*found;
}

// Only ASCII blanks count, whatever the locale, so the bytes of a UTF-8 character are left alone.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Returns a view into the given text, not a copy. Text made only of blanks gives an empty view.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

Json pt_dimension(Json magnitude) { return Json{{"magnitude", std::move(magnitude)}, {"unit", "PT"}}; }

Json range_object(std::int64_t start, std::int64_t end) { return Json{{"endIndex", end}, {"startIndex", start}}; }

// The text style of a format_text edit and its field names in the order
// they are read; an error for a member of the right type with a bad value.
struct TextStyle {
    std::map<std::string, Json> members;  // kept in byte order of the keys
    std::vector<std::string_view> fields;

    // Value and field name are added together so that the field mask names exactly the members
    // that are sent; the Docs API resets a property that is named in the mask but has no value.
    // The name is stored as a view, so it must outlive the style, as the string literals used here
    // do.
    void set(std::string_view field, Json value) {
        members.insert_or_assign(std::string(field), std::move(value));
        fields.push_back(field);
    }
};

core::Result<TextStyle> text_style(const Json& edit) {
    TextStyle style;
    for (const std::string_view flag : {"bold", "italic", "underline"}) {
        const Json* value = edit_member(edit, flag);
        // A flag of another type, such as "yes", is skipped and not refused. false is kept,
        // because it is what turns the formatting off.
        if (value && value->is_boolean()) style.set(flag, *value);
    }
    if (const Json* font = edit_member(edit, "font"); font && font->is_string()) {
        const std::string_view family = trimmed(font->get_ref<const std::string&>());
        // A blank font name is treated like an absent one.
        if (!family.empty()) style.set("weightedFontFamily", Json{{"fontFamily", family}});
    }
    if (const Json* size = edit_member(edit, "size"); size && size->is_number()) {
        const double points = size->get<double>();
        // The negated form also refuses NaN, which fails both comparisons.
        if (!(points >= kMinFontPt && points <= kMaxFontPt)) return core::fail(std::string(kSizeText));
        // The original JSON number is passed on instead of points, so an integer size of 12 is
        // sent as 12 and not as 12.0.
        style.set("fontSize", pt_dimension(*size));
    }
    if (const Json* color = edit_member(edit, "color"); color && color->is_string()) {
        const std::string& text = color->get_ref<const std::string&>();
        auto colour = rgb(text);
        if (!colour) return core::fail(fmt::format(kNotAColourText, text));
        style.set("foregroundColor", std::move(*colour));
    }
    // An edit whose members were all skipped ends here, so no request goes out with an empty field
    // mask.
    if (style.fields.empty()) return core::fail(std::string(kNoStyleFieldText));
    return style;
}

// Bold true with size 12 gives the fields "bold,fontSize" and a textStyle with those two members.
// The mask follows reading order, while the members follow key order.
core::Result<Json> format_text_request(const Json& edit, Json range) {
    TextStyle style = TRY(text_style(edit));
    Json text_style_object = Json::object();
    for (auto& [key, value] : style.members) text_style_object[key] = std::move(value);
    return Json{{"updateTextStyle", Json{{"fields", fmt::format("{}", fmt::join(style.fields, ","))},
                                         {"range", std::move(range)},
                                         {"textStyle", std::move(text_style_object)}}}};
}

core::Result<Json> bullets_request(const Json& edit, Json range) {
    const Json* kind_member = edit_member(edit, "kind");
    // A missing kind, or one that is not a string, means "bullet". A string has to match exactly,
    // so "Numbered" is refused below.
    const std::string_view kind = kind_member && kind_member->is_string()
                                      ? std::string_view(kind_member->get_ref<const std::string&>())
                                      : "bullet";
    if (kind == "none") return Json{{"deleteParagraphBullets", Json{{"range", std::move(range)}}}};
    if (kind == "numbered") {
        return Json{{"createParagraphBullets", Json{{"bulletPreset", kNumberedPreset}, {"range", std::move(range)}}}};
    }
    if (kind == "bullet") {
        return Json{{"createParagraphBullets", Json{{"bulletPreset", kBulletPreset}, {"range", std::move(range)}}}};
    }
    return core::fail(fmt::format(kBulletKindText, kind));
}

core::Result<Json> paragraph_style_request(const Json& edit, Json range) {
    const Json* style = edit_member(edit, "style");
    if (!style || !style->is_string()) return core::fail(std::string(kNeedsStyleText));
    const std::string& written = style->get_ref<const std::string&>();
    auto named = named_style(written);
    if (!named) return core::fail(fmt::format(kNotAStyleText, written));
    // The mask names only namedStyleType, so the request carries no other paragraph property.
    return Json{{"updateParagraphStyle", Json{{"fields", "namedStyleType"},
                                              {"paragraphStyle", Json{{"namedStyleType", std::move(*named)}}},
                                              {"range", std::move(range)}}}};
}

}  // namespace

// There are three outcomes: an index, an empty optional when the member is absent or null, and an
// error for anything else, fractions included. Negative integers pass here and are left to
// check_range.
core::Result<std::optional<std::int64_t>> int_arg(const Json& edit, std::string_view name, const Doc& doc) {
    const Json* value = edit_member(edit, name);
    if (!value || value->is_null()) return std::optional<std::int64_t>();
    if (value->is_number_unsigned()) {
        const auto index = value->get<std::uint64_t>();
        // A number too large for the signed type falls through to the error at the end instead of
        // wrapping to a negative index.
        if (index <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::optional<std::int64_t>(static_cast<std::int64_t>(index));
        }
    } else if (value->is_number_integer()) {
        return std::optional<std::int64_t>(value->get<std::int64_t>());
    } else if (value->is_string() && value->get_ref<const std::string&>() == kEndWord) {
        // "end" is the place just before the document's closing line break: with an end_index of
        // 120 it is 119, the largest end that check_range accepts.
        return std::optional<std::int64_t>(doc.end_index - 1);
    }
    return core::fail(fmt::format(kNotAnIndexText, name));
}

std::optional<std::string> check_range(const Doc& doc, std::int64_t start, std::int64_t end) {
    if (start <= 0 || end < start) return fmt::format(kBadRangeText, start, end);
    if (end > doc.end_index - 1) return fmt::format(kPastEndText, start, end, doc.end_index - 1);
    return std::nullopt;
}

// The start is resolved fully before the end is looked at, so an edit that lacks both is told only
// about start_index.
core::Result<std::pair<std::int64_t, std::int64_t>> checked_range(std::string_view op, const Json& edit,
                                                                   const Doc& doc) {
    const auto start = TRY(int_arg(edit, "start_index", doc));
    if (!start) return core::fail(fmt::format(kNeedsStartText, op));
    const auto end = TRY(int_arg(edit, "end_index", doc));
    if (!end) return core::fail(fmt::format(kNeedsEndText, op));
    if (auto refused = check_range(doc, *start, *end)) return core::fail(std::move(*refused));
    return std::pair{*start, *end};
}

core::Result<Json> style_request(std::string_view op, const Json& edit, const Doc& doc) {
    const auto [start, end] = TRY(checked_range(op, edit, doc));
    // check_range lets an empty range through, but formatting needs text to act on.
    if (start == end) return core::fail(fmt::format(kEmptyRangeText, op));
    Json range = range_object(start, end);
    if (op == "format_text") return format_text_request(edit, std::move(range));
    if (op == "set_bullets") return bullets_request(edit, std::move(range));
    if (op == "set_paragraph_style") return paragraph_style_request(edit, std::move(range));
    // The name is judged last, so an unknown operation with a bad range is reported for its range
    // first.
    return core::fail(fmt::format(kNotFormattingText, op));
}

// Upper-casing and turning spaces and hyphens into underscores makes spellings meet: "heading 2",
// "Heading-2" and "h2" all give HEADING_2.
std::optional<std::string> named_style(std::string_view style) {
    std::string key(trimmed(style));
    for (char& c : key) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c == ' ' || c == '-') c = '_';
    }
    if (key == "TITLE" || key == "SUBTITLE") return key;
    if (key == "NORMAL_TEXT" || key == "NORMAL" || key == "BODY") return "NORMAL_TEXT";
    for (const std::string_view prefix : {"HEADING_", "H"}) {
        // The length must be the prefix plus exactly one digit, which refuses "Heading 12" and
        // "H7". "Heading2" without a separator fits neither prefix and is refused as well.
        if (key.size() == prefix.size() + 1 && key.starts_with(prefix) && key.back() >= '1' && key.back() <= '6') {
            return fmt::format("HEADING_{}", key.back());
        }
    }
    return std::nullopt;
}

// Accepts six hex digits in either case, with blanks around them and "#" in front if wanted.
// "#FF8000" gives red 1, green 128/255 or about 0.502, and blue 0.
std::optional<Json> rgb(std::string_view colour) {
    std::string_view digits = trimmed(colour);
    while (!digits.empty() && digits.front() == '#') digits.remove_prefix(1);
    // Three-digit short forms are refused. The exact length also keeps the digit lookups below
    // within bounds.
    if (digits.size() != 6) return std::nullopt;
    std::array<double, 3> components{};
    for (std::size_t i = 0; i < components.size(); ++i) {
        const int high = core::hex_digit_value(digits[2 * i]);
        const int low = core::hex_digit_value(digits[2 * i + 1]);
        // A negative value marks a character that is not a hex digit, and one such character
        // refuses the whole colour.
        if (high < 0 || low < 0) return std::nullopt;
        components[i] = static_cast<double>(high * 16 + low) / 255.0;
    }
    return Json{
        {"color", Json{{"rgbColor", Json{{"blue", components[2]}, {"green", components[1]}, {"red", components[0]}}}}}};
}

// Index and sizes go in as given. The sizes are in points, as chart_size returns them, and not in
// the EMU that render takes.
Json image_request(std::string_view uri, std::int64_t index, double width_pt, double height_pt) {
    return Json{{"insertInlineImage",
                 Json{{"location", Json{{"index", index}}},
                      {"objectSize", Json{{"height", pt_dimension(height_pt)}, {"width", pt_dimension(width_pt)}}},
                      {"uri", uri}}}};
}

}  // namespace gdocs_head
