#include "slide_templates/store.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "core/file_lock.h"
#include "core/files.h"
#include "core/log.h"
#include "paths/paths.h"
#include "pptx_file/write_atomic.h"
#include "slide_templates/blank_deck.h"
#include "slide_templates/theme.h"

namespace slide_templates {
namespace {

// The most bytes of an id that may name a stored file.
constexpr std::size_t kMaxStoredIdBytes = 128;
// The largest template file read from the templates folder.
constexpr std::uint64_t kMaxStoredFileBytes = 512ull * 1024 * 1024;
// The largest store file read; thousands of templates take a few megabytes.
constexpr std::uint64_t kMaxStoreBytes = 256ull * 1024 * 1024;

core::Result<std::filesystem::path> made_app_data_dir() {
    std::filesystem::path dir = TRY(paths::app_data_dir());
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return core::fail(kCouldNotStoreText, ec.message());
    return dir;
}

// Ids of shared templates come from the service, so they name a file in the
// templates folder only when they cannot lead out of it or hide in it.
core::Status check_stored_id(std::string_view id) {
    bool fits = !id.empty() && id.size() <= kMaxStoredIdBytes && id.front() != '.';
    for (char c : id) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '_' || c == '.';
        fits = fits && plain;
    }
    if (!fits) return core::fail(kCouldNotStoreText, fmt::format("the template id \"{}\" cannot name a file", id));
    return {};
}

// What is on disk at the store's path: nothing, a store, text that fails the
// reading rules, or something that cannot be read at all (a folder, a file
// without permission, a pipe, a read that failed midway).
enum class OnDisk { missing, readable, damaged, unreadable };

struct Loaded {
    File file;
    OnDisk state = OnDisk::missing;
    std::string read_error;
};

Loaded load_with_state(const std::filesystem::path& path) {
    // Never a blocking open: a pipe put in the file's place must not hold
    // the store's lock forever.
    auto bytes = core::read_bounded_file(path, kMaxStoreBytes);
    if (!bytes.ok()) {
        std::error_code ec;
        const auto status = std::filesystem::symlink_status(path, ec);
        if (status.type() == std::filesystem::file_type::not_found) return Loaded{File{}, OnDisk::missing, ""};
        return Loaded{File{}, OnDisk::unreadable, bytes.error()};
    }
    auto parsed = parse_store(*bytes);
    if (!parsed.ok()) return Loaded{File{}, OnDisk::damaged, ""};
    return Loaded{std::move(parsed).value(), OnDisk::readable, ""};
}

// Renames the store file that did not read to the damaged name beside it,
// never over an earlier damaged file, so its bytes stay as they were.
core::Status keep_damaged_aside(const std::filesystem::path& path) {
    auto kept = pptx_file::keep_aside(path, kDamagedFileName);
    if (!kept.ok()) {
        return core::fail(kCouldNotStoreText,
                          fmt::format("could not keep the unreadable {} aside: {}", kStoreFileName, kept.error()));
    }
    if (kept->no_free_name) {
        return core::fail(kCouldNotStoreText, fmt::format("could not keep the unreadable {} aside", kStoreFileName));
    }
    if (kept->path) {
        core::log_line("templates", "{} did not read; kept it as {}", kStoreFileName, kept->path->filename().string());
    }
    return {};
}

// A file that could not be read at all is not replaced: what it holds is
// unknown, and a failed read (too many open files, say) may pass.
core::Status write_store(const std::filesystem::path& path, const File& file, const Loaded& before) {
    if (before.state == OnDisk::unreadable) {
        return core::fail(kCouldNotStoreText, fmt::format("could not read {}: {}", path.string(), before.read_error));
    }
    if (before.state == OnDisk::damaged) TRY(keep_damaged_aside(path));
    auto written = pptx_file::write_atomic(path, store_text(file));
    if (!written.ok()) return core::fail(kCouldNotStoreText, written.error());
    return {};
}

}  // namespace

core::Result<std::filesystem::path> file_path() {
    std::filesystem::path dir = TRY(made_app_data_dir());
    return dir / kStoreFileName;
}

core::Result<std::filesystem::path> templates_dir() {
    std::filesystem::path dir = TRY(made_app_data_dir()) / kTemplatesFolder;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return core::fail(kCouldNotStoreText, ec.message());
    return dir;
}

core::Result<std::filesystem::path> stored_pptx(std::string_view id) {
    TRY(check_stored_id(id));
    return TRY(templates_dir()) / fmt::format("{}.pptx", id);
}

core::Result<std::filesystem::path> stored_office(OfficeKind kind, std::string_view id) {
    TRY(check_stored_id(id));
    return TRY(templates_dir()) / fmt::format("{}.{}", id, kind == OfficeKind::excel ? "xlsx" : "docx");
}

File load(const std::filesystem::path& path) { return load_with_state(path).file; }

core::Status save(const std::filesystem::path& path, const File& file) {
    return write_store(path, file, load_with_state(path));
}

std::mutex& store_mutex() {
    static std::mutex mutex;
    return mutex;
}

core::Result<File> read_store() {
    std::lock_guard lock(store_mutex());
    std::filesystem::path path = TRY(file_path());
    return load(path);
}

core::Status update_store(const std::function<core::Result<bool>(File&)>& change) {
    std::lock_guard lock(store_mutex());
    std::filesystem::path path = TRY(file_path());
    // Other Hubs on this home change the same file.
    auto shared = core::FileLock::hold(path);
    if (!shared.ok()) return core::fail(kCouldNotStoreText, shared.error());
    Loaded loaded = load_with_state(path);
    bool changed = TRY(change(loaded.file));
    if (!changed) return {};
    return write_store(path, loaded.file, loaded);
}

PptxTemplate blank_template() {
    PptxTemplate record;
    record.id = kBlankId;
    record.name = kBlankName;
    record.file_name = kBlankFileName;
    record.slides = 1;
    record.builtin = true;
    record.colors = colors();
    return record;
}

std::vector<std::string> colors() {
    static const std::vector<std::string> accents = theme_accents(blank_pptx_bytes());
    return accents;
}

core::Result<std::string> pptx_template_bytes_of(const PptxTemplate& record) {
    if (record.builtin) return blank_pptx_bytes();
    std::filesystem::path path = TRY(stored_pptx(record.id));
    auto bytes = core::read_bounded_file(path, kMaxStoredFileBytes);
    if (!bytes.ok()) return core::fail(kCopyMissingText, record.name);
    return std::move(bytes).value();
}

}  // namespace slide_templates
