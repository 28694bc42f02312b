// Google Slides decks and Google Docs documents linked to a project: their
// web addresses, the tab object the front end opens them with, the entries
// the project listings show for them, the texts people see when a Google
// call fails, and linking, creating and unlinking them.
//
// The list lives in the projects index and is read and written under its
// lock, never held across a Google call; a linked file is then put in
// Recent files, whose own lock comes after the index lock is released.
#pragma once

#include "core/json.h"
#include "core/result.h"
#include "gslides/client.h"
#include "gslides_head/head.h"
#include "runtime/forward.h"
#include "workspaces/state.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pptx_preview {
struct Services;
}

namespace workspaces {

inline constexpr std::string_view kNotGoogleLinkText =
    "\"{}\" is not a Google Slides or Google Docs link: pass {} or {}.";
inline constexpr std::string_view kNoPickerText =
    "Hub does not have this file yet. Click Open picker in the prompt Hub shows, choose the file, then try again.";
inline constexpr std::string_view kConnectGoogleText = "Connect Google from the prompt in Hub, then try again.";
inline constexpr std::string_view kGoogleKindText = "kind is \"slides\" or \"docs\".";
inline constexpr std::string_view kNoGoogleFileText = "Google created no file.";
inline constexpr std::string_view kUntitledPresentation = "Untitled presentation";
inline constexpr std::string_view kUntitledDocument = "Untitled document";
// The longest title a new or copied Google file gets, in characters.
inline constexpr std::size_t kMaxGoogleTitle = 200;

// The template a new file was asked to start from, trimmed as template
// names are (slide_templates::trim_text): none when blank or "blank" in any
// ASCII case.
std::optional<std::string> chosen_template(const std::optional<std::string>& given);

// "gslides:" or "gdocs:" at the start, compared exactly.
bool is_google_ref(std::string_view text);
// A "gdocs:" file; every other one counts as a presentation.
bool is_google_document(const GoogleFile& file);
// The file's address in Google's web editor.
std::string google_url(const GoogleFile& file);
// {"file_name", "file_path", "google", "kind", "path", "preview_ref"}.
core::Json google_tab(const GoogleFile& file);

// A copy of the project's Google files, most recently added first; none for
// an unknown project.
std::vector<GoogleFile> google_files(std::string_view workspace_id);
// The listing entries {"google", "kind", "name", "path", "url"} of the
// project's Google files whose lower-cased title holds `query` (already
// lower-cased); all of them when it is blank.
core::Json google_entries(std::string_view workspace_id, std::string_view query);

// The text people see for a failed Google call.
std::string google_message(const gslides::client::GError& error);

// A title given by the user: trimmed, at most 200 characters; none when
// blank.
std::optional<std::string> google_title(const std::optional<std::string>& title);

// Puts the file first in the project's Google files (an older entry of the
// same reference goes) and saves; then adds it to Recent files when
// `recent` is given.
core::Status add_google_file(pptx_preview::Services* recent, std::string_view workspace_id, GoogleFile file);

// The front end's commands. Reads wait for a missing grant.
runtime::Task<core::Result<core::Json>> add_workspace_google_file(gslides::client::Google google,
                                                                  pptx_preview::Services* recent,
                                                                  std::string workspace_id, std::string link);
runtime::Task<core::Result<core::Json>> create_workspace_google_file(gslides_head::App head,
                                                                     pptx_preview::Services* recent,
                                                                     std::string workspace_id, std::string kind,
                                                                     std::optional<std::string> title,
                                                                     std::optional<std::string> template_name);
core::Status remove_workspace_google_file(std::string_view workspace_id, std::string_view preview_ref);

}  // namespace workspaces
