// "chart-templates.json": the user's chart defaults in their order, and the
// bookkeeping their synchronisation with the service needs (which entries
// changed or were removed here, whose account the file belongs to).
//
// Reading is tolerant: a missing, unreadable or damaged file reads as the
// empty store, and every style is repaired on the way in. A damaged file is
// never overwritten: before the store is next written it is renamed to
// "chart-templates.damaged-{secs}.json", byte for byte. A file that cannot
// be read at all is neither moved nor replaced: changes fail naming it.
// Writes replace the file atomically. Every read-modify-write holds
// file_lock::hold.
#pragma once

#include "core/file_lock.h"
#include "core/json.h"
#include "core/result.h"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace chart_templates {

inline constexpr std::string_view kDefaultsFileName = "chart-templates.json";
inline constexpr std::string_view kCouldNotStoreText = "Could not store chart templates: {}";

// One chart default.
struct ChartTemplate {
    std::string id;
    std::string name;
    bool builtin = false;
    core::Json style = core::Json::object();
    // An SVG picture of a sample chart; not written when empty.
    std::string thumbnail;
    // An organisation's set received from the service; not removable here.
    bool shared = false;
    // The service's version of the set; 0 when never synchronised.
    std::uint64_t version = 0;
    bool operator==(const ChartTemplate&) const = default;
};

// The whole store. Its members are written in this order.
struct File {
    std::uint64_t version = 1;
    std::optional<std::string> default_id;
    bool seeded = false;
    std::vector<ChartTemplate> templates;
    std::optional<std::uint64_t> owner_id;
    std::vector<std::string> dirty_ids;
    std::vector<std::string> deleted_ids;
    bool operator==(const File&) const = default;
};

namespace file_lock {
// Held around every read-modify-write of the store file, never across a
// network call. A holder that failed leaves it usable.
inline std::mutex LOCK;

// LOCK, then the lock other Hubs on this home share on the store file, held
// together; on a thread that may block. kCouldNotStoreText when the shared
// lock cannot be taken.
struct Held {
    std::unique_lock<std::mutex> in_process;
    core::FileLock shared;
};
core::Result<Held> hold(const std::filesystem::path& path);
}  // namespace file_lock

// One entry as the file holds it (and as commands answer it): members in
// declared order, style members in ascending byte order, no "thumbnail"
// when it is empty.
core::Json template_json(const ChartTemplate& entry);

// The file's text: two-space indented, as Python's json.dumps(v, indent=2,
// ensure_ascii=False) writes it; style members in ascending byte order.
std::string defaults_text(const File& file);
// The text read back. A member given twice, a member of the wrong type or
// an entry without "id" or "name" is an error; styles are taken as they are.
core::Result<File> parse_defaults(std::string_view text);

// {app-data}/chart-templates.json; the folder is made when missing.
core::Result<std::filesystem::path> file_path();

// The store at `path` with every style through sanitize_style; anything that
// cannot be read is the empty store.
File load(const std::filesystem::path& path);

// The store at `path` for a read-modify-write: as load, but something that
// cannot be read at all (a folder, a FIFO, a failed read) is an error naming
// it, kCouldNotStoreText, so that it is never replaced or moved.
core::Result<File> load_for_change(const std::filesystem::path& path);

// file_path then load, under file_lock::LOCK (so never with it held).
core::Result<File> read_file();

// Writes the whole store (version 1) over `path`, first keeping a file there
// that does not parse aside; one that cannot be read at all is left alone
// and the write fails. kCouldNotStoreText with the reason on failure.
core::Status write_file(const std::filesystem::path& path, const File& file);

// Adds `id` to the entries changed here, once.
void mark_dirty(File& file, std::string_view id);

// Makes the store `user_id`'s with every entry to be sent to that account.
void claim_for_user(File& file, std::uint64_t user_id);

// Makes the store at `path` (loaded into `file`, under the lock) the
// signed-in user's: a store of another user is kept in the side file
// "chart-templates-{owner}.json" and the user's own side file, if any, comes
// back. True when the store changed; `file` is left as it was on failure.
core::Result<bool> take_user_file(const std::filesystem::path& path, File& file, std::uint64_t user_id);

}  // namespace chart_templates
