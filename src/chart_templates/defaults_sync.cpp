/*
 * Brings the local chart defaults and the service's list together, one run at a time under
 * sync_lock::LOCK. A run finds out who is signed in, makes the store that user's, sends unsent
 * edits or just fetches the list, and merges the answer into the file. Store and network work goes
 * through runtime::run_blocking, and the file lock is held for the snapshot and for the merge but
 * not during a request. EDIT_GEN shows the merge whether a command changed the store in between,
 * and SYNC_TICKET lets a newer schedule retire an older one still waiting.
 */
#include "chart_templates/defaults_sync.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "auth/auth.h"
#include "chart_templates/sanitize.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/text.h"
#include "http_client/http_client.h"
#include "pptx_file/write_atomic.h"
#include "runtime/runtime.h"
#include "session/session.h"
#include "sharing/api.h"
#include "sharing/sharing.h"
#include "sharing/sync.h"

namespace chart_templates {

namespace sync_lock {
// A run keeps this across its network calls and takes the file lock inside it for short steps.
// Code holding the file lock must therefore not wait for this one.
runtime::AsyncMutex LOCK;
}  // namespace sync_lock

namespace {

constexpr std::string_view kSyncTag = "chart-defaults";
// The same limit as kNameLimit for names typed here, applied to names the service sends.
constexpr std::size_t kNameCharacters = 80;

bool holds(const std::vector<std::string>& ids, std::string_view id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The whole exchange, off the run time's workers (the first session read may
// wait for the credential store).
core::Result<core::Json> exchange(const std::shared_ptr<session::SessionState>& sessions, const std::string& path,
                                  const std::optional<core::Json>& body) {
    const auto signed_in = sessions ? session::load(*sessions) : std::nullopt;
    // run_sync compares errors with this exact text to end without a log line, so it must go out
    // without any addition. Absent session state counts as signed out.
    if (!signed_in) return core::fail(std::string(kSignedOutText));
    // The presence of a body alone picks the method: POST with one, GET without.
    const http_client::Request request =
        TRY(sharing::service_request(signed_in->token, body ? "POST" : "GET", path, body, false));
    const auto response = http_client::send(request);
    if (!response.ok()) return core::fail(response.error());
    // Decoded before the status is checked, since the body of a refusal is quoted in the error and
    // need not be valid UTF-8.
    const std::string text = core::to_utf8_lossy(response->body);
    if (!response->ok()) {
        const std::string_view reason = http_client::reason_phrase(response->status);
        const std::string status =
            reason.empty() ? fmt::format("{}", response->status) : fmt::format("{} {}", response->status, reason);
        // The status number has to come first: a conflict reads "409 Conflict ..." and run_sync
        // recognises it by that beginning. Only the first kErrorBodyCharacters of the body follow.
        return core::fail(fmt::format("{} {}", status, core::first_characters(text, kErrorBodyCharacters)));
    }
    return core::read_json(text);
}

// What a run keeps of the store between its local steps.
struct Snapshot {
    std::filesystem::path path;
    // The store as it was when the run began: what gets pushed, and later the record of which
    // edits were unsent.
    File local;
    // EDIT_GEN at the time of the copy; a different value at the merge means a command has changed
    // the store since.
    std::uint64_t generation = 0;
    // True when take_user_file rewrote the store, so the front end has to be told.
    bool changed = false;
};

// Step 5: the store made the user's, copied with the current generation.
core::Result<Snapshot> take_snapshot(std::filesystem::path path, std::uint64_t user_id) {
    const file_lock::Held held = TRY(file_lock::hold(path));
    // `path` is moved from here on, so the lines below use snapshot.path; the lock above needed it
    // first.
    Snapshot snapshot{.path = std::move(path)};
    snapshot.local = TRY(load_for_change(snapshot.path));
    snapshot.changed = TRY(take_user_file(snapshot.path, snapshot.local, user_id));
    // Read with the lock still held. Commands move EDIT_GEN under that lock, so the number and the
    // copy belong together.
    snapshot.generation = EDIT_GEN.load();
    return snapshot;
}

// How a merge under the file lock ended.
enum class Merged { written, deferred, failed };

// A store with edits not yet on the service is kept before the service's
// list replaces it; when it cannot be kept, it is not replaced.
core::Status keep_unsent_edits(const std::filesystem::path& path, const File& file) {
    // Without dirty or deleted ids the store holds nothing the service has not seen, and no copy
    // is made.
    if (file.dirty_ids.empty() && file.deleted_ids.empty()) return {};
    const std::filesystem::path aside = TRY(keep_replaced_aside(path, file));
    core::log_line(kSyncTag, "the service's list replaces chart defaults not yet sent; kept them as {}",
                   aside.string());
    return {};
}

// Steps 8 and 9 under the file lock. With `replacing`, the service's list
// wins over unsent edits (a conflict or a name clash). A merge that a
// command overtook leaves the list alone; after a conflict it still takes
// the service's versions, so the next push carries them.
Merged merge_locked(const Snapshot& snapshot, const std::vector<RemoteSet>& sets, std::uint64_t user_id, bool replacing,
                    bool conflict) {
    auto held = file_lock::hold(snapshot.path);
    // A failed lock is passed on as a failed load, so both end in the one log line below. `held`
    // lives to the end of the function and covers the writes too.
    auto loaded = held.ok() ? load_for_change(snapshot.path) : core::Result<File>(held.take_error());
    if (!loaded.ok()) {
        core::log_line(kSyncTag, "{}", loaded.error());
        return Merged::failed;
    }
    File file = std::move(loaded).value();
    // Say the snapshot saw generation 4 and a save during the request made it 5: the list just
    // fetched does not know that save, and applying it would drop the edit.
    if (EDIT_GEN.load() != snapshot.generation) {
        if (!conflict) return Merged::deferred;
        stamp_shared_versions(file, sets);
        const core::Status written = write_file(snapshot.path, file);
        // A failed write is only logged, because the run is repeated anyway and the edits are
        // still in the file.
        if (!written.ok()) core::log_line(kSyncTag, "{}", written.error());
        return Merged::deferred;
    }
    if (replacing) {
        // Must succeed before apply_remote, which clears the dirty and deleted ids along with the
        // entries they speak of.
        const core::Status kept = keep_unsent_edits(snapshot.path, file);
        if (!kept.ok()) {
            core::log_line(kSyncTag, "{}", kept.error());
            return Merged::failed;
        }
    }
    apply_remote(file, sets, user_id);
    const core::Status written = write_file(snapshot.path, file);
    if (!written.ok()) {
        core::log_line(kSyncTag, "{}", written.error());
        return Merged::failed;
    }
    return Merged::written;
}

// The shared set edited here that the service's list overrode, if any.
std::optional<std::string> conflict_candidate(const File& local) {
    // Takes the first match in list order, so one conflict event goes out even when several shared
    // sets were edited.
    for (const ChartTemplate& entry : local.templates) {
        if (entry.shared && holds(local.dirty_ids, entry.id)) return entry.id;
    }
    return std::nullopt;
}

std::int64_t answered_version(const std::vector<RemoteSet>& sets, std::string_view id) {
    for (const RemoteSet& set : sets) {
        if (set.id == id) return set.version;
    }
    // The service no longer lists the set; its conflict event then carries version 0.
    return 0;
}

runtime::Task<void> merge(std::shared_ptr<sharing::Sharing> app, Snapshot snapshot, core::Json answer,
                          std::uint64_t user_id, bool replacing, bool conflict) {
    auto sets = parse_sets(answer);
    if (!sets.ok()) {
        // An answer that cannot be read ends the run with the store untouched, and its unsent
        // edits wait for the next run.
        core::log_line(kSyncTag, "{}", sets.error());
        co_return;
    }
    // The merge owns copies: it runs to its end on the pool whatever becomes
    // of this task.
    auto merging = [snapshot, listed = *sets, user_id, replacing, conflict] {
        return merge_locked(snapshot, listed, user_id, replacing, conflict);
    };
    const Merged merged = co_await runtime::run_blocking(std::move(merging));
    if (merged == Merged::deferred) {
        // The new run starts from a fresh snapshot, which includes the edit that overtook this
        // one. It waits for sync_lock, so it cannot overlap the rest of this run.
        schedule_chart_defaults_sync(app);
        co_return;
    }
    // A failed merge has logged its reason already, and the list on disk is not the service's, so
    // no event goes out.
    if (merged != Merged::written) co_return;
    app->emit(kChangedEvent, core::Json());
    if (!conflict) co_return;
    // Asks the snapshot, not the file: the merge has just cleared the file's dirty ids, and only
    // the snapshot still knows what had been edited.
    if (const auto candidate = conflict_candidate(snapshot.local)) {
        core::Json payload = core::Json::object();
        payload["id"] = *candidate;
        payload["version"] = answered_version(*sets, *candidate);
        app->emit(kConflictEvent, payload);
    }
}

void log_failed_call(std::string_view error) {
    core::log_line(kSyncTag, "sync failed against {}: {}", sharing::service_address(), error);
}

// One run, with sync_lock held.
runtime::Task<void> run_sync(std::shared_ptr<sharing::Sharing> app) {
    // Being signed out is an ordinary state, so the run ends here without a log line.
    const bool present = co_await sharing::signed_in(*app);
    if (!present) co_return;
    auto asking = signed_in_user_id(app);
    const core::Result<std::uint64_t> user_id = co_await std::move(asking);
    if (!user_id.ok()) {
        // The user may sign out between the check above and this call; that is not worth a log
        // line either.
        if (user_id.error() != kSignedOutText) core::log_line(kSyncTag, "{}", user_id.error());
        co_return;
    }
    auto path = file_path();
    if (!path.ok()) {
        core::log_line(kSyncTag, "{}", path.error());
        co_return;
    }
    auto taking = [path = std::move(*path), user = *user_id] { return take_snapshot(path, user); };
    core::Result<Snapshot> snapshot = co_await runtime::run_blocking(std::move(taking));
    if (!snapshot.ok()) {
        core::log_line(kSyncTag, "{}", snapshot.error());
        co_return;
    }
    // Sent before the network call, so the front end shows the right user's list even when that
    // call fails.
    if (snapshot->changed) app->emit(kChangedEvent, core::Json());

    // Decided on the snapshot, after the store became this user's: a store claimed a moment ago
    // has all its entries dirty and is pushed.
    const bool pushing = should_push(snapshot->local);
    std::optional<core::Json> body;
    if (pushing) body = push_body(snapshot->local);
    auto calling = api_json(app, std::string(pushing ? kPushPath : kListPath), std::move(body));
    core::Result<core::Json> answer = co_await std::move(calling);
    bool replacing = false;
    bool conflict = false;
    if (!answer.ok()) {
        const std::string error = answer.error();
        if (error == kSignedOutText) co_return;
        // Relies on exchange putting the status number at the very start of the error.
        conflict = error.starts_with("409");
        replacing = conflict || replace_local_after_name_clash(snapshot->local, error);
        // For other failures the dirty and deleted ids stay in the file, and a later run sends
        // them again.
        if (!replacing) {
            log_failed_call(error);
            co_return;
        }
        // The refused push brought no list, so it is fetched separately; from here `answer` is the
        // service's list on either path.
        auto listing = api_json(app, std::string(kListPath), std::nullopt);
        answer = co_await std::move(listing);
        if (!answer.ok()) {
            if (answer.error() != kSignedOutText) log_failed_call(answer.error());
            co_return;
        }
    }
    // The snapshot and the answer are handed over and must not be used after this line.
    auto merging = merge(app, std::move(*snapshot), std::move(*answer), *user_id, replacing, conflict);
    co_await std::move(merging);
}

runtime::Task<void> sync_when_still_last(std::shared_ptr<sharing::Sharing> app, std::uint64_t ticket) {
    co_await sharing::pause(*app, kSyncDelay);
    // With tickets 5 and 6 handed out during the pause, the run holding 5 wakes, sees 6 and stops;
    // the one holding 6 goes on. A burst of edits thus ends in a single run.
    if (SYNC_TICKET.load() != ticket) co_return;
    auto syncing = sync_chart_defaults(std::move(app));
    co_await std::move(syncing);
}

void spawn_on(const std::shared_ptr<sharing::Sharing>& app, runtime::Task<void> task) {
    runtime::Runtime* runtime = app->options().runtime;
    // Without a run time the task is dropped unstarted. Edits are already in the store file by
    // then and stay marked as unsent.
    if (!runtime) {
        core::log_line(kSyncTag, "no run time to synchronise on");
        return;
    }
    runtime->spawn(std::move(task));
}

core::Result<std::int64_t> signed_member(const core::Json& set, std::string_view key) {
    const core::Json* value = core::json_member(&set, key);
    if (!value || value->is_null()) return std::int64_t{0};
    if (value->is_number_integer()) {
        // Unsigned values above the signed maximum would turn negative when read:
        // 9223372036854775808 is refused, 9223372036854775807 passes.
        if (value->is_number_unsigned() &&
            value->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return core::fail("\"{}\" is out of range", key);
        }
        return value->get<std::int64_t>();
    }
    return core::fail("\"{}\" must be an integer, got {}", key, core::json_type_name(*value));
}

core::Result<RemoteSet> parse_set(const core::Json& value) {
    if (!value.is_object()) return core::fail("expected an object, got {}", core::json_type_name(value));
    RemoteSet set;
    // Both texts are required, and null is refused like any other wrong type. The slots point into
    // `set`, so each is filled in place.
    for (auto [key, slot] : {std::pair{"id", &set.id}, std::pair{"name", &set.name}}) {
        const core::Json* text = core::json_member(&value, key);
        if (!text) return core::fail("\"{}\" is missing", key);
        if (!text->is_string()) return core::fail("\"{}\" must be a text, got {}", key, core::json_type_name(*text));
        *slot = text->get<std::string>();
    }
    // Taken unchecked, whatever its type; apply_remote runs it through sanitize_style before it
    // reaches the store.
    if (const core::Json* style = core::json_member(&value, "style")) set.style = *style;
    if (const core::Json* thumbnail = core::json_member(&value, "thumbnail"); thumbnail && !thumbnail->is_null()) {
        if (!thumbnail->is_string()) {
            return core::fail("\"thumbnail\" must be a text, got {}", core::json_type_name(*thumbnail));
        }
        set.thumbnail = thumbnail->get<std::string>();
    }
    set.position = TRY(signed_member(value, "position"));
    if (const core::Json* shared = core::json_member(&value, "shared"); shared && !shared->is_null()) {
        if (!shared->is_boolean()) return core::fail("\"shared\" must be true or false");
        set.shared = shared->get<bool>();
    }
    set.version = TRY(signed_member(value, "version"));
    return set;
}

// The store holds versions unsigned, and a plain cast would turn -1 into a huge number; here -1
// becomes 0 and 5 stays 5.
std::uint64_t not_negative(std::int64_t version) { return version < 0 ? 0 : static_cast<std::uint64_t>(version); }

}  // namespace

// ---------------------------------------------------------------- the calls

runtime::Task<core::Result<core::Json>> api_json(std::shared_ptr<sharing::Sharing> app, std::string path,
                                                 std::optional<core::Json> body) {
    // The call owns its inputs: the exchange runs to its end even when the
    // waiting task is cancelled.
    auto call = [sessions = app->options().sessions, path = std::move(path), body = std::move(body)] {
        return exchange(sessions, path, body);
    };
    co_return co_await runtime::run_blocking(std::move(call));
}

runtime::Task<core::Result<std::uint64_t>> signed_in_user_id(std::shared_ptr<sharing::Sharing> app) {
    auto asking = api_json(std::move(app), std::string(kUserPath), std::nullopt);
    const core::Result<core::Json> user = co_await std::move(asking);
    // Passed on word for word, so that run_sync can still recognise kSignedOutText.
    if (!user.ok()) co_return core::fail(user.error());
    const core::Json* id = core::json_member(&*user, "id");
    // Refuses a missing id, a text, a fraction and a negative number. The sign is tested only for
    // values held as signed, so the unsigned read below cannot wrap.
    if (!id || !id->is_number_integer() || (!id->is_number_unsigned() && id->get<std::int64_t>() < 0)) {
        co_return core::fail(std::string(kNoUserIdText));
    }
    co_return id->get<std::uint64_t>();
}

// ---------------------------------------------------------------- runs

void schedule_chart_defaults_sync(std::shared_ptr<sharing::Sharing> app) {
    // fetch_add answers the old count: at 4 this call gets ticket 5 and leaves the counter at 5,
    // so concurrent callers get different tickets.
    const std::uint64_t ticket = SYNC_TICKET.fetch_add(1) + 1;
    spawn_on(app, sync_when_still_last(app, ticket));
}

// Neither waits nor takes a ticket, so a scheduled run still pausing is not retired by it and
// follows later.
void kick_chart_defaults_sync(std::shared_ptr<sharing::Sharing> app) { spawn_on(app, sync_chart_defaults(app)); }

void sync_after_each_sign_in(auth::HubLoginState& logins, std::shared_ptr<sharing::Sharing> app) {
    // The callback holds a share of `app` and keeps it alive as long as `logins` keeps the
    // callback.
    logins.on_signed_in([app = std::move(app)] { kick_chart_defaults_sync(app); });
}

runtime::Task<void> sync_chart_defaults(std::shared_ptr<sharing::Sharing> app) {
    // The guard lives until the run below has ended. A second caller waits here and then takes its
    // own snapshot, so it sees what the first one wrote.
    auto guard = co_await sync_lock::LOCK.lock();
    auto running = run_sync(std::move(app));
    co_await std::move(running);
}

// ---------------------------------------------------------------- the steps of a run

bool should_push(const File& file) {
    // A removal is reason enough to push, even with no entry changed or no entry left.
    if (!file.deleted_ids.empty()) return true;
    // A dirty id whose entry is gone does not count, since push_body would have nothing to send
    // for it.
    return std::any_of(file.templates.begin(), file.templates.end(),
                       [&file](const ChartTemplate& entry) { return holds(file.dirty_ids, entry.id); });
}

core::Json push_body(const File& file) {
    core::Json sets = core::Json::array();
    for (std::size_t index = 0; index < file.templates.size(); ++index) {
        const ChartTemplate& entry = file.templates[index];
        if (!holds(file.dirty_ids, entry.id)) continue;
        core::Json set = core::Json::object();
        set["id"] = entry.id;
        set["name"] = entry.name;
        // The place in the whole list, not among the sets sent: if only the third of three entries
        // is dirty, it goes out alone with position 2.
        set["position"] = index;
        set["style"] = entry.style;
        if (!entry.thumbnail.empty()) set["thumbnail"] = entry.thumbnail;
        set["version"] = entry.version;
        sets.push_back(std::move(set));
    }
    core::Json body = core::Json::object();
    body["deleted_ids"] = file.deleted_ids;
    body["sets"] = std::move(sets);
    return body;
}

core::Result<std::vector<RemoteSet>> parse_sets(const core::Json& answer) {
    const core::Json* data = core::json_member(&answer, "data");
    if (!data) return core::fail(std::string(kNoDataText));
    if (!data->is_array()) return core::fail("data: expected a list, got {}", core::json_type_name(*data));
    std::vector<RemoteSet> sets;
    for (std::size_t index = 0; index < data->size(); ++index) {
        auto set = parse_set((*data)[index]);
        // One unreadable set refuses the whole answer. Skipping it would make apply_remote drop
        // that entry here, as if the service had removed it.
        if (!set.ok()) return core::fail("data[{}]: {}", index, set.error());
        sets.push_back(std::move(*set));
    }
    return sets;
}

void apply_remote(File& file, const std::vector<RemoteSet>& sets, std::uint64_t user_id) {
    std::vector<RemoteSet> ordered = sets;
    // Equal positions are settled by id, so the order does not depend on how the service listed
    // them: positions 1, 0, 1 with ids b, c, a give c, a, b.
    std::stable_sort(ordered.begin(), ordered.end(), [](const RemoteSet& a, const RemoteSet& b) {
        if (a.position != b.position) return a.position < b.position;
        return a.id < b.id;
    });
    std::vector<ChartTemplate> templates;
    for (const RemoteSet& set : ordered) {
        ChartTemplate entry;
        entry.id = set.id;
        entry.name = std::string(core::first_characters(set.name, kNameCharacters));
        entry.builtin = false;
        entry.style = sanitize_style(set.style);
        entry.thumbnail = set.thumbnail ? clean_thumbnail(*set.thumbnail) : std::string();
        entry.shared = set.shared;
        entry.version = not_negative(set.version);
        templates.push_back(std::move(entry));
    }
    // Replaces the list outright: a local entry the service did not name is gone after this, which
    // is why merge_locked deals with unsent edits beforehand.
    file.templates = std::move(templates);
    file.dirty_ids.clear();
    file.deleted_ids.clear();
    file.owner_id = user_id;
    // An empty list leaves `seeded` as it was, so a store seeded earlier is not given a first
    // entry again.
    if (file.templates.empty()) {
        file.default_id.reset();
    } else {
        file.default_id = file.templates.front().id;
        file.seeded = true;
    }
}

// Touches only the sharing mark and the version. Names, styles, order and dirty ids stay, so the
// local edit is still pushed, now under the service's version. Sets unknown here are not added.
void stamp_shared_versions(File& file, const std::vector<RemoteSet>& sets) {
    for (const RemoteSet& set : sets) {
        auto entry = std::find_if(file.templates.begin(), file.templates.end(),
                                  [&set](const ChartTemplate& candidate) { return candidate.id == set.id; });
        if (entry == file.templates.end()) continue;
        entry->shared = set.shared;
        entry->version = not_negative(set.version);
    }
}

bool replace_local_after_name_clash(const File& file, std::string_view error) {
    if (error.find("422") == std::string_view::npos) return false;
    if (core::ascii_lower(error).find("already exists") == std::string::npos) return false;
    // all_of is true for an empty list, so emptiness is ruled out first. One entry already in step
    // with the service, or one pending removal, also makes the answer false, and the failed push
    // is then only logged.
    if (!file.deleted_ids.empty() || file.templates.empty()) return false;
    return std::all_of(file.templates.begin(), file.templates.end(),
                       [&file](const ChartTemplate& entry) { return holds(file.dirty_ids, entry.id); });
}

core::Result<std::filesystem::path> keep_replaced_aside(const std::filesystem::path& path, const File& file) {
    // Read once, so all attempts share the second: "chart-templates-replaced-1700000000.json"
    // first, then the same name with "-2", "-3" and so on.
    const std::uint64_t secs = core::unix_seconds_now();
    File kept = file;
    kept.version = 1;
    const std::string text = defaults_text(kept);
    for (int attempt = 1; attempt <= 100; ++attempt) {
        const std::string suffix = attempt == 1 ? std::string() : fmt::format("-{}", attempt);
        const std::filesystem::path aside =
            path.parent_path() / fmt::format("chart-templates-replaced-{}{}.json", secs, suffix);
        const auto written = pptx_file::write_atomic_new(aside, text);
        if (!written.ok()) return core::fail(fmt::format(fmt::runtime(kCouldNotStoreText), written.error()));
        // False means the name is taken; the file there is left alone and the next suffix is
        // tried. After 100 taken names the error makes merge_locked leave the store unreplaced.
        if (*written) return aside;
    }
    return core::fail(fmt::format(fmt::runtime(kCouldNotStoreText), "too many replaced copies of the file"));
}

}  // namespace chart_templates
