// Slide pictures: from the picture cache, or drawn with the slide rasteriser
// on the calling thread (outside every lock) and then kept.
#include "slide_render/caches.h"
#include "slide_render/slide_render.h"

#include "model/presentation.h"
#include "render/render.h"

#include <algorithm>
#include <mutex>
#include <string>

namespace slide_render {

namespace {

// Pictures drawn by a context with this many workers, unless the slide uses
// filter effects, which need a single-threaded context.
constexpr std::uint16_t kDrawThreads = 4;

// The slide's number as people count, index + 1, written as decimal text so
// the largest index a URL can carry still gets its right number.
std::string slide_number(std::uint64_t index) {
    std::string text = std::to_string(index);
    for (auto it = text.rbegin(); it != text.rend(); ++it) {
        if (*it != '9') {
            ++*it;
            return text;
        }
        *it = '0';
    }
    return "1" + text;
}

PictureKey key_of(std::string_view revision, std::uint64_t index, std::uint32_t width) {
    return PictureKey{std::string(revision), index, std::clamp(width, kMinWidth, kMaxWidth)};
}

core::Result<Png> draw(const Deck& deck, std::uint64_t index, std::uint32_t width) {
    const sheetloom_model::Presentation& presentation = *deck.presentation;
    if (index >= presentation.slides.size()) return core::fail(fmt::runtime(kNoSuchSlideText), slide_number(index));
    // Not "<= 0" alone: a size that is not a number is no size either.
    if (!(deck.width_pt > 0)) return core::fail(std::string(kNoSlideSizeText));

    sheetloom_render::RenderOptions options;
    options.scale = static_cast<double>(width) / deck.width_pt;
    const auto& slide = *presentation.slides[static_cast<std::size_t>(index)];
    options.threads = sheetloom_render::needs_filters(presentation, slide) ? 0 : kDrawThreads;

    const sheetloom_render::Image image =
        sheetloom_render::render_slide(presentation, static_cast<std::size_t>(index), options);
    if (image.empty()) return core::fail(fmt::runtime(kNotDrawnText), slide_number(index));
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(image.to_png());
    if (bytes->empty()) return core::fail(fmt::runtime(kNotEncodedText), slide_number(index));
    return Png(std::move(bytes));
}

}  // namespace

std::optional<Png> cached_png(std::string_view revision, std::uint64_t index, std::uint32_t width) {
    const PictureKey key = key_of(revision, index, width);
    Caches& record = caches();
    std::lock_guard lock(record.mutex);
    return record.pictures.find(key);
}

core::Result<Png> png(std::string_view revision, std::uint64_t index, std::uint32_t width) {
    if (auto hit = cached_png(revision, index, width)) return std::move(*hit);
    const auto deck = cached_deck(revision);
    if (!deck) return core::fail(std::string(kNotLoadedText));
    return png(*deck, index, width);
}

core::Result<Png> png(const Deck& deck, std::uint64_t index, std::uint32_t width) {
    if (auto hit = cached_png(deck.revision, index, width)) return std::move(*hit);
    PictureKey key = key_of(deck.revision, index, width);
    Png drawn = TRY(draw(deck, index, key.width));

    Caches& record = caches();
    std::lock_guard lock(record.mutex);
    record.pictures.insert(std::move(key), drawn);
    return drawn;
}

}  // namespace slide_render
