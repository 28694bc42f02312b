/*
 * Stores the service's last answers as one JSON file and answers the front end's and other
 * modules' questions from it. Writing goes from a Cache through its text to an atomic replacement
 * of the file; reading goes back through a strict parse, and load turns any failure into an empty
 * Cache. The state and style queries each start with such a load, so they touch the disk on every
 * call. The writing and parsing functions must agree on member names and types, or a saved file
 * would not come back whole.
 */
#include "sharing/cache.h"

#include <fmt/format.h>

#include <system_error>
#include <utility>

#include "core/files.h"
#include "core/json.h"
#include "core/log.h"
#include "pptx_file/write_atomic.h"
#include "session/session.h"
#include "sharing/sharing.h"

namespace sharing {
namespace {

using core::Json;

// The largest cache file read; it lists the sharing of a few hundred files.
constexpr std::uint64_t kMaxCacheBytes = std::uint64_t{16} * 1024 * 1024;

// A list member: absent gives the empty list; anything but an array (null
// included) makes the file unreadable.
core::Result<std::vector<Json>> list_member(const Json& object, std::string_view key) {
    // The elements are copied out, so the result does not depend on the parsed document staying
    // alive.
    const Json* value = core::json_member(&object, key);
    if (!value) return std::vector<Json>();
    if (!value->is_array()) {
        return core::fail("field \"{}\" must be an array, got {}", key, core::json_type_name(*value));
    }
    return std::vector<Json>(value->begin(), value->end());
}

// Stops at the first member that does not fit and returns its error. Members not named here are
// ignored.
core::Result<ProjectSets> read_project_sets(const Json& value) {
    if (!value.is_object()) return core::fail("expected an object, got {}", core::json_type_name(value));
    ProjectSets sets;
    sets.project_id = TRY(core::json_string(value, "project_id"));
    sets.default_id = TRY(core::json_optional_string(value, "default_id"));
    // Absent leaves can_edit at false, the more restrictive answer; a null is present but no
    // boolean, so it is an error.
    if (const Json* can_edit = core::json_member(&value, "can_edit")) {
        if (!can_edit->is_boolean()) {
            return core::fail("field \"can_edit\" must be a boolean, got {}", core::json_type_name(*can_edit));
        }
        sets.can_edit = can_edit->get<bool>();
    }
    sets.sets = TRY(list_member(value, "sets"));
    sets.organization_sets = TRY(list_member(value, "organization_sets"));
    return sets;
}

// Counterpart of read_project_sets. All five members are written even when there is nothing in
// them: a missing default_id as null, an empty list as [].
Json project_sets_json(const ProjectSets& sets) {
    Json out = Json::object();
    out["project_id"] = sets.project_id;
    out["default_id"] = core::json_or_null(sets.default_id);
    out["can_edit"] = sets.can_edit;
    out["sets"] = Json(sets.sets);
    out["organization_sets"] = Json(sets.organization_sets);
    return out;
}

// Makes an absent member look like a null one, so the front end finds the same keys in every
// entry.
Json member_or_null(const Json& object, std::string_view key) {
    const Json* value = core::json_member(&object, key);
    return value ? *value : Json();
}

// What the front end shows of a project's chart-defaults sets: its own sets
// only, never those it inherits from the organisation.
Json chart_defaults_json(const ProjectSets& sets) {
    Json listed = Json::array();
    for (const Json& set : sets.sets) {
        // Only these three members go out: {"id": "a", "name": "Blue", "style": {...}} becomes
        // {"id": "a", "name": "Blue", "thumbnail": null}. The style is left to project_set_style.
        Json entry = Json::object();
        entry["id"] = member_or_null(set, "id");
        entry["name"] = member_or_null(set, "name");
        entry["thumbnail"] = member_or_null(set, "thumbnail");
        listed.push_back(std::move(entry));
    }
    Json out = Json::object();
    // Passed on without a check against the list, so it may name a set that is not in it, such as
    // an inherited one.
    out["default_id"] = core::json_or_null(sets.default_id);
    out["can_edit"] = sets.can_edit;
    out["sets"] = std::move(listed);
    return out;
}

// One listed project as the state shows it. The service lists objects; an
// element that is not one is passed on as it came, having nothing to link.
Json state_project(const Json& project, const Cache& cache, const std::map<std::string, std::string>& linked) {
    if (!project.is_object()) return project;
    Json copy = project;
    const Json* id_member = core::json_member(&project, "id");
    // An id that is missing or not a string is looked up as the empty string; asking a non-string
    // for its text would throw.
    const std::string id = id_member && id_member->is_string() ? id_member->get<std::string>() : std::string();
    const auto local = linked.find(id);
    // Set in every case, null when unlinked: with `linked` holding "p1" -> "w7", project "p1" gets
    // "w7" and any other gets null.
    copy["workspace_id"] = local == linked.end() ? Json() : Json(local->second);
    // A project without a record here gets no "chart_defaults" from this loop, which differs from
    // a record whose "sets" is empty. The synchronisation leaves out the record when it could not
    // read a project's sets.
    for (const ProjectSets& sets : cache.project_sets) {
        if (sets.project_id != id) continue;
        copy["chart_defaults"] = chart_defaults_json(sets);
        break;
    }
    return copy;
}

// Has three outcomes: nullptr when no set has the id, so the caller searches on; a pointer to null
// when the set has no style, which ends the search; else a pointer into `sets`, valid only as long
// as they are.
const Json* style_in(const std::vector<Json>& sets, std::string_view set_id) {
    for (const Json& set : sets) {
        const Json* id = core::json_member(&set, "id");
        if (id && id->is_string() && id->get_ref<const std::string&>() == set_id) {
            // Static, because its address is returned.
            static const Json kNoStyle;
            const Json* style = core::json_member(&set, "style");
            return style ? style : &kNoStyle;
        }
    }
    return nullptr;
}

}  // namespace

std::string cache_text(const Cache& cache) {
    Json out = Json::object();
    out["projects"] = Json(cache.projects);
    Json sets = Json::array();
    // Keeps the order of the records, on which project_set_style's choice between equal ids rests.
    for (const ProjectSets& entry : cache.project_sets) sets.push_back(project_sets_json(entry));
    out["project_sets"] = std::move(sets);
    out["spaces"] = Json(cache.spaces);
    return core::to_indented_json(out);
}

// "{}" parses as the empty cache, since each list may be absent; "[]" is an error.
core::Result<Cache> parse_cache(std::string_view text) {
    const Json value = TRY(core::read_json(text, core::kMaxJsonDepth, core::DuplicateKeys::refuse));
    if (!value.is_object()) return core::fail("expected an object, got {}", core::json_type_name(value));
    Cache cache;
    cache.projects = TRY(list_member(value, "projects"));
    for (const Json& entry : TRY(list_member(value, "project_sets"))) {
        cache.project_sets.push_back(TRY(read_project_sets(entry)));
    }
    cache.spaces = TRY(list_member(value, "spaces"));
    return cache;
}

// Also runs for reads, so a mere load can create the folder.
core::Result<std::filesystem::path> file_path(const Sharing& app) {
    const std::filesystem::path folder = TRY(app.app_data_dir());
    std::error_code error;
    // The error_code form does not throw, and a folder that already exists is no error.
    std::filesystem::create_directories(folder, error);
    if (error) return core::fail(fmt::format(fmt::runtime(kCouldNotStoreText), error.message()));
    return folder / kCacheFileName;
}

Cache load(const Sharing& app) {
    const auto path = file_path(app);
    if (!path.ok()) return {};
    const auto text = core::read_own_file(*path, kMaxCacheBytes);
    // Only a cache: what does not read is fetched again, but is named.
    if (!text.ok()) core::log_line("sharing", "{}", text.error());
    // A read can succeed and still hold no text; that gives the empty cache without a log line.
    // The ok() test must come first, as `*text` needs a successful result.
    if (!text.ok() || !*text) return {};
    auto cache = parse_cache(**text);
    return cache.ok() ? std::move(*cache) : Cache{};
}

core::Status save(const Sharing& app, const Cache& cache) {
    const std::string text = cache_text(cache);
    // Errors of file_path are already worded for the user and pass through as they are; only the
    // write error below gets the prefix.
    const std::filesystem::path path = TRY(file_path(app));
    // load takes no lock, so the atomic replacement is what keeps a concurrent reader from seeing
    // half a file.
    const auto written = pptx_file::write_atomic(path, text);
    if (!written.ok()) return core::fail(fmt::format(fmt::runtime(kCouldNotStoreText), written.error()));
    return {};
}

// Reads a file and possibly the credential store, so it may block; sharing_refresh runs it on the
// blocking pool.
Json sharing_state(Sharing& app) {
    const Cache cache = load(app);
    // Without a registered project store there are no links, and the listed projects show a null
    // "workspace_id".
    const auto store = app.projects();
    const std::map<std::string, std::string> linked =
        store ? store->linked_projects() : std::map<std::string, std::string>();
    Json projects = Json::array();
    for (const Json& project : cache.projects) projects.push_back(state_project(project, cache, linked));
    const auto& sessions = app.options().sessions;
    Json state = Json::object();
    // Affects this flag alone: the cached projects and spaces are listed whether or not anyone is
    // signed in.
    state["signed_in"] = sessions && session::load(*sessions).has_value();
    state["registration_available"] = !app.registration_off.load();
    state["sync_failed"] = app.sync_failed.load();
    state["projects"] = std::move(projects);
    state["spaces"] = Json(cache.spaces);
    return state;
}

// Returns a copy because the found style lives in the local `cache`. If "s1" is among the first
// project's organisation sets and the second project's own sets, the first project's wins, as both
// its lists are searched before moving on.
std::optional<Json> project_set_style(const Sharing& app, std::string_view set_id) {
    const Cache cache = load(app);
    for (const ProjectSets& entry : cache.project_sets) {
        if (const Json* style = style_in(entry.sets, set_id)) return *style;
        if (const Json* style = style_in(entry.organization_sets, set_id)) return *style;
    }
    return std::nullopt;
}

}  // namespace sharing
