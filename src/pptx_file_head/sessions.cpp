// Opening, finding, marking and closing chart sessions, and what is read
// through them.
#include "core/text.h"
#include "crypto/crypto.h"
#include "platform/shell.h"
#include "popup/chart_windows.h"
#include "pptx_file/chart_summaries.h"
#include "pptx_file_head/head.h"
#include "pptx_file_head/preview_hooks.h"
#include "pptx_file_head/renderer_windows.h"
#include "runtime/runtime.h"

#include <fmt/format.h>

namespace pptx_file_head {
namespace {

namespace fs = std::filesystem;

// Only the text changes, to "<ref>: <text>"; the failure's status passes through as it came.
Failure prefixed(const FileChartRef& ref, Failure failure) {
    failure.message = fmt::format("{}: {}", ref.to_ref(), failure.message);
    return failure;
}

}  // namespace

// A session counts as open only while its window exists. An entry whose window has gone stays in
// the map but gives nothing here, and a later open_session for the same reference replaces it. The
// answer is a snapshot: the lock is released on return, so the window may go before the label is
// used.
std::optional<std::string> session_label_if_open(const Channel& channel, const FileChartRef& ref) {
    Head& state = head();
    std::lock_guard guard(state.sessions_mutex);
    const auto found = state.sessions.find(ref.to_ref());
    if (found == state.sessions.end() || !channel.windows.shell.has_window(found->second.label)) return std::nullopt;
    return found->second.label;
}

bool has_session(const Channel& channel, const FileChartRef& ref) {
    return session_label_if_open(channel, ref).has_value();
}

// Hands out a copy made under the lock, so later changes to the map do not show in it. Unlike
// session_label_if_open, it does not ask whether the window still exists.
std::optional<Session> find_session(const FileChartRef& ref) {
    Head& state = head();
    std::lock_guard guard(state.sessions_mutex);
    const auto found = state.sessions.find(ref.to_ref());
    if (found == state.sessions.end()) return std::nullopt;
    return found->second;
}

void mark_edited(const FileChartRef& ref) { set_session_edited(ref, true); }

// Uses find rather than operator[], so a mark that arrives after close does nothing instead of
// bringing the entry back.
void set_session_edited(const FileChartRef& ref, bool edited) {
    Head& state = head();
    std::lock_guard guard(state.sessions_mutex);
    const auto found = state.sessions.find(ref.to_ref());
    if (found != state.sessions.end()) found->second.edited = edited;
}

void set_session_frame(const FileChartRef& ref, std::optional<Frame> frame) {
    Head& state = head();
    std::lock_guard guard(state.sessions_mutex);
    const auto found = state.sessions.find(ref.to_ref());
    if (found != state.sessions.end()) found->second.frame = frame;
}

std::unordered_map<std::string, bool> session_edits() {
    Head& state = head();
    std::lock_guard guard(state.sessions_mutex);
    std::unordered_map<std::string, bool> edits;
    for (const auto& [key, session] : state.sessions) edits.emplace(key, session.edited);
    return edits;
}

// Takes the entry out of the map first and destroys the window after, so lookups stop finding the
// session before its window goes. True means an entry was there, even if its window had already
// gone.
runtime::Task<bool> close(Channel channel, FileChartRef ref) {
    std::optional<std::string> label;
    {
        // The lock ends with this block, before the co_await below: a std::mutex must be unlocked
        // by the thread that locked it, and a coroutine may resume on another.
        Head& state = head();
        std::lock_guard guard(state.sessions_mutex);
        const auto found = state.sessions.find(ref.to_ref());
        if (found != state.sessions.end()) {
            label = std::move(found->second.label);
            state.sessions.erase(found);
        }
    }
    if (!label) co_return false;
    const popup::App windows = channel.windows;
    auto destroy = [windows, &label] { static_cast<void>(popup::force_close_window(windows, *label)); };
    co_await runtime::run_blocking(destroy);
    co_return true;
}

runtime::Task<Outcome<std::string>> open_session(Channel channel, FileChartRef ref, ChartInfo info, Json chart_data,
                                                 std::string path, bool edited) {
    fit_canvas_to_frame(chart_data, info.picture.frame);
    auto label = co_await create_renderer(channel.windows, chart_data);
    if (!label.ok()) co_return label.take_error();
    {
        Head& state = head();
        std::lock_guard guard(state.sessions_mutex);
        // Recorded before the start, so that close can find the entry and remove it with its
        // window when the start fails. An older entry for the reference is overwritten without
        // closing its window, so the caller first checks that none is live, as session_label does.
        state.sessions[ref.to_ref()] = Session{info.picture.frame, *label, path,
                                               info.chart_id.value_or(crypto::uuid_v4()), edited};
    }
    auto started = co_await start_renderer(channel, *label);
    if (!started.ok()) {
        co_await close(channel, ref);
        co_return prefixed(ref, started.take_error());
    }
    co_return std::move(*label);
}

runtime::Task<Outcome<std::string>> session_label(Channel channel, FileChartRef ref) {
    if (auto live = session_label_if_open(channel, ref)) co_return std::move(*live);
    runtime::AsyncMutex::Guard opening = co_await head().open_lock.lock();
    // Looked up again because another caller may have opened this chart while this one waited for
    // the lock; without it, one reference could get two windows. The guard lives until the
    // coroutine ends, so openings made here run one at a time, whichever chart they are for.
    if (auto live = session_label_if_open(channel, ref)) co_return std::move(*live);
    auto chart = co_await read_chart(ref);
    if (!chart.ok()) co_return chart.take_error();
    if (chart->info.chart_data) {
        // Copied before the call: arguments are evaluated in no fixed order, so reading the data
        // beside the std::move of info could find it already moved from.
        Json data = *chart->info.chart_data;
        co_return co_await open_session(channel, ref, std::move(chart->info), std::move(data), chart->path, false);
    }
    auto search = [&chart] { return pptx_file::recovery_candidate(chart->path, chart->info); };
    const std::optional<fs::path> recovery = co_await runtime::run_blocking(search);
    co_return no_payload_error(ref, chart->info, recovery);
}

// A live session's window answers first, since it may hold changes the file does not have yet.
// Otherwise the file is read and no window is opened; "source" tells the two cases apart.
runtime::Task<Outcome<Json>> chart_data(Channel channel, FileChartRef ref) {
    if (auto live = session_label_if_open(channel, ref)) {
        auto reply = co_await chart_channel::run_chart_op(channel, *live, "get_chart_data", Json::object());
        if (!reply.ok()) co_return reply.take_error();
        // Stays null when the reply carries no "chart_data"; the answer has the key all the same.
        Json data;
        if (reply->details && reply->details->is_object() && reply->details->contains("chart_data")) {
            data = (*reply->details)["chart_data"];
        }
        co_return Json{{"chart_data", std::move(data)}, {"source", "session"}};
    }
    auto chart = co_await read_chart(ref);
    if (!chart.ok()) co_return chart.take_error();
    if (!chart->info.chart_data) co_return no_payload_error(ref, chart->info, std::nullopt);
    co_return Json{{"chart_data", *chart->info.chart_data},
                   {"source", pptx_file::source_name(chart->info.source)}};
}

runtime::Task<Outcome<RenderedPng>> render(Channel channel, FileChartRef ref) {
    auto label = co_await session_label(channel, ref);
    if (!label.ok()) co_return label.take_error();
    // The session may be closed between the two lookups; the frame then stays empty and
    // render_renderer works without it.
    std::optional<Frame> frame;
    if (auto session = find_session(ref)) frame = session->frame;
    auto rendered = co_await render_renderer(channel, *label, frame);
    if (!rendered.ok()) co_return prefixed(ref, rendered.take_error());
    co_return std::move(*rendered);
}

Json overview() {
    Json sessions = Json::array();
    {
        Head& state = head();
        std::lock_guard guard(state.sessions_mutex);
        for (const auto& [key, session] : state.sessions) {
            sessions.push_back(
                Json{{"chart_ref", key}, {"file_path", session.path}, {"unwritten_changes", session.edited}});
        }
    }
    // Stays null when no presentation is shown.
    Json active;
    if (auto shown = active_presentation()) {
        active = Json{{"file_name", file_name_of(shown->path)},
                      {"file_path", shown->path},
                      {"preview_ref", shown->preview_ref}};
    }
    return Json{{"active_presentation", std::move(active)}, {"sessions", std::move(sessions)}};
}

}  // namespace pptx_file_head
