// Attachments of a project and reading its files back: files the front end
// hands over are kept in the project's "Attachments" folder under a free
// name, files are read back by their project-relative paths, and CSV tables
// are read as bounded text for people and agents.
#pragma once

#include "core/json.h"
#include "core/result.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace workspaces {

inline constexpr std::string_view kWorkspaceIdHeader = "x-workspace-id";
inline constexpr std::string_view kFileNameHeader = "x-file-name";
inline constexpr std::string_view kAttachmentsFolder = "Attachments";
inline constexpr std::string_view kUnnamedAttachment = "attachment";
inline constexpr unsigned kMaxAttachmentMegabytes = 25;
inline constexpr std::uint64_t kMaxAttachmentBytes = std::uint64_t{kMaxAttachmentMegabytes} * 1024 * 1024;

inline constexpr std::string_view kExpectedFileBytesText = "expected the file bytes as the request body";
inline constexpr std::string_view kAttachmentTooLargeText = "Attachments can be at most {} MB.";
inline constexpr std::string_view kMissingWorkspaceIdText = "missing x-workspace-id";
inline constexpr std::string_view kMissingFileNameText = "missing x-file-name";
inline constexpr std::string_view kAttachmentsInTheWayText = "something other than a folder has that name";
inline constexpr std::string_view kGoneFromWorkspaceText = "{} is no longer in the workspace.";

// CSV text is cut at 200,000 characters, of which at most 800,000 bytes
// (four per character) are read.
inline constexpr std::size_t kMaxCsvChars = 200000;
inline constexpr std::size_t kMaxCsvBytes = 4 * kMaxCsvChars;
inline constexpr std::string_view kCsvPathText = "{}: give a path inside the workspace, as list_files shows it.";
inline constexpr std::string_view kCsvOnlyText = "{}: read_csv reads .csv files only.";
inline constexpr std::string_view kCsvMissingText = "{}: no such file in the workspace; list_files shows what is there.";
inline constexpr std::string_view kCsvNotInsideText = "{}: not a file inside the workspace.";
inline constexpr std::string_view kCsvCutText = "cut at {} characters of a {}-byte file.";

// The name an attachment is stored under: the last component, control
// characters and the nine characters files may not hold on some systems
// made "_", blanks around and dots in front gone; "attachment" when nothing
// is left.
std::string clean_attachment_name(std::string_view name);

// `name` in the folder, or its first free numbered variant ("photo (2).png",
// "archive.tar (2).gz", "README (2)"). A name counts as taken when anything
// has it, a dangling link included.
std::filesystem::path free_path(const std::filesystem::path& folder, std::string_view name);

// A new file made where nothing has the name, links not followed, with the
// bytes written; a failed write removes it. The error number of the
// creation (EEXIST when something took the name) or of the write.
struct NewFileError {
    bool creating = true;
    int error = 0;
};
std::optional<NewFileError> write_new_file(int folder_fd, const std::string& name, std::string_view bytes);

// Keeps the bytes in the project's "Attachments" folder: {"file_path", "path"}.
core::Result<core::Json> attach_file(const std::filesystem::path& root, std::string_view name, std::string_view bytes);
core::Result<core::Json> add_workspace_attachment(std::string_view workspace_id, std::string_view name,
                                                  std::string_view bytes);

// The whole file at a path inside the project.
core::Result<std::string> read_workspace_attachment(std::string_view workspace_id, std::string_view path);

// {"lines", "path", "text", "truncated"?} of a .csv file inside the project.
core::Result<core::Json> read_csv_in(const std::filesystem::path& root, std::string_view path);
core::Result<core::Json> read_workspace_csv(std::string_view workspace_id, std::string_view path);
// Line feeds, plus one for a last line without its break.
std::size_t count_lines(std::string_view text);

}  // namespace workspaces
