// Slide pictures for the front end: a .pptx loaded once per content into a
// Deck, its slides drawn to PNG on demand, and the "pwslide" scheme that
// serves them as "/<revision>/<index>.png?w=<pixels>" (scheme.h).
//
// Decks (the last 4) and pictures (64 MiB, least recently used first) are
// kept in memory process-wide behind one lock that is never held while
// reading, importing or drawing. A revision names the file's content, so a
// picture never changes under its URL.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace pptx_file {
class Package;
}
namespace sheetloom_model {
struct Presentation;
}

namespace slide_render {

inline constexpr std::uint32_t kDefaultWidth = 960;
inline constexpr std::uint32_t kMinWidth = 16;
inline constexpr std::uint32_t kMaxWidth = 4096;
inline constexpr std::size_t kDeckCacheSize = 4;
inline constexpr std::uint64_t kPictureCacheBytes = 64ull << 20;

inline constexpr std::string_view kNotLoadedText = "that revision of the presentation is no longer loaded";
inline constexpr std::string_view kNoSuchSlideText = "the presentation has no slide {}";
inline constexpr std::string_view kNoSlideSizeText = "the presentation has no slide size";
inline constexpr std::string_view kNotDrawnText = "slide {} could not be drawn";
inline constexpr std::string_view kNotEncodedText = "slide {} could not be encoded";
inline constexpr std::string_view kUnreadableText = "the presentation could not be read: {}";

struct SlideInfo {
    std::uint32_t id = 0;   // the slide's id in the deck's slide list
    std::string signature;  // 16 lower-case hex digits
};

struct Deck {
    std::string revision;  // 16 lower-case hex digits of the file's SHA-256
    std::vector<SlideInfo> slides;
    std::shared_ptr<const sheetloom_model::Presentation> presentation;
    double width_pt = 0;
    double height_pt = 0;

    // {"height_pt", "revision", "slides": [{"id", "signature"}], "width_pt"}
    nlohmann::ordered_json to_json() const;
};

using Png = std::shared_ptr<const std::vector<std::uint8_t>>;

struct PictureRequest {
    std::string revision;
    std::uint64_t index = 0;
    std::uint32_t width = kDefaultWidth;  // not yet clamped
    bool operator==(const PictureRequest&) const = default;
};

// The first 8 bytes of the SHA-256 of the bytes, as 16 lower-case hex digits.
std::string revision_of(std::string_view bytes);

// The deck of these bytes, from the cache or read now (one load at a time).
// A failed load leaves both caches as they were.
core::Result<std::shared_ptr<const Deck>> load(std::string_view bytes);

// The loaded deck of that revision, made the most recently used.
std::shared_ptr<const Deck> cached_deck(std::string_view revision);

// Slide `index` of a loaded revision, `width` clamped to 16..4096 pixels:
// from the picture cache, or drawn on the calling thread and kept.
core::Result<Png> png(std::string_view revision, std::uint64_t index, std::uint32_t width);

// The same of a deck its caller holds, loaded or since dropped from the deck
// cache; the picture is kept under the deck's revision as above.
core::Result<Png> png(const Deck& deck, std::uint64_t index, std::uint32_t width);

// The cached picture alone, made the most recently used; never draws.
std::optional<Png> cached_png(std::string_view revision, std::uint64_t index, std::uint32_t width);

// The slide part's bytes and those of every internal part it points at.
std::string slide_signature(const pptx_file::Package& package, std::string_view slide_part);

// The picture a scheme path and query ask for; nothing when malformed.
std::optional<PictureRequest> parse_request(std::string_view path, std::optional<std::string_view> query);

// The path and the query (the text after the first "?", when there is one)
// of a request's address, "pwslide://any-host/<path>?<query>". The host is
// the web view's business and is passed over; an address without "//" is
// all path.
struct UrlParts {
    std::string_view path;
    std::optional<std::string_view> query;
};
UrlParts split_url(std::string_view url);

// What the caches hold now, for diagnostics: the decks' revisions, most
// recently used first, and the pictures with their total size.
struct CacheFigures {
    std::vector<std::string> decks;
    std::size_t pictures = 0;
    std::uint64_t picture_bytes = 0;
};
CacheFigures cache_figures();

// How many decks this process has read from bytes (cache hits not counted).
std::uint64_t decks_read();

}  // namespace slide_render
