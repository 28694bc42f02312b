/*
 * Builds a boot payload for a chart window and has popup::create_chart_window open it. Blank and
 * given charts go straight to open_with; the picture commands first read the picture on the
 * blocking pool, pass the result through payload_from_chart, and open a window only when a chart
 * came out. They look up AppState before they start, so a missing state ends the command before a
 * dialog or a decode, and open_with looks it up again for its own use. The call is moved into
 * open_with, so its arguments must be read before that.
 */
#include "commands/chart_opening.h"

#include "commands/chart_files.h"
#include "chart_png/chart_png.h"
#include "commands/report_commands.h"
#include "commands/window_boot.h"
#include "core/text.h"
#include "platform/shell.h"
#include "popup/app_state.h"
#include "popup/chart_windows.h"
#include "runtime/runtime.h"

#include <filesystem>
#include <optional>
#include <utility>

namespace commands {

namespace {

// A user's window: shown, focused, and the application a regular one.
runtime::Task<core::Result<std::string>> open_window(popup::App app, Json boot_payload) {
    // The closure owns the payload because it outlives this statement and runs on the blocking
    // pool. It is mutable so that the payload can be moved on instead of copied, which also means
    // that only its first run has a full payload.
    auto create = [app, payload = std::move(boot_payload)]() mutable {
        return popup::create_chart_window(app, std::move(payload), false, true);
    };
    co_return co_await runtime::run_blocking(std::move(create));
}

// Reading inflates up to the codec's bound, which is no work for a worker
// thread that other tasks wait on.
runtime::Task<core::Result<std::optional<Json>>> read_chart_from_bytes(std::string bytes) {
    auto read = [bytes = std::move(bytes)] { return chart_png::extract_chart_data_from_png_bytes(bytes); };
    co_return co_await runtime::run_blocking(std::move(read));
}

runtime::Task<core::Result<std::optional<Json>>> read_chart_from_path(std::filesystem::path path) {
    auto read = [path = std::move(path)] { return chart_png::extract_chart_data_from_png_path(path); };
    co_return co_await runtime::run_blocking(std::move(read));
}

runtime::Task<std::optional<std::filesystem::path>> pick_chart_file(platform::Shell& shell) {
    // The return type is spelled out because nullopt and a path are different types. The shell is
    // captured by reference and must outlive the dialog.
    auto pick = [&shell]() -> std::optional<std::filesystem::path> {
        platform::FileDialog dialog;
        dialog.kind = platform::FileDialogKind::open_file;
        dialog.filters = {platform::FileFilter{std::string(kChartFileFilterName), {"png"}}};
        auto picked = shell.show_file_dialog(dialog);
        // An empty list is a cancel. If the dialog returns several paths, the first is taken.
        if (picked.empty()) return std::nullopt;
        return std::move(picked.front());
    };
    co_return co_await runtime::run_blocking(pick);
}

std::string bytes_of(const Json& list) {
    std::string bytes;
    bytes.reserve(list.size());
    // Values above 127 keep their bit pattern: the 137 that starts a PNG becomes the byte 0x89,
    // which reads as -119 where char is signed. The range is not checked here, so it rests on the
    // argument type in the command table.
    for (const auto& item : list) bytes.push_back(static_cast<char>(item.get<int>()));
    return bytes;
}

// Every value handed to a co_await below is named first: GCC 12 destroys a
// temporary built inside a co_await expression twice.
runtime::Task<Outcome> open_with(Call call, Json boot_payload) {
    auto state = call.state<popup::AppState>(kAppStateName);
    if (!state) co_return state.take_error();
    // The first star opens the Result, the second follows the AppState pointer in it.
    const popup::App app{*call.app.shell, **state};
    auto opening = open_window(app, std::move(boot_payload));
    auto opened = co_await std::move(opening);
    if (!opened) co_return opened.take_error();
    co_return Json(std::move(opened).value());
}

// The boot payload of a chart read from a picture; nothing when the picture
// holds no chart.
core::Result<std::optional<Json>> payload_from_chart(core::Result<std::optional<Json>> chart,
                                                     std::optional<std::string> file_path) {
    // A failed read passes its error on, while an empty optional goes back to the command, which
    // picks its own answer for it.
    if (!chart) return chart.take_error();
    if (!*chart) return std::optional<Json>();
    return std::optional<Json>(file_boot_payload(std::move(**chart), std::move(file_path)));
}

}  // namespace

runtime::Task<Outcome> create_chart_window(Call call) {
    Json chart_data = call.args.json("chartData");
    const bool use_defaults = call.args.optional_boolean("useChartDefaults").value_or(false);
    Json payload = new_chart_boot_payload(std::move(chart_data), use_defaults);
    auto opening = open_with(std::move(call), std::move(payload));
    co_return co_await std::move(opening);
}

// Passes null chart data with the defaults flag on, whereas create_chart_window leaves that flag
// off unless asked.
runtime::Task<Outcome> create_new_chart_window(Call call) {
    Json payload = new_chart_boot_payload(Json(nullptr), true);
    auto opening = open_with(std::move(call), std::move(payload));
    co_return co_await std::move(opening);
}

runtime::Task<Outcome> open_chart_from_bytes(Call call) {
    if (auto state = call.state<popup::AppState>(kAppStateName); !state) co_return state.take_error();
    std::string bytes = bytes_of(call.args.json("bytes"));
    auto reading = read_chart_from_bytes(std::move(bytes));
    auto chart = co_await std::move(reading);
    auto payload = payload_from_chart(std::move(chart), std::nullopt);
    if (!payload) co_return payload.take_error();
    if (!*payload) co_return Json(false);
    auto opening = open_with(std::move(call), std::move(**payload));
    auto opened = co_await std::move(opening);
    // The text that open_with answers is dropped: the page learns only true for an opened window
    // or false for a picture without a chart.
    if (!opened) co_return opened.take_error();
    co_return Json(true);
}

runtime::Task<Outcome> open_chart_dropped_path(Call call) {
    if (auto state = call.state<popup::AppState>(kAppStateName); !state) co_return state.take_error();
    std::string path = call.args.text("path");
    // Made from path before path is moved into the payload's file path below; the other order
    // would read an empty name.
    std::filesystem::path file(path);
    auto reading = read_chart_from_path(std::move(file));
    auto chart = co_await std::move(reading);
    std::optional<std::string> file_path(std::move(path));
    auto payload = payload_from_chart(std::move(chart), std::move(file_path));
    if (!payload) co_return payload.take_error();
    if (!*payload) co_return Json(false);
    auto opening = open_with(std::move(call), std::move(**payload));
    auto opened = co_await std::move(opening);
    if (!opened) co_return opened.take_error();
    co_return Json(true);
}

runtime::Task<Outcome> open_chart_in_new_window(Call call) {
    if (auto state = call.state<popup::AppState>(kAppStateName); !state) co_return state.take_error();
    auto picking = pick_chart_file(*call.app.shell);
    auto picked = co_await std::move(picking);
    if (!picked) co_return Answer{};
    // Copied, not moved, because picked is still needed for the payload's path.
    auto reading = read_chart_from_path(*picked);
    auto chart = co_await std::move(reading);
    // The file is read through the picked path itself; only the payload gets this converted text.
    std::optional<std::string> file_path(core::to_utf8_lossy(picked->string()));
    auto payload = payload_from_chart(std::move(chart), std::move(file_path));
    if (!payload) co_return payload.take_error();
    // A picture without a chart is answered like a cancel.
    if (!*payload) co_return Answer{};
    auto opening = open_with(std::move(call), std::move(**payload));
    // Answers with what open_with answers, not with true as the dropped-path command does.
    co_return co_await std::move(opening);
}

Outcome focus_hub_chart(Call& call) {
    popup::AppState* state = TRY(call.state<popup::AppState>(kAppStateName));
    TRY(popup::focus_hub_chart(popup::App{*call.app.shell, *state}, call.args.text("windowLabel")));
    return Answer{};
}

}  // namespace commands
