// What the guide views do: list the templates with what their cached guides
// say, read a guide, write it back to the service, find the guide behind a
// file or deck made from a template, and list a template's editions (the
// decks and files made from it). "template" is whatever `find` accepts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"
#include "runtime/forward.h"

namespace sharing {
class Sharing;
}

namespace template_guides {

inline constexpr std::string_view kLocalOnlyText =
    "This template is saved only on this Hub. Sign in so Hub can upload it, then write its guide.";
inline constexpr std::string_view kGuideConflictText =
    "Someone changed this guide a moment ago. Reload it to see their version.";
inline constexpr std::string_view kGuideForbiddenText =
    "Only the people who may change this template can write its guide.";
inline constexpr std::string_view kEditionsQuery = "?template_id={}";
inline constexpr std::size_t kMaxEditions = 10;

// Every template's description; with a cached guide also its "purpose",
// "cadence" and "naming". Never asks the service.
core::Json guides_list(const sharing::Sharing& app);
// {"guide", "template"}; `fresh` asks the service whatever the cache holds.
runtime::Task<core::Result<core::Json>> guide_get(std::shared_ptr<sharing::Sharing> app, std::string reference,
                                                  bool fresh);
// Sends the guide with the version it was based on; caches and announces
// the stored guide, runs one synchronisation and answers the stored guide.
runtime::Task<core::Result<core::Json>> guide_save(std::shared_ptr<sharing::Sharing> app, std::string reference,
                                                   core::Json guide, std::uint64_t version, bool via_agent);
// null for a file not made from a known template, else {"guide", "made_at",
// "made_with_guide_version", "template", "template_changed_since_copy"}.
runtime::Task<core::Result<core::Json>> guide_for_file(std::shared_ptr<sharing::Sharing> app, std::string reference);
// {"editions", "template"}: the ten newest copies, shared ones from the
// project's record on the service and local ones from the store's journal.
runtime::Task<core::Result<core::Json>> editions(std::shared_ptr<sharing::Sharing> app, std::string reference);

// An RFC 3339 time stamp as whole seconds since 1970 (rounded down); 0 for
// a value that is not one.
std::int64_t made_at_of(const core::Json& created_at);

}  // namespace template_guides
