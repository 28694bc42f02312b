/*
 * Handles text as UTF-8 bytes: checks, decodes, repairs, trims, changes case, escapes and splices
 * it. Checking, trimming and counting characters share one strict decoder, which only says whether
 * a whole sequence is good. The lossy conversion walks by lead byte and allowed ranges instead,
 * because it must know how many bytes of a broken sequence to replace together; the Unicode
 * lower-casing runs it before handing text to ICU. Trimmed and shortened views point into the
 * caller's text, which must outlive them.
 */
#include "core/text.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cstdint>
#include <utility>

namespace core {
namespace {

// Decodes one UTF-8 sequence at `pos`. Returns its length, or 0 when the
// bytes there are not a well-formed sequence.
std::size_t decode_one(std::string_view s, std::size_t pos, char32_t& out) {
    // `pos` must lie inside the text, as the lead byte is read unchecked. `out` is written only on
    // success.
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
    const std::uint8_t lead = byte(pos);
    std::size_t length;
    char32_t cp;
    char32_t min;
    if (lead < 0x80) { out = lead; return 1; }
    // `min` is the smallest code point that needs this length. It exposes overlong forms: C0 80
    // decodes to 0, below 0x80, and is refused.
    if ((lead & 0xE0) == 0xC0) { length = 2; cp = lead & 0x1F; min = 0x80; }
    else if ((lead & 0xF0) == 0xE0) { length = 3; cp = lead & 0x0F; min = 0x800; }
    else if ((lead & 0xF8) == 0xF0) { length = 4; cp = lead & 0x07; min = 0x10000; }
    else return 0;
    if (pos + length > s.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const std::uint8_t b = byte(pos + i);
        if ((b & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the euro
        // sign.
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    out = cp;
    return length;
}

bool is_white_space(char32_t c) {
    // Zero-width characters such as U+200B and U+FEFF are not white space here, so trimming keeps
    // them.
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Length of the UTF-8 sequence that ends at `end` (exclusive), assuming valid text.
std::size_t previous_length(std::string_view s, std::size_t end) {
    // `end` must be above 0. The walk back stops at the first byte that is not a continuation
    // byte, or at the start of the text.
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<std::uint8_t>(s[start]) & 0xC0) == 0x80) --start;
    return end - start;
}

// The lengths of well-formed UTF-8 sequences by their first byte; 0 for a
// byte that starts none.
std::size_t sequence_length(std::uint8_t lead) {
    if (lead < 0x80) return 1;
    // C0 and C1 could only start overlong forms, and F5 and above only code points past 0x10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// The range the byte at `index` (1 to 3) of a sequence led by `lead` must
// fall in, by the table of well-formed UTF-8 sequences.
std::pair<std::uint8_t, std::uint8_t> continuation_range(std::uint8_t lead, std::size_t index) {
    if (index == 1) {
        // The narrowed ranges shut out overlong forms after E0 and F0, surrogates after ED and
        // code points past 0x10FFFF after F4.
        if (lead == 0xE0) return {0xA0, 0xBF};
        if (lead == 0xED) return {0x80, 0x9F};
        if (lead == 0xF0) return {0x90, 0xBF};
        if (lead == 0xF4) return {0x80, 0x8F};
    }
    return {0x80, 0xBF};
}

}  // namespace

Utf8Char decode_utf8(std::string_view text, std::size_t pos) {
    Utf8Char c;
    c.length = decode_one(text, pos, c.value);
    // A length of 0 marks the failure, not the value: a real NUL character also has value 0, but
    // length 1.
    if (c.length == 0) c.value = 0;
    return c;
}

std::size_t find_invalid_utf8(std::string_view bytes) {
    char32_t cp;
    for (std::size_t pos = 0; pos < bytes.size();) {
        const std::size_t n = decode_one(bytes, pos, cp);
        if (n == 0) return pos;
        pos += n;
    }
    return std::string_view::npos;
}

bool is_valid_utf8(std::string_view bytes) { return find_invalid_utf8(bytes) == std::string_view::npos; }

std::string to_utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t pos = 0; pos < bytes.size();) {
        const auto lead = static_cast<std::uint8_t>(bytes[pos]);
        const std::size_t length = sequence_length(lead);
        // `taken` counts the bytes that could still begin a good sequence. In E2 82 41 it reaches
        // 2, so those two bytes become one U+FFFD and the 'A' is read afresh.
        std::size_t taken = length == 0 ? 0 : 1;
        while (taken > 0 && taken < length && pos + taken < bytes.size()) {
            const auto [low, high] = continuation_range(lead, taken);
            const auto next = static_cast<std::uint8_t>(bytes[pos + taken]);
            if (next < low || next > high) break;
            ++taken;
        }
        if (length != 0 && taken == length) {
            out.append(bytes.substr(pos, length));
        } else {
            out += "\xEF\xBF\xBD";
        }
        // A byte that starts no sequence has `taken` 0; stepping at least 1 keeps the loop moving.
        pos += std::max<std::size_t>(taken, 1);
    }
    return out;
}

std::string_view trim_unicode_whitespace(std::string_view s) {
    char32_t cp;
    std::size_t begin = 0;
    while (begin < s.size()) {
        const std::size_t n = decode_one(s, begin, cp);
        if (n == 0 || !is_white_space(cp)) break;
        begin += n;
    }
    std::size_t end = s.size();
    while (end > begin) {
        const std::size_t n = previous_length(s, end);
        // The decoded length must equal the length found by walking back. A blank followed by a
        // stray 80 gives 1 against 2, so trimming stops there.
        if (decode_one(s, end - n, cp) != n || !is_white_space(cp)) break;
        end -= n;
    }
    return s.substr(begin, end - begin);
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // Bytes of multi-byte sequences lie outside A to Z, so UTF-8 text stays intact.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

std::string_view first_characters(std::string_view text, std::size_t count) {
    std::size_t end = 0;
    for (std::size_t taken = 0; end < text.size() && taken < count; ++taken) {
        // A byte that begins no valid sequence counts as one character, so the loop also advances
        // over malformed text.
        end += std::max<std::size_t>(decode_utf8(text, end).length, 1);
    }
    return text.substr(0, end);
}

bool iequals_ascii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

std::string_view short_escape(char c) {
    switch (c) {
        case '"': return "\\\"";
        case '\\': return "\\\\";
        case '\b': return "\\b";
        case '\t': return "\\t";
        case '\n': return "\\n";
        case '\f': return "\\f";
        case '\r': return "\\r";
        // An empty view means there is no two-character escape, which holds for ordinary
        // characters and for control characters such as 0x01 alike.
        default: return {};
    }
}

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percent_decode(std::string_view text, PlusSign plus) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+' && plus == PlusSign::space) {
            out += ' ';
            continue;
        }
        // Both digits must be present, else the percent sign is copied as it stands. "%2B" gives 2
        // * 16 + 11 = 43, a plus sign, which is not turned into a blank because the output is not
        // scanned again.
        if (c == '%' && i + 2 < text.size()) {
            const int high = hex_digit_value(text[i + 1]);
            const int low = hex_digit_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += c;
    }
    return out;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    // An empty pattern would match at the same place forever.
    if (from.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (true) {
        const std::size_t hit = text.find(from, pos);
        if (hit == std::string_view::npos) break;
        out.append(text.substr(pos, hit - pos));
        out.append(to);
        // The search resumes after the match in the original text, so inserted text is never
        // searched: replacing "aa" by "b" in "aaa" gives "ba".
        pos = hit + from.size();
    }
    out.append(text.substr(pos));
    return out;
}

void append_utf8(std::string& out, char32_t code_point) {
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
        return;
    }
    const int tail = code_point < 0x800 ? 1 : code_point < 0x10000 ? 2 : 3;  // continuation bytes
    // The cast keeps the low byte, which leaves the right lead marker. For U+20AC `tail` is 2:
    // 0xF0 << 1 is 0x1E0, or-ed with 0x2 it is 0x1E2, cut to E2; the loop then adds 82 and AC.
    out += static_cast<char>((0xF0 << (3 - tail)) | (code_point >> (6 * tail)));
    for (int i = tail - 1; i >= 0; --i) out += static_cast<char>(0x80 | ((code_point >> (6 * i)) & 0x3F));
}

std::string apply_splices(std::string_view text, std::vector<TextSplice> splices) {
    // Stable, so insertions at the same offset come out in the order they were given.
    std::stable_sort(splices.begin(), splices.end(),
                     [](const TextSplice& a, const TextSplice& b) { return a.begin < b.begin; });
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    for (const TextSplice& splice : splices) {
        // Offsets refer to the original text and ranges must not overlap. In "abcdef", replacing 1
        // to 3 with "X" and inserting "Y" at 4 gives "aXdYef".
        assert(splice.begin >= at && splice.end >= splice.begin && splice.end <= text.size());
        out.append(text.substr(at, splice.begin - at)).append(splice.text);
        at = splice.end;
    }
    return out.append(text.substr(at));
}

std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text) {
    // from_chars takes no plus sign, so one is removed here; "++5" and "-5" still fail.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Catches values too large for 64 bits as well as characters left over after the digits.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string_view line_break_of(std::string_view text) {
    const std::size_t lf = text.find('\n');
    // The first line break decides for the whole text; text without one gets "\n".
    return lf != std::string_view::npos && lf > 0 && text[lf - 1] == '\r' ? "\r\n" : "\n";
}

std::string lower_unicode(std::string_view text) {
    const std::string valid = to_utf8_lossy(text);
    std::string lowered;
    // The root locale keeps the result the same whatever the user's language, as Turkish would
    // lower "I" to a dotless i.
    icu::UnicodeString::fromUTF8(icu::StringPiece(valid.data(), static_cast<std::int32_t>(valid.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(lowered);
    return lowered;
}

}  // namespace core
