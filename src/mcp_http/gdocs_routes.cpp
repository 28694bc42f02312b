/*
 * Inspects and commits to Google Docs documents, and opens one in the presentation view. Both
 * routes read their body, pick the document's text from the address or the preview reference, and
 * hand the work to gdocs_head through the app that the Slides routes use too. Inspecting and
 * showing turn that text into a document id first, while committing passes it on as it is and goes
 * through the sign-in gate before anything else is done with the body. Results travel as
 * RouteResult and become HTTP answers in answer_json; show_document leaves that last step to its
 * caller.
 */
#include "mcp_http/gdocs_routes.h"

#include <optional>

#include "core/text.h"
#include "gdocs/client.h"
#include "gdocs/gdocs.h"
#include "gdocs_head/commit.h"
#include "gdocs_head/head.h"
#include "mcp_http/records.h"
#include "mcp_http/routes.h"
#include "mcp_http/sign_in_gate.h"
#include "mcp_http/slides_head_context.h"
#include "pptx_preview/recent.h"
#include "pptx_preview/view.h"
#include "runtime/runtime.h"

namespace mcp_http {
namespace {

bool document_text_blank(const std::optional<std::string>& text) {
    return !text || core::trim_unicode_whitespace(core::to_utf8_lossy(*text)).empty();
}

// The document a body names: its address unless that is blank, else its
// preview reference.
std::optional<std::string> chosen_document(const std::optional<std::string>& document_url,
                                           const std::optional<std::string>& preview_ref) {
    // An address of "  " with a preview reference gives the reference. That one is not tested for
    // blankness, so the result is empty only when no preview reference was sent and the address is
    // blank.
    return !document_text_blank(document_url) ? document_url : preview_ref;
}

// Text that yields no document id is the caller's mistake, so it becomes a 400 with the parser's
// message.
RouteResult<std::string> document_id_of(std::string_view text) {
    auto id = gdocs::document_id(text);
    if (!id.ok()) return RouteError{400, id.error()};
    return std::move(id).value();
}

HttpResponse answer_json(RouteResult<core::Json> result) {
    if (!result.ok()) return to_response(result.error());
    return json_response(*result);
}

runtime::Task<RouteResult<core::Json>> inspect_document(gslides_head::App app, std::string document_id) {
    auto reading = gdocs_head::read(app, std::move(document_id));
    auto doc = co_await std::move(reading);
    if (!doc.ok()) co_return doc.take_error();
    // The description needs the probed chart data as well as the document, so probing comes
    // between reading and describing. It yields a map and no error, so once the document has been
    // read an answer follows.
    auto probing = gdocs_head::probe_images(app, *doc);
    const gdocs_head::ChartDataMap charts = co_await std::move(probing);
    co_return gdocs_head::inspect_json(app, *doc, charts);
}

}  // namespace

runtime::Task<HttpResponse> route_gdocs_inspect(const HttpState& http, HttpRequest& request) {
    auto body = GDocsInspectBody::read(request);
    if (!body.ok()) co_return to_response(body.error());
    const std::optional<std::string> document = chosen_document(body->document_url, body->preview_ref);
    if (!document) co_return text_response(400, std::string(gdocs_head::kNoDocumentText));
    auto id = document_id_of(*document);
    // The id is settled before the Google app is asked for, so a bad address gets its 400 even
    // where there is no Google access.
    if (!id.ok()) co_return to_response(id.error());
    auto app = slides_head_app(http, request);
    if (!app.ok()) co_return to_response(app.error());
    auto inspecting = inspect_document(std::move(*app), std::move(*id));
    auto described = co_await std::move(inspecting);
    co_return answer_json(std::move(described));
}

runtime::Task<HttpResponse> route_gdocs_commit(const HttpState& http, HttpRequest& request) {
    auto body = GDocsCommitBody::read(request);
    if (!body.ok()) co_return to_response(body.error());
    auto gate = co_await require_hub_auth(http);
    if (!gate.ok()) co_return to_response(gate.error());
    auto app = slides_head_app(http, request);
    if (!app.ok()) co_return to_response(app.error());
    // No document at all is the head's to answer.
    std::optional<std::string> document = chosen_document(body->document_url, body->preview_ref);
    // The text goes on without document_id_of, so the head also answers for one that names no
    // document. `dry_run` is passed along, and unlike the file commit nothing is revealed in the
    // editor afterwards.
    auto committing = gdocs_head::commit(std::move(*app), std::move(document), std::move(body->edits), body->dry_run);
    auto committed = co_await std::move(committing);
    co_return answer_json(std::move(committed));
}

runtime::Task<RouteResult<core::Json>> show_document(gslides_head::App app, pptx_preview::App view,
                                                     std::string document) {
    auto id = document_id_of(document);
    if (!id.ok()) co_return id.take_error();
    // Marks the id as a document's before its token is asked for.
    auto reading = gdocs::client::get_revision(app.google, *id);
    auto reply = co_await std::move(reading);
    // A document that cannot be read stops here, before the view is touched, with the failure put
    // in the form the Slides head uses.
    if (!reply.ok()) co_return gslides_head::head_failure(reply.take_error());
    const core::Json* given = core::json_member(&*reply, "title");
    const std::string title =
        given && given->is_string() ? given->get<std::string>() : std::string(kUntitledDocumentText);
    // An agent's preview shows the document without taking the user's focus.
    auto show = [&view, &id, &title] {
        return pptx_preview::open_google_file(view, *id, title, true, std::nullopt, false);
    };
    // The lambda refers to `view`, `id` and `title` in this coroutine's frame, so the work must be
    // awaited before they go away.
    auto shown = co_await runtime::run_blocking(show);
    // A 500 and not a 400: the document has been read by now, so what failed is the view.
    if (!shown.ok()) co_return RouteError{500, shown.error()};
    core::Json answer = core::Json::object();
    // Address and reference are rebuilt from the id, so the answer has one form whether the caller
    // sent an address or something else that names the document.
    answer["document_url"] = pptx_preview::google_editor_url(*id, true);
    answer["preview_ref"] = pptx_preview::google_reference(*id, true);
    answer["reused"] = *shown;
    answer["title"] = title;
    co_return answer;
}

}  // namespace mcp_http
