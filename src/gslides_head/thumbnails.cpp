// Slide thumbnails: asked of Google once per slide signature, kept on disk
// in the thumbnail cache and remembered in head().thumbnails. The file's
// name holds the signature, so a restarted Hub finds a slide's picture again
// without asking Google, and a changed slide gets a new file.
#include "gslides_head/thumbnails.h"

#include <fmt/format.h>

#include <system_error>

#include "core/files.h"
#include "gslides/operations.h"
#include "gslides/pictures.h"
#include "gslides_head/inspect.h"
#include "pptx_file/write_atomic.h"
#include "runtime/runtime.h"
#include "thumb_cache/thumb_cache.h"

namespace gslides_head {
namespace {

namespace gc = gslides::client;
namespace fs = std::filesystem;

// Produces slide pictures and two JSON listings of a deck's slides. thumbnail_png tries the
// remembered path, then the file on disk, then Google, and records what it finds so that a repeat
// call for the same signature stops sooner. slide_png finds a deck that has the slide and returns
// the picture's bytes, while slide_map and preview_deck read the deck afresh. File system work
// goes through run_blocking, and the table of remembered paths is locked just for a lookup or an
// insert.
constexpr std::string_view kThumbnailKey = "{}/{}#{}";
constexpr std::string_view kNoThumbnailUrlText = "Google sent a thumbnail without a URL";
// Limits the text boxes listed for one slide in the slide map; the search for the title still
// looks at the whole list.
constexpr std::size_t kMapTextBoxes = 12;

// The path is a copy, and its file may have been deleted since, so thumbnail_png checks for it
// before use.
std::optional<fs::path> remembered_thumbnail(const std::string& key) {
    Head& state = head();
    std::lock_guard guard(state.thumbnails_mutex);
    const auto found = state.thumbnails.find(key);
    if (found == state.thumbnails.end()) return std::nullopt;
    return found->second;
}

void remember_thumbnail(const std::string& key, const fs::path& path) {
    Head& state = head();
    std::lock_guard guard(state.thumbnails_mutex);
    state.thumbnails.insert_or_assign(key, path);
}

// A path that cannot be inspected counts as absent. The error_code form keeps a file system error
// from being thrown.
bool has_metadata(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    return !ec && fs::exists(status);
}

// The slide's file from an earlier run, when it is on disk.
std::optional<fs::path> file_on_disk(const std::string& presentation_id, const std::string& slide_id,
                                     const std::string& signature) {
    auto path = thumb_cache::deck_png_path(presentation_id, slide_id, signature);
    // Failing to work out the path counts as a miss, so the caller goes on to ask Google;
    // store_thumbnail reports the same failure as an error.
    if (!path.ok()) return std::nullopt;
    std::error_code ec;
    // A directory of that name or a failed check is also a miss.
    if (!fs::is_regular_file(*path, ec)) return std::nullopt;
    return std::move(path).value();
}

// Writes the picture as the slide's file and deletes the slide's files of
// older signatures. Failures are the file system's texts.
gc::GResult<fs::path> store_thumbnail(const std::string& presentation_id, const std::string& slide_id,
                                      const std::string& signature, const std::string& bytes) {
    auto path = thumb_cache::deck_png_path(presentation_id, slide_id, signature);
    if (!path.ok()) return gc::network(path.error());
    std::error_code ec;
    // A directory that already exists is not an error here.
    fs::create_directories(path->parent_path(), ec);
    if (ec) return gc::network(ec.message());
    thumb_cache::prune_deck_slide(path->parent_path(), slide_id, *path);
    // Written whole or not at all: a later run serves whatever file it finds.
    auto written = pptx_file::write_atomic(*path, bytes);
    if (!written.ok()) return gc::network(written.error());
    return std::move(path).value();
}


Json slide_map_entry(const Deck& deck, const Page& slide) {
    std::vector<TextBox> boxes;
    collect_text_boxes(slide.elements, boxes);
    std::string title;
    // Points into `boxes`, so the vector must not grow once this is set.
    const TextBox* titled = nullptr;
    for (const TextBox& box : boxes) {
        if (box.placeholder == "CENTERED_TITLE" || box.placeholder == "TITLE") {
            titled = &box;
            break;
        }
    }
    // Without a title placeholder the first text box gives the title. Boxes with placeholders
    // "BODY" and "TITLE" take the second one's text; a lone "BODY" box takes its own. A slide
    // without text boxes keeps an empty title.
    if (!titled && !boxes.empty()) titled = &boxes.front();
    if (titled) title = titled->text;
    std::string layout;
    // The layout name stays empty when the slide names no layout or the deck's list does not hold
    // it.
    if (slide.layout_object_id) {
        for (const auto& candidate : deck.layouts) {
            if (candidate.object_id == *slide.layout_object_id) {
                layout = candidate.display_name;
                break;
            }
        }
    }
    Json text_boxes = Json::array();
    // A slide with 15 text boxes lists its first 12, and one with 3 lists 3.
    for (std::size_t i = 0; i < boxes.size() && i < kMapTextBoxes; ++i) {
        text_boxes.push_back({{"name", boxes[i].name}, {"placeholder", boxes[i].placeholder}, {"text", boxes[i].text}});
    }
    Json entry = Json::object();
    // Both kinds are counted through groups, so this can exceed the number of top-level pictures
    // that probe_pictures looks at.
    entry["images_and_charts"] = count_kind(slide.elements, "picture") + count_kind(slide.elements, "sheets_chart");
    entry["key"] = slide.object_id;
    entry["layout"] = layout;
    entry["number"] = slide.number;
    entry["text_boxes"] = std::move(text_boxes);
    entry["title"] = title;
    return entry;
}

// The presentation a reference names, read fresh: 400 for a reference that
// names none, else the read's failure.
runtime::Task<Outcome<std::pair<std::string, Deck>>> read_named_deck(App app, std::string presentation_ref) {
    auto presentation_id = gslides::presentation_id(presentation_ref);
    if (!presentation_id.ok()) co_return bad_request(presentation_id.error());
    std::string id = std::move(presentation_id).value();
    auto read_deck = co_await read(app, id);
    if (!read_deck.ok()) co_return read_deck.take_error();
    // The id travels with the deck because callers were given a reference, which may have another
    // form than the bare id.
    co_return std::pair<std::string, Deck>(std::move(id), std::move(read_deck).value());
}

}  // namespace

runtime::Task<gc::GResult<fs::path>> thumbnail_png(App app, std::string presentation_id, Deck deck,
                                                   std::string slide_id) {
    // Points into `deck`, which is taken by value and so lives in this coroutine's frame.
    const Page* slide = deck.page(slide_id);
    const std::string signature = slide ? slide->signature : std::string();
    // The signature is part of the key, so a slide that has changed misses the remembered path of
    // its older picture.
    const std::string key = fmt::format(fmt::runtime(kThumbnailKey), presentation_id, slide_id, signature);

    // Known in this run, or left on disk by an earlier one.
    if (auto known = remembered_thumbnail(key)) {
        // The file may have been removed since it was remembered. In that case the code goes on to
        // the disk lookup and then to Google, and the remembered path is overwritten on success.
        auto check = [path = *known] { return has_metadata(path); };
        const bool present = co_await runtime::run_blocking(std::move(check));
        if (present) co_return std::move(*known);
    }
    auto look = [&presentation_id, &slide_id, &signature] {
        return file_on_disk(presentation_id, slide_id, signature);
    };
    auto on_disk = co_await runtime::run_blocking(std::move(look));
    if (on_disk) {
        // Remembered so that the next call needs just the check that the file exists.
        remember_thumbnail(key, *on_disk);
        co_return std::move(*on_disk);
    }

    auto asking = gc::thumbnail(app.google, presentation_id, slide_id, true);
    auto reply = co_await std::move(asking);
    if (!reply.ok()) co_return reply.take_error();
    const Json* url = core::json_member(&*reply, "contentUrl");
    // A reply without a text address is treated as a bad answer from Google, hence 502 and not a
    // network error.
    if (!url || !url->is_string()) co_return gc::GError(gc::Api{502, std::string(kNoThumbnailUrlText)});
    auto fetching = gc::fetch_bytes(app.google, presentation_id, url->get<std::string>());
    auto bytes = co_await std::move(fetching);
    if (!bytes.ok()) co_return bytes.take_error();

    // Captures by reference, so the picture's bytes are not copied; the locals stay alive because
    // the coroutine waits for the call to finish.
    auto store = [&presentation_id, &slide_id, &signature, &bytes] {
        return store_thumbnail(presentation_id, slide_id, signature, *bytes);
    };
    auto stored = co_await runtime::run_blocking(std::move(store));
    if (!stored.ok()) co_return stored.take_error();
    // Done after the file is written, so a failed store leaves no remembered path behind.
    remember_thumbnail(key, *stored);
    co_return std::move(stored).value();
}

runtime::Task<Outcome<std::string>> slide_png(App app, std::string presentation_ref, std::string slide_id) {
    auto presentation_id = gslides::presentation_id(presentation_ref);
    if (!presentation_id.ok()) co_return bad_request(presentation_id.error());
    const std::string id = std::move(presentation_id).value();

    std::optional<Deck> deck = cached_deck(id);
    // A slide added since the deck was cached is missing from the cached copy, so the deck is read
    // again before the slide is reported as not found. When the cached deck has the slide, no deck
    // read is made and the cached signature picks the picture.
    if (!deck || !deck->page(slide_id)) {
        auto fresh = co_await read(app, id);
        if (!fresh.ok()) co_return fresh.take_error();
        deck = std::move(fresh).value();
        if (!deck->page(slide_id)) co_return Failure{404, fmt::format(fmt::runtime(kNoSlideText), slide_id)};
    }

    // The deck is moved away here, so `deck` must not be used below this line.
    auto drawing = thumbnail_png(app, id, std::move(*deck), slide_id);
    auto path = co_await std::move(drawing);
    if (!path.ok()) co_return head_failure(path.take_error());
    auto bytes = co_await runtime::run_blocking(core::read_file_bytes, *path);
    // The file can disappear or be unreadable between finding it and reading it; this is reported
    // as 500.
    if (!bytes.ok()) co_return Failure{500, bytes.error()};
    co_return std::move(bytes).value();
}

runtime::Task<Outcome<Json>> slide_map(App app, std::string presentation_ref) {
    auto named = co_await read_named_deck(app, std::move(presentation_ref));
    if (!named.ok()) co_return named.take_error();
    // The names refer into `named`, which has to stay alive until the answer is built.
    const auto& [id, deck] = *named;
    Json slides = Json::array();
    for (const Page& slide : deck.slides) slides.push_back(slide_map_entry(deck, slide));
    co_return Json{{"presentation_id", id}, {"slides", std::move(slides)}, {"title", deck.title}};
}

// Downloads no thumbnail: the list pairs slide ids with signatures, and slide_png takes such an id
// to deliver one picture.
runtime::Task<Outcome<Json>> preview_deck(App app, std::string preview_ref) {
    auto named = co_await read_named_deck(app, std::move(preview_ref));
    if (!named.ok()) co_return named.take_error();
    const auto& [id, deck] = *named;
    Json slides = Json::array();
    for (const Page& slide : deck.slides)
        slides.push_back({{"signature", slide.signature}, {"slide_id", slide.object_id}});
    Json out = Json::object();
    out["presentation_url"] = editor_url(app, id);
    // The key is present even when the deck has no revision id.
    out["revision_id"] = core::json_or_null(deck.revision_id);
    out["slide_size_px"] = deck.size_px();
    out["slides"] = std::move(slides);
    out["title"] = deck.title;
    co_return out;
}

}  // namespace gslides_head
