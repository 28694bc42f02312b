/*
 * Repairs a chart style so that it holds only templatable settings with values their definitions
 * allow. sanitize_style first has flat_members bring nested and flat input into one list of keys
 * and values, sorts it, looks each key up with find_setting and hands the value to check_value,
 * which picks the checker for the setting's type. A checker answers with the repaired value, or
 * with nothing when the member is to be dropped, so one bad value does not affect the others.
 */
#include "chart_templates/sanitize.h"

#include "chart_templates/chart_templates.h"
#include "core/json.h"
#include "core/text.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <vector>

namespace chart_templates {
namespace {

using core::Json;

constexpr std::array<std::string_view, 5> kLegacyMembers{"house_style", "furniture", "layout", "number_formats",
                                                         "axes"};

// The presence of one such key is enough, whatever its value; flat members beside it are still
// read by flat_members.
bool has_legacy_member(const Json& style) {
    return std::any_of(kLegacyMembers.begin(), kLegacyMembers.end(),
                       [&](std::string_view key) { return style.contains(key); });
}

// The member `key` of the object `container` holds at `name`; nothing when
// either is missing or the container is no object.
const Json* legacy_member(const Json& style, std::string_view name, std::string_view key) {
    const Json* container = core::json_member(&style, name);
    if (!container || !container->is_object()) return nullptr;
    return core::json_member(container, key);
}

const Json* first_number_format(const Json& style, std::string_view key) {
    const Json* formats = core::json_member(&style, "number_formats");
    // The flat form has room for one number format, so the first entry speaks for all. The empty
    // check must come before front(), which is undefined on an empty list.
    if (!formats || !formats->is_array() || formats->empty()) return nullptr;
    return core::json_member(&formats->front(), key);
}

const Json* first_gridlines(const Json& style) {
    const Json* axes = core::json_member(&style, "axes");
    if (!axes || !axes->is_array()) return nullptr;
    for (const Json& axis : *axes) {
        // The first axis that has the member decides, even if a later axis says otherwise.
        if (const Json* gridlines = core::json_member(&axis, "gridlines")) return gridlines;
    }
    return nullptr;
}

// The members of a style in the flat form, unsorted: the values converted
// from the nested form styles had before settings were flat (owned here),
// then every flat member whose key no converted value took.
struct FlatStyle {
    // Entries of `members` point into this vector or into the caller's style, so both must outlive
    // them. Moving a FlatStyle hands the buffer over and keeps the pointers good; the members of a
    // copy would still point into the source.
    std::vector<std::pair<std::string, Json>> converted;
    std::vector<std::pair<std::string_view, const Json*>> members;
};

void flatten_legacy(const Json& style, FlatStyle& flat) {
    const auto take = [&](std::string_view key, const Json* value) {
        if (value) flat.converted.emplace_back(std::string(key), *value);
    };
    take("font.family", legacy_member(style, "house_style", "fontFamily"));
    take("palette", legacy_member(style, "house_style", "palette"));
    take("legend.visible", legacy_member(style, "furniture", "legend"));
    take("legend.position", legacy_member(style, "furniture", "legendPosition"));
    take("dataLabels.visible", legacy_member(style, "furniture", "dataLabels"));
    take("gridlines.visible", first_gridlines(style));
    take("number.prefix", first_number_format(style, "prefix"));
    take("number.postfix", first_number_format(style, "postfix"));
    take("number.decimals", first_number_format(style, "decimals"));
    take("layout.aspect", legacy_member(style, "layout", "aspectPreset"));
    // Runs only after the last take: another emplace_back on `converted` could move its elements
    // and leave the views and pointers dangling.
    for (const auto& [key, value] : flat.converted) flat.members.emplace_back(key, &value);
}

// Converted values win over flat ones. From {"layout": {"aspectPreset": "16:9"}, "layout.aspect":
// "4:3", "palette": []} come layout.aspect "16:9" and the palette; "layout" itself and the flat
// "layout.aspect" are skipped.
FlatStyle flat_members(const Json& style) {
    FlatStyle flat;
    const bool legacy = has_legacy_member(style);
    if (legacy) flatten_legacy(style, flat);
    // Keys of one object do not repeat, so a flat key can clash only with the converted entries at
    // the front, and the search below stops there.
    const std::size_t converted = flat.members.size();
    for (const auto& [key, value] : style.items()) {
        const std::string_view name = key;
        if (legacy && std::find(kLegacyMembers.begin(), kLegacyMembers.end(), name) != kLegacyMembers.end()) continue;
        // Worked out anew each round, since emplace_back may move the buffer and invalidate older
        // iterators.
        const auto taken = flat.members.begin() + static_cast<std::ptrdiff_t>(converted);
        if (std::find_if(flat.members.begin(), taken, [&](const auto& member) { return member.first == name; }) !=
            taken) {
            continue;
        }
        flat.members.emplace_back(name, &value);
    }
    return flat;
}

std::string_view trimmed(std::string_view text) { return core::trim_unicode_whitespace(text); }

std::optional<Json> check_enum(const SettingDef& setting, const Json& value) {
    if (!value.is_string()) return std::nullopt;
    std::string text = value.get<std::string>();
    // Aliases are followed once, not in a chain, and the result must still be a listed option.
    // With alias "wide" for "16:9", "wide" is stored as "16:9"; matching is exact, so "Wide" is
    // refused unless listed itself.
    if (const auto alias = setting.aliases.find(text); alias != setting.aliases.end()) text = alias->second;
    if (std::find(setting.options.begin(), setting.options.end(), text) == setting.options.end()) return std::nullopt;
    return Json(std::move(text));
}

std::optional<Json> check_color(std::string_view text) {
    if (core::iequals_ascii(text, "transparent") || core::iequals_ascii(text, "transpa")) return Json("transparent");
    if (!is_hex_color(text)) return std::nullopt;
    if (text.starts_with('#')) return Json(std::string(text));
    return Json("#" + std::string(text));
}

std::optional<Json> check_string(const SettingDef& setting, const Json& value) {
    if (!value.is_string() || !core::is_valid_utf8(value.get_ref<const std::string&>())) return std::nullopt;
    std::string_view text = value.get_ref<const std::string&>();
    // With allow_empty the text keeps its outer white space, so a postfix such as " kg" holds its
    // space; otherwise it is trimmed and blank text is refused.
    if (!setting.allow_empty) {
        text = trimmed(text);
        if (text.empty()) return std::nullopt;
    }
    // An absent format compares unequal to "color", so such settings go on to the length limit,
    // which cuts long text instead of refusing it.
    if (setting.format == "color") return check_color(text);
    if (setting.max_length) text = core::first_characters(text, *setting.max_length);
    return Json(std::string(text));
}

// A decimal floating-point number and nothing else: an optional sign,
// digits with an optional fraction (or a fraction alone) and an optional
// exponent. The words "inf" and "nan" are no finite number, so they are not
// numbers here either.
bool is_decimal_number(std::string_view text) {
    std::size_t at = 0;
    const auto digits = [&] {
        const std::size_t start = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
        return at - start;
    };
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    std::size_t mantissa = digits();
    if (at < text.size() && text[at] == '.') {
        ++at;
        mantissa += digits();
    }
    // Digits on either side of the point are enough: ".5" and "5." pass, while "." and "+" do not.
    if (mantissa == 0) return false;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        if (digits() == 0) return false;
    }
    // Leftover text refuses the whole: "12px" stops at the p and "0x1F" at the x, though strtod
    // alone would read the latter as hexadecimal.
    return at == text.size();
}

std::optional<double> number_of(const Json& value) {
    if (value.is_number_float()) return value.get<double>();
    if (value.is_number_unsigned()) return static_cast<double>(value.get<std::uint64_t>());
    if (value.is_number_integer()) return static_cast<double>(value.get<std::int64_t>());
    if (!value.is_string()) return std::nullopt;
    // Copied into a string because strtod needs a terminating zero, which a view into longer text
    // does not have.
    const std::string text(trimmed(value.get_ref<const std::string&>()));
    if (!is_decimal_number(text)) return std::nullopt;
    // The grammar was checked above, so strtod reads all of it; an exponent
    // too large gives infinity, one too small gives zero, as a float reader
    // would.
    return std::strtod(text.c_str(), nullptr);
}

// Halves away from zero, then into 64 bits, saturating.
std::int64_t round_saturating(double number) {
    const double rounded = std::round(number);
    // Two to the 63rd is exact as a double, while the largest 64-bit integer is not. Casting a
    // double outside the range is undefined, hence the tests before the cast; the lower one is
    // strict because minus two to the 63rd still fits.
    constexpr double kTwoTo63 = 9223372036854775808.0;
    if (rounded >= kTwoTo63) return std::numeric_limits<std::int64_t>::max();
    if (rounded < -kTwoTo63) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(rounded);
}

std::optional<Json> check_integer(const SettingDef& setting, const Json& value) {
    std::int64_t whole = 0;
    // is_number_integer is true for unsigned numbers as well. They are kept apart because one
    // above the signed maximum would not fit and has to saturate.
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        whole = value.get<std::int64_t>();
    } else if (value.is_number_unsigned()) {
        const std::uint64_t big = value.get<std::uint64_t>();
        whole = big > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                    ? std::numeric_limits<std::int64_t>::max()
                    : static_cast<std::int64_t>(big);
    } else {
        const std::optional<double> number = number_of(value);
        // "1e999" reads as infinity and is refused, while "1e30" is finite and saturates.
        if (!number || !std::isfinite(*number)) return std::nullopt;
        whole = round_saturating(*number);
    }
    // Out-of-range numbers are moved to the nearest limit, not refused: with limits 0 and 10,
    // "12.6" rounds to 13 and is stored as 10.
    if (setting.min) whole = std::max(whole, *setting.min);
    if (setting.max) whole = std::min(whole, *setting.max);
    return Json(whole);
}

std::optional<Json> check_color_list(const SettingDef& setting, const Json& value) {
    if (!value.is_array()) return std::nullopt;
    Json colors = Json::array();
    for (const Json& element : value) {
        // One bad colour refuses the whole list. is_hex_color also checks the UTF-8, which nothing
        // else here does before the trimming below.
        if (!element.is_string() || !is_hex_color(element.get_ref<const std::string&>())) return std::nullopt;
        const std::string_view color = trimmed(element.get_ref<const std::string&>());
        colors.push_back(color.starts_with('#') ? std::string(color) : "#" + std::string(color));
    }
    if (setting.min_items && colors.size() < *setting.min_items) return std::nullopt;
    // Cut only after each element was checked, so a bad colour beyond the limit still refuses the
    // list. With a limit of 2, ["1f77b4", " #ff7f0e ", "2ca02c"] becomes ["#1f77b4", "#ff7f0e"].
    if (setting.max_items && colors.size() > *setting.max_items) {
        colors.erase(colors.begin() + static_cast<std::ptrdiff_t>(*setting.max_items), colors.end());
    }
    return colors;
}

std::optional<Json> check_value(const SettingDef& setting, const Json& value) {
    switch (setting.type) {
        case SettingType::enumeration:
            return check_enum(setting, value);
        case SettingType::string:
            return check_string(setting, value);
        case SettingType::boolean:
            // Nothing is converted to a boolean: 1 and "true" are dropped.
            return value.is_boolean() ? std::optional<Json>(value) : std::nullopt;
        case SettingType::integer:
            return check_integer(setting, value);
        case SettingType::color_list:
            return check_color_list(setting, value);
        case SettingType::unsupported:
            // Without a known type there is nothing to check against, so the value is left out of
            // the style.
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

Json sanitize_style(const Json& style) {
    Json result = Json::object();
    if (!style.is_object()) return result;
    FlatStyle flat = flat_members(style);
    auto& members = flat.members;
    // Views compare as unsigned bytes, which gives the order the header promises. No key occurs
    // twice by now, so an unstable sort is enough.
    std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [key, value] : members) {
        const SettingDef* setting = find_setting(key);
        if (!setting) continue;
        if (auto checked = check_value(*setting, *value)) result[std::string(key)] = std::move(*checked);
    }
    return result;
}

bool is_hex_color(std::string_view text) {
    if (!core::is_valid_utf8(text)) return false;
    text = trimmed(text);
    while (text.starts_with('#')) text.remove_prefix(1);
    // Counts what is left after the trimming and the "#" signs: "##1F77B4" passes, while "#abc" is
    // too short and "# 1f77b4" fails on its inner space.
    return text.size() == 6 &&
           std::all_of(text.begin(), text.end(), [](char c) { return core::hex_digit_value(c) >= 0; });
}

}  // namespace chart_templates
