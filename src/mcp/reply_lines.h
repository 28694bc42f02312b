// Reading tool reply texts line by line, as the tool layer re-reads the
// lines that tools write ("key: value", one fact per line).
#pragma once

#include <string_view>
#include <vector>

namespace mcp::reply_lines {

// The lines of a text: each ends at a line feed, a carriage return right
// before it belongs to the ending, and a last line without a line feed
// counts. An empty text has no lines.
std::vector<std::string_view> split(std::string_view text);

// The text without Unicode White_Space at either end; a text that is not
// UTF-8 loses ASCII blanks only.
std::string_view trim(std::string_view text);

}  // namespace mcp::reply_lines
