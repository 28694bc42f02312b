#include "pptx_file_head/preview_hooks.h"

#include "core/text.h"

#include <sys/stat.h>

#include <filesystem>
#include <mutex>

namespace pptx_file_head {
namespace {

namespace fs = std::filesystem;

std::mutex lookups_mutex;
PreviewLookups installed;

}  // namespace

void set_preview_lookups(PreviewLookups lookups) {
    std::lock_guard guard(lookups_mutex);
    installed = std::move(lookups);
}

std::optional<std::string> recent_presentation_by_id(std::string_view reference) {
    std::function<std::optional<std::string>(std::string_view)> lookup;
    {
        std::lock_guard guard(lookups_mutex);
        lookup = installed.recent_presentation_by_id;
    }
    return lookup ? lookup(reference) : std::nullopt;
}

std::optional<ActivePresentation> active_presentation() {
    std::function<std::optional<ActivePresentation>()> lookup;
    {
        std::lock_guard guard(lookups_mutex);
        lookup = installed.active_presentation;
    }
    return lookup ? lookup() : std::nullopt;
}

core::Result<std::string> validate_pptx_path(const std::string& path) {
    const fs::path given(path);
    if (!given.is_absolute()) return core::fail("file_path must be absolute; got {}.", path);
    const std::string extension = given.extension().string();
    if (!core::iequals_ascii(extension, ".pptx")) return core::fail("{} is not a .pptx file.", path);
    std::error_code error;
    const fs::path canonical = fs::canonical(given, error);
    if (error) return core::fail("No file exists at {}.", path);
    struct stat info {};
    if (::stat(canonical.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return core::fail("{} is not a file.", path);
    return canonical.string();
}

}  // namespace pptx_file_head
