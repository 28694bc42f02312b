// The lines that describe a deck to an agent: one block per slide, one head
// line per shape with indented sub-lines (nested for groups), and one line
// for the deck's brand. They are made from the Hub's inspection data (the
// JSON the inspect and commit routes answer), read by key: a missing member,
// or one of another type than the one read, falls back and nothing fails.
//
// Callers join the lines with line feeds. A slide's picture comes as the
// line "  thumbnail_png: {path}", which the tool layer attaches; no value
// printed here can start a line of its own (reply_lines.h).
#pragma once

#include "core/json_fwd.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mcp::tools {

// One slide record's lines; never empty (the head line comes first).
std::vector<std::string> slide_lines(const core::Json& slide);

// Appends one shape record's lines, and those of its group members one level
// deeper; `depth` is 0 for a shape on the slide itself.
void shape_lines(const core::Json& shape, std::size_t depth, std::vector<std::string>& lines);

// The brand line of a whole inspection reply: none when its `brand` is no
// object.
std::vector<std::string> brand_lines(const core::Json& reply);

// A whole deck inspection as inspect_presentation answers it: the file, its
// size and layouts, the brand line, then each slide's lines.
std::string deck_text(const core::Json& reply);

// Readers of the Hub's inspection replies, which never fail: the member, or
// nothing when the record is no object or lacks it (or, for the string,
// holds another type).
const core::Json* inspected_member(const core::Json& record, std::string_view key);
const std::string* inspected_string(const core::Json& record, std::string_view key);

}  // namespace mcp::tools
