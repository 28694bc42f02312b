#include <algorithm>

#include "core/text.h"
#include "gslides/gslides.h"

namespace gslides {
namespace refs {
namespace {

constexpr std::string_view kIdMarker = "/d/";
// An editor address's id shorter than this is more likely a path piece than
// an id, so the text is tried as a bare id instead.
constexpr std::size_t kShortestAddressId = 10;
constexpr std::size_t kShortestBareId = 20;

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// What an editor address puts in its id.
bool is_address_id_char(char c) { return is_ascii_alnum(c) || c == '-' || c == '_'; }

// What references and bare ids may hold: the address's set, "." and ":".
bool is_id_char(char c) { return is_address_id_char(c) || c == '.' || c == ':'; }

std::string_view address_id(std::string_view text, std::string_view marker_text) {
    const auto marker = text.find(marker_text);
    if (marker == std::string_view::npos) return {};
    // The marker's closing "/" may open "/d/", as in ".../presentation/d/{id}".
    const auto id_start = text.find(kIdMarker, marker + marker_text.size() - 1);
    if (id_start == std::string_view::npos) return {};
    const std::string_view rest = text.substr(id_start + kIdMarker.size());
    const auto end = std::find_if_not(rest.begin(), rest.end(), is_address_id_char);
    return rest.substr(0, static_cast<std::size_t>(end - rest.begin()));
}

std::string quoting(std::string_view format, std::string_view text) { return fmt::format(fmt::runtime(format), text); }

}  // namespace

bool is_id(std::string_view piece) {
    // A file id also names a folder of cached pictures: "." and ".." would
    // name the folder itself or its parent.
    if (piece.empty() || piece == "." || piece == "..") return false;
    return std::all_of(piece.begin(), piece.end(), is_id_char);
}

core::Result<std::string> file_id(std::string_view text, const FileKind& kind) {
    const std::string_view trimmed = core::trim_unicode_whitespace(text);
    if (trimmed.starts_with(kind.prefix)) {
        std::string_view id = trimmed.substr(kind.prefix.size());
        id = id.substr(0, id.find('/'));
        if (!is_id(id)) return core::fail(quoting(kind.names_none, trimmed));
        return std::string(id);
    }
    if (const std::string_view id = address_id(trimmed, kind.address_marker); id.size() >= kShortestAddressId) {
        return std::string(id);
    }
    if (trimmed.size() >= kShortestBareId && trimmed.find('/') == std::string_view::npos && is_id(trimmed)) {
        return std::string(trimmed);
    }
    return core::fail(quoting(kind.not_a_file, trimmed));
}

std::optional<std::vector<std::string>> chart_ref_pieces(std::string_view text, std::string_view prefix,
                                                         std::size_t count) {
    std::string_view rest = core::trim_unicode_whitespace(text);
    if (rest.starts_with(prefix)) rest.remove_prefix(prefix.size());
    std::vector<std::string> pieces;
    while (pieces.size() < count) {
        const auto slash = rest.find('/');
        const std::string_view piece = rest.substr(0, slash);
        if (!is_id(piece)) return std::nullopt;
        pieces.emplace_back(piece);
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
        // A slash after the last piece makes one piece too many (an empty
        // one when it is trailing).
        if (pieces.size() == count) return std::nullopt;
    }
    if (pieces.size() != count) return std::nullopt;
    return pieces;
}

}  // namespace refs

namespace {

constexpr std::string_view kSlidesPrefix = "gslides:";

constexpr refs::FileKind kPresentation{
    .prefix = kSlidesPrefix,
    .address_marker = "/presentation/",
    .names_none = "\"{}\" names no presentation.",
    .not_a_file =
        "\"{}\" is not a Google Slides presentation: pass its URL "
        "(https://docs.google.com/presentation/d/\u2026) or a gslides: ref.",
};

}  // namespace

core::Result<std::string> presentation_id(std::string_view text) { return refs::file_id(text, kPresentation); }

core::Result<GSlidesRef> GSlidesRef::parse(std::string_view text) {
    auto pieces = refs::chart_ref_pieces(text, kSlidesPrefix, 3);
    if (!pieces) {
        return core::fail(
            "\"{}\" is not a Google Slides chart ref: expected {}<presentation id>/<slide id>/<image id>, as "
            "list_charts returns.",
            text, kSlidesPrefix);
    }
    return GSlidesRef{std::move((*pieces)[0]), std::move((*pieces)[1]), std::move((*pieces)[2])};
}

std::string GSlidesRef::to_ref() const { return fmt::format("{}{}/{}/{}", kSlidesPrefix, presentation, slide, image); }

}  // namespace gslides
