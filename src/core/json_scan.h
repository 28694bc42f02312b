// The scan the JSON reader and writer share over string contents: how far a
// run of bytes that need nothing (printable ASCII other than `"` and `\`)
// reaches. Replies carry pictures as megabytes of base64 in one string, so
// the run is measured 64 bytes at a time with SSE2 where the processor has
// it, else eight at a time in a machine word, rather than byte by byte.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
#if defined(__SSE2__)
    // A signed comparison with 0x20 catches the control characters and every
    // byte of 0x80 and above (negative as signed bytes) at once.
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    const auto special_bits = [&](std::size_t offset) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + offset));
        const __m128i marked =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
                         _mm_cmplt_epi8(bytes, space));
        return static_cast<unsigned>(_mm_movemask_epi8(marked));
    };
    while (size - at >= 64) {
        const unsigned first = special_bits(at);
        const unsigned second = special_bits(at + 16);
        const unsigned third = special_bits(at + 32);
        const unsigned fourth = special_bits(at + 48);
        const std::uint64_t all = first | (std::uint64_t{second} << 16) | (std::uint64_t{third} << 32) |
                                  (std::uint64_t{fourth} << 48);
        if (all != 0) return at + static_cast<std::size_t>(std::countr_zero(all));
        at += 64;
    }
    while (size - at >= 16) {
        if (const unsigned bits = special_bits(at); bits != 0) {
            return at + static_cast<std::size_t>(std::countr_zero(bits));
        }
        at += 16;
    }
#endif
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
