// What every editor save shares: the reply, names of files beside the file,
// and the dated backups.
#include "core/files.h"
#include "core/json.h"
#include "core/text.h"
#include "crypto/crypto.h"
#include "pptx_file/write_atomic.h"
#include "slide_save/slide_save.h"

#include <fmt/format.h>

#include <system_error>

namespace slide_save {

namespace fs = std::filesystem;

namespace {

// How many hex digits of the folder's hash a backup name carries: enough to
// tell a user's folders apart, short enough to read.
constexpr std::size_t kFolderHashDigits = 8;

// The folder a file lies in as the system resolves it, so two spellings of
// one folder (a link, "..") give one backup name.
fs::path canonical_folder(const fs::path& file) {
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    std::error_code error;
    fs::path canonical = fs::canonical(folder, error);
    if (!error) return canonical;
    canonical = fs::absolute(folder, error);
    return error ? folder.lexically_normal() : canonical.lexically_normal();
}

}  // namespace

core::Json saved(const fs::path& path, bool copy, std::string_view message) {
    core::Json reply = core::Json::object();
    reply["copy"] = copy;
    reply["message"] = std::string(message);
    reply["saved_path"] = path_text(path);
    return reply;
}

std::string file_name(const fs::path& path) { return core::to_utf8_lossy(path.filename().native()); }

std::string path_text(const fs::path& path) { return core::to_utf8_lossy(path.native()); }

std::string stem_or(const fs::path& path, std::string_view fallback) {
    std::string stem = core::to_utf8_lossy(path.stem().native());
    return stem.empty() ? std::string(fallback) : stem;
}

fs::path edited_copy_path(const fs::path& file, std::string_view stem, std::string_view extension) {
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    for (std::uint64_t counter = 1;; ++counter) {
        const std::string name = counter == 1 ? fmt::format("{} (edited){}", stem, extension)
                                              : fmt::format("{} (edited {}){}", stem, counter, extension);
        fs::path candidate = folder / name;
        if (!something_at(candidate)) return candidate;
    }
}

bool same_folder(const fs::path& copy, const fs::path& file) { return copy.parent_path() == file.parent_path(); }

bool has_extension(const fs::path& path, std::string_view lower) {
    const std::string extension = path.extension().native();
    return !extension.empty() && core::iequals_ascii(std::string_view(extension).substr(1), lower);
}

fs::path backup_path(const fs::path& backup_folder, const fs::path& file, std::string_view stem,
                     std::string_view extension, core::SystemTime now) {
    const std::string hash = crypto::sha256_hex(canonical_folder(file).native()).substr(0, kFolderHashDigits);
    return backup_folder / fmt::format("{} {} {}{}", stem, core::local_date(now), hash, extension);
}

core::Result<void> back_up(const fs::path& file, std::string_view original, const fs::path& backup) {
    if (something_at(backup)) return {};
    const fs::path folder = backup.parent_path();
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return core::fail(fmt::runtime(kCouldNotCreateText), path_text(folder), core::os_error_text(error.value()));
    auto written = pptx_file::write_atomic(backup, original);
    if (!written) return core::fail(fmt::runtime(kCouldNotBackUpText), path_text(file), written.error());
    return {};
}

core::Result<std::string> read_existing(const fs::path& path) {
    // Opened without blocking and checked on the descriptor: a FIFO or a
    // device is refused at once, never waited on.
    return core::read_bounded_file(path, kMaxExistingBytes);
}

bool is_existing_file(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

bool something_at(const fs::path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_type::not_found;
}

bool has_zip_signature(std::string_view bytes) { return bytes.starts_with(std::string_view("PK\x03\x04", 4)); }

}  // namespace slide_save
