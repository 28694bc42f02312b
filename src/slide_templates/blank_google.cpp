/*
 * Creates an empty Google deck or document and then opens it in the presentation view. Both public
 * coroutines go through create_and_show, which awaits the creation call it is given, then reads
 * title and id from the JSON answer and opens the file on the blocking pool. The document flag
 * selects the id prefix and must match the creation function passed with it.
 */
#include "slide_templates/blank_google.h"

#include <optional>
#include <string>
#include <utility>

#include "core/json.h"
#include "gdocs_head/create.h"
#include "gslides/client.h"
#include "gslides_head/create.h"
#include "pptx_preview/view.h"
#include "runtime/runtime.h"

namespace slide_templates {
namespace {

namespace gc = gslides::client;

// A title that is text is taken even when empty; the fallback serves only a missing or non-text
// title.
std::string created_title(const core::Json& created, std::string_view fallback) {
    const auto title = created.is_object() ? created.find("title") : created.end();
    if (created.is_object() && title != created.end() && title->is_string()) return title->get<std::string>();
    return std::string(fallback);
}

// For a deck, "gslides:abc" gives "abc", while "gdocs:abc" gives an empty id because the prefix
// differs.
std::string created_id(const core::Json& created, std::string_view prefix) {
    if (!created.is_object()) return {};
    const auto ref = created.find("preview_ref");
    if (ref == created.end() || !ref->is_string()) return {};
    const std::string& text = ref->get_ref<const std::string&>();
    return text.starts_with(prefix) ? text.substr(prefix.size()) : std::string();
}

core::Status show_created(const pptx_preview::App& view, const core::Json& created, std::string_view fallback_title,
                          bool document) {
    const std::string_view prefix = document ? kDocsPreviewPrefix : kSlidesPreviewPrefix;
    TRY(pptx_preview::open_google_file(view, created_id(created, prefix), created_title(created, fallback_title),
                                       document, std::nullopt, true));
    return {};
}

using Creation = runtime::Task<gslides_head::Outcome<core::Json>> (*)(gslides_head::App, std::string);

// The creation runs as work the user waits for; the shell is reached from
// the blocking pool only.
runtime::Task<core::Result<core::Json>> create_and_show(gslides_head::App app, pptx_preview::App view,
                                                        Creation creation, std::string_view title, bool document) {
    // Only the creation gets this copy of the app, whose Google client waits for a missing grant.
    const gslides_head::App waiting{app.channel, gc::waiting_for_grant(app.google)};
    auto creating = creation(waiting, std::string(title));
    auto created = co_await std::move(creating);
    if (!created.ok()) co_return core::fail(created.take_error().message);
    core::Json answer = std::move(created).value();
    // answer is captured by reference, so this coroutine's frame must outlive the blocking job.
    // title is only a view as well; both callers pass constants.
    auto show = [view, &answer, title, document] { return show_created(view, answer, title, document); };
    auto shown = co_await runtime::run_blocking(std::move(show));
    // The file already exists at this point, so an error from here does not mean that nothing was
    // created.
    if (!shown.ok()) co_return shown.take_error();
    co_return answer;
}

}  // namespace

core::Status show_created_deck(const pptx_preview::App& view, const core::Json& created,
                               std::string_view fallback_title) {
    return show_created(view, created, fallback_title, false);
}

core::Status show_created_doc(const pptx_preview::App& view, const core::Json& created,
                              std::string_view fallback_title) {
    return show_created(view, created, fallback_title, true);
}

runtime::Task<core::Result<core::Json>> slide_decks_create_blank(gslides_head::App app, pptx_preview::App view) {
    auto making = create_and_show(std::move(app), view, &gslides_head::create, kUntitledPresentation, false);
    co_return co_await std::move(making);
}

runtime::Task<core::Result<core::Json>> doc_create_blank(gslides_head::App app, pptx_preview::App view) {
    auto making = create_and_show(std::move(app), view, &gdocs_head::create, kUntitledDocument, true);
    co_return co_await std::move(making);
}

}  // namespace slide_templates
