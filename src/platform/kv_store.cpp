#include "platform/kv_store.h"

#include "core/files.h"
#include "core/json.h"
#include "paths/paths.h"
#include "pptx_file/write_atomic.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace platform {
namespace {

namespace fs = std::filesystem;

constexpr mode_t kPrivateFolder = 0700;
// The largest store file read; the settings kept here are a few kilobytes.
constexpr std::uint64_t kMaxStoreFileBytes = std::uint64_t{16} * 1024 * 1024;

// Creates each missing folder of `folder` with mode 0700, so the store's
// folder is private when the store is the one that makes it. Folders that
// exist keep their modes.
core::Result<void> create_private_folders(const fs::path& folder) {
    if (folder.empty()) return {};
    fs::path built;
    for (const auto& part : folder) {
        built /= part;
        if (::mkdir(built.c_str(), kPrivateFolder) == 0 || errno == EEXIST) continue;
        const int err = errno;
        // Some systems answer EACCES rather than EEXIST for a folder we may
        // not write into but that is already there.
        std::error_code ec;
        if (fs::is_directory(built, ec)) continue;
        return core::fail("could not create {}: {}", built.string(), core::os_error_text(err));
    }
    return {};
}

// The object a store file holds; a missing or empty file holds none.
core::Result<std::optional<core::Json>> read_store_file(const fs::path& path) {
    const auto read = TRY(core::read_own_file(path, kMaxStoreFileBytes));
    if (!read) return std::optional<core::Json>();
    const std::string& bytes = *read;
    // An empty file is what a first save leaves when it fails after creating
    // the private file; it holds nothing yet.
    if (bytes.empty()) return std::optional<core::Json>();
    auto parsed = core::parse_json(bytes);
    if (!parsed.ok()) return core::fail("the store {} is not valid JSON: {}", path.string(), parsed.error());
    if (!parsed->is_object()) return core::fail("the store {} does not hold a JSON object", path.string());
    return std::optional<core::Json>(std::move(parsed).value());
}

}  // namespace

KvStore::KvStore(fs::path path, Json defaults)
    : path_(std::move(path)), defaults_(std::move(defaults)), data_(defaults_) {}

core::Result<fs::path> KvStore::resolve(std::string_view file) {
    if (file.empty()) return core::fail("the store file name is empty");
    const fs::path name(file);
    if (name.is_absolute()) return name;
    const fs::path folder = TRY(paths::app_data_dir());
    return folder / name;
}

core::Result<KvStore> KvStore::load(std::string_view file, Json defaults) {
    if (!defaults.is_object()) return core::fail("the defaults of a store must be a JSON object");
    KvStore store(TRY(resolve(file)), std::move(defaults));
    if (auto held = TRY(read_store_file(store.path_))) store.data_ = std::move(*held);
    return store;
}

std::optional<core::Json> KvStore::get(std::string_view key) const {
    const auto it = data_.find(key);
    if (it == data_.end()) return std::nullopt;
    return *it;
}

void KvStore::set(std::string key, Json value) { data_[std::move(key)] = std::move(value); }

bool KvStore::has(std::string_view key) const { return data_.contains(key); }

bool KvStore::remove(std::string_view key) {
    const auto it = data_.find(key);
    if (it == data_.end()) return false;
    data_.erase(it);
    return true;
}

std::vector<std::string> KvStore::keys() const {
    std::vector<std::string> out;
    for (const auto& [key, value] : data_.items()) out.push_back(key);
    return out;
}

std::vector<core::Json> KvStore::values() const {
    std::vector<Json> out;
    for (const auto& [key, value] : data_.items()) out.push_back(value);
    return out;
}

std::vector<std::pair<std::string, core::Json>> KvStore::entries() const {
    std::vector<std::pair<std::string, Json>> out;
    for (const auto& [key, value] : data_.items()) out.emplace_back(key, value);
    return out;
}

std::size_t KvStore::length() const { return data_.size(); }

void KvStore::clear() { data_ = Json::object(); }

void KvStore::reset() { data_ = defaults_; }

core::Result<void> KvStore::save() const {
    TRY(create_private_folders(path_.parent_path()));
    // The store holds the front end's sign-in token.
    return pptx_file::write_private_atomic(path_, core::to_pretty_json(data_));
}

core::Result<void> KvStore::reload() {
    auto held = TRY(read_store_file(path_));
    data_ = held ? std::move(*held) : defaults_;
    return {};
}

}  // namespace platform
