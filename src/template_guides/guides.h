// Template guides: the service's notes on one shared template (what it is
// for, how often copies are made, how they are named, notes per slide).
// Guides exist only on the service; the Hub keeps the last one it read of
// each template as "template-guides/{id}.json" in the application-data
// folder, written compactly exactly as the service sent it, and falls back
// on that copy when the service cannot be reached.
//
// Every template that can carry a guide is seen here as one `Template`,
// built afresh from the templates store on each call: the Google Slides
// templates, then the Google Docs ones, then the PowerPoint templates whose
// file is shared with the service.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_fwd.h"
#include "core/result.h"
#include "runtime/forward.h"
#include "slide_templates/records.h"

namespace sharing {
class Sharing;
}

namespace template_guides {

inline constexpr std::string_view kCacheFolder = "template-guides";
inline constexpr std::string_view kChangedEvent = "template-guide-changed";
inline constexpr std::string_view kGuidePath = "/api/document-templates/{}/guide";
inline constexpr std::string_view kNotFoundText = "There is no template \"{}\" with a guide. list_templates names them.";
inline constexpr std::string_view kNotTemplateIdText = "That is not a template id.";
inline constexpr std::string_view kCouldNotStoreText = "Could not store the guide: {}";

struct Template {
    std::string id;
    std::string name;
    // The presentation or document id of a Google template; a PowerPoint
    // template's own id (its file is the store's copy).
    std::string file_id;
    std::string url;  // empty for PowerPoint templates
    slide_templates::Shared shared;
    std::string_view kind;  // slide_templates::kSlidesKind, kDocsKind or kPptxKind
    bool operator==(const Template&) const = default;
};

// Every template that can carry a guide, in the store's order per kind. A
// kind whose listing fails contributes nothing.
std::vector<Template> templates();
// By exact id, then by "space / name" (split at the last " / "), then by
// name ignoring case; kNotFoundText with the trimmed query otherwise.
core::Result<Template> find(std::string_view query);
// find on the blocking pool, for tasks (it reads the store file).
runtime::Task<core::Result<Template>> find_on_pool(std::string query);

// Template ids as cache file names: letters, digits and '-' only.
bool is_template_id(std::string_view id);
// "template-guides/{id}.json", the folder made; kNotTemplateIdText,
// the application-data folder's own error or kCouldNotStoreText.
core::Result<std::filesystem::path> cache_path(const sharing::Sharing& app, std::string_view id);
// The cached guide; nothing for a bad id or a missing or damaged file.
std::optional<core::Json> read_cache(const sharing::Sharing& app, std::string_view id);
// Replaces the cached guide whole; failures are dropped.
void write_cache(const sharing::Sharing& app, std::string_view id, const core::Json& guide);
// A guide's "version" as a non-negative integer; 0 for anything else.
std::uint64_t guide_version_of(const core::Json& guide);
// The guide in a service reply: its "data" member, else the whole reply.
core::Json guide_of_reply(core::Json reply);

// The template's guide: the cached copy when it is current (or the
// template is not shared), a placeholder when there is none to have, else
// the service's, cached; the stale copy when the service fails, else the
// failure for people. `force` asks the service about a shared template
// whatever the cache holds.
runtime::Task<core::Result<core::Json>> load(std::shared_ptr<sharing::Sharing> app, Template found, bool force);
// The sharing run's last step: loads every guide the cache lacks or holds
// an older version of (announcing each), then removes the cached guides of
// templates that are gone or no longer have one.
runtime::Task<void> refresh(std::shared_ptr<sharing::Sharing> app);
// "template-guide-changed" {"id"} to every web view.
void announce(const sharing::Sharing& app, std::string_view id);

// A local .pptx path: ends in ".pptx" (any case) and is no web address.
bool is_pptx_path(std::string_view reference);
// The path with links and relative parts resolved; unchanged when that fails.
std::string canonical(std::string_view path);
// SHA-256 of the PowerPoint template's current bytes, in hex; nothing when
// there is no such template or its bytes cannot be read.
std::optional<std::string> pptx_sha(std::string_view id);

}  // namespace template_guides
