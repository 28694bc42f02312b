#include "thumb_cache/thumb_cache.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <vector>

#include "core/files.h"
#include "paths/paths.h"

namespace thumb_cache {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRootFolder = "google-thumbs";
constexpr std::string_view kDecksFolder = "decks";
constexpr std::string_view kStoreFailedText = "Could not store thumbnails: {}";
constexpr std::string_view kNoLongerCachedText = "That image is no longer cached.";
constexpr std::string_view kOutsideCacheText = "Only images in Hub's thumbnail cache can be read here.";
// Thumbnails are a few hundred kilobytes; nothing in the cache comes near this.
constexpr std::uint64_t kMaxCachedBytes = std::uint64_t{64} * 1024 * 1024;

bool keeps_char(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// Continuation bytes of a UTF-8 sequence belong to the character its lead
// byte began, which has already become one "_".
bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

core::Error store_failed(const std::string& why) {
    return core::fail(fmt::format(fmt::runtime(kStoreFailedText), why));
}

// Whether `path` is `root` or lies below it, component by component (so
// "/cache-other" is not inside "/cache").
bool lies_under(const fs::path& path, const fs::path& root) {
    auto at = path.begin();
    for (auto part = root.begin(); part != root.end(); ++part, ++at) {
        if (part->empty()) continue;  // a trailing separator
        if (at == path.end() || *at != *part) return false;
    }
    return true;
}

}  // namespace

core::Result<fs::path> root() {
    const fs::path data = TRY(paths::app_data_dir());
    const fs::path folder = data / kRootFolder;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return store_failed(ec.message());
    return folder;
}

std::string safe_name(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool in_sequence = false;
    for (const char raw : text) {
        const auto c = static_cast<unsigned char>(raw);
        if (in_sequence && is_continuation(c)) continue;
        in_sequence = c >= 0xC0;
        out.push_back(keeps_char(c) ? raw : '_');
    }
    if (out.empty()) out = "_";
    return out;
}

core::Result<fs::path> deck_png_path(std::string_view deck_id, std::string_view slide_id, std::string_view revision) {
    const fs::path folder = TRY(root()) / kDecksFolder / safe_name(deck_id);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return store_failed(ec.message());
    return folder / fmt::format("{}-{}.png", safe_name(slide_id), safe_name(revision));
}

void prune_deck_slide(const fs::path& deck_folder, std::string_view slide_id, const fs::path& keep) {
    const std::string prefix = safe_name(slide_id) + "-";
    const fs::path kept = keep.lexically_normal();
    std::error_code ec;
    std::vector<fs::path> doomed;
    for (fs::directory_iterator it(deck_folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(prefix)) continue;
        // Slide signatures hold no "-" while slide ids may: "s1-2-<rev>.png"
        // is a picture of slide "s1-2", not an older one of slide "s1".
        if (name.find('-', prefix.size()) != std::string::npos) continue;
        if (it->path().lexically_normal() == kept) continue;
        doomed.push_back(it->path());
    }
    for (const fs::path& path : doomed) fs::remove(path, ec);
}

core::Result<std::string> read_cached(const fs::path& path) {
    const fs::path cache = TRY(root());
    std::error_code ec;
    const fs::path canonical_root = fs::canonical(cache, ec);
    if (ec) return core::fail(ec.message());
    const fs::path canonical_path = fs::canonical(path, ec);
    if (ec) return core::fail(std::string(kNoLongerCachedText));
    if (!lies_under(canonical_path, canonical_root)) return core::fail(std::string(kOutsideCacheText));
    // The resolved path is read, and a link put in its place since is not
    // followed, so the check above still holds for what is read.
    core::BoundedFile file =
        TRY(core::BoundedFile::open(canonical_path, kMaxCachedBytes, core::BoundedFile::LastLink::refuse));
    return file.read_rest();
}

}  // namespace thumb_cache
