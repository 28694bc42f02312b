// Python's reading of a Docs edit: tests/support/docs_reference.py applies
// text edits to a document's text with UTF-16 indexes counted by Python's
// own codec, as a peer to compare the fake's (and the head's) results with.
//
//     const core::Json before = *google.document(id);
//     ... the code under test writes the document ...
//     const auto same = hubtest::docs_write_matches_reference(before, google.docs_batches().back(),
//                                                             *google.document(id));
//     EXPECT_TRUE(same.ok()) << same.error();
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace hubtest {

struct DocsReference {
    std::string text;
    std::int64_t end_index = 0;
    std::vector<std::int64_t> occurrences;  // one per replace, in order
};

// True when python3 can be run.
bool docs_reference_available();
// `edits`: a list of Docs requests (insertText, deleteContentRange,
// replaceAllText, insertInlineImage, createParagraphBullets, which takes
// leading tabs off, and the style kinds, which keep the text) or of the script's short forms ({"insert","index"},
// {"delete": [start, end]}, {"replace","with","match_case"}). Fails with the script's refusal of an edit, or when it
// could not run.
core::Result<DocsReference> docs_reference(const std::string& text, const core::Json& edits);

// Whether a document written by one batch update (its body, as sent) holds
// the text and end index Python computes for the batch's requests applied
// to the document as it was before: fails with the differences, or with the
// reference's refusal.
core::Status docs_write_matches_reference(const core::Json& before, const core::Json& batch, const core::Json& after);

}  // namespace hubtest
