// Templates shared through the service: the local Google templates still to
// publish, the merge of the service's list into the store, the upkeep of
// shared PowerPoint records and their files, who may change a shared
// template, and the texts Google access errors become while templates are
// added, imported or copied.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "slide_templates/records.h"

namespace gslides::client {
class GError;
struct HeadError;
}  // namespace gslides::client

namespace sharing {
class TemplateStore;
struct PendingTemplate;
struct RemoteTemplate;
}  // namespace sharing

namespace slide_templates {

inline constexpr std::string_view kOwnersOnlyText =
    "Only the project's owner and administrators can change its templates.";
inline constexpr std::string_view kSignInForSpaceText =
    "Sign in to Plotwright to add a template to a project or the organization.";
// A shared template's file kept aside: the template's id and whole seconds.
inline constexpr std::string_view kUnsyncedFileName = "{}.unsynced-{}.pptx";

// A space as the front end or an agent names it.
struct SpaceRef {
    std::string type;
    std::string id;
    bool operator==(const SpaceRef&) const = default;
};

// Every Google Slides template without a space, then every Google Docs one;
// empty when the store's path fails.
std::vector<sharing::PendingTemplate> pending();
// Replaces the shared Google templates with the service's list; a local one
// stays, after the service's, only when its id is in `keep`.
core::Status apply_remote(const std::vector<sharing::RemoteTemplate>& listed, const std::vector<std::string>& keep);
// Drops the shared PowerPoint templates the service no longer lists, with
// their files. A file that no longer matches its recorded checksum holds
// edits the service never got: it is kept as kUnsyncedFileName.
core::Status retain_shared_pptx(const std::vector<std::string>& listed_ids);
// Replaces the PowerPoint record of that id (keeping chart defaults
// assigned here when the new record has none), or appends it.
core::Status upsert_shared_pptx(const PptxTemplate& record);

// The space of a shared Google template the user may change; nothing when
// the template is local or unknown; kOwnersOnlyText when the user may not.
core::Result<std::optional<TemplateSpace>> remote_space(std::string_view id);
// Without a session only the personal space can take a template.
core::Status local_only(const std::optional<SpaceRef>& space);

// Google errors met while adding a template by its link, importing from a
// deck, and probing a template deck ("no-access" when Hub lacks access).
std::string access_error(const gslides::client::GError& error);
std::string import_error(const gslides::client::GError& error);
std::string probe_error(const gslides::client::GError& error);
// A failed copy of a template: the head's status and text, with advice on
// who can share the file when it belongs to someone else's space.
gslides::client::HeadError shared_copy_error(const std::optional<TemplateSpace>& space,
                                             const gslides::client::GError& error);

// The store as the sharing run sees it (pending, apply_remote).
std::shared_ptr<sharing::TemplateStore> template_store();

}  // namespace slide_templates
