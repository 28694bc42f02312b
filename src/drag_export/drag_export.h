// Drag-out export: a chart picture made into real files, so the user can drag
// a chart out of a Hub window into another application. The front end hands
// over the chart PNG (and optionally a preview picture) as base64; the Hub
// writes both into a fresh private folder and answers their paths, with which
// the front end starts the shell's drag-out.
//
// Folders. Each preparation gets a folder of its own, "plotwright-drag-" plus
// random characters, made with mkdtemp in the system's temporary folder, so
// it is readable by this user only and can never be a folder (or link)
// someone else prepared. Nobody tells the Hub when a drop target has finished
// reading, so DragFolders removes a folder once its drag is surely over: when
// newer drags push it out of the few it keeps, when the window it was made
// for goes, when the Hub ends, and, for folders a crash left behind, at the
// next start. So the shared temporary folder never fills with old drags.
#pragma once

#include "core/json_fwd.h"
#include "core/result.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class Shell;
}

namespace drag_export {

namespace fs = std::filesystem;

inline constexpr std::string_view kFolderPrefix = "plotwright-drag-";
inline constexpr std::string_view kPreviewFileName = "drag-preview.png";
inline constexpr std::string_view kDefaultFileName = "chart.png";
inline constexpr std::string_view kDataUrlPrefix = "data:image/png;base64,";

inline constexpr std::string_view kInvalidBase64Text = "invalid png base64: {}";
inline constexpr std::string_view kEmptyPngText = "png payload is empty";
inline constexpr std::string_view kCreateFolderText = "failed to create temp dir: {}";
inline constexpr std::string_view kWritePngText = "failed to write drag png: {}";
inline constexpr std::string_view kWriteIconText = "failed to write drag icon: {}";

// A drag in progress and the one before it must keep their files; older
// ones are long dropped.
inline constexpr std::size_t kKeptFolders = 4;

struct DragExportRequest {
    std::string png_base64;
    std::optional<std::string> file_name;
    std::optional<std::string> icon_png_base64;
    // The window the drag starts from; its folders go when it goes.
    std::string window_label;
};

struct DragExportPaths {
    fs::path file_path;
    fs::path icon_path;
};

// {"filePath", "iconPath"}, in this order; a path that is not UTF-8 gets
// replacement characters.
core::Json to_json(const DragExportPaths& paths);

// The drag-out folders this run made, oldest first. Any thread may call it.
class DragFolders {
public:
    explicit DragFolders(fs::path root = fs::temp_directory_path(), std::size_t keep = kKeptFolders);
    // Removes every folder still kept.
    ~DragFolders();
    DragFolders(const DragFolders&) = delete;
    DragFolders& operator=(const DragFolders&) = delete;

    // A new private folder for a drag from `window_label`; the oldest
    // folders beyond the kept number are removed. The failure is the
    // system's text.
    core::Result<fs::path> make(std::string_view window_label);
    // Removes the folders made for this window.
    void forget_window(std::string_view window_label);
    void remove_all();
    // Removes drag-out folders of this user that an earlier run left in the
    // root (it ended before it could); answers how many. Called once at
    // start-up, before the first drag: the single-instance guard makes sure
    // no other Hub of this user is using them.
    std::size_t sweep_leftovers();

    const fs::path& root() const { return root_; }
    std::vector<fs::path> folders() const;

private:
    struct Made {
        fs::path folder;
        std::string window_label;
    };

    const fs::path root_;
    const std::size_t keep_;
    mutable std::mutex mutex_;
    std::vector<Made> made_;
};

// The name the chart PNG gets: the last component of `requested` when it
// names a .png file (any letter case), else "chart.png". Never a path, and
// never the preview's name.
std::string choose_file_name(const std::optional<std::string>& requested);

// Standard padded base64, after trimming white space and dropping a leading
// "data:image/png;base64,"; "invalid png base64: {}" with the decoder's text.
core::Result<std::string> decode_png_base64(std::string_view text);

// Writes the chart PNG as received (it is not checked to be a PNG) and the
// preview ("drag-preview.png"; a copy of the chart PNG when no preview, or an
// empty one, is given) into a new folder. Files are written atomically, so a
// drop target never reads half a picture.
core::Result<DragExportPaths> prepare_drag_export_files(DragFolders& folders, const DragExportRequest& request);

// Removes a window's drag-out folders when the window is destroyed. Called
// once at start-up.
void install(platform::Shell& shell, std::shared_ptr<DragFolders> folders);

}  // namespace drag_export
