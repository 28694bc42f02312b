/*
 * Passes text between a caller and the platform's clipboard object; reading also checks the bytes
 * and turns ill-formed UTF-8 into an error that names the position.
 */
#include "clipboard/clipboard.h"

#include "core/text.h"
#include "platform/clipboard.h"

#include <algorithm>

namespace clipboard {
namespace {

// Where the first ill-formed sequence begins: the lossy conversion copies
// every byte before it unchanged.
std::size_t first_invalid_byte(std::string_view bytes) {
    const std::string lossy = core::to_utf8_lossy(bytes);
    // The four-iterator form stops at the shorter range, so the lengths may differ: "ab\xFFc"
    // becomes "ab", a three-byte replacement character and "c", and the first difference is at
    // index 2.
    const auto [at, _] = std::mismatch(bytes.begin(), bytes.end(), lossy.begin(), lossy.end());
    return static_cast<std::size_t>(at - bytes.begin());
}

}  // namespace

core::Result<std::string> clipboard_read_text(platform::Clipboard& board) {
    std::string bytes = TRY(board.read_text());
    if (!core::is_valid_utf8(bytes)) {
        const std::string reason = fmt::format("invalid utf-8 sequence from index {}", first_invalid_byte(bytes));
        return core::fail(fmt::format(fmt::runtime(kNotUtf8Text), reason));
    }
    return bytes;
}

core::Status clipboard_write_text(platform::Clipboard& board, std::string_view text) { return board.write_text(text); }

}  // namespace clipboard
