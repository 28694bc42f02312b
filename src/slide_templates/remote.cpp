/*
 * Sends changes to shared Google templates to the service and lets a synchronisation bring the
 * result into the store. The coroutines follow one order: a given id becomes a path, any JSON body
 * is built, the request is awaited, then sync_after_write is awaited before the caller gets its
 * answer. Adding, removing and copying stop at a refusal without synchronising, while patch_remote
 * synchronises first and reports the refusal afterwards.
 */
#include "slide_templates/remote.h"

#include <utility>

#include "http_client/http_client.h"
#include "runtime/runtime.h"
#include "sharing/api.h"
#include "sharing/sync.h"
#include "slide_templates/lookup.h"
#include "slide_templates/store.h"

namespace slide_templates {
namespace {

core::Json space_ref_json(const SpaceRef& space) { return core::Json{{"type", space.type}, {"id", space.id}}; }

core::Error unusable_template_id() { return core::fail(std::string(kNoLongerSavedText)); }

// Awaits one synchronisation; its outcome reports itself.
runtime::Task<void> sync_after_write(std::shared_ptr<sharing::Sharing> app) {
    // Nothing from this run is passed on, so the callers' answers depend only on the service's
    // reply to their own request.
    auto syncing = sharing::sync_now(std::move(app));
    co_await std::move(syncing);
}

}  // namespace

core::Result<std::string> template_segment(std::string_view id) {
    // "." and ".." would stay dot segments after encoding and name another
    // resource; an empty id would name the list itself.
    if (id.empty() || id == "." || id == "..") return unusable_template_id();
    return http_client::url_encode(id);
}

std::optional<std::string> template_path(std::string_view id, std::string_view rest) {
    auto segment = template_segment(id);
    if (!segment.ok()) return std::nullopt;
    // Only the id is encoded; rest is appended as it stands, so it must already be valid path
    // text. Id "t1" with "/copy" gives "/api/document-templates/t1/copy".
    return std::string(kDocumentTemplatesPath) + "/" + *segment + std::string(rest);
}

core::Json create_body(std::string_view kind, std::string_view name, std::string_view file_id, std::string_view url,
                       const std::optional<SpaceRef>& space) {
    core::Json body = {{"kind", kind}, {"name", name}, {"file_id", file_id}, {"url", url}};
    if (space) body["space"] = space_ref_json(*space);
    return body;
}

core::Json copy_body(const std::optional<SpaceRef>& space, const std::optional<std::string>& name) {
    // Starts as an object so that a copy with neither space nor name still sends {} rather than
    // null.
    core::Json body = core::Json::object();
    if (space) body["space"] = space_ref_json(*space);
    if (name) {
        const std::string_view trimmed = trim_text(*name);
        if (!trimmed.empty()) body["name"] = std::string(trimmed);
    }
    return body;
}

std::string change_error(std::string error) {
    // The status is known only from the start of the error text: "409 ..." becomes kConflictText,
    // while a 409 further along goes to friendly like other errors.
    if (error.size() >= 3 && error.starts_with("409")) return std::string(kConflictText);
    return sharing::friendly(std::move(error));
}

runtime::Task<core::Result<std::string>> add_remote(std::shared_ptr<sharing::Sharing> app, std::string kind,
                                                    std::string name, std::string file_id, std::string url,
                                                    std::optional<SpaceRef> space, bool via_agent) {
    core::Json body = create_body(kind, name, file_id, url, space);
    auto calling = sharing::api_as(*app, "POST", std::string(kDocumentTemplatesPath), std::move(body), via_agent);
    auto reply = co_await std::move(calling);
    if (!reply.ok()) co_return core::fail(sharing::friendly(reply.take_error().message));
    auto syncing = sync_after_write(app);
    co_await std::move(syncing);
    const core::Json* data = core::json_member(&*reply, "data");
    const core::Json* id = core::json_member(data, "id");
    // A reply whose id is not a string still counts as success, because the service took the
    // template; callers must be ready for an empty id.
    co_return id && id->is_string() ? id->get<std::string>() : std::string();
}

runtime::Task<core::Status> patch_remote(std::shared_ptr<sharing::Sharing> app, std::string id, core::Json body) {
    const auto path = template_path(id);
    if (!path) co_return unusable_template_id();
    // The lambda borrows id, which the coroutine's frame keeps alive until the await below has
    // finished.
    auto reading = runtime::run_blocking([&id] { return template_version(id); });
    const std::uint64_t version = co_await std::move(reading);
    // Zero stands for no known version and is not sent. A stored 7 sets "version" to 7, replacing
    // a version the caller may have put in the body.
    if (version != 0) body["version"] = version;
    auto calling = sharing::api(*app, "PATCH", *path, std::move(body));
    auto reply = co_await std::move(calling);
    // After a refusal too: the store then holds what the service has now.
    auto syncing = sync_after_write(app);
    co_await std::move(syncing);
    // Checked only after the synchronisation, because kConflictText tells the user that the other
    // person's version has been loaded.
    if (!reply.ok()) co_return core::fail(change_error(reply.take_error().message));
    co_return core::Status();
}

runtime::Task<core::Status> remove_remote(std::shared_ptr<sharing::Sharing> app, std::string id, bool via_agent) {
    const auto path = template_path(id);
    if (!path) co_return unusable_template_id();
    // No body goes along, so unlike patch_remote a deletion does not tell the service which
    // version the store had.
    auto calling = sharing::api_as(*app, "DELETE", *path, std::nullopt, via_agent);
    auto reply = co_await std::move(calling);
    if (!reply.ok()) co_return core::fail(sharing::friendly(reply.take_error().message));
    auto syncing = sync_after_write(app);
    co_await std::move(syncing);
    co_return core::Status();
}

runtime::Task<core::Status> copy_remote(std::shared_ptr<sharing::Sharing> app, std::string id,
                                        std::optional<SpaceRef> space, std::optional<std::string> name,
                                        bool via_agent) {
    const auto path = template_path(id, "/copy");
    if (!path) co_return unusable_template_id();
    core::Json body = copy_body(space, name);
    auto calling = sharing::api_as(*app, "POST", *path, std::move(body), via_agent);
    auto reply = co_await std::move(calling);
    // On success the reply's content is dropped, so the caller does not learn the copy's id from
    // here.
    if (!reply.ok()) co_return core::fail(sharing::friendly(reply.take_error().message));
    auto syncing = sync_after_write(app);
    co_await std::move(syncing);
    co_return core::Status();
}

}  // namespace slide_templates
