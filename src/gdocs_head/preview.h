// What the presentation view asks of a Google Doc it shows: its title,
// address and revision, and the document itself as safe HTML.
#pragma once

#include "core/json.h"
#include "gdocs_head/head.h"
#include "runtime/forward.h"

#include <string>
#include <string_view>

namespace gdocs_head {

// {"title", "document_url", "revision_id"}; the error is the text to show.
runtime::Task<core::Result<Json>> preview_doc(App app, std::string reference);

// Drive's HTML export of the document, sanitised.
runtime::Task<core::Result<std::string>> preview_html(App app, std::string reference);

// An HTML document reduced to an allow-list of elements and attributes and
// serialised with every text and attribute escaped.
std::string sanitize_html(std::string_view html);

}  // namespace gdocs_head
