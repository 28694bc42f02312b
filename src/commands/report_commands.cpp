/*
 * Delivers a chart window's answers to whoever waits for them. Each report finds AppState, builds
 * a result from the page's arguments and hands it to a pending table: operations and exports are
 * matched by requestId, saves and close saves by window label. Readiness and chart data are
 * recorded per window instead. Where a report also acts on the window, the order matters: a resize
 * comes before its answer, a forced close after it.
 */
#include "commands/report_commands.h"

#include "commands/chart_files.h"
#include "core/clock.h"
#include "paths/paths.h"
#include "popup/app_state.h"
#include "popup/chart_windows.h"
#include "popup/registry.h"

#include <fmt/format.h>

#include <chrono>
#include <system_error>

namespace commands {

namespace fs = std::filesystem;

namespace {

// Keeps an absent number absent instead of turning it into 0, so the asker can tell the two apart.
std::optional<std::uint32_t> optional_u32(const Args& args, std::string_view key) {
    const auto value = args.optional_integer(key);
    if (!value) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

}  // namespace

// The result is stored before the waiter is answered, so it can already be read by label when the
// waiter wakes. The outcome of storing is ignored, and the waiter is answered even if it failed; a
// failure of the answer itself is returned.
core::Status resolve_pending_mcp_save(popup::AppState& state, const std::string& label, const std::string& saved_path) {
    const auto response = popup::McpResponse::saved(saved_path);
    // The result outlives a waiter that gave up: agents asking later read it.
    state.mcp_results.try_with([&](popup::McpResultTable& results) { results.put(label, response); });
    auto answered = state.pending_mcp_requests.answer(label, response);
    if (!answered) return answered.take_error();
    return {};
}

core::Result<fs::path> default_mcp_save_path() {
    const fs::path folder = TRY(paths::plotwright_dir()) / kExportsFolderName;
    std::error_code ec;
    // An existing folder is no error here, and the error_code overload reports failures through ec
    // instead of throwing.
    fs::create_directories(folder, ec);
    if (ec) return core::fail(fmt::format(fmt::runtime(kCreateExportDirFailedText), ec.message()));
    // Just the name is chosen; the file is neither created nor reserved.
    return folder / fmt::format("chart-save-{}.png", core::file_stamp_utc(std::chrono::system_clock::now()));
}

// An operation the page reports as failed is still delivered, with its error text, so the asker
// need not wait for its time-out. The window is resized before the answer is sent, so an asker
// told of success finds the new size in place.
Outcome report_mcp_op_result(Call& call) {
    popup::AppState* state = TRY(call.state<popup::AppState>(kAppStateName));
    const Args& args = call.args;
    popup::McpOpResult result;
    result.ok = args.boolean("ok");
    result.error = args.optional_text("error");
    result.resize_width = args.optional_number("resizeWidth");
    result.resize_height = args.optional_number("resizeHeight");
    result.details = args.optional_json("details");
    // A failed resize leaves the request waiting: its asker learns of the
    // failure through its own time-out rather than a result that claims a
    // size the window does not have.
    if (result.ok && result.resize_width && result.resize_height && *result.resize_width >= 1 &&
        *result.resize_height >= 1) {
        TRY(popup::resize_window_inner(popup::App{*call.app.shell, *state}, call.window_label, *result.resize_width,
                                       *result.resize_height));
    }
    TRY(state->pending_mcp_ops.answer(args.text("requestId"), result));
    return Answer{};
}

// There is no ok flag: whatever the page leaves out stays empty in the result, and the asker has
// to judge by what is there.
Outcome report_mcp_export_result(Call& call) {
    popup::AppState* state = TRY(call.state<popup::AppState>(kAppStateName));
    const Args& args = call.args;
    popup::McpExportResult result;
    result.png_path = args.optional_text("pngPath");
    result.width = optional_u32(args, "width");
    result.height = optional_u32(args, "height");
    result.canvas_width = optional_u32(args, "canvasWidth");
    result.canvas_height = optional_u32(args, "canvasHeight");
    TRY(state->pending_mcp_exports.answer(args.text("requestId"), result));
    return Answer{};
}

// The waiting close flow gets its answer first, whether or not the chart was saved. With saved
// false the window is left alone here. If answering fails, the command returns before it reaches
// the close.
Outcome report_close_save_result(Call& call) {
    popup::AppState* state = TRY(call.state<popup::AppState>(kAppStateName));
    const bool saved = call.args.boolean("saved");
    TRY(state->pending_close_saves.answer(call.window_label, saved));
    // The page saved its chart, so nothing is lost by closing; a close flow
    // that gave up waiting would otherwise leave the window open for good.
    if (saved) static_cast<void>(popup::force_close_window(popup::App{*call.app.shell, *state}, call.window_label));
    return Answer{};
}

Outcome report_mcp_chart_ready(Call& call) {
    popup::AppState* state = TRY(call.state<popup::AppState>(kAppStateName));
    // A false report is passed on as well as a true one, so a window can take its readiness back.
    TRY(popup::record_ready_report(*state, call.window_label, call.args.boolean("ready")));
    return Answer{};
}

Outcome report_mcp_chart_data(Call& call) {
    popup::AppState* state = TRY(call.state<popup::AppState>(kAppStateName));
    Json chart_data = call.args.json("chartData");
    // Replaces the window's earlier data as a whole; nothing is merged. Unlike the stored save
    // result above, a table that cannot be used fails the command.
    TRY(state->mcp_chart_data.with(
        [&](auto& table) { table.insert_or_assign(call.window_label, std::move(chart_data)); }));
    return Answer{};
}

}  // namespace commands
