// Recent files: the list of presentations, spreadsheets, documents, Markdown
// files, chart pictures and Google files the user opened or saved lately,
// kept in "recent-presentations.json" in the application-data folder.
//
// The list is read once, at the first operation that needs it; a missing,
// unreadable or malformed file reads as an empty list. Every change is saved
// at once with the atomic write, so a crash never leaves half a list; a list
// file that did not parse is renamed "recent-presentations.json.bad" (and
// logged) before the first save replaces it.
//
// Functions taking a Record run under the record's lock, held by the caller;
// the others take it themselves.
#pragma once

#include "core/json_fwd.h"
#include "core/result.h"
#include "pptx_preview/presentations.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pptx_preview {

inline constexpr std::string_view kRecentFileName = "recent-presentations.json";
inline constexpr std::string_view kUnparsedRecentFileName = "recent-presentations.json.bad";
inline constexpr std::string_view kRecentChangedEvent = "recent-presentations-changed";

inline constexpr std::string_view kNotInRecentText = "That file is not in Recent files.";
inline constexpr std::string_view kNotShownKindText = "{} is not a presentation, spreadsheet, document or Markdown file.";
inline constexpr std::string_view kCouldNotReadText = "Could not read {}: {}";

inline constexpr std::string_view kGoogleEditorHost = "https://docs.google.com";
inline constexpr std::string_view kUntitledGoogleDoc = "Google Doc";
inline constexpr std::string_view kUntitledGoogleDeck = "Google Slides deck";
inline constexpr std::string_view kGoogleDocsKind = "google_docs";
inline constexpr std::string_view kGoogleSlidesKind = "google_slides";

// ---------------------------------------------------------------- the list file

// "recent-presentations.json" in the application-data folder; nothing when
// that folder is unknown.
std::optional<std::filesystem::path> recent_path();

// The list file's text: a pretty-printed array, keys in field order.
std::string recent_file_text(const std::vector<RecentEntry>& entries);
// Reads a list file's text; the first fault found ("missing field `id`").
core::Result<std::vector<RecentEntry>> parse_recent_file(std::string_view text);

// The list, read from the file first when it is not yet read.
std::vector<RecentEntry>& recent_mut(Record& record);
// Writes the list to the file, setting aside a list file that did not parse.
core::Status save_recent(Record& record);
// Puts the entry first, drops older entries with its id and any beyond the
// twelfth, and saves (a failed save is ignored).
void insert_recent(Record& record, RecentEntry entry);
// insert_recent of a local file, opened now.
void push_recent(Record& record, std::string id, std::filesystem::path canonical_path);

// Adds a file the Hub has just saved or created: nothing when it is not on
// disk or already first; otherwise it goes first and "recent-presentations-
// changed" is sent.
void remember_file(platform::Shell& shell, Services& services, const std::filesystem::path& path);
// Adds a Google file; sends nothing (the callers send their own events).
void remember_google(Services& services, std::string id, std::string title, bool document);

// ---------------------------------------------------------------- lookups

struct GoogleFile {
    std::string id;
    std::string title;
    bool document = false;
};

// The Google address of a file: "/document/d/{id}/edit" or
// "/presentation/d/{id}/edit" on Google's editor host.
std::string google_editor_url(std::string_view id, bool document);
// "gdocs:" or "gslides:" followed by the id.
std::string google_reference(std::string_view id, bool document);

// The Google entry the reference names; nothing for a local entry.
std::optional<GoogleFile> google_entry(Record& record, std::string_view reference);
// The path the reference names: the list first, then the projects' files.
core::Result<std::filesystem::path> recent_path_for(const Services& services, Record& record,
                                                    std::string_view reference);
// recent_path_for, for a kind the view shows (pptx, xlsx, a document or
// Markdown).
core::Result<std::filesystem::path> recent_presentation_for(const Services& services, Record& record,
                                                            std::string_view reference);
// recent_presentation_for under the lock; nothing on any failure.
std::optional<std::filesystem::path> recent_pane_file_by_id(Services& services, std::string_view reference);
// The same, for a .pptx only.
std::optional<std::filesystem::path> recent_presentation_by_id(Services& services, std::string_view reference);

// ---------------------------------------------------------------- front-end commands

// One row per entry, in list order: preview_ref, kind, file_name, file_path,
// exists.
core::Json list_recent_presentations(Services& services);
// Removes the entry (and the view's file, when it is that one), saves and
// sends "recent-presentations-changed", also when nothing was removed.
void remove_recent_presentation(platform::Shell& shell, Services& services, std::string_view reference);
// The bytes of a file the view may show. Blocking.
core::Result<std::string> read_presentation_file(Services& services, std::string_view reference);

}  // namespace pptx_preview
