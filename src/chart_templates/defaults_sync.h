// Keeping "chart-templates.json" in step with the user's chart-defaults sets
// on the service.
//
// Local changes (dirty ids, deleted ids) are pushed; otherwise the list is
// read. The service's answer replaces the local list, unless a command wrote
// the store while the call was under way: then the merge is left out and
// another synchronisation follows, so newer local edits are pushed next.
// Synchronisations run one at a time under sync_lock::LOCK, touch the store
// only under file_lock::LOCK and never hold that lock across a call.
//
//     schedule_chart_defaults_sync(app);  // after a change: one run 1 s after the last
//     kick_chart_defaults_sync(app);      // start-up, sign-in: one run now
//
// Nothing is shown to people: failures are logged as "[chart-defaults] ...",
// and the front end hears "chart-templates-changed" and
// "chart-templates-conflict" (a shared set edited here lost to the service's).
//
// Before the service's list replaces a store that still holds unsent edits
// (a conflict, or a never-synchronised store whose names clash with the
// service's), that store is written beside the file as
// "chart-templates-replaced-{secs}.json", so no edit is lost unseen.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chart_templates/defaults_store.h"
#include "core/json.h"
#include "core/result.h"
#include "runtime/forward.h"
#include "runtime/mutex.h"

namespace auth {
class HubLoginState;
}
namespace sharing {
class Sharing;
}

namespace chart_templates {

inline constexpr std::string_view kChangedEvent = "chart-templates-changed";
inline constexpr std::string_view kConflictEvent = "chart-templates-conflict";
inline constexpr std::chrono::milliseconds kSyncDelay{1'000};

inline constexpr std::string_view kSignedOutText = "signed out";
inline constexpr std::string_view kNoUserIdText = "chart defaults: signed-in user has no id";
inline constexpr std::string_view kNoDataText = "chart defaults response has no data";
// How much of a refusal's body its error text keeps, in characters.
inline constexpr std::size_t kErrorBodyCharacters = 240;

inline constexpr std::string_view kUserPath = "/api/user";
inline constexpr std::string_view kListPath = "/api/chart-defaults";
inline constexpr std::string_view kPushPath = "/api/chart-defaults/sync";

// Synchronisations scheduled so far; only the last of a burst runs.
inline std::atomic<std::uint64_t> SYNC_TICKET{0};
// Changes made by commands so far; a merge runs only when no command wrote
// since the store was read for the call.
inline std::atomic<std::uint64_t> EDIT_GEN{0};

namespace sync_lock {
// Held for the whole of one synchronisation; waiting ones queue.
extern runtime::AsyncMutex LOCK;
}  // namespace sync_lock

// One set as the service sends it.
struct RemoteSet {
    std::string id;
    std::string name;
    core::Json style;
    std::optional<std::string> thumbnail;
    std::int64_t position = 0;
    bool shared = false;
    std::int64_t version = 0;
    bool operator==(const RemoteSet&) const = default;
};

// One synchronisation 1 s from now, unless another is scheduled meanwhile.
// The second passes on the handle's clock (sharing::Options::sleep, else
// the run time's), so tests can move it. Returns at once.
void schedule_chart_defaults_sync(std::shared_ptr<sharing::Sharing> app);
// One synchronisation now, in the background. Returns at once.
void kick_chart_defaults_sync(std::shared_ptr<sharing::Sharing> app);
// Every sign-in from now on starts one synchronisation (for the user who
// signed in: a store of another user is handed over first).
void sync_after_each_sign_in(auth::HubLoginState& logins, std::shared_ptr<sharing::Sharing> app);
// One synchronisation, awaited.
runtime::Task<void> sync_chart_defaults(std::shared_ptr<sharing::Sharing> app);

// One call to the service: POST with `body` as JSON, GET without. The reply's
// JSON, or: kSignedOutText without a session; the transport's error; "{status}
// {reason} {first 240 characters of the body}" outside 2xx; the JSON reader's
// error for a 2xx body that is not JSON.
runtime::Task<core::Result<core::Json>> api_json(std::shared_ptr<sharing::Sharing> app, std::string path,
                                                 std::optional<core::Json> body);
// The service's id of the signed-in user ("id" of GET /api/user).
runtime::Task<core::Result<std::uint64_t>> signed_in_user_id(std::shared_ptr<sharing::Sharing> app);

// ---- the steps of a run, each on its own

// Something to tell the service: a deletion, or an entry marked dirty.
bool should_push(const File& file);
// {"deleted_ids", "sets"}: every dirty entry in list order with its index in
// the whole list as "position".
core::Json push_body(const File& file);
// The "data" list of an answer.
core::Result<std::vector<RemoteSet>> parse_sets(const core::Json& answer);
// The service's list replaces the store's, which becomes `user_id`'s with
// nothing left to send.
void apply_remote(File& file, const std::vector<RemoteSet>& sets, std::uint64_t user_id);
// Entries take the service's "shared" and "version"; nothing else changes.
void stamp_shared_versions(File& file, const std::vector<RemoteSet>& sets);
// A never-synchronised store refused for names the service already has: the
// service's list is to replace it.
bool replace_local_after_name_clash(const File& file, std::string_view error);
// Writes `file` beside `path` as "chart-templates-replaced-{secs}.json" (a
// new name, never over another file) and answers where.
core::Result<std::filesystem::path> keep_replaced_aside(const std::filesystem::path& path, const File& file);

}  // namespace chart_templates
