// Reading request bodies (and queries) into the routes' records before a
// route runs.
//
// One set of rules serves every record: the request must declare a JSON
// content type (415), the body must be exactly one JSON value nested at most
// 127 levels deep (400), and the value must fit the record (422). Members
// are matched by exact key; unknown members are skipped (or kept in the
// record's rest map); a named member given twice — also once under each of
// its two names — is refused; a missing required member is refused. Records
// without a rest map may also be given positionally, as an array of their
// members' values in table order.
//
// Failures name the path of the member that failed and where in the text it
// stands: "window_label: invalid type: integer `5`, expected a string at line
// 1 column 19".
#pragma once

#include "core/json.h"
#include "mcp_http/http_message.h"
#include "mcp_http/route_result.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mcp_http {

inline constexpr std::size_t kMaxBodyDepth = 127;

inline constexpr std::string_view kNotJsonContentText = "Expected request with `Content-Type: application/json`";
inline constexpr std::string_view kBodySyntaxText = "Failed to parse the request body as JSON: ";
inline constexpr std::string_view kBodyDataText = "Failed to deserialize the JSON body into the target type: ";
inline constexpr std::string_view kQueryText = "Failed to deserialize query string: ";

enum class FieldKind {
    text,
    boolean,
    any,
    u32,
    u64,
    record,
    text_list,  // a list of texts
    u64_list,   // a list of unsigned integers below 2^64
    any_list,   // a list of JSON values
};

enum class Presence {
    required,
    optional,       // missing or null: absent
    default_false,  // missing: false; null refused
    default_true,   // missing: true; null refused
    default_empty,  // lists: missing gives the empty list; null refused
};

struct RecordSpec;

struct FieldSpec {
    std::string_view key;
    FieldKind kind = FieldKind::text;
    Presence presence = Presence::optional;
    std::string_view alias{};            // a second name for the same member
    const RecordSpec* nested = nullptr;  // for FieldKind::record
};

struct RecordSpec {
    std::string_view name;  // "WindowActionBody"
    std::vector<FieldSpec> fields;
    // Unknown members are kept (the last value of a repeated one); such a
    // record is read from an object only.
    bool rest_map = false;
    // In the positional form, how many leading positions must be given even
    // where their members are optional; required members always must.
    std::size_t filled_positions = 0;
};

// What was read, field by field in the order of `RecordSpec::fields`: absent, or the value.
// Defaults are filled in; a nested record is an object holding its fields,
// absent ones as null.
struct RecordValues {
    std::vector<std::optional<core::Json>> fields;
    core::Json rest = core::Json::object();

    const std::optional<core::Json>& operator[](std::size_t index) const { return fields.at(index); }
    std::optional<std::string> text(std::size_t index) const;
    bool flag(std::size_t index) const;
};

// A value as read errors name it: "null", "boolean `true`", "integer `5`",
// "floating point `2.5`", "string \"x\"", "sequence", "map".
std::string describe_value(const core::Json& value);

// Whether the request declares JSON: "application/json" or
// "application/...+json", parameters allowed.
bool declares_json(const HttpRequest& request);

// The whole rule set on a request body.
RouteResult<RecordValues> read_json_body(const HttpRequest& request, const RecordSpec& spec);

// A body that may be any JSON value (content type and syntax still checked).
RouteResult<core::Json> read_any_json_body(const HttpRequest& request);

// Reading an already parsed value (front-end command arguments): the same
// member rules without positions or repeated keys. The error is the reader's
// text ("missing field `op`", "invalid type: map, expected a sequence").
core::Result<RecordValues> read_record_value(const core::Json& value, const RecordSpec& spec);

// The query of a request read into a record of text and u64 fields. A key
// given twice, a missing required key or a value of the wrong form is
// refused with 400 and kQueryText before the reason. Other keys are ignored.
RouteResult<RecordValues> read_query(const HttpRequest& request, const RecordSpec& spec);

}  // namespace mcp_http
