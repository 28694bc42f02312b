/*
 * Has a Python script apply Docs edits to a text, and compares a written document with the
 * outcome. The text and edits go out as a JSON file in a temporary folder, and the answer comes
 * back on standard output. docs_write_matches_reference() feeds it the text before a batch and
 * checks the document after it.
 */
#include "support/docs_reference.h"

#include <chrono>
#include <fstream>

#include "support/child_process.h"
#include "support/env.h"
#include "support/fake_google.h"

namespace hubtest {

bool docs_reference_available() { return on_path("python3"); }

core::Result<DocsReference> docs_reference(const std::string& text, const core::Json& edits) {
    TempDir folder;
    const auto input = folder / "edits.json";
    // The unnamed stream closes at the end of this statement, so the file is complete before
    // Python opens it.
    std::ofstream(input, std::ios::binary) << core::to_compact_json(core::Json{{"text", text}, {"edits", edits}});
    const Finished run = run_to_end({"python3", HUB_DOCS_REFERENCE_SCRIPT, input.string()}, std::chrono::seconds(30));
    if (!run.exit_code) return core::fail("python3 did not finish: {}", run.err);
    auto answer = core::read_json(run.out);
    if (!answer || !answer->is_object()) return core::fail("python3 answered no JSON: {} {}", run.out, run.err);
    // Checked before the result fields are read, as a refusal need not carry them.
    if (const core::Json* error = core::json_member(&*answer, "error")) {
        return core::fail("the reference refused an edit: {}", error->is_string() ? error->get<std::string>() : "");
    }
    DocsReference out;
    out.text = (*answer)["text"].get<std::string>();
    out.end_index = (*answer)["end_index"].get<std::int64_t>();
    for (const auto& count : (*answer)["occurrences"]) out.occurrences.push_back(count.get<std::int64_t>());
    return out;
}

core::Status docs_write_matches_reference(const core::Json& before, const core::Json& batch, const core::Json& after) {
    const core::Json* requests = core::json_member(&batch, "requests");
    if (!requests || !requests->is_array()) return core::fail("the batch has no requests");
    // TRY passes a failure of the reference on to the caller.
    const DocsReference expected = TRY(docs_reference(docs_text(before, true), *requests));
    const std::string text = docs_text(after, true);
    const std::int64_t end_index = docs_end_index(after);
    if (text == expected.text && end_index == expected.end_index) return {};
    return core::fail("the document holds {} (end index {}), Python computes {} (end index {})",
                      core::to_compact_json(text), end_index, core::to_compact_json(expected.text), expected.end_index);
}

}  // namespace hubtest
