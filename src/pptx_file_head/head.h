// The file head: the Hub's working memory for charts that live as pictures
// in local .pptx files.
//
// A deck is named by its file id (the preview id of its path) and each chart
// picture by "pptx-file:{file id}/{slide id}/{shape id}". To edit a chart the
// Hub opens a chart session: a hidden renderer window loaded with the chart's
// data and fitted to the picture's frame. Agents drive that window through
// the chart-window requests; a commit (commit.h) renders it and writes the
// picture back. Sessions live in memory only.
//
// Locks. `head()` holds two tables, each behind a lock taken only for one
// lookup, insert or removal and never across a wait or a file read, and two
// asynchronous locks held across waits: `open_lock` around opening a
// session, so two requests for one chart share one window, and `commit_lock`
// around a whole commit, so commits run one at a time across all decks.
//
// Failures are chart_channel::Failure pairs (HTTP status, text) that the
// local HTTP API answers unchanged.
#pragma once

#include "chart_channel/chart_channel.h"
#include "chart_channel/outcome.h"
#include "core/json.h"
#include "pptx_file/chart_pictures.h"
#include "pptx_file/package.h"
#include "pptx_file/path_lock.h"
#include "pptx_file_head/renderer_windows.h"
#include "runtime/forward.h"
#include "runtime/mutex.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pptx_file_head {

using chart_channel::Channel;
using chart_channel::Failure;
using chart_channel::Outcome;
using core::Json;
using pptx_file::ChartInfo;
using pptx_file::FileChartRef;
using pptx_file::Package;

inline constexpr std::string_view kRefPrefix = "pptx-file:";
inline constexpr std::string_view kNoDeckText = "Pass file_path (an absolute path to a .pptx) or preview_ref.";
inline constexpr std::string_view kCouldNotReadText = "Could not read {}: {}";

// One open chart session.
struct Session {
    // The picture's frame when the session opened, or as a commit's resize left it.
    std::optional<Frame> frame;
    std::string label;  // the renderer window, "chart-file-" + UUID
    std::string path;   // the deck
    std::string chart_id;
    bool edited = false;  // the window holds changes not yet in the file
};

// The process-wide state of the head.
struct Head {
    std::mutex files_mutex;
    std::unordered_map<std::string, std::string> files;  // file id -> deck path
    std::mutex sessions_mutex;
    std::unordered_map<std::string, Session> sessions;  // FileChartRef::to_ref() -> session
    runtime::AsyncMutex open_lock;
    runtime::AsyncMutex commit_lock;
};

// Made on first use, lives for the whole run.
Head& head();

struct Deck {
    std::string file_id;
    std::string path;
};

// A deck read from disk, with the stamp of the bytes it was read from.
struct ReadDeck {
    Package package;
    pptx_file::FileStamp stamp;
};

struct ChartInDeck {
    std::string path;
    ChartInfo info;
};

// ---- naming decks

// The deck a request names: a non-blank file_path (checked, made canonical
// and remembered under its file id, the preview id of the canonical path), else a non-blank preview_ref (a file
// id, "pptx-file:" + a file id, or a whole chart reference). There is no
// fallback to the deck on screen: a request names its deck or is refused.
runtime::Task<Outcome<Deck>> resolve(std::optional<std::string> file_path, std::optional<std::string> preview_ref);

// The deck at a canonical path already checked by the caller (a file the
// editor relay placed), remembered under its file id like resolve's.
Deck deck_at(const std::filesystem::path& canonical);

// The deck path of a file id: the head's table, else the Recent list (and
// then remembered). 404 "No presentation with id {} is known to Hub. Call
// list_charts with file_path to read the deck first."
runtime::Task<Outcome<std::string>> path_for_id(std::string file_id);

// ---- reading

// The whole deck, read and unpacked on the blocking pool. 400 "Could not
// read {}: {}", 400 with Package::read's refusal, 500 when the blocking task
// itself failed.
runtime::Task<Outcome<Package>> read_package(std::string path);
runtime::Task<Outcome<ReadDeck>> read_deck(std::string path);

// The picture a reference names, read from its deck afresh. 404 with
// find_chart's refusal.
runtime::Task<Outcome<ChartInDeck>> read_chart(FileChartRef ref);

// ---- sessions

// The label of the reference's session while its window exists; a session
// whose window went away is left in the table (the next open replaces it).
std::optional<std::string> session_label_if_open(const Channel& channel, const FileChartRef& ref);
bool has_session(const Channel& channel, const FileChartRef& ref);

// The live session's label, opening the session from the file when needed.
// A picture without chart data fails with no_payload_error.
runtime::Task<Outcome<std::string>> session_label(Channel channel, FileChartRef ref);

// Fits the chart to the picture, opens and starts a renderer and records
// the session (replacing an entry without closing its window). A renderer
// that does not start is closed again: "{ref}: {message}". The caller holds
// head().open_lock.
runtime::Task<Outcome<std::string>> open_session(Channel channel, FileChartRef ref, ChartInfo info, Json chart_data,
                                                 std::string path, bool edited);

// Removes the session and force-closes its window (without the save prompt);
// true when there was one.
runtime::Task<bool> close(Channel channel, FileChartRef ref);

void mark_edited(const FileChartRef& ref);

// What a commit changes of a session it processed: a save leaves it clean,
// a resize gives it the picture's new frame. Nothing when there is none.
void set_session_edited(const FileChartRef& ref, bool edited);
void set_session_frame(const FileChartRef& ref, std::optional<Frame> frame);

// The edited flag of every session, stale ones included, by reference,
// taken at one moment.
std::unordered_map<std::string, bool> session_edits();

// A copy of the session's entry, stale or not.
std::optional<Session> find_session(const FileChartRef& ref);

// {"chart_data", "source"}: the live session's window ("session") first,
// else the file ("tags" or "png").
runtime::Task<Outcome<Json>> chart_data(Channel channel, FileChartRef ref);

// The chart rendered at its picture's frame, opening the session when needed.
runtime::Task<Outcome<RenderedPng>> render(Channel channel, FileChartRef ref);

// {"active_presentation", "sessions": [{"chart_ref", "file_path", "unwritten_changes"}]}
Json overview();

// ---- shared by the routes and the commit

// 422: the picture carries no chart data; names a PNG that still has it when
// there is one.
Failure no_payload_error(const FileChartRef& ref, const ChartInfo& info,
                         const std::optional<std::filesystem::path>& recovery);
Failure bad_request(std::string text);

// True while PowerPoint's owner file "~$" + the deck's name lies beside it.
// Blocking (one stat).
bool open_in_powerpoint(const std::filesystem::path& deck);

// Takes a shape out of a slide; a slide or shape that is not there leaves
// the package as it was.
void remove_shape(Package& package, std::uint32_t slide_id, std::uint32_t shape_id);

// The last component of a path as text; "" when it has none.
std::string file_name_of(const std::filesystem::path& path);

// The chart pictures of a deck for agents: its file, slide and picture
// counts, and per picture its summary with "editing", "unwritten_changes"
// and "recover_from" where they apply.
runtime::Task<Outcome<Json>> list(std::optional<std::string> file_path, std::optional<std::string> preview_ref);

// The deck described for agents: the inspection of the slides asked for
// with "file_path", "file_name", "preview_ref" and "open_in_powerpoint".
runtime::Task<Outcome<Json>> inspect(std::optional<std::string> file_path, std::optional<std::string> preview_ref,
                                     std::vector<std::uint64_t> slides);

// The same two of a deck its caller has read already (a reader that keeps
// decks between requests); `deck` is resolve's answer for it.
runtime::Task<Outcome<Json>> list_package(Deck deck, std::shared_ptr<const Package> package);
runtime::Task<Outcome<Json>> inspect_package(Deck deck, std::shared_ptr<const Package> package,
                                             std::vector<std::uint64_t> slides);

}  // namespace pptx_file_head
