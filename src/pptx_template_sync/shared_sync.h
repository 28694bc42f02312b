// The PowerPoint step of a sharing synchronisation: every shared PowerPoint
// template the service lists is brought in step with its stored file.
//
// Per template, decide() chooses from the stored file's checksum, the listed
// one, the one recorded at the last synchronisation and the user's right to
// edit: record the entry, upload the local change, download the service's
// file, or keep the local file aside as a conflict copy
// ("{id}.unsynced-{secs}.pptx" beside the stored file) and take the
// service's. A conflict copy is written before the stored file is replaced,
// and announced as "pptx-template-conflict".
//
// The sharing run calls sync() while it holds its own lock, so two
// synchronisations never overlap; store changes each take the templates
// store's lock for one read-modify-write, never across a network call.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_fwd.h"
#include "core/result.h"
#include "pptx_template_sync/transfer.h"
#include "runtime/forward.h"

namespace sharing {
class Sharing;
}

namespace pptx_template_sync {

inline constexpr std::string_view kConflictEvent = "pptx-template-conflict";
inline constexpr std::string_view kLogTag = "pptx-templates";
inline constexpr std::string_view kChangedWhileSyncingText =
    "the stored file changed while it was synchronised; the next sync tries again";

// The PowerPoint templates of the listing's spaces, in order: kind "pptx"
// and an id of 1 to 64 ASCII letters, digits and hyphens only.
std::vector<RemotePptx> remote_pptx(const core::Json& spaces);

// Records the listed template with the file's slide count and theme accents
// (upsert_shared_pptx); `unsynced_copy` replaces the listed record's.
core::Status store_entry(const RemotePptx& remote, std::string_view bytes,
                         const std::optional<std::string>& unsynced_copy);

// Both sides changed: downloads the service's file, writes the local bytes
// to a conflict copy, replaces the stored file, records the entry with the
// copy's path and announces it.
runtime::Task<core::Status> keep_aside_and_pull(std::shared_ptr<sharing::Sharing> app, RemotePptx remote,
                                                std::shared_ptr<const std::string> local);

// One listed template.
runtime::Task<core::Status> sync_one(std::shared_ptr<sharing::Sharing> app, RemotePptx remote);

// Every listed template, one after another; failures are logged, then the
// shared entries the service no longer lists are dropped.
runtime::Task<void> sync(std::shared_ptr<sharing::Sharing> app, core::Json spaces);

// Makes sync() step 7 of the sharing run.
void install(sharing::Sharing& sharing);

}  // namespace pptx_template_sync
