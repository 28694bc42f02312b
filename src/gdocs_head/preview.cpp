#include "gdocs_head/preview.h"

#include <utility>

#include "gdocs/client.h"
#include "gdocs/gdocs.h"
#include "gslides/errors.h"
#include "runtime/runtime.h"

namespace gdocs_head {

runtime::Task<core::Result<Json>> preview_doc(App app, std::string reference) {
    auto id = gdocs::document_id(reference);
    if (!id.ok()) co_return core::fail(id.error());
    auto reading = gdocs::client::get_revision(app.google, *id);
    auto reply = co_await std::move(reading);
    if (!reply.ok()) co_return core::fail(reply.error().message());
    const Json* title = core::json_member(&*reply, "title");
    const Json* revision = core::json_member(&*reply, "revisionId");
    Json out = Json::object();
    out["document_url"] = document_url(app, *id);
    // Whatever Google sends as the revision goes back unchanged: the front
    // end only compares it with the one it saw before.
    out["revision_id"] = revision ? *revision : Json(nullptr);
    out["title"] = title && title->is_string() ? *title : Json("");
    co_return out;
}

runtime::Task<core::Result<std::string>> preview_html(App app, std::string reference) {
    auto id = gdocs::document_id(reference);
    if (!id.ok()) co_return core::fail(id.error());
    auto exporting = gdocs::client::export_html(app.google, *id);
    auto html = co_await std::move(exporting);
    if (!html.ok()) co_return core::fail(html.error().message());
    // The web view that shows it holds native commands: it never sees Drive's
    // markup as it came.
    co_return sanitize_html(*html);
}

}  // namespace gdocs_head
