// Slide pictures for the front end: a .pptx loaded once per content into a
// Deck, its slides drawn to PNG on demand, and the "pwslide" scheme that
// serves them as "/<revision>/<index>.png?w=<pixels>".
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
    std::uint32_t width = 960;  // not yet clamped
};

// The deck of these bytes, from the cache or read now (one load at a time).
core::Result<std::shared_ptr<const Deck>> load(std::string_view bytes);

// The loaded deck of that revision, made the most recently used.
std::shared_ptr<const Deck> cached_deck(std::string_view revision);

// Slide `index` of a loaded revision, `width` clamped to 16..4096 pixels.
core::Result<Png> png(std::string_view revision, std::uint64_t index, std::uint32_t width);

// The slide part's bytes and those of every internal part it points at.
std::string slide_signature(const pptx_file::Package& package, std::string_view slide_part);

// The picture a scheme path and query ask for; nothing when malformed.
std::optional<PictureRequest> parse_request(std::string_view path, std::optional<std::string_view> query);

}  // namespace slide_render
