// Reading a picture request: "/<revision>/<index>.png" and "w=<pixels>".
// Everything here is plain text work on what a page sent, so it neither
// allocates beyond the revision's copy nor trusts a length.
#include "slide_render/slide_render.h"

#include <limits>

namespace slide_render {

namespace {

constexpr std::string_view kPngEnding = ".png";

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// An optional "+" and at least one decimal digit whose value is at most
// `limit`; nothing for anything else (a sign alone, a minus, an overflow).
std::optional<std::uint64_t> unsigned_decimal(std::string_view text, std::uint64_t limit) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (limit - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// The first "w=" piece of the query decides; what it holds may be nonsense,
// which is the default width, not an error.
std::uint32_t width_of(std::optional<std::string_view> query) {
    if (!query) return kDefaultWidth;
    std::string_view rest = *query;
    while (true) {
        const std::size_t amp = rest.find('&');
        const std::string_view piece = rest.substr(0, amp);
        if (piece.starts_with("w=")) {
            const auto value = unsigned_decimal(piece.substr(2), std::numeric_limits<std::uint32_t>::max());
            return value ? static_cast<std::uint32_t>(*value) : kDefaultWidth;
        }
        if (amp == std::string_view::npos) return kDefaultWidth;
        rest.remove_prefix(amp + 1);
    }
}

}  // namespace

std::optional<PictureRequest> parse_request(std::string_view path, std::optional<std::string_view> query) {
    while (path.starts_with('/')) path.remove_prefix(1);
    const std::size_t slash = path.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view revision = path.substr(0, slash);
    const std::string_view picture = path.substr(slash + 1);
    // A trailing slash or a third segment.
    if (picture.find('/') != std::string_view::npos) return std::nullopt;

    if (revision.empty()) return std::nullopt;
    for (char c : revision) {
        if (!is_hex_digit(c)) return std::nullopt;
    }
    if (picture.size() < kPngEnding.size() + 1 || !picture.ends_with(kPngEnding)) return std::nullopt;
    const auto index = unsigned_decimal(picture.substr(0, picture.size() - kPngEnding.size()),
                                        std::numeric_limits<std::uint64_t>::max());
    if (!index) return std::nullopt;

    return PictureRequest{std::string(revision), *index, width_of(query)};
}

UrlParts split_url(std::string_view url) {
    UrlParts parts;
    if (const std::size_t question = url.find('?'); question != std::string_view::npos) {
        parts.query = url.substr(question + 1);
        url = url.substr(0, question);
    }
    // "scheme:" before any "/", then "//host" when present.
    if (const std::size_t colon = url.find(':'); colon != std::string_view::npos && url.find('/') > colon) {
        url.remove_prefix(colon + 1);
        if (url.starts_with("//")) {
            url.remove_prefix(2);
            const std::size_t path_start = url.find('/');
            url = path_start == std::string_view::npos ? std::string_view() : url.substr(path_start);
        }
    }
    parts.path = url;
    return parts;
}

}  // namespace slide_render
