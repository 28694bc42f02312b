#include "core/json.h"

#include "core/json_scan.h"
#include "core/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

namespace core {
namespace {

Result<const Json*> field(const Json& object, std::string_view key) {
    if (!object.is_object()) return fail("expected an object, got {}", json_type_name(object));
    auto it = object.find(key);
    if (it == object.end()) return fail("missing field \"{}\"", key);
    return &*it;
}

Result<const Json*> optional_field(const Json& object, std::string_view key) {
    if (!object.is_object()) return fail("expected an object, got {}", json_type_name(object));
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return static_cast<const Json*>(nullptr);
    return &*it;
}

Error wrong_type(std::string_view key, std::string_view what, const Json& got) {
    return fail("field \"{}\" must be {}, got {}", key, what, json_type_name(got));
}

bool is_whole_number(const Json& value) {
    return value.is_number_integer() || value.is_number_unsigned();
}

// A number as to_indented_json writes it. A double is written as the common
// JSON writers (Python's among them) write it: its shortest digits that read
// back the same, the nearest to the value among those, positionally from
// 1e-4 up to 1e16 and with an exponent of at least two digits otherwise. The
// JSON library's own writer differs from that for some values (1e15 as
// "1e+15", 1234567890123456.8 as "...56.7"), so an unchanged file would
// not give the same bytes whoever wrote it.
std::string number_text(const Json& value) {
    if (!value.is_number_float()) return value.dump();
    const double number = value.get<double>();
    if (!std::isfinite(number)) return "null";
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::scientific);
    const std::string_view scientific(buffer, static_cast<std::size_t>(written.ptr - buffer));
    const std::size_t e = scientific.find('e');
    const bool negative = scientific.front() == '-';
    std::string digits;
    for (char c : scientific.substr(negative ? 1 : 0, e - (negative ? 1 : 0))) {
        if (c != '.') digits += c;
    }
    const int exponent = std::stoi(std::string(scientific.substr(e + 1)));
    const int point = exponent + 1;  // digits before the decimal point
    const int count = static_cast<int>(digits.size());
    std::string text = negative ? "-" : "";
    if (point <= -4 || point > 16) {
        text += digits.substr(0, 1);
        if (count > 1) text += "." + digits.substr(1);
        text += fmt::format("e{}{:02}", exponent < 0 ? '-' : '+', std::abs(exponent));
    } else if (point <= 0) {
        text += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (point >= count) {
        text += digits + std::string(static_cast<std::size_t>(point - count), '0') + ".0";
    } else {
        text +=
            digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
    }
    return text;
}

// The pretty form, two spaces a level, members in their order.
void append_pretty(std::string& out, const Json& value, std::size_t depth) {
    const bool object = value.is_object();
    if ((!object && !value.is_array()) || value.empty()) {
        out += value.is_number() ? number_text(value) : core::to_compact_json(value);
        return;
    }
    const std::string inner((depth + 1) * 2, ' ');
    out += object ? "{\n" : "[\n";
    bool first = true;
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out += ",\n";
        first = false;
        out += inner;
        if (object) {
            out += core::to_compact_json(Json(it.key()));
            out += ": ";
        }
        append_pretty(out, it.value(), depth + 1);
    }
    out += "\n" + std::string(depth * 2, ' ') + (object ? "}" : "]");
}

}  // namespace

std::string to_pretty_json(const Json& value) {
    return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string to_indented_json(const Json& value) {
    std::string text;
    append_pretty(text, value, 0);
    return text;
}

std::string to_compact_json(const Json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

// A string as the library's compact form writes it: `"`, `\`, and the
// control characters below U+0020 escaped (\b, \t, \n, \f, \r, else \u00xx),
// every other character as its own bytes. Well-formed UTF-8 is written here
// without a serializer per string; ill-formed text goes through the library,
// which puts U+FFFD in place of the bad bytes.
void append_json_string(std::string& out, std::string_view text) {
    const std::size_t start = out.size();
    // With room for some of what follows too: a picture's text of some
    // hundred kilobytes would otherwise be moved again by the next comma.
    out.reserve(start + text.size() + 2 + text.size() / 4);
    out += '"';
    std::size_t copied = 0;
    for (std::size_t at = 0; at < text.size();) {
        at = json_scan::plain_run_end(text, at);
        if (at == text.size()) break;
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte >= 0x80) {
            const std::size_t length = decode_utf8(text, at).length;
            if (length == 0) {
                out.resize(start);
                out += to_compact_json(Json(std::string(text)));
                return;
            }
            at += length;
            continue;
        }
        out.append(text.substr(copied, at - copied));
        if (const std::string_view escape = short_escape(text[at]); !escape.empty()) {
            out += escape;
        } else {
            constexpr std::string_view kHex = "0123456789abcdef";
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        }
        copied = ++at;
    }
    out.append(text.substr(copied));
    out += '"';
}

// A scalar as the library's compact form writes it.
void append_json_scalar(std::string& out, const Json& value) {
    char digits[24];
    switch (value.type()) {
        case Json::value_t::string: append_json_string(out, value.get_ref<const std::string&>()); return;
        case Json::value_t::null: out += "null"; return;
        case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
        case Json::value_t::number_integer: {
            const auto end = std::to_chars(digits, digits + sizeof digits, value.get<std::int64_t>()).ptr;
            out.append(digits, end);
            return;
        }
        case Json::value_t::number_unsigned: {
            const auto end = std::to_chars(digits, digits + sizeof digits, value.get<std::uint64_t>()).ptr;
            out.append(digits, end);
            return;
        }
        default: out += to_compact_json(value);
    }
}

// The compact form, members in their order, numbers as number_text writes them.
void append_portable_compact(std::string& out, const Json& value) {
    const bool object = value.is_object();
    if ((!object && !value.is_array()) || value.empty()) {
        out += value.is_number() ? number_text(value) : core::to_compact_json(value);
        return;
    }
    out += object ? '{' : '[';
    bool first = true;
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out += ',';
        first = false;
        if (object) {
            append_json_string(out, it.key());
            out += ':';
        }
        append_portable_compact(out, it.value());
    }
    out += object ? '}' : ']';
}

}  // namespace

std::string to_portable_compact_json(const Json& value) {
    std::string text;
    append_portable_compact(text, value);
    return text;
}

namespace {

// Writes the value with the members of every object in byte order of their
// names (std::string compares as unsigned char), without copying it first:
// tool results carry texts and pictures of megabytes.
void append_sorted_json(std::string& out, const Json& value) {
    if (value.is_object()) {
        const auto& members = value.get_ref<const Json::object_t&>();
        std::vector<const Json::object_t::value_type*> sorted;
        sorted.reserve(members.size());
        for (const auto& member : members) sorted.push_back(&member);
        std::sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
        out += '{';
        for (std::size_t i = 0; i < sorted.size(); ++i) {
            if (i) out += ',';
            append_json_string(out, sorted[i]->first);
            out += ':';
            append_sorted_json(out, sorted[i]->second);
        }
        out += '}';
    } else if (value.is_array()) {
        out += '[';
        bool first = true;
        for (const Json& element : value) {
            if (!first) out += ',';
            first = false;
            append_sorted_json(out, element);
        }
        out += ']';
    } else {
        append_json_scalar(out, value);
    }
}

}  // namespace

std::string to_sorted_json(const Json& value) {
    std::string out;
    append_sorted_json(out, value);
    return out;
}

std::string_view json_type_name(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return "a boolean";
        case Json::value_t::string: return "a string";
        case Json::value_t::array: return "an array";
        case Json::value_t::object: return "an object";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float: return "a number";
        default: return "a binary value";
    }
}

Result<std::string> json_string(const Json& object, std::string_view key) {
    const Json* value = TRY(field(object, key));
    if (!value->is_string()) return wrong_type(key, "a string", *value);
    return value->get<std::string>();
}

Result<std::int64_t> json_int(const Json& object, std::string_view key) {
    const Json* value = TRY(field(object, key));
    if (value->is_number_unsigned() && value->get<std::uint64_t>() > INT64_MAX) {
        return fail("field \"{}\" is too large", key);
    }
    if (!is_whole_number(*value)) return wrong_type(key, "a whole number", *value);
    return value->get<std::int64_t>();
}

Result<double> json_number(const Json& object, std::string_view key) {
    const Json* value = TRY(field(object, key));
    if (!value->is_number()) return wrong_type(key, "a number", *value);
    return value->get<double>();
}

Result<bool> json_bool(const Json& object, std::string_view key) {
    const Json* value = TRY(field(object, key));
    if (!value->is_boolean()) return wrong_type(key, "a boolean", *value);
    return value->get<bool>();
}

const Json* json_member(const Json* object, std::string_view key) {
    if (!object || !object->is_object()) return nullptr;
    const auto found = object->find(key);
    return found == object->end() ? nullptr : &*found;
}

void reserve_members(Json& object, std::size_t more) {
    if (object.is_null()) object = Json::object();
    auto& members = static_cast<Json::object_t::Container&>(object.get_ref<Json::object_t&>());
    if (members.capacity() - members.size() >= more) return;
    Json::object_t::Container grown;
    grown.reserve(std::max(members.size() + more, members.capacity() * 2));
    std::size_t moved = 0;
    try {
        for (auto& member : members) {
            grown.emplace_back(member.first, std::move(member.second));
            ++moved;
        }
    } catch (...) {
        // Only a key's copy can fail: the values go back where they were.
        for (std::size_t i = 0; i < moved; ++i) members[i].second = std::move(grown[i].second);
        throw;
    }
    members.swap(grown);
}

std::optional<std::string> json_string_member(const Json& object, std::string_view key) {
    const Json* member = json_member(&object, key);
    if (!member || !member->is_string()) return std::nullopt;
    return member->get<std::string>();
}

Result<Json> json_object(const Json& object, std::string_view key) {
    const Json* value = TRY(field(object, key));
    if (!value->is_object()) return wrong_type(key, "an object", *value);
    return *value;
}

Result<Json> json_array(const Json& object, std::string_view key) {
    const Json* value = TRY(field(object, key));
    if (!value->is_array()) return wrong_type(key, "an array", *value);
    return *value;
}

Result<std::optional<std::string>> json_optional_string(const Json& object, std::string_view key) {
    const Json* value = TRY(optional_field(object, key));
    if (value == nullptr) return std::optional<std::string>();
    if (!value->is_string()) return wrong_type(key, "a string", *value);
    return std::optional<std::string>(value->get<std::string>());
}

Result<std::optional<std::int64_t>> json_optional_int(const Json& object, std::string_view key) {
    const Json* value = TRY(optional_field(object, key));
    if (value == nullptr) return std::optional<std::int64_t>();
    if (!is_whole_number(*value)) return wrong_type(key, "a whole number", *value);
    return std::optional<std::int64_t>(value->get<std::int64_t>());
}

Result<std::optional<bool>> json_optional_bool(const Json& object, std::string_view key) {
    const Json* value = TRY(optional_field(object, key));
    if (value == nullptr) return std::optional<bool>();
    if (!value->is_boolean()) return wrong_type(key, "a boolean", *value);
    return std::optional<bool>(value->get<bool>());
}

}  // namespace core
