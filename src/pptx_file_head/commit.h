// Writing an agent's work into a deck in one atomic, verified replacement:
// the charts edited in their sessions, slide edits, and the charts those
// edits insert.
//
// The deck is read once into memory; slide edits run there (each all or
// nothing); every chart to write is rendered in its renderer window and put
// onto its picture; the whole package is written over the file only when the
// file still holds what was read; the written file is read back to verify
// that each chart picture carries its data. A dry run does all of it in
// memory and leaves the file alone, writing each render to a temporary PNG
// instead.
//
// Commits run one at a time across all decks (head().commit_lock). Sessions
// the commit opened itself are closed again whenever it gives up, so no
// renderer window outlives a failed commit.
#pragma once

#include "pptx_file_head/head.h"

#include <optional>
#include <string>
#include <vector>

namespace pptx_file_head {

inline constexpr std::string_view kChangedOnDiskText =
    "{} changed on disk while the commit ran; nothing was written. Commit again.";
inline constexpr std::string_view kPowerPointNote =
    "PowerPoint has this deck open and does not reload it: close it there without saving and reopen to see the "
    "change.";

struct CommitRequest {
    std::optional<std::string> file_path;
    std::optional<std::string> preview_ref;
    std::vector<std::string> chart_refs;
    std::vector<Json> slide_edits;
    bool dry_run = false;
    // false: every session the commit processed is closed afterwards; true:
    // a written chart keeps its session, clean after a real write.
    bool keep_sessions = false;
    // true: a slide edit that failed, or a chart that could not be put onto
    // its picture, leaves the file as it was; nothing is written.
    bool all_or_nothing = false;
};

// The reply: {"charts", "dry_run", "file_path", "preview_ref",
// "slides_changed", "written"} and, as they apply, "slide_edits",
// "slides_after", "slide_count" and "note". Aborts: resolve's and
// read_package's failures, a from_chart_ref that gives no chart data, 500
// when the package cannot be serialised or written, 409 kChangedOnDiskText
// when the deck changed since it was read. Once the file is written nothing
// aborts: a read-back that fails puts its message into "verified".
runtime::Task<Outcome<Json>> commit(Channel channel, CommitRequest request);

namespace testing {

// Makes the next read-back of a written deck fail with `message`; for the
// tests of a verification that cannot read the file back.
void fail_next_read_back(std::string message);

}  // namespace testing

}  // namespace pptx_file_head
