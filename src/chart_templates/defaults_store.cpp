/*
 * Turns the chart defaults store into JSON text and back, and moves that text between memory and
 * disk. Reading starts in look_at, which tells an absent file, an unparsable one and an unreadable
 * one apart, then goes through parse_defaults to load_for_change, which repairs the styles; load
 * turns the errors that remain into an empty store. Writing goes through write_file, which puts a
 * damaged file aside before replacing it. take_user_file uses both to swap accounts. Apart from
 * hold and read_file nothing here takes a lock, so a caller making a change holds file_lock::hold
 * from its load to its write.
 */
#include "chart_templates/defaults_store.h"

#include "chart_templates/sanitize.h"
#include "core/clock.h"
#include "core/files.h"
#include "core/log.h"
#include "paths/paths.h"
#include "pptx_file/write_atomic.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <system_error>
#include <utility>

namespace chart_templates {
namespace {

using core::Json;

core::Error store_error(std::string_view reason) {
    return core::fail(fmt::format(fmt::runtime(kCouldNotStoreText), reason));
}

// Reading: a missing member (or null) is the member's default; a member of
// another type makes the file unreadable.

const Json* present_member(const Json& object, std::string_view key) {
    const Json* value = core::json_member(&object, key);
    return value && !value->is_null() ? value : nullptr;
}

core::Error wrong_type(std::string_view key, std::string_view what, const Json& value) {
    return core::fail("field \"{}\" must be {}, got {}", key, what, core::json_type_name(value));
}

core::Result<bool> bool_member(const Json& object, std::string_view key) {
    const Json* value = present_member(object, key);
    if (!value) return false;
    if (!value->is_boolean()) return wrong_type(key, "a boolean", *value);
    return value->get<bool>();
}

// An empty optional keeps "absent" apart from 0. owner_id relies on that, while the version
// members fold both into 0.
core::Result<std::optional<std::uint64_t>> unsigned_member(const Json& object, std::string_view key) {
    const Json* value = present_member(object, key);
    if (!value) return std::optional<std::uint64_t>();
    // A negative number or a fraction is not held as unsigned, so it is refused here and the get
    // below cannot wrap.
    if (!value->is_number_unsigned()) return wrong_type(key, "a whole number of at least 0", *value);
    return std::optional<std::uint64_t>(value->get<std::uint64_t>());
}

core::Result<std::optional<std::string>> text_member(const Json& object, std::string_view key) {
    const Json* value = present_member(object, key);
    if (!value) return std::optional<std::string>();
    if (!value->is_string()) return wrong_type(key, "a string", *value);
    return std::optional<std::string>(value->get<std::string>());
}

core::Result<std::vector<std::string>> texts_member(const Json& object, std::string_view key) {
    std::vector<std::string> texts;
    const Json* value = present_member(object, key);
    if (!value) return texts;
    if (!value->is_array()) return wrong_type(key, "a list of strings", *value);
    for (const Json& element : *value) {
        // A null is accepted in place of the whole list but not inside it: one element that is no
        // string refuses the list.
        if (!element.is_string()) return wrong_type(key, "a list of strings", *value);
        texts.push_back(element.get<std::string>());
    }
    return texts;
}

core::Result<std::string> required_text(const Json& object, std::string_view key) {
    // Looks past present_member on purpose of the rule: a null "id" or "name" is a wrong type, not
    // an absent member. An empty string passes.
    const Json* value = core::json_member(&object, key);
    if (!value) return core::fail("missing field \"{}\"", key);
    if (!value->is_string()) return wrong_type(key, "a string", *value);
    return value->get<std::string>();
}

core::Result<ChartTemplate> parse_entry(const Json& value) {
    if (!value.is_object()) return core::fail("expected an object, got {}", core::json_type_name(value));
    ChartTemplate entry;
    entry.id = TRY(required_text(value, "id"));
    entry.name = TRY(required_text(value, "name"));
    entry.builtin = TRY(bool_member(value, "builtin"));
    const Json* style = core::json_member(&value, "style");
    // A missing style becomes null rather than the empty object a new ChartTemplate starts with.
    // It is not checked here; load_for_change repairs it.
    entry.style = style ? *style : Json();
    // Missing, null and "" all end as the empty text, which template_json leaves out again, so an
    // entry survives writing and reading unchanged.
    entry.thumbnail = TRY(text_member(value, "thumbnail")).value_or("");
    entry.shared = TRY(bool_member(value, "shared"));
    entry.version = TRY(unsigned_member(value, "version")).value_or(0);
    return entry;
}

// Chart styles are untyped values: their members go out in ascending byte
// order at every depth, whatever order they came in.
Json sorted_copy(const Json& value) {
    // Arrays keep their order, since it carries meaning; only the objects inside them are sorted.
    if (value.is_array()) {
        Json out = Json::array();
        for (const Json& element : value) out.push_back(sorted_copy(element));
        return out;
    }
    if (!value.is_object()) return value;
    // Views and pointers into `value`, which outlives this list, so sorting moves no member
    // values.
    std::vector<std::pair<std::string_view, const Json*>> members;
    members.reserve(value.size());
    for (const auto& [key, member] : value.items()) members.emplace_back(key, &member);
    // string_view compares bytes as unsigned: "Z" (0x5A) comes before "a" (0x61), and names
    // starting outside ASCII come last.
    std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Json out = Json::object();
    for (const auto& [key, member] : members) out[std::string(key)] = sorted_copy(*member);
    return out;
}


// For owner 42 this is "chart-templates-42.json" in the folder of the main file.
std::filesystem::path side_file(const std::filesystem::path& path, std::uint64_t owner) {
    return path.parent_path() / fmt::format("chart-templates-{}.json", owner);
}

// The largest store read; a few hundred chart defaults with their pictures
// take a few megabytes.
constexpr std::uint64_t kMaxStoreBytes = std::uint64_t{64} * 1024 * 1024;

// What stands at `path`: nothing, or a store that parses or not (with the
// reason); an error when something there cannot be read at all.
struct OnDisk {
    bool exists = false;
    // Tells something only when `exists` is true; otherwise it is just the empty store.
    core::Result<File> read = File{};
};

// A parse failure travels inside `read`, and only a failed read is the outer error. Callers depend
// on the difference: the first may be replaced once it is kept aside, the second stops them.
core::Result<OnDisk> look_at(const std::filesystem::path& path) {
    const auto text = core::read_own_file(path, kMaxStoreBytes);
    if (!text.ok()) return store_error(text.error());
    if (!*text) return OnDisk{};
    return OnDisk{.exists = true, .read = parse_defaults(**text)};
}

// A store file that does not parse is kept, under a name of its own, before
// anything replaces it: the user (or support) can still recover from it.
core::Status keep_damaged_aside(const std::filesystem::path& path) {
    // Looks at the disk again because load_for_change answers an empty store for a damaged file
    // without saying so. An unreadable file ends the write here.
    const OnDisk disk = TRY(look_at(path));
    if (!disk.exists || disk.read.ok()) return {};
    const std::uint64_t secs = core::unix_seconds_now();
    // The stem keeps copies of side files apart from those of the main file:
    // "chart-templates-42.json" becomes "chart-templates-42.damaged-{secs}.json".
    const std::string stem = path.stem().string();
    // The first copy of a second is named by the second alone, later ones
    // get "-2", "-3", ...
    const auto name_for = [&](std::uint64_t attempt) {
        const std::string suffix = attempt == 1 ? std::string() : fmt::format("-{}", attempt);
        return fmt::format("{}.damaged-{}{}.json", stem, secs, suffix);
    };
    const auto kept = pptx_file::keep_aside(path, name_for, 1, 100);
    if (!kept.ok()) return store_error(kept.error());
    if (kept->no_free_name) return store_error("too many damaged copies of the file");
    // With neither a path nor a shortage of names there is nothing to report, and the write may go
    // on.
    if (kept->path) {
        core::log_line("chart-templates", "{} could not be read ({}); kept it as {}", path.string(), disk.read.error(),
                       kept->path->string());
    }
    return {};
}

}  // namespace

Json template_json(const ChartTemplate& entry) {
    Json out = Json::object();
    out["id"] = entry.id;
    out["name"] = entry.name;
    out["builtin"] = entry.builtin;
    out["style"] = sorted_copy(entry.style);
    if (!entry.thumbnail.empty()) out["thumbnail"] = entry.thumbnail;
    out["shared"] = entry.shared;
    out["version"] = entry.version;
    return out;
}

std::string defaults_text(const File& file) {
    Json out = Json::object();
    out["version"] = file.version;
    // An absent value is written as null, which text_member reads back as absent; owner_id below
    // works the same way.
    out["default_id"] = core::json_or_null(file.default_id);
    out["seeded"] = file.seeded;
    Json templates = Json::array();
    for (const ChartTemplate& entry : file.templates) templates.push_back(template_json(entry));
    out["templates"] = std::move(templates);
    out["owner_id"] = core::json_or_null(file.owner_id);
    out["dirty_ids"] = file.dirty_ids;
    out["deleted_ids"] = file.deleted_ids;
    return core::to_indented_json(out);
}

core::Result<File> parse_defaults(std::string_view text) {
    // Nesting beyond the limit or a repeated member makes the file count as damaged, so write_file
    // keeps it aside instead of one of two values vanishing unnoticed.
    const Json value = TRY(core::read_json(text, core::kMaxJsonDepth, core::DuplicateKeys::refuse));
    if (!value.is_object()) return core::fail("expected an object, got {}", core::json_type_name(value));
    File file;
    file.version = TRY(unsigned_member(value, "version")).value_or(0);
    file.default_id = TRY(text_member(value, "default_id"));
    file.seeded = TRY(bool_member(value, "seeded"));
    if (const Json* templates = present_member(value, "templates")) {
        if (!templates->is_array()) return wrong_type("templates", "a list", *templates);
        for (std::size_t i = 0; i < templates->size(); ++i) {
            auto entry = parse_entry((*templates)[i]);
            // One bad entry fails the whole file, and the index tells which: a third entry without
            // an id gives: templates[2]: missing field "id".
            if (!entry.ok()) return core::fail("templates[{}]: {}", i, entry.error());
            file.templates.push_back(std::move(*entry));
        }
    }
    file.owner_id = TRY(unsigned_member(value, "owner_id"));
    file.dirty_ids = TRY(texts_member(value, "dirty_ids"));
    file.deleted_ids = TRY(texts_member(value, "deleted_ids"));
    return file;
}

core::Result<std::filesystem::path> file_path() {
    const std::filesystem::path folder = TRY(paths::app_data_dir());
    std::error_code error;
    // A folder that exists already is not an error, and the error_code form reports failures
    // without throwing.
    std::filesystem::create_directories(folder, error);
    if (error) return store_error(error.message());
    return folder / kDefaultsFileName;
}

// A damaged file gives the empty store but is still in place afterwards; write_file moves it. The
// repaired styles exist only in memory until the next write and mark no entry dirty.
core::Result<File> load_for_change(const std::filesystem::path& path) {
    OnDisk disk = TRY(look_at(path));
    if (!disk.exists || !disk.read.ok()) return File{};
    for (ChartTemplate& entry : disk.read->templates) entry.style = sanitize_style(entry.style);
    return std::move(disk.read).value();
}

// Drops the error, so a caller cannot tell an unreadable file from an empty store.
File load(const std::filesystem::path& path) {
    auto file = load_for_change(path);
    return file.ok() ? std::move(file).value() : File{};
}

namespace file_lock {

core::Result<Held> hold(const std::filesystem::path& path) {
    // LOCK is not recursive: a thread that holds it already must not come here. If the shared lock
    // fails, returning releases this one. Held destroys its members in reverse order, so the file
    // lock goes first.
    std::unique_lock in_process(LOCK);
    auto shared = core::FileLock::hold(path);
    if (!shared.ok()) return store_error(shared.error());
    return Held{std::move(in_process), std::move(shared).value()};
}

}  // namespace file_lock

core::Result<File> read_file() {
    // Only the lock of this process is taken. Against other processes the read relies on atomic
    // replacement, which shows either the old file or the new one, whole.
    const std::lock_guard lock(file_lock::LOCK);
    const std::filesystem::path path = TRY(file_path());
    return load(path);
}

core::Status write_file(const std::filesystem::path& path, const File& file) {
    // Has to come before the replacement, which would destroy the damaged text. If the copy cannot
    // be made, nothing is written.
    TRY(keep_damaged_aside(path));
    File written = file;
    written.version = 1;
    const auto done = pptx_file::write_atomic(path, defaults_text(written));
    if (!done.ok()) return store_error(done.error());
    return {};
}

void mark_dirty(File& file, std::string_view id) {
    if (std::find(file.dirty_ids.begin(), file.dirty_ids.end(), id) == file.dirty_ids.end()) {
        file.dirty_ids.emplace_back(id);
    }
}

// Removals already listed in deleted_ids stay there, so they go to the new account too.
void claim_for_user(File& file, std::uint64_t user_id) {
    file.owner_id = user_id;
    for (const ChartTemplate& entry : file.templates) mark_dirty(file, entry.id);
}

// For user 7: a store owned by 7 is left alone, one without an owner is claimed with its entries,
// and one owned by 5 goes to "chart-templates-5.json" before 7's side file, or an empty store,
// takes its place.
core::Result<bool> take_user_file(const std::filesystem::path& path, File& file, std::uint64_t user_id) {
    // An empty owner_id never equals a number, so an unowned store goes on to be claimed.
    if (file.owner_id == user_id) return false;
    File taken;
    if (!file.owner_id) {
        taken = file;
        claim_for_user(taken, user_id);
    } else {
        // The other user's store must be on disk before the main file is replaced; a failure here
        // leaves that file as it was.
        TRY(write_file(side_file(path, *file.owner_id), file));
        const std::filesystem::path own = side_file(path, user_id);
        std::error_code error;
        // symlink_status does not follow links, so a link under this name is passed over and the
        // user starts empty.
        if (std::filesystem::is_regular_file(std::filesystem::symlink_status(own, error))) {
            taken = load(own);
            // A side file that was damaged or names another owner is claimed, so that the next
            // call finds the right owner and changes nothing.
            if (taken.owner_id != user_id) claim_for_user(taken, user_id);
        } else {
            claim_for_user(taken, user_id);
        }
    }
    TRY(write_file(path, taken));
    // Assigned only after the write, so a failure leaves the caller's copy matching the main file.
    file = std::move(taken);
    return true;
}

}  // namespace chart_templates
