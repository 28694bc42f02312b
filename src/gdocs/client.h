// The Docs requests of the Hub: a document's revision, its thumbnail, its
// export as HTML and the creation of a new document. They run on the access
// state of Google Slides (tokens, prompts, the call and its retry rules); a
// document's id is marked as one before its token is asked for, so the
// broker is told it names a document.
#pragma once

#include <string>
#include <string_view>

#include "core/json_fwd.h"
#include "gslides/client.h"
#include "runtime/forward.h"

namespace gdocs::client {

using gslides::client::GError;
using gslides::client::Google;
using gslides::client::GResult;

inline constexpr std::string_view kRevisionQuery = "?fields=documentId,title,revisionId";
inline constexpr std::string_view kThumbnailQuery = "?fields=thumbnailLink&supportsAllDrives=true";
inline constexpr std::string_view kExportQuery = "/export?mimeType=text/html";
inline constexpr std::string_view kNoThumbnailText = "thumbnail for this document yet";

// A failed Google answer sent without `call`: Quota for 429, else Api with
// the status and "/error/message".
GError api_error(int status, const core::Json& body);

// A thumbnail link asking for 800 pixels: a trailing "=s" with only digits
// (or nothing) after it becomes "=s800"; other links stay as they are.
std::string sized_thumbnail_link(std::string link);

runtime::Task<GResult<core::Json>> get_revision(Google google, std::string document_id);
// The thumbnail picture's bytes.
runtime::Task<GResult<std::string>> thumbnail(Google google, std::string document_id);
runtime::Task<GResult<std::string>> export_html(Google google, std::string document_id);
runtime::Task<GResult<core::Json>> create_document(Google google, std::string title);

}  // namespace gdocs::client
