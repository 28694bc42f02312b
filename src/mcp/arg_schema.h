// The check of a tool call's arguments against the tool's input schema, made
// before the tool runs. It answers with one message for the agent: the tool
// in square brackets, the argument by its path ("furniture.legend",
// "series[2]"), what was expected and what came, and where it can, the
// nearest accepted name or value or a hint that points to the tool the
// argument belongs to. Only the first problem is reported; fixing it and
// calling again reveals the next.
//
// Of JSON Schema it understands `type`, `enum`, `properties`, `required`,
// `additionalProperties` (only its value false), `items`, `minItems`,
// `minimum` and `maximum`. The catalog's other keywords (`maxLength`,
// `maxItems`, `pattern`, ...) are shown to agents and left to the tool.
// Members of objects are walked in ascending byte order of their keys,
// whatever order the JSON values hold them in.
#pragma once

#include "core/json_fwd.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mcp::arg_schema {

// The first problem of a call's `arguments` against the tool's input schema,
// or none when they fit. Without a schema nothing is checked; null arguments
// count as an empty object.
std::optional<std::string> validate(const core::Json* schema, std::string_view tool, const core::Json& arguments);

// The first problem of one value against one sub-schema; `path` names the
// value in the message.
std::optional<std::string> check_value(std::string_view tool, std::string_view path, const core::Json& schema,
                                       const core::Json& value);

// Whether a value is of a JSON Schema type name: "integer" takes any whole
// number (3.0 too); a name the check does not know takes every value.
bool matches_type_name(std::string_view type_name, const core::Json& value);

// How a message words a `type` keyword: "a string", "an integer",
// "one of string | array"; "a valid value" for none or any other form.
std::string expected_type(const core::Json* type);

// The candidate to suggest for an unknown name, compared in folded form
// (letters and digits only, lower-cased): the longest candidate that contains
// the name or is contained in it, else the nearest within a few edits.
// Candidates are taken in the order given; the earlier wins a tie.
std::optional<std::string> closest(std::string_view name, const std::vector<std::string>& candidates);

// For a required name that is missing from `object`: " Received \"{}\",
// which is not a recognised argument." naming the first key (in key order)
// that looks like a misspelling of it; empty when there is none.
std::string present_but_similar(std::string_view required_name, const core::Json& object);

// The fixed hint for an argument that belongs to another tool or section,
// beginning with a blank; empty for every other pair. Matched exactly.
std::string_view redirect(std::string_view tool, std::string_view argument);

// The Levenshtein distance of two UTF-8 texts, counted in Unicode characters.
std::size_t edit_distance(std::string_view a, std::string_view b);

}  // namespace mcp::arg_schema
