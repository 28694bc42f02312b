/*
 * Turns a request's JSON body or query string into RecordValues that follow a RecordSpec, or into
 * an error that names the field and, for body text, the line and column. For a body, parse_body
 * checks the content type and the syntax, SpanScanner then walks the same text to learn where
 * values end and which keys repeat, and RecordReader goes through the parsed value and those spans
 * side by side. An already parsed value takes the same reader without spans, so its errors carry
 * no position. Query strings have their own loop in read_query.
 */
#include "mcp_http/body_reader.h"

#include "core/text.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <unordered_set>

namespace mcp_http {
namespace {

// ---------------------------------------------------------------- where things stand in the text

// The extent of a value in the body's text, with its members or elements
// for the two outer levels (the records and one nested record).
struct Span {
    std::size_t end = 0;  // one past the value's last byte
    struct Member;
    std::vector<Member> members;
    std::vector<Span> elements;
};

// Defined outside Span because it holds a Span by value and so needs the complete type; the vector
// in Span accepts the type while it is still incomplete.
struct Span::Member {
    std::string key;
    // One past the key's closing quote, the position given for a duplicate field.
    std::size_t key_end = 0;
    Span value;
};

// Walks text that is already known to be one valid JSON value.
class SpanScanner {
public:
    explicit SpanScanner(std::string_view text) : text_(text) {}

    // `levels`: how many levels of members and elements are kept; below
    // that only the values' ends are known.
    Span scan(int levels) {
        skip_blank();
        Span span;
        if (at_end()) return span;
        const char c = text_[pos_];
        // Scalars, and any value once no levels are left, are only skipped. With two levels,
        // {"a":{"b":[1]}} keeps the members a and b, while [1] is known by its end alone.
        if (levels == 0 || (c != '{' && c != '[')) {
            skip_value();
        } else if (c == '{') {
            ++pos_;
            skip_blank();
            while (!at_end() && text_[pos_] != '}') {
                Span::Member member;
                const std::size_t key_begin = pos_;
                skip_string();
                member.key = decode_key(text_.substr(key_begin, pos_ - key_begin));
                member.key_end = pos_;
                skip_blank();
                ++pos_;  // ':'
                member.value = scan(levels - 1);
                span.members.push_back(std::move(member));
                skip_separator();
            }
            ++pos_;
        } else {
            ++pos_;
            skip_blank();
            while (!at_end() && text_[pos_] != ']') {
                span.elements.push_back(scan(levels - 1));
                skip_separator();
            }
            ++pos_;
        }
        // Blanks after the value are not passed yet, so the end is one past its last byte and not
        // the start of the next token.
        span.end = pos_;
        return span;
    }

private:
    bool at_end() const { return pos_ >= text_.size(); }

    void skip_blank() {
        while (!at_end() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r')) {
            ++pos_;
        }
    }

    // Leaves the position at the next key or element or at the closing bracket, which is what the
    // loops in scan test for.
    void skip_separator() {
        skip_blank();
        if (!at_end() && text_[pos_] == ',') ++pos_;
        skip_blank();
    }

    void skip_string() {
        ++pos_;  // opening quote
        while (!at_end() && text_[pos_] != '"') pos_ += text_[pos_] == '\\' ? 2 : 1;
        ++pos_;
    }

    // Any value, without recursion.
    void skip_value() {
        skip_blank();
        // Counts the brackets still open, and the loop ends when the outermost one closes. Strings
        // are passed whole, so the bracket inside ["]"] does not count. A scalar at depth 0 runs
        // up to the next separator, closing bracket or blank.
        std::size_t depth = 0;
        do {
            if (at_end()) return;
            const char c = text_[pos_];
            if (c == '"') {
                skip_string();
            } else if (c == '{' || c == '[') {
                ++depth;
                ++pos_;
            } else if (c == '}' || c == ']') {
                --depth;
                ++pos_;
            } else if (depth == 0) {
                while (!at_end() && std::string_view(",]} \t\r\n").find(text_[pos_]) == std::string_view::npos) ++pos_;
            } else {
                ++pos_;
            }
        } while (depth > 0);
    }

    static std::string decode_key(std::string_view token) {
        if (token.find('\\') == std::string_view::npos) return std::string(token.substr(1, token.size() - 2));
        auto parsed = core::read_json(token, 1);
        return parsed.ok() && parsed->is_string() ? parsed->get<std::string>() : std::string(token);
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

// Where nesting first goes past the limit, for the syntax error's position.
std::size_t depth_exceeded_at(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            // The result is one past the bracket that goes too deep, so the reported column is
            // that bracket's own. With a limit of 2, the text [[[ gives 3.
            if (++depth > limit) return i + 1;
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        }
    }
    return text.size();
}

// ---------------------------------------------------------------- how values are described

// The largest number an unsigned field holds.
std::uint64_t largest(FieldKind kind) {
    return kind == FieldKind::u32 ? std::numeric_limits<std::uint32_t>::max() : std::numeric_limits<std::uint64_t>::max();
}

// Completes the phrase "expected ..." in error texts. A record is named by its spec, as in
// "struct" followed by the spec's name.
std::string expected_text(const FieldSpec& field) {
    switch (field.kind) {
        case FieldKind::text: return "a string";
        case FieldKind::boolean: return "a boolean";
        case FieldKind::u32: return "u32";
        case FieldKind::u64: return "u64";
        case FieldKind::record: return fmt::format("struct {}", field.nested->name);
        case FieldKind::any: return "any value";
        case FieldKind::text_list:
        case FieldKind::u64_list:
        case FieldKind::any_list: return "a sequence";
    }
    return "a value";
}

// For the number 5 in a text field this gives: invalid type: integer `5`, expected a string.
std::string invalid_type(const core::Json& value, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", describe_value(value), expected);
}

// ---------------------------------------------------------------- the reader

struct Failure {
    bool syntax = false;  // 400 rather than 422
    std::string description;
};

class RecordReader {
public:
    // `text` empty: a parsed value, no positions.
    explicit RecordReader(std::string_view text) : text_(text) {}

    std::optional<Failure> read(const core::Json& value, const Span* span, const RecordSpec& spec,
                                const std::string& path, RecordValues& out) {
        // One slot for each field of the spec, in the same order, so that an index into the spec
        // is also the index into the values. A slot left empty means the field has no value.
        out.fields.assign(spec.fields.size(), std::nullopt);
        if (value.is_object()) return read_object(value, span, spec, path, out);
        // An array is read by position, its first element for the first field. A spec that
        // collects unknown members needs their names, so it accepts objects only.
        if (value.is_array() && !spec.rest_map) return read_array(value, span, spec, path, out);
        return data(path, invalid_type(value, fmt::format("struct {}", spec.name)), span ? span->end : 0);
    }

private:
    std::string at(std::size_t offset) const {
        if (text_.empty()) return {};
        const std::string_view before = text_.substr(0, std::min(offset, text_.size()));
        const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
        const std::size_t line_start = before.rfind('\n');
        const std::size_t column = line_start == std::string_view::npos ? before.size() : before.size() - line_start - 1;
        return fmt::format(" at line {} column {}", line, column);
    }

    Failure data(const std::string& path, std::string reason, std::size_t offset) const {
        // The position follows the reason and the path goes in front of both. At the top level the
        // path is empty and its colon is left out too.
        std::string text = reason + at(offset);
        return Failure{false, path.empty() ? std::move(text) : fmt::format("{}: {}", path, text)};
    }

    static std::string join(const std::string& path, std::string_view key) {
        return path.empty() ? std::string(key) : fmt::format("{}.{}", path, key);
    }

    std::optional<Failure> read_object(const core::Json& object, const Span* span, const RecordSpec& spec,
                                       const std::string& path, RecordValues& out) {
        // Marks fields that were given, whatever their value. An empty slot cannot serve for this,
        // since an optional field given as null also leaves its slot empty.
        std::vector<bool> seen(spec.fields.size(), false);
        auto field_of = [&](std::string_view key) -> std::optional<std::size_t> {
            for (std::size_t i = 0; i < spec.fields.size(); ++i) {
                // The test for an empty alias keeps a member whose key is the empty string from
                // matching a field that has no alias.
                if (spec.fields[i].key == key || (!spec.fields[i].alias.empty() && spec.fields[i].alias == key)) return i;
            }
            return std::nullopt;
        };
        // The text's members in order (repeats included); for a parsed value,
        // its members.
        struct Entry {
            std::string key;
            const core::Json* value;
            const Span* span;
            std::size_t key_end;
        };
        std::vector<Entry> entries;
        // No members are recorded for an empty object, for an object below the kept levels or when
        // there is no text. The parsed members then serve instead, without positions.
        if (span && !span->members.empty()) {
            for (const auto& member : span->members) {
                // The parsed object holds a key once, so a repeated key finds the same value
                // again. The repeat itself shows only in the members taken from the text.
                const auto found = object.find(member.key);
                entries.push_back({member.key, found == object.end() ? nullptr : &*found, &member.value, member.key_end});
            }
        } else {
            for (const auto& [key, value] : object.items()) entries.push_back({key, &value, nullptr, 0});
        }
        for (const auto& entry : entries) {
            const auto index = field_of(entry.key);
            if (!index) {
                // Unknown members are kept only when the spec asks for them, and are otherwise
                // passed over without an error.
                if (spec.rest_map && entry.value) out.rest[entry.key] = *entry.value;
                continue;
            }
            const FieldSpec& field = spec.fields[*index];
            // A key and its alias share one mark, so giving both counts as a duplicate. The text
            // names the field's main key, whichever spelling was used.
            if (seen[*index]) return data(path, fmt::format("duplicate field `{}`", field.key), entry.key_end);
            seen[*index] = true;
            if (auto failure = read_field(*entry.value, entry.span, field, join(path, entry.key), out.fields[*index])) {
                return failure;
            }
        }
        // Runs after all given members were read, so a wrong value is reported before a missing
        // field. Of several missing required fields, the first in the spec's order is the one
        // reported.
        for (std::size_t i = 0; i < spec.fields.size(); ++i) {
            if (seen[i]) continue;
            if (auto failure = fill_missing(spec.fields[i], path, span ? span->end : 0, out.fields[i])) return failure;
        }
        return std::nullopt;
    }

    std::optional<Failure> read_array(const core::Json& array, const Span* span, const RecordSpec& spec,
                                      const std::string& path, RecordValues& out) {
        const std::size_t given = array.size();
        const std::size_t end = span ? span->end : 0;
        // Surplus elements are answered with 400 like a syntax error, while too few elements below
        // give 422. data() is called here only to compose the text.
        if (given > spec.fields.size()) {
            return Failure{true, data(path, fmt::format("invalid length {}, expected fewer elements in array", given), end)
                                     .description};
        }
        for (std::size_t i = 0; i < spec.fields.size(); ++i) {
            const FieldSpec& field = spec.fields[i];
            if (i >= given) {
                // Positions below filled_positions must be present even when the field is
                // optional. With three optional fields and filled_positions at 2, an array of one
                // element is refused at index 1, while an array of two leaves the third field to
                // fill_missing.
                if (field.presence == Presence::required || i < spec.filled_positions) {
                    return data(path, fmt::format("invalid length {}, expected struct {} with {} element{}", given,
                                                  spec.name, spec.fields.size(), spec.fields.size() == 1 ? "" : "s"),
                                end);
                }
                // fill_missing fails only for a required field, and that case has returned above,
                // so there is no failure to lose here.
                static_cast<void>(fill_missing(field, path, end, out.fields[i]));
                continue;
            }
            // Null when the element's position was not recorded; the value is then checked all the
            // same.
            const Span* element = span && i < span->elements.size() ? &span->elements[i] : nullptr;
            if (auto failure = read_field(array[i], element, field, join(path, fmt::format("[{}]", i)), out.fields[i])) {
                return failure;
            }
        }
        return std::nullopt;
    }

    std::optional<Failure> fill_missing(const FieldSpec& field, const std::string& path, std::size_t end,
                                        std::optional<core::Json>& slot) {
        switch (field.presence) {
            case Presence::required: {
                // The text names the field without its path, so for a nested record only the
                // position, the end of that record, tells where the field is missing.
                std::string text = fmt::format("missing field `{}`", field.key) + at(end);
                static_cast<void>(path);
                return Failure{false, std::move(text)};
            }
            case Presence::optional: slot.reset(); break;
            case Presence::default_false: slot = false; break;
            case Presence::default_true: slot = true; break;
            case Presence::default_empty: slot = core::Json::array(); break;
        }
        return std::nullopt;
    }

    std::optional<Failure> read_field(const core::Json& value, const Span* span, const FieldSpec& field,
                                      const std::string& path, std::optional<core::Json>& slot) {
        const std::size_t end = span ? span->end : 0;
        if (value.is_null()) {
            // Null is absence for optional members and for members of any
            // type; where a value must be given (or has a default) it is refused.
            if (field.presence == Presence::optional || field.kind == FieldKind::any) {
                // A required field of any type passes when it is given as null and leaves its slot
                // empty, yet leaving it out still fails as missing, because the caller marks it as
                // seen before reading it.
                slot.reset();
                return std::nullopt;
            }
            return data(path, invalid_type(value, expected_text(field)), end);
        }
        switch (field.kind) {
            case FieldKind::any: slot = value; return std::nullopt;
            case FieldKind::text:
                if (!value.is_string()) return data(path, invalid_type(value, "a string"), end);
                slot = value;
                return std::nullopt;
            case FieldKind::boolean:
                if (!value.is_boolean()) return data(path, invalid_type(value, "a boolean"), end);
                slot = value;
                return std::nullopt;
            case FieldKind::u32:
            case FieldKind::u64: {
                const std::uint64_t limit = largest(field.kind);
                if (value.is_number_unsigned() && value.get<std::uint64_t>() <= limit) {
                    slot = value;
                    return std::nullopt;
                }
                // A non-negative number held as signed is stored again as unsigned, so the slot of
                // a numeric field has one representation whichever way the value was built.
                if (value.is_number_integer() && value.get<std::int64_t>() >= 0 &&
                    static_cast<std::uint64_t>(value.get<std::int64_t>()) <= limit) {
                    slot = core::Json(static_cast<std::uint64_t>(value.get<std::int64_t>()));
                    return std::nullopt;
                }
                // An integer that does not fit is an invalid value, not an invalid type: -1 and
                // 4294967296 in a u32 field end here. A number such as 1.0 is a floating point
                // value and goes on to the type error below.
                if (value.is_number_integer() || value.is_number_unsigned()) {
                    return data(path, fmt::format("invalid value: {}, expected {}", describe_value(value), expected_text(field)),
                                end);
                }
                return data(path, invalid_type(value, expected_text(field)), end);
            }
            case FieldKind::text_list:
            case FieldKind::u64_list:
            case FieldKind::any_list: return read_list(value, span, field, path, slot);
            case FieldKind::record: {
                // Read into values of its own first, so a failure inside the nested record leaves
                // the outer slot unset.
                RecordValues nested;
                if (auto failure = read(value, span, *field.nested, path, nested)) return failure;
                core::Json object = core::Json::object();
                for (std::size_t i = 0; i < field.nested->fields.size(); ++i) {
                    // The object is rebuilt under the spec's main keys, whatever alias the text
                    // used, and each field of the nested spec is present: one without a value
                    // appears as null.
                    object[std::string(field.nested->fields[i].key)] = nested.fields[i].value_or(core::Json());
                }
                slot = std::move(object);
                return std::nullopt;
            }
        }
        return std::nullopt;
    }

    std::optional<Failure> read_list(const core::Json& value, const Span* span, const FieldSpec& field,
                                     const std::string& path, std::optional<core::Json>& slot) {
        if (!value.is_array()) return data(path, invalid_type(value, "a sequence"), span ? span->end : 0);
        // For a list of any values the elements are not looked at, so null is accepted among them.
        if (field.kind != FieldKind::any_list) {
            const FieldSpec element{field.key, field.kind == FieldKind::text_list ? FieldKind::text : FieldKind::u64,
                                    Presence::required};
            for (std::size_t i = 0; i < value.size(); ++i) {
                const Span* at_element = span && i < span->elements.size() ? &span->elements[i] : nullptr;
                // Elements are read only to check them. The slot gets the whole list at the end,
                // and so stays unset when one element is refused.
                std::optional<core::Json> ignored;
                // An element is checked like a required member of its kind:
                // null is a wrong type, not an absence.
                const std::string element_path = fmt::format("{}[{}]", path, i);
                if (value[i].is_null()) {
                    return data(element_path, invalid_type(value[i], expected_text(element)), at_element ? at_element->end : 0);
                }
                if (auto failure = read_field(value[i], at_element, element, element_path, ignored)) {
                    return failure;
                }
            }
        }
        slot = value;
        return std::nullopt;
    }

    std::string_view text_;
};

std::string syntax_description(std::string_view text, const std::string& error) {
    // Relies on the wording that core::read_json uses for its depth error. A message that begins
    // differently falls through to the last return and gets no position added here.
    if (error.starts_with("nesting deeper than")) {
        const std::size_t offset = depth_exceeded_at(text, kMaxBodyDepth);
        const std::string_view before = text.substr(0, offset);
        const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
        const std::size_t start = before.rfind('\n');
        const std::size_t column = start == std::string_view::npos ? before.size() : before.size() - start - 1;
        return fmt::format("recursion limit exceeded at line {} column {}", line, column);
    }
    // The library's messages begin with its own exception tag.
    const auto tag_end = error.find("] ");
    // Cuts off the bracketed tag with the blank after it, so "[json.exception.parse_error.101]
    // parse error ..." starts at "parse error". Other messages are passed on unchanged.
    return tag_end != std::string::npos && error.starts_with("[json.exception") ? error.substr(tag_end + 2) : error;
}

RouteResult<core::Json> parse_body(const HttpRequest& request) {
    // The content type is checked before the body is parsed, so text sent under another type gets
    // 415 even if it is not valid JSON.
    if (!declares_json(request)) return RouteError{415, std::string(kNotJsonContentText)};
    auto parsed = core::read_json(request.body, kMaxBodyDepth);
    if (!parsed.ok()) {
        return RouteError{400, std::string(kBodySyntaxText) + syntax_description(request.body, parsed.error())};
    }
    return std::move(parsed).value();
}

}  // namespace

std::string describe_value(const core::Json& value) {
    switch (value.type()) {
        case core::Json::value_t::null: return "null";
        case core::Json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
        case core::Json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
        case core::Json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
        case core::Json::value_t::number_float: return fmt::format("floating point `{}`", value.dump());
        // dump() adds the quotes and escapes line breaks and control characters, so the
        // description of a string stays on one line.
        case core::Json::value_t::string: return fmt::format("string {}", value.dump());
        case core::Json::value_t::array: return "sequence";
        case core::Json::value_t::object: return "map";
        default: return "a value";
    }
}

std::optional<std::string> RecordValues::text(std::size_t index) const {
    // at() throws std::out_of_range for an index past the spec's fields. A field without a value
    // and a value that is not a string both give nothing.
    const auto& value = fields.at(index);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

bool RecordValues::flag(std::size_t index) const {
    const auto& value = fields.at(index);
    // An absent field reads as false. A field that defaults to true reads as true because
    // fill_missing has put that value into its slot.
    return value && value->is_boolean() && value->get<bool>();
}

bool declares_json(const HttpRequest& request) {
    const auto content_type = request.header("content-type");
    if (!content_type) return false;
    // Without a semicolon find() gives npos, and substr then takes the whole header. "
    // Application/JSON ; charset=utf-8" becomes "application/json" once lowered and trimmed.
    std::string mime = core::ascii_lower(content_type->substr(0, content_type->find(';')));
    const auto first = mime.find_first_not_of(" \t");
    const auto last = mime.find_last_not_of(" \t");
    mime = first == std::string::npos ? std::string() : mime.substr(first, last - first + 1);
    if (mime == "application/json") return true;
    // Accepts types with the JSON suffix, such as application/problem+json. Something like
    // text/json is refused.
    return mime.starts_with("application/") && mime.ends_with("+json");
}

RouteResult<RecordValues> read_json_body(const HttpRequest& request, const RecordSpec& spec) {
    auto value = parse_body(request);
    if (!value.ok()) return value.take_error();
    // Has to come after parse_body succeeded, since the scanner relies on valid JSON. Two levels
    // cover the record's members and those of a record or the elements of a list directly inside
    // it.
    const Span span = SpanScanner(request.body).scan(2);
    RecordValues out;
    if (auto failure = RecordReader(request.body).read(*value, &span, spec, "", out)) {
        return RouteError{failure->syntax ? 400 : 422,
                          std::string(failure->syntax ? kBodySyntaxText : kBodyDataText) + failure->description};
    }
    return out;
}

RouteResult<core::Json> read_any_json_body(const HttpRequest& request) { return parse_body(request); }

core::Result<RecordValues> read_record_value(const core::Json& value, const RecordSpec& spec) {
    RecordValues out;
    // With an empty text at() adds nothing, and without a span the object's own members are used,
    // so the error gives path and reason alone.
    if (auto failure = RecordReader({}).read(value, nullptr, spec, "", out)) return core::fail(failure->description);
    return out;
}

RouteResult<RecordValues> read_query(const HttpRequest& request, const RecordSpec& spec) {
    RecordValues out;
    out.fields.assign(spec.fields.size(), std::nullopt);
    std::vector<bool> seen(spec.fields.size(), false);
    auto refuse = [](std::string reason) { return RouteError{400, std::string(kQueryText) + reason}; };
    std::string_view rest = request.query;
    while (!rest.empty()) {
        const auto amp = rest.find('&');
        // Pairs are split before anything is decoded, so an encoded & or = inside a value stays
        // part of it. In a=1&&b=2 the empty pair is skipped.
        const std::string_view pair = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
        if (pair.empty()) continue;
        const auto equals = pair.find('=');
        const std::string key = core::percent_decode(pair.substr(0, equals), core::PlusSign::space);
        // A key without an equals sign counts as given with an empty value. For a numeric field
        // that is then refused as an invalid digit.
        const std::string value =
            equals == std::string_view::npos ? std::string() : core::percent_decode(pair.substr(equals + 1), core::PlusSign::space);
        for (std::size_t i = 0; i < spec.fields.size(); ++i) {
            const FieldSpec& field = spec.fields[i];
            if (field.key != key) continue;
            if (seen[i]) return refuse(fmt::format("duplicate field `{}`", field.key));
            seen[i] = true;
            // Percent-decoding can yield arbitrary bytes, so the text is checked before it goes
            // into a Json string. Unknown keys do not get this far.
            if (!core::is_valid_utf8(value)) return refuse(fmt::format("{}: invalid UTF-8", field.key));
            if (field.kind == FieldKind::u64 || field.kind == FieldKind::u32) {
                std::uint64_t number = 0;
                const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
                // An out-of-range result still stops after the last digit, so a number of 30
                // digits passes here and is refused below as too large. "12x" and "-1" stop early
                // and are refused as invalid digits.
                if (value.empty() || end != value.data() + value.size() || (error != std::errc() && error != std::errc::result_out_of_range)) {
                    return refuse(fmt::format("{}: invalid digit found in string", field.key));
                }
                // The limit catches what fits in 64 bits but not in the field: 4294967296 is
                // parsed without an error and is still too large for u32.
                if (error != std::errc() || number > largest(field.kind)) return refuse(fmt::format("{}: number too large to fit in target type", field.key));
                out.fields[i] = number;
            } else {
                out.fields[i] = value;
            }
        }
    }
    for (std::size_t i = 0; i < spec.fields.size(); ++i) {
        // Only required fields are checked here. Other fields that the query does not give keep an
        // empty slot.
        if (!seen[i] && spec.fields[i].presence == Presence::required) {
            return refuse(fmt::format("missing field `{}`", spec.fields[i].key));
        }
    }
    return out;
}

}  // namespace mcp_http
