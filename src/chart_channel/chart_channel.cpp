/*
 * Drives a chart window through one request at a time: wait until its render has settled, enrol a
 * fresh request id in a pending table, deliver the request, then wait for the reply filed under
 * that id. Operations and file exports share the readiness wait, the script builder and the
 * delivery, and differ in their table and in how a missing answer is worded. The state shared with
 * the rest of the Hub is AppState's maps, keyed by window label or request id. A failure at an
 * early step ends the request before anything is sent.
 */
#include "chart_channel/chart_channel.h"

#include "crypto/crypto.h"
#include "platform/shell.h"
#include "popup/app_state.h"
#include "popup/registry.h"
#include "runtime/runtime.h"

#include <fmt/format.h>

#include <algorithm>

namespace chart_channel {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A window's ready report wakes the wait at once; between reports the wait
// looks again this often, to notice a window that closed.
constexpr milliseconds kReadyLookInterval{250};

// The steady clock never runs backwards, so the difference is not negative and the cast to
// unsigned keeps its value. Fractions are cut off: 1.9 ms counts as 1.
std::uint64_t elapsed_ms(Clock::time_point start) {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<milliseconds>(Clock::now() - start).count());
}

Outcome<bool> ready_flag(popup::AppState& state, const std::string& label) {
    // A label without an entry counts as not ready, and looking it up adds none.
    auto ready = state.mcp_ready.with([&](auto& flags) {
        const auto found = flags.find(label);
        return found != flags.end() && found->second;
    });
    if (!ready.ok()) return Failure{500, ready.error()};
    return *ready;
}

// The revision is read when the answer is built, so it may already count a report later than the
// one that ended the wait.
ReadyDetail detail(popup::AppState& state, const std::string& label, std::string_view reason, Clock::time_point start) {
    return ReadyDetail{std::string(reason), ready_revision(state, label), elapsed_ms(start)};
}

}  // namespace

runtime::Task<Outcome<ReadyDetail>> wait_for_window_ready_detail(const Channel& channel, std::string label,
                                                                     std::optional<std::uint64_t> timeout_ms) {
    const auto start = Clock::now();
    popup::AppState& state = channel.windows.state;
    auto ready = ready_flag(state, label);
    if (!ready.ok()) co_return ready.take_error();
    // The flag is looked at before the window: a label still marked ready passes here without the
    // shell being asked.
    if (*ready) co_return detail(state, label, kAlreadyReady, start);
    if (!channel.windows.shell.has_window(label)) co_return Failure{404, fmt::format("chart {} is not open", label)};

    // A time-out of 0 becomes 1 ms, so the loop below can look at least once.
    const milliseconds limit = timeout_ms ? milliseconds(std::max<std::uint64_t>(*timeout_ms, 1)) : channel.timings.ready_wait;
    for (;;) {
        const auto spent = Clock::now() - start;
        if (spent >= limit) break;
        // The last slice is cut to what remains: a limit of 600 ms gives waits of about 250, 250
        // and 100 ms.
        const auto slice = std::min<Clock::duration>(limit - spent, kReadyLookInterval);
        auto report = co_await popup::wait_for_ready_report(state, label, slice);
        if (!report.ok()) co_return Failure{500, report.error()};
        if (*report == popup::ReadyWait::ready) co_return detail(state, label, kSettled, start);
        if (!channel.windows.shell.has_window(label)) {
            co_return Failure{404, fmt::format("chart {} closed while waiting", label)};
        }
        // The shell still has the window here, so the loop goes on. The sleep keeps it from
        // spinning if the wait answers "closed" at once each time.
        if (*report == popup::ReadyWait::closed) {
            // A window the registry does not know (not a chart window): it
            // can only pass by its chart data, after the time-out.
            co_await runtime::sleep(slice);
        }
    }
    // An entry holding JSON null counts as no chart data.
    auto data = state.mcp_chart_data.with([&](auto& table) {
        const auto found = table.find(label);
        return found != table.end() && !found->second.is_null();
    });
    if (!data.ok()) co_return Failure{500, data.error()};
    if (*data) co_return detail(state, label, kChartDataPresent, start);
    co_return Failure{408, fmt::format("chart {} is still rendering after {} ms; retry wait_for_chart_ready with a "
                                          "longer timeout_ms",
                                          label, limit.count())};
}

runtime::Task<Status> wait_for_window_ready(const Channel& channel, std::string label,
                                                 std::optional<std::uint64_t> timeout_ms) {
    auto waited = co_await wait_for_window_ready_detail(channel, std::move(label), timeout_ms);
    if (!waited.ok()) co_return waited.take_error();
    co_return Done{};
}

std::uint64_t ready_revision(popup::AppState& state, const std::string& label) {
    std::uint64_t revision = 0;
    // The result is dropped on purpose: if the map cannot be reached the revision stays 0, the
    // same as for a window that never reported.
    state.ready_revisions.try_with([&](auto& revisions) {
        const auto found = revisions.find(label);
        if (found != revisions.end()) revision = found->second;
    });
    return revision;
}

std::string page_call_script(std::string_view payload_text, std::string_view function, std::string_view call,
                             int tries) {
    // Doubled braces are fmt's escape for single ones. All the pieces go in verbatim, so the
    // payload must be a valid JavaScript expression, such as JSON text. The first look comes after
    // 100 ms, and 120 tries last about 12 s. An exception from the page's function is swallowed
    // and uses up a try, so the function is called again at the next tick.
    return fmt::format(
        "(function(){{const p={};let n=0;const max={};const t=setInterval(function(){{try{{if(typeof window.{}==='"
        "function'){{window.{}({});clearInterval(t);return;}}}}catch(_e){{}}n++;if(n>=max)clearInterval(t);}},100);}})"
        "();",
        payload_text, tries, function, function, call);
}

runtime::Task<void> deliver_to_window(const Channel& channel, std::string label, std::string_view event,
                                      core::Json payload, std::string script) {
    platform::Shell& shell = channel.windows.shell;
    // The lambda borrows the coroutine's own parameters, which stay alive because the coroutine is
    // suspended until the blocking call ends. `event` is only a view, so its text must outlive the
    // delivery.
    auto deliver = [&shell, &label, event, &payload, &script] {
        static_cast<void>(shell.emit_to(label, event, payload));
        static_cast<void>(shell.eval(label, script));
    };
    co_await runtime::run_blocking(deliver);
}

runtime::Task<Outcome<popup::McpOpResult>> run_chart_op(const Channel& channel, std::string label, std::string op,
                                                            core::Json args) {
    if (!channel.windows.shell.has_window(label)) co_return Failure{404, "window not found"};
    const auto ready_limit = static_cast<std::uint64_t>(channel.timings.ready_before_request.count());
    auto ready = co_await wait_for_window_ready(channel, label, ready_limit);
    if (!ready.ok()) co_return ready.take_error();

    const std::string request_id = crypto::uuid_v4();
    // Enrolled before delivery, so that even an immediate answer finds its entry.
    auto reply = channel.windows.state.pending_mcp_ops.expect(request_id);
    if (!reply.ok()) co_return Failure{500, reply.error()};

    core::Json payload{{"args", std::move(args)}, {"op", std::move(op)}, {"requestId", request_id}};
    // The script must be built before the payload is moved into the delivery.
    std::string script = page_call_script(core::to_sorted_json(payload), "__plotwrightChartOp", "p.op,p.args,p.requestId", 120);
    co_await deliver_to_window(channel, label, kOpEvent, std::move(payload), std::move(script));

    auto answer = co_await reply->receive(channel.timings.window_answer, "the chart window");
    if (answer.ok()) co_return std::move(answer).value();
    // A dropped reply is still a successful outcome, with the trouble told in its `error`; any
    // other receive error becomes the 408 below.
    if (answer.error() == runtime::kReplyDroppedText) {
        popup::McpOpResult closed;
        closed.error = "chart op channel closed";
        co_return closed;
    }
    co_return Failure{408, "chart op timed out"};
}

runtime::Task<Outcome<popup::McpExportResult>> ask_window_to_write(const Channel& channel, std::string label,
                                                                       core::Json message, WindowFileRequest what) {
    const auto ready_limit = static_cast<std::uint64_t>(channel.timings.ready_before_request.count());
    auto ready = co_await wait_for_window_ready(channel, label, ready_limit);
    if (!ready.ok()) co_return ready.take_error();

    const std::string request_id = crypto::uuid_v4();
    auto reply = channel.windows.state.pending_mcp_exports.expect(request_id);
    if (!reply.ok()) co_return Failure{500, reply.error()};
    // Written into the caller's message, so it must be a JSON object; a "requestId" already there
    // is replaced.
    message["requestId"] = request_id;
    std::string script = page_call_script(core::to_sorted_json(message), what.page_function, "p", 120);
    co_await deliver_to_window(channel, label, what.event, std::move(message), std::move(script));

    auto answer = co_await reply->receive(channel.timings.window_answer, "the chart window");
    // An answer without a path is no success: it ends in the same 500 as a dropped reply.
    if (answer.ok() && answer->png_path) co_return std::move(answer).value();
    if (answer.ok() || answer.error() == runtime::kReplyDroppedText) co_return Failure{500, std::string(what.failed)};
    co_return Failure{408, std::string(what.timed_out)};
}

runtime::Task<Outcome<popup::McpExportResult>> run_export_png(const Channel& channel, std::string label,
                                                                  PngExportRequest request) {
    if (!channel.windows.shell.has_window(label)) co_return Failure{404, "window not found"};
    // Options the caller left out are sent as null, not omitted, so the page finds all four keys.
    // The request id is added later, by ask_window_to_write.
    core::Json payload{{"backgroundColor", core::json_or_null(request.background_color)},
                       {"dimensions", request.dimensions ? request.dimensions->to_json() : core::Json()},
                       {"filePath", core::json_or_null(request.file_path)},
                       {"scaleFactor", core::json_or_null(request.scale_factor)}};
    co_return co_await ask_window_to_write(
        channel, std::move(label), std::move(payload),
        {kExportPngEvent, "__plotwrightExportPng", "png export timed out", "png export failed"});
}

// A side left open becomes null: a width of 800 alone gives {"height": null, "width": 800}.
core::Json ExportDimensions::to_json() const {
    return core::Json{{"height", core::json_or_null(height)}, {"width", core::json_or_null(width)}};
}

// Only the boolean true counts; {"skipped": 1} and {"skipped": "true"} both give false, as do
// absent details.
bool op_skipped(const std::optional<core::Json>& details) {
    if (!details || !details->is_object()) return false;
    const auto skipped = details->find("skipped");
    return skipped != details->end() && skipped->is_boolean() && skipped->get<bool>();
}

}  // namespace chart_channel
