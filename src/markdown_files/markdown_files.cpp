#include "markdown_files/markdown_files.h"

#include "core/files.h"
#include "core/json.h"
#include "core/text.h"
#include "pptx_file/write_atomic.h"
#include "pptx_preview/file_facts.h"
#include "pptx_preview/presentations.h"
#include "pptx_preview/recent.h"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

namespace markdown_files {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 7> kImageExtensions = {"png", "jpg", "jpeg", "gif", "webp", "svg", "avif"};

std::mutex project_root_mutex;
std::shared_ptr<const ProjectRootLookup> project_root_lookup;

std::shared_ptr<const ProjectRootLookup> current_project_root_lookup() {
    std::lock_guard guard(project_root_mutex);
    return project_root_lookup;
}

template <typename... Args>
core::Error refuse(std::string_view text, Args&&... args) {
    return core::fail(fmt::format(fmt::runtime(text), std::forward<Args>(args)...));
}

// The boundary as the resolved image path will be compared with it: a
// project root reached through a link (or spelt with "..") still holds its
// own pictures.
fs::path resolved_folder(const fs::path& folder) {
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(folder, error);
    return error ? folder.lexically_normal() : resolved;
}

// Whether `path` is `folder` or lies below it, compared component by
// component, so "/work/project-old" is not inside "/work/project".
bool lies_within(const fs::path& path, const fs::path& folder) {
    auto at = path.begin();
    for (const fs::path& part : folder) {
        if (part.empty()) continue;  // a trailing separator
        if (at == path.end() || *at != part) return false;
        ++at;
    }
    return true;
}

bool has_image_extension(const fs::path& path) {
    const auto extension = pptx_preview::lower_extension(path);
    return extension && std::find(kImageExtensions.begin(), kImageExtensions.end(), *extension) != kImageExtensions.end();
}

// The picture's bytes from one descriptor: opened without blocking and
// without following a link put in its place since the path was resolved,
// refused unless it is a regular file, and read no further than one byte past
// the limit, whatever size the file claims or grows to meanwhile.
core::Result<std::string> read_picture(const fs::path& canonical, std::string_view written) {
    const std::string shown = pptx_preview::path_text(canonical);
    auto file = core::BoundedFile::open(canonical, std::numeric_limits<std::uint64_t>::max(),
                                        core::BoundedFile::LastLink::refuse);
    if (!file) return refuse(kCouldNotReadText, shown, file.error());
    if (file->size() > kMaxImageBytes) return refuse(kTooLargeText, written);
    auto bytes = file->read(static_cast<std::size_t>(kMaxImageBytes + 1));
    if (!bytes) return refuse(kCouldNotReadText, shown, bytes.error());
    if (bytes->size() > kMaxImageBytes) return refuse(kTooLargeText, written);
    return bytes;
}

}  // namespace

void set_project_root_lookup(ProjectRootLookup lookup) {
    auto shared = lookup ? std::make_shared<const ProjectRootLookup>(std::move(lookup)) : nullptr;
    std::lock_guard guard(project_root_mutex);
    project_root_lookup = std::move(shared);
}

std::optional<fs::path> boundary_folder(const fs::path& markdown_file) {
    if (const auto lookup = current_project_root_lookup()) {
        if (auto root = (*lookup)(markdown_file); root && !root->empty()) return root;
    }
    fs::path folder = markdown_file.parent_path();
    if (folder.empty()) return std::nullopt;
    return folder;
}

core::Result<std::string> read_markdown_image(pptx_preview::Services& services, std::string_view preview_ref,
                                              std::string_view src) {
    if (preview_ref.starts_with(pptx_preview::kLocalPrefix)) preview_ref.remove_prefix(pptx_preview::kLocalPrefix.size());
    const auto file = pptx_preview::recent_pane_file_by_id(services, preview_ref);
    if (!file || !pptx_preview::is_markdown(*file)) return core::fail(std::string(kNoLongerOpenText));
    const auto boundary = boundary_folder(*file);
    if (!boundary) return core::fail(std::string(kNoFolderText));
    return read_image_in(*file, *boundary, src);
}

core::Result<std::string> read_image_in(const fs::path& markdown_file, const fs::path& boundary, std::string_view src) {
    // What the messages quote: the reference as written, without its query
    // or fragment.
    const std::string_view written = src.substr(0, src.find_first_of("?#"));
    const std::string decoded = core::to_utf8_lossy(core::percent_decode(written));
    // "%00" would end the path the system sees early, naming another file.
    if (decoded.find('\0') != std::string::npos) return refuse(kNoImageText, written);
    const fs::path named(decoded);
    const fs::path target = named.is_absolute() ? named : markdown_file.parent_path() / named;

    std::error_code error;
    const fs::path canonical = fs::canonical(target, error);
    if (error) return refuse(kNoImageText, written);
    if (!lies_within(canonical, resolved_folder(boundary))) return refuse(kOutsideText, written);
    if (!has_image_extension(canonical)) return refuse(kNotImageText, written);
    return read_picture(canonical, written);
}

core::Result<core::Json> save(const fs::path& path, std::string_view bytes) {
    if (!core::is_valid_utf8(bytes)) return core::fail(std::string(kNotUtf8Text));
    TRY(pptx_file::write_atomic(path, bytes));
    core::Json reply = core::Json::object();
    reply["copy"] = false;
    reply["message"] = kSavedText;
    reply["saved_path"] = pptx_preview::path_text(path);
    return reply;
}

}  // namespace markdown_files
