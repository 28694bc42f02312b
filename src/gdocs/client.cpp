/*
 * Runs the Docs and Drive requests for a single document as coroutines on top of the gslides
 * client. Each one turns the id into a URL segment, marks the id as a document and then sends, and
 * a failure at any step ends it with a GError. JSON answers go through the shared call, while the
 * HTML export sends its own request and sorts out the failures itself.
 */
#include "gdocs/client.h"

#include <utility>

#include "core/json.h"
#include "gslides/operations.h"
#include "gslides/pictures.h"
#include "runtime/runtime.h"

namespace gdocs::client {
namespace {

namespace gc = gslides::client;

// The caller must have marked the id already, as thumbnail does.
runtime::Task<GResult<core::Json>> get_drive_masked(Google google, std::string document_id, std::string query) {
    auto segment = gc::id_segment(document_id);
    if (!segment.ok()) co_return segment.take_error();
    std::string url = google.access.endpoints().drive_base() + "/" + *segment + query;
    auto calling = gc::call(google, std::move(document_id), "GET", std::move(url));
    auto reply = co_await std::move(calling);
    co_return reply;
}

}  // namespace

GError api_error(int status, const core::Json& body) { return gc::google_refusal(status, body); }

// "...=s220" becomes "...=s800", while "...=s220-c" is left alone because its tail is not all
// digits.
std::string sized_thumbnail_link(std::string link) {
    const std::size_t at = link.rfind("=s");
    if (at == std::string::npos) return link;
    const std::string_view after = std::string_view(link).substr(at + 2);
    if (after.find_first_not_of("0123456789") != std::string_view::npos) return link;
    link.resize(at);
    link += "=s800";
    return link;
}

runtime::Task<GResult<core::Json>> get_revision(Google google, std::string document_id) {
    auto segment = gc::id_segment(document_id);
    if (!segment.ok()) co_return segment.take_error();
    google.access.mark_document(document_id);
    std::string url = google.access.endpoints().docs_base() + "/" + *segment + std::string(kRevisionQuery);
    auto calling = gc::call(google, std::move(document_id), "GET", std::move(url));
    auto reply = co_await std::move(calling);
    co_return reply;
}

runtime::Task<GResult<std::string>> thumbnail(Google google, std::string document_id) {
    google.access.mark_document(document_id);
    auto reading = get_drive_masked(google, document_id, std::string(kThumbnailQuery));
    auto reply = co_await std::move(reading);
    if (!reply.ok()) co_return reply.take_error();
    const core::Json* link = gc::member_of(*reply, "thumbnailLink");
    if (!link || !link->is_string()) co_return GError(gc::NotFound{std::string(kNoThumbnailText)});
    // The link comes from the file's metadata, so the picture takes a second request. The id is
    // moved only here because the first request needed its own copy.
    auto fetching = gc::fetch_bytes(google, std::move(document_id), sized_thumbnail_link(link->get<std::string>()));
    auto bytes = co_await std::move(fetching);
    co_return bytes;
}

// The answer is HTML and not JSON, so the token, the request and the status are handled here step
// by step. Only a failed answer's body is read as JSON, to find Google's message.
runtime::Task<GResult<std::string>> export_html(Google google, std::string document_id) {
    auto segment = gc::id_segment(document_id);
    if (!segment.ok()) co_return segment.take_error();
    google.access.mark_document(document_id);
    auto asking = gc::access_token(google, document_id);
    auto token = co_await std::move(asking);
    if (!token.ok()) co_return token.take_error();
    std::string url = google.access.endpoints().drive_base() + "/" + *segment + std::string(kExportQuery);
    auto request = gc::google_request("GET", std::move(url), *token, std::nullopt);
    auto sent = co_await gc::send_request(std::move(request));
    if (!sent.ok()) co_return gc::network(sent.error());
    if (sent->ok()) co_return std::move(sent->body);
    co_return api_error(sent->status, gc::json_body(sent->body));
}

runtime::Task<GResult<core::Json>> create_document(Google google, std::string title) {
    // This is no coroutine: it hands back the task of create_file directly, for the caller to
    // await.
    return gc::create_file(google, google.access.endpoints().docs_base(), std::move(title), "documentId", true);
}

}  // namespace gdocs::client
