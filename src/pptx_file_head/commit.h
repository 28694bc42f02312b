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
#include "runtime/runtime.h"

#include <exception>
#include <optional>
#include <string>
#include <string_view>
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

namespace commit_detail {
template <typename T>
struct AsOutcomeOf {
    using type = Outcome<T>;
};
template <typename U>
struct AsOutcomeOf<Outcome<U>> {
    using type = Outcome<U>;
};
}  // namespace commit_detail

// Outcome<T>, or T itself when it already is an Outcome.
template <typename T>
using AsOutcome = typename commit_detail::AsOutcomeOf<T>::type;

inline constexpr std::string_view kUnknownExceptionText = "an unknown exception ended the step";

// Awaits `work`; an exception it lets out (a bad_alloc that run_blocking
// rethrows, a throwing library) becomes its failure, status 500 with the
// exception's text. Every commit runs its steps through this, so its clean-up
// (uploads deleted, sessions it opened closed) follows on every way out.
template <typename T>
runtime::Task<AsOutcome<T>> exception_as_failure(runtime::Task<T> work) {
    try {
        co_return co_await std::move(work);
    } catch (const std::exception& failure) {
        co_return Failure{500, failure.what()};
    } catch (...) {
        co_return Failure{500, std::string(kUnknownExceptionText)};
    }
}

// Throws what a test armed with testing::throw_before_next_write, from the
// blocking pool as a failing library call would; otherwise does nothing.
// The file, Slides and Docs commits call it just before their write.
runtime::Task<void> fault_before_write();

namespace testing {

// Makes the next commit of any kind throw std::runtime_error(`what`) once
// its uploads are made and its sessions opened, just before it writes.
void throw_before_next_write(std::string what);

// Makes the next read-back of a written deck fail with `message`; for the
// tests of a verification that cannot read the file back.
void fail_next_read_back(std::string message);

}  // namespace testing

}  // namespace pptx_file_head
