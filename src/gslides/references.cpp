#include "gslides/gslides.h"

#include "core/text.h"

#include <algorithm>

namespace gslides {
namespace {

constexpr std::string_view kReferencePrefix = "gslides:";
constexpr std::string_view kAddressMarker = "/presentation/";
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

bool all_id_chars(std::string_view text) { return std::all_of(text.begin(), text.end(), is_id_char); }

std::string_view address_id(std::string_view text) {
    const auto marker = text.find(kAddressMarker);
    if (marker == std::string_view::npos) return {};
    // The marker's closing "/" may open "/d/", as in ".../presentation/d/{id}".
    const auto id_start = text.find(kIdMarker, marker + kAddressMarker.size() - 1);
    if (id_start == std::string_view::npos) return {};
    const std::string_view rest = text.substr(id_start + kIdMarker.size());
    const auto end = std::find_if_not(rest.begin(), rest.end(), is_address_id_char);
    return rest.substr(0, static_cast<std::size_t>(end - rest.begin()));
}

}  // namespace

core::Result<std::string> presentation_id(std::string_view text) {
    const std::string_view trimmed = core::trim_unicode_whitespace(text);
    if (trimmed.starts_with(kReferencePrefix)) {
        std::string_view id = trimmed.substr(kReferencePrefix.size());
        id = id.substr(0, id.find('/'));
        if (id.empty() || !all_id_chars(id)) return core::fail("\"{}\" names no presentation.", trimmed);
        return std::string(id);
    }
    if (const std::string_view id = address_id(trimmed); id.size() >= kShortestAddressId) return std::string(id);
    if (trimmed.size() >= kShortestBareId && trimmed.find('/') == std::string_view::npos && all_id_chars(trimmed)) {
        return std::string(trimmed);
    }
    return core::fail(
        "\"{}\" is not a Google Slides presentation: pass its URL (https://docs.google.com/presentation/d/\u2026) or "
        "a gslides: ref.",
        trimmed);
}

}  // namespace gslides
