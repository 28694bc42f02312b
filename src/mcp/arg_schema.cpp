#include "mcp/arg_schema.h"

#include "core/json.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <optional>
#include <cmath>

namespace mcp::arg_schema {
namespace {

// ---- Folded forms -----------------------------------------------------------
//
// Suggestions compare names and values by their letters and digits alone,
// lower-cased, so that chartRef, chart_ref and "Chart Ref" meet. The texts are
// handled as code points: the length limits count characters, not bytes.

using CodePoints = std::u32string;

CodePoints code_points(std::string_view utf8) {
    CodePoints out;
    out.reserve(utf8.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const auto length = static_cast<std::int32_t>(utf8.size());
    std::int32_t i = 0;
    while (i < length) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
    }
    return out;
}

// Unicode's sense of letters and digits: the Alphabetic property (which
// takes in the vowel signs of Indic scripts, unlike the letter categories)
// and the number categories.
bool is_letter_or_digit(char32_t c) {
    if (c < 0x80) return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
    const auto cp = static_cast<UChar32>(c);
    return u_hasBinaryProperty(cp, UCHAR_ALPHABETIC) || (U_GET_GC_MASK(cp) & U_GC_N_MASK) != 0;
}

// The full lower-case mapping of one character on its own (so "İ" gives two
// characters and a lone "Σ" gives "σ"), in the root locale.
void append_lower(CodePoints& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(c >= U'A' && c <= U'Z' ? c + (U'a' - U'A') : c);
        return;
    }
    std::array<UChar, 2> source{};
    std::int32_t source_length = 0;
    UBool error = false;
    U16_APPEND(source.data(), source_length, 2, static_cast<UChar32>(c), error);
    // No character's full lower-case mapping is longer than three characters.
    std::array<UChar, 8> lower{};
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t length =
        u_strToLower(lower.data(), static_cast<std::int32_t>(lower.size()), source.data(), source_length, "", &status);
    if (error || U_FAILURE(status)) {
        out.push_back(c);
        return;
    }
    for (std::int32_t i = 0; i < length;) {
        UChar32 lowered = 0;
        U16_NEXT(lower.data(), i, length, lowered);
        out.push_back(static_cast<char32_t>(lowered));
    }
}

// Where the first `count` code points of a UTF-8 text end, or nothing when
// it has no more than that; the text is walked no further than needed.
std::optional<std::size_t> end_of_first(std::string_view utf8, std::size_t count) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(utf8.size(), INT32_MAX));
    std::int32_t i = 0;
    for (std::size_t seen = 0; i < length; ++seen) {
        if (seen == count) return static_cast<std::size_t>(i);
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
    }
    return utf8.size() > static_cast<std::size_t>(length) ? std::optional<std::size_t>(length) : std::nullopt;
}

// Names longer than this are no one's typo of a property: they are not
// folded nor measured, so a name of megabytes costs no more than its read.
constexpr std::size_t kMaxScoredCodePoints = 64;

bool is_scored(std::string_view name) { return !end_of_first(name, kMaxScoredCodePoints); }

// What a message quotes of the caller's own text: at most this many code
// points, then "…".
constexpr std::size_t kMaxQuotedCodePoints = 200;

std::string caller_text(std::string_view text) {
    const auto end = end_of_first(text, kMaxQuotedCodePoints);
    if (!end) return std::string(text);
    return fmt::format("{}…", text.substr(0, *end));
}

CodePoints fold(std::string_view text) {
    CodePoints folded;
    for (char32_t c : code_points(text)) {
        if (is_letter_or_digit(c)) append_lower(folded, c);
    }
    return folded;
}

bool contains(const CodePoints& haystack, const CodePoints& needle) {
    return haystack.find(needle) != CodePoints::npos;
}

std::size_t levenshtein(const CodePoints& a, const CodePoints& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            const std::size_t substitution = diagonal + (a[i - 1] == b[j - 1] ? 0 : 1);
            row[j] = std::min({above + 1, row[j - 1] + 1, substitution});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The index of the candidate to suggest for an already folded name. A long
// containment match says more than a short edit distance, so it wins first.
std::optional<std::size_t> closest_index(const CodePoints& folded, const std::vector<std::string_view>& candidates) {
    std::vector<CodePoints> folded_candidates;
    folded_candidates.reserve(candidates.size());
    for (std::string_view candidate : candidates) folded_candidates.push_back(fold(candidate));

    std::optional<std::size_t> containing;
    for (std::size_t i = 0; i < folded_candidates.size(); ++i) {
        const CodePoints& candidate = folded_candidates[i];
        if (candidate.size() < 3 || !(contains(candidate, folded) || contains(folded, candidate))) continue;
        if (!containing || candidate.size() > folded_candidates[*containing].size()) containing = i;
    }
    if (containing) return containing;

    std::optional<std::size_t> nearest;
    std::size_t nearest_distance = 0;
    for (std::size_t i = 0; i < folded_candidates.size(); ++i) {
        const std::size_t distance = levenshtein(folded, folded_candidates[i]);
        if (!nearest || distance < nearest_distance) {
            nearest = i;
            nearest_distance = distance;
        }
    }
    if (nearest && nearest_distance <= std::max<std::size_t>(2, folded.size() / 3)) return nearest;
    return std::nullopt;
}

CodePoints replace_all(const CodePoints& text, const CodePoints& from, const CodePoints& to) {
    CodePoints out;
    std::size_t start = 0;
    for (std::size_t at = text.find(from); at != CodePoints::npos; at = text.find(from, start)) {
        out.append(text, start, at - start).append(to);
        start = at + from.size();
    }
    return out.append(text, start);
}

// ---- JSON helpers -----------------------------------------------------------

const core::Json* keyword(const core::Json& schema, std::string_view name) {
    if (!schema.is_object()) return nullptr;
    auto it = schema.find(name);
    return it == schema.end() ? nullptr : &*it;
}

const core::Json* object_keyword(const core::Json& schema, std::string_view name) {
    const core::Json* value = keyword(schema, name);
    return value && value->is_object() ? value : nullptr;
}

bool forbids_unknown_keys(const core::Json& schema) {
    const core::Json* additional = keyword(schema, "additionalProperties");
    return additional && additional->is_boolean() && !additional->get<bool>();
}

struct Member {
    std::string_view key;
    const core::Json* value;
};

// An object's members in ascending byte order of their keys.
std::vector<Member> members_in_key_order(const core::Json& object) {
    std::vector<Member> members;
    members.reserve(object.size());
    for (const auto& [key, value] : object.items()) members.push_back({key, &value});
    std::sort(members.begin(), members.end(), [](const Member& a, const Member& b) { return a.key < b.key; });
    return members;
}

std::vector<std::string_view> keys_in_key_order(const core::Json& object) {
    std::vector<std::string_view> keys;
    keys.reserve(object.size());
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    return keys;
}

std::vector<std::string_view> string_entries(const core::Json& list) {
    std::vector<std::string_view> entries;
    for (const core::Json& entry : list) {
        if (entry.is_string()) entries.push_back(entry.get_ref<const std::string&>());
    }
    return entries;
}

// JSON equality: objects compare by their members whatever their order, and
// numbers by value (1 equals 1.0).
bool json_equal(const core::Json& a, const core::Json& b) {
    if (a.is_object() && b.is_object()) {
        if (a.size() != b.size()) return false;
        for (const auto& [key, value] : a.items()) {
            auto other = b.find(key);
            if (other == b.end() || !json_equal(value, *other)) return false;
        }
        return true;
    }
    if (a.is_array() && b.is_array()) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), json_equal);
    }
    return a == b;
}

bool is_absent_or_null(const core::Json& object, std::string_view key) {
    auto it = object.find(key);
    return it == object.end() || it->is_null();
}

// Shortest round-trip decimal form without an exponent: 5, 2.5, 0.0001.
std::string decimal(double number) {
    std::array<char, 400> buffer{};
    auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), number, std::chars_format::fixed);
    if (error != std::errc()) return fmt::format("{}", number);
    return std::string(buffer.data(), end);
}

bool type_keyword_matches(const core::Json& type, const core::Json& value) {
    if (type.is_string()) return matches_type_name(type.get_ref<const std::string&>(), value);
    if (type.is_array()) {
        return std::ranges::any_of(type, [&](const core::Json& name) {
            return name.is_string() && matches_type_name(name.get_ref<const std::string&>(), value);
        });
    }
    return true;
}

bool is_scalar_type_name(const core::Json& type) {
    if (!type.is_string()) return false;
    const auto& name = type.get_ref<const std::string&>();
    return name == "integer" || name == "boolean" || name == "string" || name == "number";
}

std::string element_path(std::string_view path, std::size_t index) { return fmt::format("{}[{}]", path, index); }

std::string did_you_mean(std::optional<std::string_view> suggestion) {
    return suggestion ? fmt::format(" Did you mean \"{}\"?", *suggestion) : std::string();
}

std::string suggestion_among(std::string_view name, const std::vector<std::string_view>& candidates) {
    if (!is_scored(name)) return {};
    auto index = closest_index(fold(name), candidates);
    return did_you_mean(index ? std::optional(candidates[*index]) : std::nullopt);
}

std::string enum_suggestion(const core::Json& value, const core::Json& accepted) {
    if (!value.is_string() || !is_scored(value.get_ref<const std::string&>())) return {};
    const std::vector<std::string_view> entries = string_entries(accepted);
    CodePoints folded = fold(value.get_ref<const std::string&>());
    // Agents carry "column" over from other charting vocabularies; here the
    // bars are horizontal or vertical alike.
    if (std::ranges::find(entries, "clusteredBar") != entries.end()) folded = replace_all(folded, U"column", U"bar");

    std::vector<std::string> containing;
    for (std::string_view entry : entries) {
        if (contains(fold(entry), folded)) containing.push_back(fmt::format("\"{}\"", entry));
    }
    if (folded.size() >= 3 && containing.size() >= 2) {
        return fmt::format(" Did you mean one of {}?", fmt::join(containing, ", "));
    }
    auto index = closest_index(folded, entries);
    return did_you_mean(index ? std::optional(entries[*index]) : std::nullopt);
}

// ---- The steps of check_value ------------------------------------------------

std::optional<std::string> check_type(std::string_view tool, std::string_view path, const core::Json& schema,
                                      const core::Json& value) {
    const core::Json* type = keyword(schema, "type");
    if (!type || type_keyword_matches(*type, value)) return std::nullopt;
    std::string keys_note;
    if (const core::Json* properties = object_keyword(schema, "properties")) {
        keys_note = fmt::format(" Expected keys: {}.", fmt::join(keys_in_key_order(*properties), ", "));
    }
    return fmt::format("[{}] argument \"{}\" must be {}, received {}.{}{}", tool, path, expected_type(type),
                       core::json_type_name(value), keys_note, redirect(tool, path));
}

std::optional<std::string> check_enum(std::string_view tool, std::string_view path, const core::Json& schema,
                                      const core::Json& value) {
    const core::Json* accepted = keyword(schema, "enum");
    if (!accepted || !accepted->is_array()) return std::nullopt;
    if (std::ranges::any_of(*accepted, [&](const core::Json& entry) { return json_equal(entry, value); })) {
        return std::nullopt;
    }
    return fmt::format("[{}] argument \"{}\" has unsupported value {}.{} Accepted: {}.", tool, path,
                       caller_text(core::to_sorted_json(value)), enum_suggestion(value, *accepted),
                       fmt::join(string_entries(*accepted), ", "));
}

std::optional<std::string> check_list(std::string_view tool, std::string_view path, const core::Json& schema,
                                      const core::Json& list) {
    const core::Json* min_items = keyword(schema, "minItems");
    if (min_items && matches_type_name("integer", *min_items) && min_items->get<double>() >= 0) {
        const double minimum = min_items->get<double>();
        if (static_cast<double>(list.size()) < minimum) {
            return fmt::format("[{}] argument \"{}\" needs at least {} entr{}, received {}.", tool, path,
                               decimal(minimum), minimum == 1 ? "y" : "ies", list.size());
        }
    }

    const core::Json* items = keyword(schema, "items");
    if (!items) return std::nullopt;
    const core::Json* item_type = keyword(*items, "type");
    if (item_type && is_scalar_type_name(*item_type)) {
        // Elements of plain type are checked for their type only.
        const auto& name = item_type->get_ref<const std::string&>();
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (!matches_type_name(name, list[i])) {
                return fmt::format("[{}] argument \"{}\" must be {}, received {}.", tool, element_path(path, i),
                                   expected_type(item_type), core::json_type_name(list[i]));
            }
        }
    } else if (keyword(*items, "properties")) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (auto problem = check_value(tool, element_path(path, i), *items, list[i])) return problem;
        }
    } else if (item_type && *item_type == "object") {
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (!list[i].is_object()) {
                return fmt::format("[{}] argument \"{}\" must be an object, received {}.", tool, element_path(path, i),
                                   core::json_type_name(list[i]));
            }
        }
    }
    return std::nullopt;
}

std::optional<std::string> check_number(std::string_view tool, std::string_view path, const core::Json& schema,
                                        const core::Json& value) {
    const double number = value.get<double>();
    const core::Json* minimum = keyword(schema, "minimum");
    if (minimum && minimum->is_number() && number < minimum->get<double>()) {
        return fmt::format("[{}] argument \"{}\" must be >= {}, received {}.", tool, path,
                           decimal(minimum->get<double>()), caller_text(decimal(number)));
    }
    const core::Json* maximum = keyword(schema, "maximum");
    if (maximum && maximum->is_number() && number > maximum->get<double>()) {
        return fmt::format("[{}] argument \"{}\" must be <= {}, received {}.", tool, path,
                           decimal(maximum->get<double>()), caller_text(decimal(number)));
    }
    return std::nullopt;
}

// An object value is looked into only beside `properties`: `required` and
// `additionalProperties` without it are not applied below the top level.
std::optional<std::string> check_object(std::string_view tool, std::string_view path, const core::Json& schema,
                                        const core::Json& object) {
    const core::Json* properties = object_keyword(schema, "properties");
    if (!properties) return std::nullopt;
    const std::vector<Member> members = members_in_key_order(object);

    if (forbids_unknown_keys(schema)) {
        for (const Member& member : members) {
            if (properties->contains(member.key)) continue;
            const std::vector<std::string_view> accepted = keys_in_key_order(*properties);
            return fmt::format("[{}] unknown key \"{}.{}\".{} Accepted keys: {}.", tool, path, caller_text(member.key),
                               suggestion_among(member.key, accepted), fmt::join(accepted, ", "));
        }
    }

    if (const core::Json* required = keyword(schema, "required"); required && required->is_array()) {
        for (std::string_view name : string_entries(*required)) {
            if (is_absent_or_null(object, name)) {
                return fmt::format("[{}] \"{}\" is missing required key \"{}\".{}", tool, path, name,
                                   present_but_similar(name, object));
            }
        }
    }

    for (const Member& member : members) {
        auto sub_schema = properties->find(member.key);
        if (sub_schema == properties->end()) continue;
        if (auto problem = check_value(tool, fmt::format("{}.{}", path, member.key), *sub_schema, *member.value)) {
            return problem;
        }
    }
    return std::nullopt;
}

// ---- The steps of validate ---------------------------------------------------

std::optional<std::string> check_unknown_arguments(std::string_view tool, const core::Json& properties,
                                                   const std::vector<Member>& arguments) {
    for (const Member& argument : arguments) {
        if (properties.contains(argument.key)) continue;
        const std::vector<std::string_view> accepted = keys_in_key_order(properties);
        return fmt::format("[{}] unknown argument \"{}\".{}{} Accepted arguments: {}.", tool, caller_text(argument.key),
                           suggestion_among(argument.key, accepted), redirect(tool, argument.key),
                           fmt::join(accepted, ", "));
    }
    return std::nullopt;
}

std::optional<std::string> check_required_arguments(std::string_view tool, const core::Json& required,
                                                    const core::Json& arguments) {
    const std::vector<std::string_view> names = string_entries(required);
    for (std::string_view name : names) {
        if (is_absent_or_null(arguments, name)) {
            return fmt::format("[{}] missing required argument \"{}\".{} Required: {}.", tool, name,
                               present_but_similar(name, arguments), fmt::join(names, ", "));
        }
    }
    return std::nullopt;
}

struct Redirect {
    std::string_view tool;
    std::string_view argument;
    std::string_view hint;
};

constexpr std::string_view kDataLabelsInFurniture =
    " Data labels go in furniture: { dataLabels: true, dataLabelParts: [\"absolute\"|\"percentage\"] }. On a pie or "
    "donut they are drawn inside the slices; setup: { pie: { labelPosition: \"inside\" } } also hides the names "
    "around it.";
constexpr std::string_view kLegendInFurniture = " The legend goes in furniture: { legend: true, legendPosition }.";
constexpr std::string_view kDataLabelsOfFurnitureTool =
    " Data labels are set with set_chart_furniture { dataLabels: true, dataLabelParts }.";
constexpr std::string_view kTypeAndDataOfEditChart =
    " To change the chart type or its data use edit_chart { type, categories, series }.";

constexpr std::array kRedirects{
    Redirect{"create_chart", "labels", kDataLabelsInFurniture},
    Redirect{"create_chart", "dataLabels", kDataLabelsInFurniture},
    Redirect{"create_chart", "legend", kLegendInFurniture},
    Redirect{"create_chart", "legendPosition", kLegendInFurniture},
    Redirect{"style_series", "showValue", kDataLabelsOfFurnitureTool},
    Redirect{"style_series", "showValues", kDataLabelsOfFurnitureTool},
    Redirect{"style_series", "dataLabels", kDataLabelsOfFurnitureTool},
    Redirect{"setup_chart_type", "type", kTypeAndDataOfEditChart},
    Redirect{"setup_chart_type", "series", kTypeAndDataOfEditChart},
    Redirect{"setup_chart_type", "categories", kTypeAndDataOfEditChart},
    Redirect{"set_chart_furniture", "title", " The title is set with edit_chart { title }."},
    Redirect{"set_chart_furniture", "dataLabels",
             " dataLabels is true or false; choose the content with dataLabelParts ([\"absolute\"], "
             "[\"percentage\"] or both). On a pie or donut the labels are drawn inside the slices."},
};

}  // namespace

std::optional<std::string> validate(const core::Json* schema, std::string_view tool, const core::Json& arguments) {
    if (!schema) return std::nullopt;
    static const core::Json no_arguments = core::Json::object();
    const core::Json& given = arguments.is_null() ? no_arguments : arguments;
    if (!given.is_object()) {
        return fmt::format("[{}] arguments must be a JSON object, received {}.", tool, core::json_type_name(given));
    }
    const std::vector<Member> members = members_in_key_order(given);
    const core::Json* properties = object_keyword(*schema, "properties");

    if (properties && forbids_unknown_keys(*schema)) {
        if (auto problem = check_unknown_arguments(tool, *properties, members)) return problem;
    }
    if (const core::Json* required = keyword(*schema, "required"); required && required->is_array()) {
        if (auto problem = check_required_arguments(tool, *required, given)) return problem;
    }
    if (!properties) return std::nullopt;
    for (const Member& member : members) {
        auto sub_schema = properties->find(member.key);
        if (sub_schema == properties->end()) continue;
        if (auto problem = check_value(tool, member.key, *sub_schema, *member.value)) return problem;
    }
    return std::nullopt;
}

std::optional<std::string> check_value(std::string_view tool, std::string_view path, const core::Json& schema,
                                       const core::Json& value) {
    if (!schema.is_object()) return std::nullopt;
    if (auto problem = check_type(tool, path, schema, value)) return problem;
    if (auto problem = check_enum(tool, path, schema, value)) return problem;
    if (value.is_array()) return check_list(tool, path, schema, value);
    if (value.is_number()) return check_number(tool, path, schema, value);
    if (value.is_object()) return check_object(tool, path, schema, value);
    return std::nullopt;
}

bool matches_type_name(std::string_view type_name, const core::Json& value) {
    if (type_name == "string") return value.is_string();
    if (type_name == "number") return value.is_number();
    if (type_name == "boolean") return value.is_boolean();
    if (type_name == "array") return value.is_array();
    if (type_name == "object") return value.is_object();
    if (type_name == "null") return value.is_null();
    if (type_name == "integer") {
        if (value.is_number_integer()) return true;
        if (!value.is_number_float()) return false;
        const double number = value.get<double>();
        return std::isfinite(number) && std::trunc(number) == number;
    }
    return true;
}

std::string expected_type(const core::Json* type) {
    if (type && type->is_string()) {
        const auto& name = type->get_ref<const std::string&>();
        const bool vowel = name == "array" || name == "object" || name == "integer";
        return fmt::format("{} {}", vowel ? "an" : "a", name);
    }
    if (type && type->is_array()) return fmt::format("one of {}", fmt::join(string_entries(*type), " | "));
    return "a valid value";
}

std::optional<std::string> closest(std::string_view name, const std::vector<std::string>& candidates) {
    if (!is_scored(name)) return std::nullopt;
    const std::vector<std::string_view> views(candidates.begin(), candidates.end());
    auto index = closest_index(fold(name), views);
    if (!index) return std::nullopt;
    return candidates[*index];
}

std::string present_but_similar(std::string_view required_name, const core::Json& object) {
    if (!object.is_object()) return {};
    const CodePoints wanted = fold(required_name);
    for (std::string_view key : keys_in_key_order(object)) {
        if (!is_scored(key)) continue;
        const CodePoints folded = fold(key);
        if (folded == wanted) continue;
        if (contains(folded, wanted) || levenshtein(folded, wanted) <= 1) {
            return fmt::format(" Received \"{}\", which is not a recognised argument.", caller_text(key));
        }
    }
    return {};
}

std::string_view redirect(std::string_view tool, std::string_view argument) {
    for (const Redirect& row : kRedirects) {
        if (row.tool == tool && row.argument == argument) return row.hint;
    }
    return {};
}

std::size_t edit_distance(std::string_view a, std::string_view b) { return levenshtein(code_points(a), code_points(b)); }

}  // namespace mcp::arg_schema
