// New Google Docs documents, blank or copied from a saved template.
//
// Drive copies a document with the same request as a deck. The broker is
// asked for a document's token with another key, so both the template and
// the copy are marked as documents before anything asks for their tokens.
#include "gdocs_head/create.h"

#include "core/log.h"
#include "gdocs/client.h"
#include "gslides/operations.h"
#include "pptx_preview/recent.h"
#include "runtime/runtime.h"

namespace gdocs_head {
namespace {

namespace gc = gslides::client;
using gslides_head::Failure;

inline constexpr std::string_view kNoDocumentIdText = "Google created no document id";
inline constexpr std::string_view kNoCopiedDocumentIdText = "Google copied no document id";

// The fallback covers a missing or non-string member only. A member holding an empty string is
// returned as it is, which is why the callers test the id for emptiness themselves.
std::string text_or(const Json& reply, std::string_view key, std::string fallback) {
    const Json* value = core::json_member(&reply, key);
    return value && value->is_string() ? value->get<std::string>() : std::move(fallback);
}

}  // namespace

Json created(std::string_view document_id, std::string_view title) {
    Json result = Json::object();
    result["document_url"] = pptx_preview::google_editor_url(document_id, true);
    result["kind"] = pptx_preview::kGoogleDocsKind;
    result["preview_ref"] = pptx_preview::google_reference(document_id, true);
    result["title"] = title;
    return result;
}

runtime::Task<Outcome<Json>> create(App app, std::string title) {
    auto creating = gdocs::client::create_document(app.google, title);
    auto reply = co_await std::move(creating);
    if (!reply.ok()) co_return gslides_head::head_failure(reply.take_error());
    const std::string id = text_or(*reply, "documentId", "");
    // A reply can succeed and still lack an id; without one no address or reference can be built,
    // so the call fails with 502.
    if (id.empty()) co_return Failure{502, std::string(kNoDocumentIdText)};
    co_return created(id, text_or(*reply, "title", title));
}

runtime::Task<Outcome<Json>> create_from_template(App app, std::string template_name,
                                                  std::optional<std::string> project,
                                                  std::optional<std::string> title) {
    const auto services = gslides_head::template_services();
    // The services may be absent altogether or lack the Docs lookup; either way the call ends with
    // 501 before anything is asked of Google.
    if (!services || !services->find_docs) co_return Failure{501, std::string(gslides_head::kNoDocsTemplatesText)};
    auto found = services->find_docs(template_name, std::move(project));
    if (!found.ok()) co_return gslides_head::bad_request(found.error());
    const gslides_head::SavedTemplate& saved = *found;
    auto naming = gslides_head::copy_name(services, saved, title);
    const std::string name = co_await std::move(naming);

    app.google.access.mark_document(saved.file_id);
    auto copying = gc::copy_presentation(app.google, saved.file_id, name);
    auto copied = co_await std::move(copying);
    if (!copied.ok()) co_return gslides_head::shared_copy_error(saved, copied.take_error());
    // The copy is made by the deck request, so its id is read from `presentationId`, where a new
    // blank document has `documentId`.
    const std::string id = text_or(*copied, "presentationId", "");
    // The copy's id is known only now, and it has to be marked before set_template_tag below makes
    // the next request for it.
    if (!id.empty()) app.google.access.mark_document(id);
    const std::string copy_title = text_or(*copied, "title", name);
    if (id.empty()) co_return Failure{502, std::string(kNoCopiedDocumentIdText)};
    // The hook is optional. It runs before the tagging, so the origin is passed on even when the
    // tag can't be written.
    if (services->remember_origin) services->remember_origin("docs", id, saved.id);

    auto tagging = gc::set_template_tag(app.google, id, saved.id);
    auto tagged = co_await std::move(tagging);
    // A failed tag is logged and not returned: the copy already exists, and reporting failure
    // would keep its address from the caller and invite a second copy on retry.
    if (!tagged.ok()) core::log_line("gdocs", "tag copy with template: {}", tagged.error().debug());

    Json result = created(id, copy_title);
    // The title is taken out and added again so that it follows `template`, which keeps the
    // members in ascending key order.
    result.erase("title");
    result["template"] = saved.name;
    result["title"] = copy_title;
    co_return result;
}

}  // namespace gdocs_head
