// Markdown files open in the Hub's presentation view: the pictures their
// preview shows, read from inside the folder the file belongs to, and the
// text the Markdown editor saves.
//
// Picture reads answer a synchronous command, so they run on the window
// shell's main thread: nothing here may wait on anything but a plain file of
// bounded size. A FIFO, a device or a huge file is refused at once.
#pragma once

#include "core/json_fwd.h"
#include "core/result.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pptx_preview {
struct Services;
}

namespace markdown_files {

inline constexpr std::string_view kNoLongerOpenText = "That Markdown file is no longer open.";
inline constexpr std::string_view kNoFolderText = "The file has no folder.";
inline constexpr std::string_view kNoImageText = "No image at {}.";
inline constexpr std::string_view kOutsideText = "{} is outside the workspace.";
inline constexpr std::string_view kNotImageText = "{} is not an image.";
inline constexpr std::string_view kTooLargeText = "{} is larger than 20 MB.";
inline constexpr std::string_view kCouldNotReadText = "Could not read {}: {}";
inline constexpr std::string_view kNotUtf8Text = "The Markdown text is not valid UTF-8.";
inline constexpr std::string_view kSavedText = "Saved";

// The largest picture a preview gets: 20 MiB.
inline constexpr std::uint64_t kMaxImageBytes = 20ull << 20;

// The root folder of the project that holds a file, when a project does.
// The projects subsystem sits above this module and registers its lookup at
// start-up; without one, every Markdown file's pictures must lie in the
// file's own folder or below it.
using ProjectRootLookup = std::function<std::optional<std::filesystem::path>(const std::filesystem::path& file)>;
void set_project_root_lookup(ProjectRootLookup lookup);

// The folder a Markdown file's pictures must lie in: its project's root, else
// its own folder; nothing when it has neither.
std::optional<std::filesystem::path> boundary_folder(const std::filesystem::path& markdown_file);

// The bytes of the picture `src` refers to in the Markdown file of the Recent
// files entry `preview_ref` (with or without "pptx-file:"). `src` is the
// reference as the text writes it: relative to the file's folder or absolute,
// percent-encoded, with a query or fragment that is ignored. Only an image
// file of at most 20 MiB inside the boundary folder is read, found through
// its resolved path, so no link leads out of the project.
core::Result<std::string> read_markdown_image(pptx_preview::Services& services, std::string_view preview_ref,
                                              std::string_view src);

// read_markdown_image once the Markdown file and its boundary folder are known.
core::Result<std::string> read_image_in(const std::filesystem::path& markdown_file,
                                        const std::filesystem::path& boundary, std::string_view src);

// Writes the editor's text over the Markdown file, atomically; the reply is
// {"copy": false, "message": "Saved", "saved_path": path}. Text that is not
// UTF-8 is refused and nothing is written. No backup is kept, and no lock is
// taken: a caller may hold the path's lock (pptx_file::lock_path) around it.
// Blocking: run it on the blocking pool.
core::Result<core::Json> save(const std::filesystem::path& path, std::string_view bytes);

}  // namespace markdown_files
