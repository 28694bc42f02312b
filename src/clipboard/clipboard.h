// Plain text on the system clipboard for the front end, whose web view
// cannot reach it. Text passes through unchanged: no trimming, no line-ending
// conversion. One helper process per call; nothing is cached.
#pragma once

#include "core/result.h"

#include <string>
#include <string_view>

namespace platform {
class Clipboard;
}

namespace clipboard {

inline constexpr std::string_view kNotUtf8Text = "clipboard text is not valid UTF-8: {}";

// The clipboard's text; the empty text when it holds none. Bytes that are not
// UTF-8 (another application copied binary data as text) are refused with
// kNotUtf8Text rather than handed to a page that cannot hold them.
core::Result<std::string> clipboard_read_text(platform::Clipboard& board);

core::Status clipboard_write_text(platform::Clipboard& board, std::string_view text);

}  // namespace clipboard
