/*
 * Turns a base64 picture into two files in a new folder and tracks such folders until they are
 * deleted. prepare_drag_export_files decodes the chart, gets a folder from DragFolders::make and
 * writes the chart and its preview there. The list made_ is shared between threads under mutex_:
 * the removing methods take entries out under the lock and delete from disk after releasing it, so
 * slow disk work holds nobody up. sweep_leftovers does not consult that list, so it has to run
 * before the first make or it would delete folders in use.
 */
#include "drag_export/drag_export.h"

#include "core/files.h"
#include "core/json.h"
#include "core/log.h"
#include "core/text.h"
#include "crypto/crypto.h"
#include "platform/shell.h"
#include "pptx_file/write_atomic.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace drag_export {
namespace {

constexpr std::string_view kTag = "drag-export";

// The pattern is checked only when it runs, so it must be a valid format string with no more than
// one "{}".
core::Error worded(std::string_view pattern, std::string_view detail) {
    return core::fail(fmt::format(fmt::runtime(pattern), detail));
}

// remove_all does not follow links inside the folder; the folder itself is
// checked by the callers.
void remove_folder(const fs::path& folder) {
    // The error_code form reports a failure instead of throwing, which matters because the
    // destructor comes through here. A failure is only logged.
    std::error_code error;
    fs::remove_all(folder, error);
    if (error) core::log_debug(kTag, "could not remove {}: {}", folder.string(), error.message());
}

// Gives a view into the caller's text: "a/b.png//" yields "b.png", and "//" yields an empty view.
std::string_view last_component(std::string_view path) {
    while (path.ends_with('/')) path.remove_suffix(1);
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

core::Json to_json(const DragExportPaths& paths) {
    core::Json answer = core::Json::object();
    answer["filePath"] = core::to_utf8_lossy(paths.file_path.native());
    answer["iconPath"] = core::to_utf8_lossy(paths.icon_path.native());
    return answer;
}

// ---------------------------------------------------------------- folders

DragFolders::DragFolders(fs::path root, std::size_t keep) : root_(std::move(root)), keep_(std::max<std::size_t>(keep, 1)) {}

DragFolders::~DragFolders() { remove_all(); }

core::Result<fs::path> DragFolders::make(std::string_view window_label) {
    // mkdtemp needs the six X at the end and replaces them in place, so the string must be
    // writable and holds the real folder name afterwards.
    std::string pattern = (root_ / fmt::format("{}XXXXXX", kFolderPrefix)).native();
    if (::mkdtemp(pattern.data()) == nullptr) return core::fail(core::os_error_text(errno));
    fs::path folder(pattern);

    std::vector<Made> pushed_out;
    {
        std::lock_guard lock(mutex_);
        made_.push_back({folder, std::string(window_label)});
        if (made_.size() > keep_) {
            // With keep_ 4 and a fifth folder just added, excess is 1 and the first, oldest entry
            // goes. Since keep_ is at least 1, the folder just made is never among those pushed
            // out.
            const auto excess = static_cast<std::ptrdiff_t>(made_.size() - keep_);
            pushed_out.assign(made_.begin(), made_.begin() + excess);
            made_.erase(made_.begin(), made_.begin() + excess);
        }
    }
    for (const auto& old : pushed_out) remove_folder(old.folder);
    return folder;
}

void DragFolders::forget_window(std::string_view window_label) {
    std::vector<Made> gone;
    {
        std::lock_guard lock(mutex_);
        // The partition must be stable: make takes the front of the list for the oldest, so the
        // remaining entries have to keep their order.
        const auto keep_end = std::stable_partition(made_.begin(), made_.end(),
                                                    [&](const Made& m) { return m.window_label != window_label; });
        gone.assign(keep_end, made_.end());
        made_.erase(keep_end, made_.end());
    }
    for (const auto& old : gone) remove_folder(old.folder);
}

void DragFolders::remove_all() {
    std::vector<Made> gone;
    {
        std::lock_guard lock(mutex_);
        // Leaves the list empty, so a later call, such as the destructor's, does not delete the
        // same folders again.
        gone.swap(made_);
    }
    for (const auto& old : gone) remove_folder(old.folder);
}

std::size_t DragFolders::sweep_leftovers() {
    std::size_t removed = 0;
    std::error_code error;
    for (fs::directory_iterator it(root_, error), end; !error && it != end; it.increment(error)) {
        const fs::path& entry = it->path();
        if (!entry.filename().native().starts_with(kFolderPrefix)) continue;
        // Only real folders of our own: the shared temporary folder may hold
        // another user's folders, or a link planted under our prefix.
        struct stat info {};
        // lstat looks at the entry itself, so a link to a folder shows up as a link and is
        // skipped, where stat would report the folder behind it.
        if (::lstat(entry.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) continue;
        remove_folder(entry);
        ++removed;
    }
    return removed;
}

std::vector<fs::path> DragFolders::folders() const {
    std::lock_guard lock(mutex_);
    std::vector<fs::path> paths;
    for (const auto& m : made_) paths.push_back(m.folder);
    return paths;
}

// ---------------------------------------------------------------- preparing

std::string choose_file_name(const std::optional<std::string>& requested) {
    if (!requested || !core::is_valid_utf8(*requested)) return std::string(kDefaultFileName);
    // " /tmp/Sales.PNG " becomes "Sales.PNG". Taking only the last component keeps the file inside
    // the drag folder.
    const std::string_view name = last_component(core::trim_unicode_whitespace(*requested));
    // A bare ".png" is a hidden file with no name; a NUL cannot be in a file
    // name; the preview's name would make both files one.
    const bool usable = name.size() > 4 && core::ascii_lower(name).ends_with(".png") &&
                        name.find('\0') == std::string_view::npos && name != kPreviewFileName;
    return usable ? std::string(name) : std::string(kDefaultFileName);
}

core::Result<std::string> decode_png_base64(std::string_view text) {
    // Text that is not UTF-8 skips the trimming and goes to the decoder as it came.
    std::string_view payload = core::is_valid_utf8(text) ? core::trim_unicode_whitespace(text) : text;
    if (payload.starts_with(kDataUrlPrefix)) payload.remove_prefix(kDataUrlPrefix.size());
    auto bytes = crypto::base64_decode(payload);
    if (!bytes) return worded(kInvalidBase64Text, bytes.error());
    return std::move(bytes).value();
}

core::Result<DragExportPaths> prepare_drag_export_files(DragFolders& folders, const DragExportRequest& request) {
    // Decoded and checked before a folder is made, so a bad chart picture neither leaves a folder
    // behind nor pushes out an older drag's.
    const std::string png = TRY(decode_png_base64(request.png_base64));
    if (png.empty()) return core::fail(std::string(kEmptyPngText));
    const std::string file_name = choose_file_name(request.file_name);

    auto folder = folders.make(request.window_label);
    if (!folder) return worded(kCreateFolderText, folder.error());

    DragExportPaths paths{*folder / file_name, *folder / kPreviewFileName};
    if (auto written = pptx_file::write_atomic(paths.file_path, png); !written) {
        return worded(kWritePngText, written.error());
    }

    std::string icon;
    // A preview that does not decode fails the whole call, with the chart already written. The
    // folder stays in the list and is removed like the others.
    if (request.icon_png_base64) icon = TRY(decode_png_base64(*request.icon_png_base64));
    const std::string_view icon_bytes = icon.empty() ? std::string_view(png) : std::string_view(icon);
    if (auto written = pptx_file::write_atomic(paths.icon_path, icon_bytes); !written) {
        return worded(kWriteIconText, written.error());
    }
    return paths;
}

// The handler shares ownership, so the folders outlive the caller's pointer for as long as the
// shell keeps the handler. The event's label must equal the window_label of the request for its
// folders to be found.
void install(platform::Shell& shell, std::shared_ptr<DragFolders> folders) {
    shell.on_window_event([folders = std::move(folders)](platform::WindowEvent& event) {
        if (event.kind == platform::WindowEventKind::destroyed) folders->forget_window(event.label);
    });
}

}  // namespace drag_export
