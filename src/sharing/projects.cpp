#include "sharing/projects.h"

#include <utility>

#include "core/json.h"
#include "core/log.h"
#include "http_client/http_client.h"
#include "runtime/runtime.h"
#include "sharing/api.h"
#include "sharing/sharing.h"
#include "sharing/sync.h"

namespace sharing {
namespace {

constexpr std::string_view kProjectsTag = "sharing";

// The service may delete the project for everyone only when the user may
// and nobody else is a member of it.
bool deletable(const core::Json& description) {
    const core::Json* data = core::json_member(&description, "data");
    const core::Json* can_delete = core::json_member(core::json_member(data, "can"), "delete");
    const core::Json* members = core::json_member(data, "members");
    return can_delete && can_delete->is_boolean() && can_delete->get<bool>() && members && members->is_array() &&
           members->size() <= 1;
}

}  // namespace

std::optional<std::string> project_path(std::string_view project_id, std::string_view rest) {
    // "." and ".." would survive encoding as dot segments and name another
    // resource; an empty id would name the list itself.
    if (project_id.empty() || project_id == "." || project_id == "..") return std::nullopt;
    return "/api/projects/" + http_client::url_encode(project_id) + std::string(rest);
}

runtime::Task<void> rename_project(std::shared_ptr<Sharing> app, std::string project_id, std::string name) {
    if (const auto path = project_path(project_id)) {
        core::Json body = {{"name", std::move(name)}};
        auto patching = api(*app, "PATCH", *path, std::move(body));
        const auto renamed = co_await std::move(patching);
        if (!renamed.ok()) core::log_line(kProjectsTag, "could not rename project {}: {}", project_id, renamed.error());
    } else {
        core::log_line(kProjectsTag, "could not rename project {}: {}", project_id, kUnusableProjectIdText);
    }
    // The synchronisation gives the local project the service's name again
    // when the rename did not reach it.
    auto syncing = sync_now(std::move(app));
    co_await std::move(syncing);
}

runtime::Task<void> forget_project(std::shared_ptr<Sharing> app, std::string project_id) {
    const auto path = project_path(project_id);
    if (!path) co_return;
    auto reading = api(*app, "GET", *path);
    const auto description = co_await std::move(reading);
    if (!description.ok()) co_return;
    if (deletable(*description)) {
        auto deleting = api(*app, "DELETE", *path);
        const auto deleted = co_await std::move(deleting);
        if (!deleted.ok()) core::log_line(kProjectsTag, "could not remove project {}: {}", project_id, deleted.error());
    }
    auto syncing = sync_now(std::move(app));
    co_await std::move(syncing);
}

}  // namespace sharing
