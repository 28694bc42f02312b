// The scan the JSON reader and writer share over string contents: how far a
// run of bytes that need nothing (printable ASCII other than `"` and `\`)
// reaches. Replies carry pictures as megabytes of base64 in one string, so
// the run is measured eight bytes at a time rather than byte by byte.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace core::json_scan {

// The index of the first byte at or after `from` that is `"`, `\`, a control
// character below 0x20 or a byte of 0x80 and above; text.size() when there
// is none.
inline std::size_t plain_run_end(std::string_view text, std::size_t from) {
    const char* data = text.data();
    const std::size_t size = text.size();
    std::size_t at = from;
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t kOnes = 0x0101010101010101ull;
        constexpr std::uint64_t kHighs = 0x8080808080808080ull;
        // A byte's high bit in `flags` is set where the word has a special
        // byte; bits above the lowest flagged byte may be set falsely (the
        // borrow of the subtraction carries on), so only the lowest is read.
        while (size - at >= 8) {
            std::uint64_t word;
            std::memcpy(&word, data + at, 8);
            const std::uint64_t quote = word ^ (kOnes * '"');
            const std::uint64_t backslash = word ^ (kOnes * '\\');
            const std::uint64_t flags = ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) |
                                        (word - kOnes * 0x20) | word;
            const std::uint64_t special = flags & kHighs;
            if (special != 0) return at + static_cast<std::size_t>(std::countr_zero(special) / 8);
            at += 8;
        }
    }
    for (; at < size; ++at) {
        const auto byte = static_cast<unsigned char>(data[at]);
        if (byte < 0x20 || byte >= 0x80 || byte == '"' || byte == '\\') return at;
    }
    return size;
}

}  // namespace core::json_scan
