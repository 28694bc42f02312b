// The Google Docs side of the routes: inspecting and committing to a
// document, and showing one in the presentation view.
#pragma once

#include <string>

#include "core/json.h"
#include "gslides_head/head.h"
#include "mcp_http/route_result.h"
#include "pptx_preview/presentations.h"
#include "runtime/forward.h"

namespace mcp_http {

// The title of a document whose reply carries none.
inline constexpr std::string_view kUntitledDocumentText = "Google Doc";

// "/mcp/presentation_preview" once the body named a document:
// {document_url, preview_ref, reused, title}.
runtime::Task<RouteResult<core::Json>> show_document(gslides_head::App app, pptx_preview::App view,
                                                     std::string document);

}  // namespace mcp_http
