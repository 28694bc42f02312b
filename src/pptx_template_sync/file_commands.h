// What the user does with shared PowerPoint template files: share a template
// with a project or replace its file, send the copy kept aside after a
// conflict, find that copy on disk, see which templates can still be shared,
// and read the slides a template's guide describes that the file lost.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_fwd.h"
#include "core/result.h"
#include "runtime/forward.h"

namespace sharing {
class Sharing;
}
namespace pptx_preview {
struct Services;
}

namespace pptx_template_sync {

inline constexpr std::string_view kBlankNotSharedText = "Blank is built in. Add your own template to share it.";
inline constexpr std::string_view kCouldNotReadText = "Hub could not read {}.";
inline constexpr std::string_view kStoredCopyMissingText = "Hub's copy of \"{}\" is missing.";
inline constexpr std::string_view kNotInProjectText = "This template is not in a project.";
inline constexpr std::string_view kNoCopyAsideText = "Hub kept no copy of this template aside.";

// Sends a template's file: the chosen file at `path` (trimmed; made a
// presentation by prepare_package), else the stored file. A template not yet
// shared is created in the project first; a shared one is sent with its
// recorded version as base. Afterwards the kept-aside copy is forgotten (the
// file stays on disk) and one synchronisation runs. Errors are for people.
runtime::Task<core::Result<core::Json>> upload(std::shared_ptr<sharing::Sharing> app, std::string id,
                                               std::string project_id, std::optional<std::string> path, bool via_agent);
// The kept-aside copy of a shared template, sent through upload().
runtime::Task<core::Result<core::Json>> upload_unsynced(std::shared_ptr<sharing::Sharing> app, std::string id,
                                                        bool via_agent);

// {"enabled": true, "templates": [PowerPoint templates neither built in nor
// shared], "projects": [cached project spaces the user can edit]}.
core::Result<core::Json> shareable(const sharing::Sharing& app);

// Shows the kept-aside copy in the file manager.
core::Status reveal_unsynced(const pptx_preview::Services& services, std::string_view id);

// [{"key", "title"}] for each orphaned slide key of a guide-slides reply.
core::Json orphans(const core::Json& reply);
// The orphaned slides of a shared template's guide, read from the service;
// [] for a template that is not shared, without asking.
runtime::Task<core::Result<core::Json>> template_orphans(std::shared_ptr<sharing::Sharing> app, std::string id);

}  // namespace pptx_template_sync
