/*
 * Loads settings files into editable documents and puts edited text back on disk. Both loaders
 * take their text from one bounded, UTF-8-checked read; they differ in the parser and in the check
 * that a JSON root is an object. Nothing is remembered between a load and a write: the writer
 * reads the file afresh to decide whether anything changes, and backs up what it finds at that
 * moment.
 */
#include "mcp/settings_files.h"

#include "core/files.h"
#include "core/json.h"
#include "core/text.h"
#include "mcp/connections.h"
#include "pptx_file/write_atomic.h"

namespace mcp::settings_files {
namespace {

constexpr const char* kNotUtf8 = "stream did not contain valid UTF-8";

// An error while asking, such as a folder that may not be searched, gives false, so callers treat
// that path as missing.
bool file_exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// The largest settings file read; another client's settings are kilobytes.
constexpr std::uint64_t kMaxSettingsBytes = std::uint64_t{8} * 1024 * 1024;

// The file's text, read bounded; empty for a missing file.
core::Result<std::string> read_text(const fs::path& path) {
    if (!file_exists(path)) return std::string();
    auto bytes = core::read_bounded_file(path, kMaxSettingsBytes);
    if (!bytes.ok()) return core::fail("Could not read {}: {}", path.string(), bytes.error());
    if (!core::is_valid_utf8(*bytes)) return core::fail("Could not read {}: {}", path.string(), kNotUtf8);
    return std::move(*bytes);
}

}  // namespace

core::Result<json5::Document> load_json_object(const fs::path& path) {
    const std::string text = TRY(read_text(path));
    auto document = json5::Document::load(text);
    if (!document.ok()) {
        return core::fail("Existing {} is not valid JSON/JSONC: {}", path.string(), document.error());
    }
    if (!document->value().is_object()) return core::fail("{} root must be an object.", path.string());
    return std::move(*document);
}

core::Result<toml_edit::Document> load_toml(const fs::path& path) {
    const std::string text = TRY(read_text(path));
    auto document = toml_edit::Document::load(text);
    if (!document.ok()) return core::fail("Existing {} is not valid TOML: {}", path.string(), document.error());
    return std::move(*document);
}

core::Status write_text(const fs::path& given, std::string text) {
    std::error_code ec;
    // Settings kept in a dotfiles folder and linked into place stay linked.
    const fs::path path = fs::is_symlink(given, ec) ? fs::weakly_canonical(given, ec) : given;
    const bool existed = file_exists(path);
    if (existed) {
        // What cannot be read cannot be kept as a backup either.
        auto old = core::read_bounded_file(path, kMaxSettingsBytes);
        if (!old.ok()) return core::fail("Could not read {}: {}", path.string(), old.error());
        // Returning before the backup step means that saving the same text twice leaves the
        // earlier backup with the previous contents, not a copy of the current ones.
        if (*old == text) return {};
    } else if (text.empty() || text.back() != '\n') {
        text += '\n';
    }
    // A bare name such as config.toml has an empty parent path, so there is no folder to make.
    const fs::path folder = path.parent_path();
    if (!folder.empty()) {
        fs::create_directories(folder, ec);
        if (ec) return core::fail("Could not create {}: {}", folder.string(), ec.message());
    }
    if (existed) {
        fs::path backup = path;
        backup += connections::kBackupSuffix;
        // Runs before the replacement, so a failed copy returns with the original untouched. One
        // backup is kept, overwritten at each change.
        fs::copy_file(path, backup, fs::copy_options::overwrite_existing, ec);
        if (ec) return core::fail("Could not write {}: could not keep a backup: {}", path.string(), ec.message());
    }
    auto written = pptx_file::write_atomic(path, text);
    if (!written.ok()) return core::fail("Could not write {}: {}", path.string(), written.error());
    return {};
}

}  // namespace mcp::settings_files
