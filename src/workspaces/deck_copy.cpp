/*
 * Copies a Google Slides deck whole, then deletes the slides that were not chosen and links the
 * result to a project. The source is read first, so that a wrong slide number fails before
 * anything is copied. The copy is then read in turn, because the delete requests must name the
 * object ids found in the copy. slides_to_delete serves both steps: on the source only as a check,
 * on the copy to supply the ids for trim_requests.
 */
#include "workspaces/deck_copy.h"

#include "core/text.h"
#include "gslides/gslides.h"
#include "gslides/operations.h"
#include "pptx_preview/file_facts.h"
#include "pptx_preview/recent.h"
#include "runtime/runtime.h"
#include "workspaces/google_files.h"
#include "workspaces/projects.h"
#include "workspaces/state.h"

#include <algorithm>
#include <utility>

namespace workspaces {

using core::Json;
namespace gc = gslides::client;

namespace {

// The first layout named "BLANK" (any ASCII case) with an object id.
std::optional<std::string> blank_layout(const Json& copy) {
    const Json* layouts = gc::member_of(copy, "layouts");
    if (!layouts || !layouts->is_array()) return std::nullopt;
    static const Json::json_pointer kName("/layoutProperties/name");
    for (const Json& layout : *layouts) {
        // The name sits one level down, so it is looked up by JSON pointer; a layout without it is
        // passed over instead of making `at` throw.
        if (!layout.is_object() || !layout.contains(kName)) continue;
        const Json& name = layout.at(kName);
        const Json* id = gc::member_of(layout, "objectId");
        if (name.is_string() && core::iequals_ascii(name.get<std::string>(), "blank") && id && id->is_string()) {
            return id->get<std::string>();
        }
    }
    return std::nullopt;
}

// Index 0 puts the new slide at the front. The predefined layout is named only when blank_layout
// finds none in the copy.
Json blank_slide_request(const Json& copy) {
    Json layout_reference = Json::object();
    if (auto layout = blank_layout(copy)) {
        layout_reference["layoutId"] = std::move(*layout);
    } else {
        layout_reference["predefinedLayout"] = "BLANK";
    }
    return Json{{"createSlide", Json{{"insertionIndex", 0}, {"slideLayoutReference", std::move(layout_reference)}}}};
}

}  // namespace

std::vector<std::string> slide_ids(const Json& deck) {
    std::vector<std::string> ids;
    const Json* slides = gc::member_of(deck, "slides");
    if (!slides || !slides->is_array()) return ids;
    for (const Json& slide : *slides) {
        const Json* id = gc::member_of(slide, "objectId");
        // Positions count the ids collected here: if the second of three slides had no string id,
        // position 2 would mean the third slide.
        if (id && id->is_string()) ids.push_back(id->get<std::string>());
    }
    return ids;
}

core::Result<std::vector<std::string>> slides_to_delete(const std::vector<std::string>& slide_ids,
                                                        const std::vector<std::uint32_t>& keep) {
    const std::size_t count = slide_ids.size();
    // The whole of `keep` is checked before any id is collected. In a deck of 5 slides, 0 and 6
    // fail while 1 to 5 pass.
    for (const std::uint32_t number : keep) {
        if (number == 0 || number > count) return core::fail(fmt::runtime(kNoSuchSlideText), count, number);
    }
    std::vector<std::string> going;
    // With ids a, b, c, d and `keep` {4, 2, 2}, positions 1 and 3 are not listed, so a and c go.
    // Order and repeats in `keep` make no difference, and an empty `keep` selects every slide for
    // deletion.
    for (std::size_t i = 0; i < count; ++i) {
        const auto position = static_cast<std::uint32_t>(i + 1);
        if (std::find(keep.begin(), keep.end(), position) == keep.end()) going.push_back(slide_ids[i]);
    }
    return going;
}

core::Result<Json> trim_requests(const Json& copy, const std::vector<std::uint32_t>& keep) {
    Json requests = Json::array();
    // Requests in a batch are applied in order, so the blank slide exists before the old ones go
    // and the deck is never without a slide.
    if (keep.empty()) requests.push_back(blank_slide_request(copy));
    for (std::string& id : TRY(slides_to_delete(slide_ids(copy), keep))) {
        requests.push_back(Json{{"deleteObject", Json{{"objectId", std::move(id)}}}});
    }
    return requests;
}

// Strings and the list are taken by value because they are used after the coroutine has been
// suspended. `recent` is a plain pointer: it may be null, and otherwise must stay valid until the
// task ends.
runtime::Task<core::Result<Json>> copy_workspace_google_deck(gc::Google google, pptx_preview::Services* recent,
                                                             std::string workspace_id, std::string source,
                                                             std::string title, std::vector<std::uint32_t> keep) {
    if (auto root = workspace_root(workspace_id); !root) co_return root.take_error();
    auto source_id = gslides::presentation_id(source);
    if (!source_id) co_return source_id.take_error();
    const std::string name = google_title(title).value_or(std::string(kUntitledPresentation));

    auto reading = gc::get_presentation(gc::waiting_for_grant(google), *source_id);
    auto deck = co_await std::move(reading);
    if (!deck) co_return core::fail(google_message(deck.error()));
    // Nothing is copied for a slide number the deck does not have.
    if (auto checked = slides_to_delete(slide_ids(*deck), keep); !checked) co_return checked.take_error();

    auto copying = gc::copy_presentation(google, *source_id, name);
    auto copied = co_await std::move(copying);
    if (!copied) co_return core::fail(google_message(copied.error()));
    const std::string copy_id = gc::text_member(*copied, "presentationId");

    auto rereading = gc::get_presentation(google, copy_id);
    auto copy = co_await std::move(rereading);
    if (!copy) co_return core::fail(google_message(copy.error()));
    auto requests = trim_requests(*copy, keep);
    if (!requests) co_return requests.take_error();
    // When every slide is kept there is nothing to delete, and no update is sent.
    if (!requests->empty()) {
        auto updating = gc::batch_update(google, copy_id, std::move(*requests));
        auto updated = co_await std::move(updating);
        if (!updated) co_return core::fail(google_message(updated.error()));
    }

    // The title in Google's reply comes before the requested one, so the link shows what the copy
    // is really called.
    const Json* copy_title = gc::member_of(*copied, "title");
    GoogleFile file{pptx_preview::google_reference(copy_id, false),
                    copy_title && copy_title->is_string() ? copy_title->get<std::string>() : name};
    if (auto linked = add_google_file(recent, workspace_id, file); !linked) co_return linked.take_error();
    Json tab = google_tab(file);
    // The copy's slide count: a number listed twice keeps one slide.
    std::sort(keep.begin(), keep.end());
    // std::unique drops only neighbouring repeats, hence the sort: {3, 1, 3} becomes {1, 3} and
    // counts 2. An empty `keep` counts as 1, for the blank slide that trim_requests added.
    const auto kept = static_cast<std::size_t>(std::unique(keep.begin(), keep.end()) - keep.begin());
    tab["slides"] = kept == 0 ? 1 : kept;
    co_return tab;
}

}  // namespace workspaces
