// Shared Google templates on the service: creating, changing and deleting one,
// and asking the service to copy one into a space. Each is one call of the
// service's JSON API followed, where the service took the change, by one
// guarded synchronisation, so that the store mirrors the service when the
// operation returns. None of them writes the store itself.
//
// Template ids travel as one percent-encoded path segment; an empty id, "."
// or ".." sends nothing and answers kNoLongerSavedText.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"
#include "runtime/forward.h"
#include "slide_templates/shared.h"

namespace sharing {
class Sharing;
}

namespace slide_templates {

inline constexpr std::string_view kDocumentTemplatesPath = "/api/document-templates";
inline constexpr std::string_view kConflictText =
    "Someone changed this template a moment ago. Hub has loaded their version; try again.";

// The id as one percent-encoded path segment; kNoLongerSavedText for an id
// that cannot be one ("", "." or "..").
core::Result<std::string> template_segment(std::string_view id);
// "/api/document-templates/{id}{rest}"; nothing for an id that cannot be one
// segment.
std::optional<std::string> template_path(std::string_view id, std::string_view rest = {});

// {kind, name, file_id, url, space?: {type, id}}.
core::Json create_body(std::string_view kind, std::string_view name, std::string_view file_id, std::string_view url,
                       const std::optional<SpaceRef>& space);
// {space?: {type, id}, name?: trimmed}; a blank name is left out.
core::Json copy_body(const std::optional<SpaceRef>& space, const std::optional<std::string>& name);
// A failed change: kConflictText for a "409" refusal, else the text for people.
std::string change_error(std::string error);

// POST; the new template's id ("" when the reply names none).
runtime::Task<core::Result<std::string>> add_remote(std::shared_ptr<sharing::Sharing> app, std::string kind,
                                                    std::string name, std::string file_id, std::string url,
                                                    std::optional<SpaceRef> space, bool via_agent);
// PATCH with the stored version (when the store knows one); synchronises
// whatever the service answered.
runtime::Task<core::Status> patch_remote(std::shared_ptr<sharing::Sharing> app, std::string id, core::Json body);
// DELETE.
runtime::Task<core::Status> remove_remote(std::shared_ptr<sharing::Sharing> app, std::string id, bool via_agent);
// POST ".../{id}/copy".
runtime::Task<core::Status> copy_remote(std::shared_ptr<sharing::Sharing> app, std::string id,
                                        std::optional<SpaceRef> space, std::optional<std::string> name, bool via_agent);

}  // namespace slide_templates
