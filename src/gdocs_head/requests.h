// The Docs requests of single edits: index arguments, range checks, the
// formatting requests and the inline picture request. Pure functions of the
// edit and the document's last index; their error texts become the edit's
// failure.
#pragma once

#include "core/json.h"
#include "core/result.h"
#include "gdocs_head/head.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace gdocs_head {

// Absent or null: nullopt. A JSON integer (negative ones too) is the index;
// "end" is the document's end_index - 1; anything else is an error.
core::Result<std::optional<std::int64_t>> int_arg(const Json& edit, std::string_view name, const Doc& doc);

// nullopt when [start, end) is a valid range of the document (an empty one
// included), else the error text.
std::optional<std::string> check_range(const Doc& doc, std::int64_t start, std::int64_t end);

// The edit's start_index and end_index, both required ("{op} needs
// start_index." when absent), as a range check_range accepts.
core::Result<std::pair<std::int64_t, std::int64_t>> checked_range(std::string_view op, const Json& edit,
                                                                   const Doc& doc);

// The request of a formatting edit: "format_text", "set_bullets" or
// "set_paragraph_style".
core::Result<Json> style_request(std::string_view op, const Json& edit, const Doc& doc);

// A style as a user writes it ("Heading 2", "h2", "normal text") as a Docs
// named style type, or nullopt.
std::optional<std::string> named_style(std::string_view style);

// "RRGGBB" (leading "#"s allowed) as {"color": {"rgbColor": {...}}}.
std::optional<Json> rgb(std::string_view colour);

// {"insertInlineImage": {location, uri, objectSize}}.
Json image_request(std::string_view uri, std::int64_t index, double width_pt, double height_pt);

}  // namespace gdocs_head
