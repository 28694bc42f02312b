// The Docs commit: a list of edits planned against one read of a document,
// checked against each other, and written in one batch update guarded by
// the document's revision; then read back and reported edit by edit.
#pragma once

#include "core/json.h"
#include "gdocs_head/head.h"
#include "runtime/forward.h"

#include <optional>
#include <string>
#include <vector>

namespace gdocs_head {

// The call names no document: neither document_url nor a chart reference.
inline constexpr std::string_view kNoDocumentText = "Pass document_url (a Google Docs URL) or a gdocs: ref.";

inline constexpr std::string_view kConflictText =
    "The document changed while Hub was writing to it. Nothing from this call was written; inspect it again and "
    "retry.";

// The answer object, or (status, text) when the whole call fails.
runtime::Task<Outcome<Json>> commit(App app, std::optional<std::string> document_url, std::vector<Json> edits,
                                    bool dry_run);

}  // namespace gdocs_head
