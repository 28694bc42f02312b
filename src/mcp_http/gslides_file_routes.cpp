#include "mcp_http/gslides_file_routes.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

#include "core/json.h"
#include "core/text.h"
#include "gslides/gslides.h"
#include "gslides/pictures.h"
#include "gslides_head/commit.h"
#include "gslides_head/inspect.h"
#include "gslides_head/sessions.h"
#include "gslides_head/thumbnails.h"
#include "mcp_http/body_reader.h"
#include "mcp_http/routes.h"
#include "mcp_http/slides_head_context.h"
#include "pptx_file/write_atomic.h"
#include "pptx_preview/recent.h"
#include "runtime/runtime.h"
#include "thumb_cache/thumb_cache.h"

namespace mcp_http {
namespace {

using gslides::GSlidesRef;
using gslides_head::Deck;
using gslides_head::Element;

bool deck_text_blank(const std::optional<std::string>& text) {
    return !text || core::trim_unicode_whitespace(core::to_utf8_lossy(*text)).empty();
}

RouteResult<std::string> deck_id_of(std::string_view text) {
    auto id = gslides::presentation_id(text);
    if (!id.ok()) return RouteError{400, id.error()};
    return std::move(id).value();
}

const Element* find_element(const std::vector<Element>& elements, std::string_view object_id) {
    for (const Element& element : elements) {
        if (element.object_id == object_id) return &element;
        if (const Element* inside = find_element(element.children, object_id)) return inside;
    }
    return nullptr;
}

bool slide_asked_for(const std::vector<std::uint64_t>& numbers, std::uint64_t number) {
    return numbers.empty() || std::find(numbers.begin(), numbers.end(), number) != numbers.end();
}

// The picture of one image, downloaded fresh into the thumbnail cache (its
// content address changes with the picture, so a stored copy is never
// trusted): the path, or the text the description carries instead.
runtime::Task<core::Result<std::string>> store_image(gslides_head::App app, const Deck& deck,
                                                     const std::vector<std::uint64_t>& numbers, std::string shape) {
    const Element* image = nullptr;
    for (const auto& slide : deck.slides) {
        if (!slide_asked_for(numbers, slide.number)) continue;
        if ((image = find_element(slide.elements, shape))) break;
    }
    if (!image) {
        co_return core::fail("No shape {} on the slides asked for; read_slides lists the shape ids.", shape);
    }
    if (!image->content_url || image->content_url->empty()) {
        co_return core::fail("Shape {} is not an image, so it has no picture of its own; look at the slide instead.",
                             shape);
    }
    auto bytes = co_await gslides::client::fetch_bytes(app.google, deck.id, *image->content_url);
    if (!bytes.ok()) co_return core::fail(bytes.error().message());
    const std::string name = "image-" + shape;
    auto path = thumb_cache::deck_png_path(deck.id, name, "content");
    if (!path.ok()) co_return core::fail(path.error());
    auto write = [&path, &bytes] { return pptx_file::write_atomic(*path, *bytes); };
    const core::Status written = co_await runtime::run_blocking(write);
    if (!written.ok()) co_return core::fail("Could not store the image: {}", written.error());
    co_return path->string();
}

// Thumbnails of the first listed slides, one after another.
runtime::Task<void> add_thumbnails(gslides_head::App app, const Deck& deck, core::Json& description) {
    const auto found = description.find("slides");
    if (found == description.end() || !found->is_array()) co_return;
    core::Json* slides = &*found;
    const std::size_t made = std::min(slides->size(), kInspectThumbnailLimit);
    for (std::size_t i = 0; i < made; ++i) {
        core::Json& entry = (*slides)[i];
        const std::string slide_id = entry.value("slide_id", "");
        auto png = co_await gslides_head::thumbnail_png(app, deck.id, deck, slide_id);
        if (png.ok()) {
            entry["thumbnail_png"] = png->string();
        } else {
            entry["thumbnail_error"] = png.error().message();
        }
    }
    const std::size_t skipped = slides->size() - made;
    if (skipped > 0) {
        description["note"] =
            fmt::format("thumbnails for the first {} slides only; pass slides to pick others ({} skipped).",
                        kInspectThumbnailLimit, skipped);
    }
}

bool names_deck(const std::optional<std::string>& text) {
    return text && core::trim_unicode_whitespace(core::to_utf8_lossy(*text)).starts_with(gslides_head::kRefPrefix);
}

}  // namespace

std::optional<std::string> google_deck_text(const std::optional<std::string>& presentation_url,
                                            const std::optional<std::string>& preview_ref,
                                            const std::optional<std::string>& file_path) {
    if (!deck_text_blank(presentation_url)) return presentation_url;
    if (names_deck(preview_ref)) return preview_ref;
    if (names_deck(file_path)) return file_path;
    return std::nullopt;
}

runtime::Task<RouteResult<core::Json>> load_deck_chart(gslides_head::App app, std::string reference,
                                                       core::Json chart_data) {
    auto ref = GSlidesRef::parse(reference);
    if (!ref.ok()) co_return RouteError{400, ref.error()};
    if (!chart_data.is_object()) co_return gslides_head::bad_request("chart_data must be a chartData object.");
    gslides_head::Head& state = gslides_head::head();
    // The swap is one write: no commit reads the chart between the close and
    // the opening, and no other opening interleaves with it.
    runtime::AsyncMutex::Guard writing = co_await state.write_lock.lock();
    co_await gslides_head::close(app, *ref);
    auto located = co_await gslides_head::locate(app, *ref);
    if (!located.ok()) co_return located.take_error();
    runtime::AsyncMutex::Guard opening = co_await state.open_lock.lock();
    // The loaded chart is not in the deck yet: the session holds unwritten changes.
    auto label = co_await gslides_head::open_session(app, *ref, located->picture.frame, std::move(chart_data), true);
    if (!label.ok()) co_return label.take_error();
    co_return core::Json{{"chart_ref", ref->to_ref()}, {"renderer", std::move(*label)}, {"status", "loaded"}};
}

runtime::Task<RouteResult<core::Json>> commit_to_deck(gslides_head::App app, FileCommitBody body) {
    gslides_head::CommitRequest request;
    // Without a deck the head takes it from the chart references.
    request.presentation_url = google_deck_text(body.presentation_url, body.preview_ref, body.file_path);
    request.chart_refs = std::move(body.chart_refs);
    request.slide_edits = std::move(body.slide_edits);
    request.dry_run = body.dry_run;
    co_return co_await gslides_head::commit(std::move(app), std::move(request));
}

runtime::Task<RouteResult<core::Json>> inspect_deck(gslides_head::App app, FileInspectBody body) {
    const std::string deck_text =
        google_deck_text(body.presentation_url, body.preview_ref, body.file_path).value_or(std::string());
    auto id = deck_id_of(deck_text);
    if (!id.ok()) co_return id.take_error();
    auto deck = co_await gslides_head::read(app, *id);
    if (!deck.ok()) co_return deck.take_error();
    const gslides_head::ProbeMap probes = co_await gslides_head::probe_pictures(app, *deck);
    core::Json description = gslides_head::inspect_json(*deck, body.slides, probes);
    // The slides, and the picture, stay where they are as the members below come.
    core::reserve_members(description, 6);
    if (body.image_shape) {
        auto image = co_await store_image(app, *deck, body.slides, *body.image_shape);
        if (image.ok()) {
            description["image_png"] = std::move(*image);
        } else {
            description["image_error"] = image.error();
        }
    }
    if (body.thumbnails) co_await add_thumbnails(app, *deck, description);
    description["presentation_url"] = pptx_preview::google_editor_url(*id, false);
    description["preview_ref"] = std::string(gslides_head::kRefPrefix) + *id;
    description["revision_id"] = core::json_or_null(deck->revision_id);
    description["title"] = deck->title;
    co_return description;
}

runtime::Task<HttpResponse> route_slide_thumbnail(const HttpState& http, HttpRequest& request) {
    auto body = SlideThumbnailBody::read(request);
    if (!body.ok()) co_return to_response(body.error());
    auto app = slides_head_app(http, request);
    if (!app.ok()) co_return to_response(app.error());
    auto id = deck_id_of(body->presentation_url);
    if (!id.ok()) co_return to_response(id.error());
    auto deck = co_await gslides_head::read(*app, *id);
    if (!deck.ok()) co_return to_response(deck.error());
    std::uint64_t number = 0;
    for (const auto& slide : deck->slides) {
        ++number;
        if (slide.object_id != body->slide_id) continue;
        auto png = co_await gslides_head::thumbnail_png(*app, *id, *deck, body->slide_id);
        if (!png.ok()) co_return to_response(gslides_head::head_failure(png.take_error()));
        co_return json_response(core::Json{{"png_path", png->string()},
                                           {"revision_id", core::json_or_null(deck->revision_id)},
                                           {"slide", number},
                                           {"slide_id", body->slide_id}});
    }
    co_return text_response(404, fmt::format(fmt::runtime(gslides_head::kNoSlideText), body->slide_id));
}

}  // namespace mcp_http
