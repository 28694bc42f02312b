// The service's side of renaming or removing a linked local project. The
// projects module has already saved the local change; these tasks make the
// service call, log a failure, and then run a synchronisation. Nothing is
// returned to the user.
#pragma once

#include "runtime/forward.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace sharing {

class Sharing;

// Why no call was made for a project whose id cannot be one path segment.
inline constexpr std::string_view kUnusableProjectIdText = "that project id cannot be used in a service address";

// PATCH "/api/projects/{id}" {"name"}; "[sharing] could not rename project
// {}: {}" on failure; then sync_now.
runtime::Task<void> rename_project(std::shared_ptr<Sharing> app, std::string project_id, std::string name);
// GET "/api/projects/{id}": on failure the task ends silently. DELETE only
// when "/data/can/delete" is true and "/data/members" is an array of at most
// one ("[sharing] could not remove project {}: {}" on failure); then sync_now.
runtime::Task<void> forget_project(std::shared_ptr<Sharing> app, std::string project_id);

// The path of one project: "/api/projects/" and the id percent-encoded as
// one segment; nothing for an empty id, "." or "..".
std::optional<std::string> project_path(std::string_view project_id, std::string_view rest = {});

}  // namespace sharing
