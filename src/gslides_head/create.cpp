// New decks, blank or copied from a saved template, and showing a deck in
// the presentation view.
//
// A template copy exists once Google has answered the copy: from then on
// nothing fails the creation. The edition record, the tag and the re-read
// are extras whose failures are logged or skipped, so the user always gets
// the deck that now sits in their Drive.
#include "gslides_head/create.h"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>

#include "core/log.h"
#include "core/text.h"
#include "gslides/operations.h"
#include "pptx_preview/recent.h"
#include "pptx_preview/view.h"
#include "runtime/runtime.h"

namespace gslides_head {
namespace {

namespace gc = gslides::client;

// Guards both registrations below. Readers copy the value out under the lock and use it
// afterwards, so no callback runs and no coroutine suspends while the mutex is held.
std::mutex services_mutex;
std::shared_ptr<const TemplateServices> registered_services;
ServiceCall registered_service_call;

// A reply with no slides member, or one that is not an array, counts as 0 slides rather than as an
// error.
std::size_t slide_count_of(const Json& reply) {
    const Json* slides = core::json_member(&reply, "slides");
    return slides && slides->is_array() ? slides->size() : 0;
}

// Puts `template` before `title`, the last member, so the members stay in
// ascending key order.
void add_template_name(Json& result, const std::string& name) {
    // The value is copied out before the erase, which would destroy it. The title member must
    // already exist; created_deck sets it on every successful result.
    Json title = result["title"];
    result.erase("title");
    result["template"] = name;
    result["title"] = std::move(title);
}

// Records the new copy with the project that shares the template. Never fails
// the creation.
runtime::Task<void> record_edition(const SavedTemplate& saved, std::string deck_url, std::string name) {
    // Every way out of this coroutine is a plain return with a log line, so the caller has no
    // result to check. An unusable project id ends it before any request is built.
    const auto segment = gc::id_segment(saved.space_id.value_or(""));
    if (!segment.ok()) {
        core::log_line("template-guides", "could not record the edition for the project: {}",
                       segment.error().message());
        co_return;
    }
    const ServiceCall call = service_call();
    if (!call) {
        core::log_line("template-guides", "could not record the edition for the project: {}",
                       "no service client is registered");
        co_return;
    }
    Json record = Json::object();
    record["deck_url"] = std::move(deck_url);
    // A template without a guide version is recorded as version 0.0, so the member is present in
    // every record.
    record["guide_version"] = saved.guide_version.value_or(0.0);
    record["template_id"] = saved.id;
    record["title"] = std::move(name);
    std::string path = fmt::format(fmt::runtime(kEditionPath), *segment);
    auto sending = call("POST", std::move(path), std::move(record));
    auto sent = co_await std::move(sending);
    if (!sent.ok()) core::log_line("template-guides", "could not record the edition for the project: {}", sent.error());
}

// The re-read copy's slides and title replace those of the copy's reply.
void take_read_deck(Json& result, const Json& reply) {
    const gslides::model::Deck deck = gslides::model::deck(reply);
    const std::size_t slides = slide_count_of(reply);
    result["slide_count"] = slides;
    result["slide_size_px"] = deck.size_px();
    result["slides"] = slides;
    if (const Json* title = core::json_member(&reply, "title"); title && title->is_string()) result["title"] = *title;
}

}  // namespace

void set_service_call(ServiceCall call) {
    std::lock_guard guard(services_mutex);
    registered_service_call = std::move(call);
}

ServiceCall service_call() {
    std::lock_guard guard(services_mutex);
    return registered_service_call;
}

// Services with neither finder are stored as null, which has_template_services reports as none,
// even if other callbacks are set. Registering again swaps the pointer only: a coroutine that
// already holds the former services keeps using them until it lets go.
void set_template_services(TemplateServices services) {
    std::shared_ptr<const TemplateServices> value;
    if (services.find_slides || services.find_docs)
        value = std::make_shared<const TemplateServices>(std::move(services));
    std::lock_guard guard(services_mutex);
    registered_services = std::move(value);
}

bool has_template_services() { return template_services() != nullptr; }

std::shared_ptr<const TemplateServices> template_services() {
    std::lock_guard guard(services_mutex);
    return registered_services;
}

// Answers false when no services are registered or when they lack this callback, so callers need
// not check first.
bool is_doc_template(std::string_view name, std::optional<std::string> project) {
    const auto services = template_services();
    return services && services->is_doc_template && services->is_doc_template(name, std::move(project));
}

// Tries the names in order: the given title trimmed, the edition name, the saved template's own
// name. A title of nothing but whitespace trims to empty and counts as not given, and an empty
// edition name falls through in the same way. The length limit is applied last, so it holds for
// whichever name was chosen.
runtime::Task<std::string> copy_name(std::shared_ptr<const TemplateServices> services, SavedTemplate saved,
                                     std::optional<std::string> title) {
    std::string name;
    if (title) name = std::string(core::trim_unicode_whitespace(core::to_utf8_lossy(*title)));
    if (name.empty() && services && services->edition_name) {
        auto naming = services->edition_name(saved.id);
        if (auto edition = co_await std::move(naming)) name = std::move(*edition);
    }
    if (name.empty()) name = saved.name;
    co_return std::string(core::first_characters(name, kMaxCopyName));
}

Failure shared_copy_error(const SavedTemplate& saved, gc::GError error) {
    const gc::Api* api = error.get<gc::Api>();
    // Both flags are settled before the error is moved into head_failure below, because api points
    // into that error and must not be read afterwards.
    const bool unreachable = error.is<gc::NotFound>() || (api && (api->status == 403 || api->status == 404));
    // A template with no recorded space type counts as not shared, so its failure keeps the plain
    // message.
    const bool shared = saved.space_type && *saved.space_type != "user";
    Failure failure = head_failure(std::move(error));
    if (unreachable && shared) {
        // The space is named by its name, else by its id, else by the general wording.
        const std::string space = saved.space_name.value_or(saved.space_id.value_or("a shared space"));
        failure.message += " " + fmt::format(fmt::runtime(kSharedTemplateAdvice), space);
    }
    return failure;
}

// Shared by blank decks and template copies. Only a missing, non-string or empty presentation id
// fails, since both references are built from it; missing slides give a count of 0 and a missing
// title falls back to the requested one. Members are added in ascending key order, which
// add_template_name later preserves.
Outcome<Json> created_deck(const Json& reply, std::string_view title) {
    const Json* id = core::json_member(&reply, "presentationId");
    if (!id || !id->is_string() || id->get_ref<const std::string&>().empty()) {
        return Failure{502, std::string(kNoPresentationIdText)};
    }
    const std::string& presentation_id = id->get_ref<const std::string&>();
    const Json* reported = core::json_member(&reply, "title");
    const std::size_t slides = slide_count_of(reply);
    Json result = Json::object();
    result["presentation_url"] = pptx_preview::google_editor_url(presentation_id, false);
    result["preview_ref"] = pptx_preview::google_reference(presentation_id, false);
    result["slide_count"] = slides;
    result["slide_size_px"] = gslides::model::deck(reply).size_px();
    result["slides"] = slides;
    result["title"] = reported && reported->is_string() ? *reported : Json(std::string(title));
    return result;
}

runtime::Task<Outcome<Json>> create(App app, std::string title) {
    auto creating = gc::create_presentation(app.google, title);
    auto reply = co_await std::move(creating);
    if (!reply.ok()) co_return head_failure(reply.take_error());
    co_return created_deck(*reply, title);
}

runtime::Task<Outcome<Json>> create_from_template(App app, std::string template_name,
                                                  std::optional<std::string> project,
                                                  std::optional<std::string> title) {
    // Holding the shared pointer keeps the callbacks alive across all the waits below, even if
    // other services are registered meanwhile.
    const auto services = template_services();
    if (!services || !services->find_slides) co_return Failure{501, std::string(kNoSlidesTemplatesText)};
    auto found = services->find_slides(template_name, std::move(project));
    if (!found.ok()) co_return bad_request(found.error());
    const SavedTemplate& saved = *found;
    auto naming = copy_name(services, saved, title);
    const std::string name = co_await std::move(naming);

    auto copying = gc::copy_presentation(app.google, saved.file_id, name);
    auto copied = co_await std::move(copying);
    // Up to here a failure means no copy was reported, so it is returned to the caller, with
    // advice added when a shared template could not be reached.
    if (!copied.ok()) co_return shared_copy_error(saved, copied.take_error());
    auto built = created_deck(*copied, name);
    if (!built.ok()) co_return built.take_error();
    Json result = std::move(built).value();
    // Recovers the bare id by cutting the prefix off the reference: with the prefix "gslides:",
    // "gslides:abc" gives "abc". This relies on google_reference starting with exactly kRefPrefix.
    const std::string deck_id = result["preview_ref"].get<std::string>().substr(kRefPrefix.size());
    if (services->remember_origin) services->remember_origin("slides", deck_id, saved.id);

    // Only copies from a project are recorded; a template with another space type, or none, skips
    // this step. The coroutine takes saved by reference, which is sound because it is awaited here
    // while found is still alive.
    if (saved.space_type == "project") {
        auto recording = record_edition(saved, result["presentation_url"].get<std::string>(), name);
        co_await std::move(recording);
    }
    auto tagging = gc::set_template_tag(app.google, deck_id, saved.id);
    auto tagged = co_await std::move(tagging);
    if (!tagged.ok()) core::log_line("gslides", "tag copy with template: {}", tagged.error().debug());

    auto reading = gc::get_presentation(app.google, deck_id);
    auto reread = co_await std::move(reading);
    // When the re-read fails, the result keeps the counts, size and title taken from the copy's
    // reply, and the creation still succeeds.
    if (reread.ok()) take_read_deck(result, *reread);
    add_template_name(result, saved.name);
    co_return result;
}

// The deck is read before anything is shown, so a malformed reference or an unreadable deck
// returns an error without opening a view. The read also supplies the title and the slide count
// for the result. The view is taken by reference and used after a wait, so the caller must keep it
// alive until this coroutine finishes.
runtime::Task<Outcome<Json>> open_preview(std::optional<std::uint32_t> slide, App app, const pptx_preview::App& view,
                                          std::string presentation_ref) {
    auto id = gslides::presentation_id(presentation_ref);
    if (!id.ok()) co_return bad_request(id.error());
    auto reading = read(app, *id);
    auto deck = co_await std::move(reading);
    if (!deck.ok()) co_return deck.take_error();
    const std::string title = deck->title;
    // An agent's preview shows the deck without taking the user's focus.
    auto show = [&view, &id, &title, slide] {
        return pptx_preview::open_google_file(view, *id, title, false, slide, false);
    };
    // Opening the view may block, so it runs through run_blocking; the captured id and title stay
    // valid because this frame waits for it to finish.
    auto shown = co_await runtime::run_blocking(show);
    if (!shown.ok()) co_return Failure{500, shown.error()};
    Json result = Json::object();
    result["presentation_url"] = pptx_preview::google_editor_url(*id, false);
    result["preview_ref"] = pptx_preview::google_reference(*id, false);
    result["reused"] = *shown;
    result["slides"] = deck->slides.size();
    result["title"] = title;
    co_return result;
}

}  // namespace gslides_head
