// What a tool call answers (an MCP CallToolResult: a `content` list of text
// and PNG image items, and `isError`), and the steps that enrich a tool's
// reply text afterwards: the elapsed time, slide thumbnails, and the reply of
// the Hub's editor window.
//
// Reply texts are "key: value" lines. The enrichment re-reads a few of them
// by their exact beginnings, so tools must write these unchanged:
// "presentation_url: ", "slides_changed: [", "thumbnail_png: ", "image_png: "
// and the status line "status: written".
#pragma once

#include "core/json.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mcp::tools {

// {"content": [{"text": text, "type": "text"}], "isError": is_error}
core::Json text_result(std::string text, bool is_error);

// An image item (PNG, base64) followed by a text item; never an error.
core::Json image_result(std::string base64_png, std::string text);

// A reply that is a JSON object gets `duration_ms` among its members and is
// written back pretty, members in byte order; a JSON list, or text that only
// looks like an object (it begins "{"), comes back unchanged; any other text
// (a validator's "[tool] ..." message too) gets a last line "duration_ms: {}".
std::string with_duration(std::string text, std::uint64_t elapsed_ms);

// The text, then for each "thumbnail_png: " or "image_png: " line a caption
// "thumbnail {}:" and the picture it names. Reply texts can carry lines that
// third parties wrote (text read out of a Google deck), so a named file is
// attached only when it is a PNG of at most 16 MiB that the Hub itself could
// have written: a regular file, links resolved, inside the product folder,
// the application-data folder or the private temporary folder. Every other
// name is skipped silently, like an unreadable file.
core::Json with_thumbnails(std::string_view text);

// The result for a reply of the Hub's editor window (`ok`, `text`, `error`,
// `file_path`, `kind`, `status`, `image_png`).
core::Json editor_reply_content(core::Json reply);

// Whether a reply deserves thumbnails of the slides it wrote: only when
// `wanted`, the reply names a Google deck ("presentation_url: "), reports
// "status: written" and lists at least one changed slide.
bool written_slides_to_show(std::string_view text, bool wanted);

// The numbers of the first "slides_changed: [" line, in order, duplicates
// kept; pieces that are not unsigned decimals are skipped.
std::vector<std::uint64_t> changed_slide_numbers(std::string_view text);

// The largest picture with_thumbnails attaches.
inline constexpr std::uint64_t kMaxThumbnailBytes = 16 * 1024 * 1024;

}  // namespace mcp::tools
