// Opening charts in Hub chart windows for agents, and reading their state:
// "/mcp/create", "/mcp/create_async", "/mcp/edit", "/mcp/edit_async",
// "/mcp/open_async" and "/mcp/get".
#include "commands/chart_files.h"
#include "chart_png/chart_png.h"
#include "commands/window_boot.h"
#include "core/text.h"
#include "mcp_http/bridge_heads.h"
#include "mcp_http/chart_routes.h"
#include "mcp_http/records.h"
#include "mcp_http/routes.h"
#include "mcp_http/sign_in_gate.h"
#include "popover/popover.h"
#include "popup/chart_windows.h"
#include "popup/registry.h"
#include "runtime/runtime.h"

#include <fmt/format.h>

namespace mcp_http {
namespace {

namespace fs = std::filesystem;
using mcp::chart_ref::ChartHead;

constexpr std::string_view kNoChartDataText = "no chart data found in png";

// The chart data of the chart PNG a caller names: 400 with the reader's text
// when the path cannot be read as one (not absolute, a NUL byte, missing, not
// a regular file, too large, not a PNG), and when the picture carries none.
runtime::Task<RouteResult<core::Json>> chart_data_of_png(std::string path) {
    // The path is captured by value, so the read does not depend on this coroutine's parameter.
    auto read = [path] { return chart_png::extract_chart_data_from_png_path(path); };
    auto data = co_await runtime::run_blocking(read);
    if (!data.ok()) co_return RouteError{400, data.error()};
    // A readable PNG without chart data is no error to the reader, which answers an empty
    // optional. It is turned into a refusal here, so callers get either chart data or an error.
    if (!*data) co_return RouteError{400, std::string(kNoChartDataText)};
    co_return std::move(**data);
}

// Opens a chart window for an agent: shown (visible) without taking the
// focus, or staged hidden. 500 with the window service's text.
runtime::Task<RouteResult<std::string>> open_window(const HttpState& http, core::Json boot_payload, bool visible) {
    const popup::App windows = http.windows();
    // The payload is captured by reference and moved out when the closure runs, so the closure is
    // good for one run only. The reference holds because the coroutine waits for it below.
    auto open = [windows, &boot_payload, visible] {
        return popup::create_chart_window(windows, std::move(boot_payload), true, visible);
    };
    auto label = co_await runtime::run_blocking(open);
    if (!label.ok()) co_return RouteError{500, label.error()};
    co_return std::move(label).value();
}

// Sets what "/mcp/get" will find for the label. The table is reached only through with(), and when
// that fails the route answers 500 with its text.
RouteStatus record_result(popup::AppState& state, const std::string& label, popup::McpResponse result) {
    auto stored = state.mcp_results.with(popup::kLockMcpResults,
                                         [&](popup::McpResultTable& table) { table.put(label, std::move(result)); });
    if (!stored.ok()) return RouteError{500, stored.error()};
    return Done{};
}

// The window's page may already have reported its chart by the time the
// route gets here: what the page reported is the chart on show, so the
// request's chart data only fills the place when the page has not spoken.
RouteStatus record_chart_data(popup::AppState& state, const std::string& label, core::Json chart_data) {
    auto stored = state.mcp_chart_data.with([&](auto& table) { table.try_emplace(label, std::move(chart_data)); });
    if (!stored.ok()) return RouteError{500, stored.error()};
    return Done{};
}

// The chart data a create request carries: "chart_data", else "chartData",
// else the body's other members (an agent may post the chart as the body).
core::Json chart_data_of(const CreateBody& body) {
    // The first member present wins: a body with both "chart_data": A and "chartData": B gives A,
    // and any other members are then ignored.
    if (body.chart_data) return *body.chart_data;
    if (body.chart_data_camel) return *body.chart_data_camel;
    return body.extra;
}

// Both members are written each time, with null for a path the response lacks, so a caller can
// read them without testing for the key.
core::Json saved_answer(const popup::McpResponse& response) {
    return core::Json{{"json_path", core::json_or_null(response.json_path)}, {"png_path", core::json_or_null(response.png_path)}};
}

// Opens a shown chart window and waits for its user to save or cancel:
// {"json_path", "png_path"} or {"cancelled": true}.
runtime::Task<RouteResult<core::Json>> await_popup_result(const HttpState& http, core::Json boot_payload) {
    auto label = co_await open_window(http, std::move(boot_payload), true);
    if (!label.ok()) co_return label.take_error();
    // The wait is enrolled before the window is looked up. In the other order, a window closed
    // between the two steps would go unnoticed and the route would wait for its whole time-out.
    auto reply = http.app_state().pending_mcp_requests.expect(*label);
    if (!reply.ok()) co_return RouteError{500, reply.error()};
    // A window that went away before the wait was enrolled has no one left
    // to answer it.
    if (!http.shell().has_window(*label)) co_return core::Json{{"cancelled", true}};
    // The request stays open here until the user acts or the time for an answer runs out. A reply,
    // a dropped reply and any other failure are answered differently below.
    auto answer = co_await reply->receive(http.timings.user_answer, "the chart window");
    if (answer.ok()) {
        if (answer->cancelled) co_return core::Json{{"cancelled", true}};
        co_return saved_answer(*answer);
    }
    // A reply dropped without an answer counts as a cancel. It is known only by its text, so this
    // comparison relies on the runtime reporting exactly that constant.
    if (answer.error() == runtime::kReplyDroppedText) co_return core::Json{{"cancelled", true}};
    // The label is named in the error because the window is not closed here, and the caller can
    // still ask "/mcp/get" about it.
    co_return RouteError{408, fmt::format("chart {} was neither saved nor cancelled: {}", *label, answer.error())};
}

// The common end of "/mcp/create" and "/mcp/edit", which differ only in the boot payload they
// pass.
runtime::Task<HttpResponse> answer_popup(const HttpState& http, core::Json boot_payload) {
    auto result = co_await await_popup_result(http, std::move(boot_payload));
    if (!result.ok()) co_return to_response(result.error());
    co_return json_response(*result);
}

runtime::Task<RouteResult<core::Json>> create_in_hub_window(const HttpState& http, const CreateBody& body) {
    core::Json chart_data = chart_data_of(body);
    // An empty object means that no chart was sent. A body of just {"show": true} leaves no other
    // members, becomes null here and so takes the blank chart branch below.
    if (chart_data.is_object() && chart_data.empty()) chart_data = nullptr;
    popup::AppState& state = http.app_state();
    std::string label;
    // Only a shown chart without data may land in a blank window that is already open. With data,
    // or when staged hidden, the chart gets a window of its own.
    if (body.show && chart_data.is_null()) {
        const popup::App windows = http.windows();
        auto reuse = [windows] {
            auto found = popup::open_or_reuse_blank_chart(windows);
            // The window can be gone again by now, so it is shown only if the shell still has it.
            // The label is returned either way.
            if (found.ok() && windows.shell.has_window(*found)) popover::show_window_without_activating(windows.shell, *found);
            return found;
        };
        auto reused = co_await runtime::run_blocking(reuse);
        if (!reused.ok()) co_return RouteError{500, reused.error()};
        label = std::move(reused).value();
    } else {
        // A new chart has no file behind it yet, hence no path. "/mcp/edit" and "/mcp/open_async"
        // pass theirs.
        core::Json boot = commands::file_boot_payload(chart_data, std::nullopt);
        auto opened = co_await open_window(http, std::move(boot), body.show);
        if (!opened.ok()) co_return opened.take_error();
        label = std::move(opened).value();
        popup::claim_chart_window(state, label);
    }
    // The result carries no picture path, so "/mcp/get" keeps its starting status of "unsaved" for
    // this label, the same status as answered below.
    if (auto stored = record_result(state, label, popup::McpResponse{}); !stored.ok()) co_return stored.take_error();
    if (auto stored = record_chart_data(state, label, chart_data); !stored.ok()) co_return stored.take_error();
    // The reference and the window label are the same text for a chart in a Hub window.
    co_return core::Json{{"chart_ref", label}, {"status", "unsaved"}, {"surface", kHubWindowSurface}, {"window_label", label}};
}

// The window state of a label, as "/mcp/get" answers it.
runtime::Task<RouteResult<std::string>> window_state_answer(const HttpState& http, std::string label) {
    // Results, chart data and window states sit in three tables, each visited on its own, so a
    // change between two visits can show in one and not the other. Values are copied out, and no
    // table is held during the file read further down.
    popup::AppState& state = http.app_state();
    std::optional<popup::McpResponse> result;
    auto copied = state.mcp_results.with(popup::kLockMcpResults, [&](popup::McpResultTable& table) {
        // The entry is copied, as the pointer is only good while the table is held.
        if (const auto* found = table.find(label)) result = *found;
    });
    if (!copied.ok()) co_return RouteError{500, copied.error()};
    core::Json chart_data;
    auto data = state.mcp_chart_data.with([&](auto& table) {
        const auto found = table.find(label);
        if (found != table.end()) chart_data = found->second;
    });
    if (!data.ok()) co_return RouteError{500, data.error()};
    bool dirty = false;
    auto states = state.window_states.with([&](auto& table) {
        const auto found = table.find(label);
        // A window with no recorded state counts as unchanged.
        dirty = found != table.end() && found->second.dirty;
    });
    if (!states.ok()) co_return RouteError{500, states.error()};

    // Written field by field in this order, not sorted.
    core::Json answer{{"status", "unsaved"}, {"window_label", label}, {"json_path", nullptr}, {"png_path", nullptr},
                      {"chart_data", chart_data}};
    // A cancelled result is tested first and wins over a picture path. It keeps the chart data
    // from the table and reads no file.
    if (result && result->cancelled) {
        answer["status"] = "cancelled";
        if (result->json_path) answer["json_path"] = *result->json_path;
    } else if (result && result->png_path) {
        const fs::path saved = *result->png_path;
        auto from_file = co_await runtime::run_blocking(chart_png::extract_chart_data_from_png_path, saved);
        // This path comes from the stored result and not from the request, so a file that cannot
        // be read is a 500 here, where chart_data_of_png answers 400.
        if (!from_file.ok()) co_return RouteError{500, from_file.error()};
        // A chart saved to a file and then changed in its window answers "unsaved" but still names
        // that file in "png_path".
        answer["status"] = dirty ? "unsaved" : "saved";
        if (result->json_path) answer["json_path"] = *result->json_path;
        answer["png_path"] = core::to_utf8_lossy(*result->png_path);
        // The file's chart data replaces what the table held. A picture without any leaves the
        // table's value in place.
        if (*from_file) answer["chart_data"] = std::move(**from_file);
    }
    co_return core::to_compact_json(answer);
}

}  // namespace

runtime::Task<HttpResponse> route_create(const HttpState& http, HttpRequest& request) {
    auto body = CreateBody::read(request);
    if (!body.ok()) co_return to_response(body.error());
    if (auto gate = co_await require_hub_auth(http); !gate.ok()) co_return to_response(gate.error());
    // The chart data goes into the payload as it came; the turning of an empty object into null
    // belongs to create_in_hub_window alone.
    core::Json boot = commands::file_boot_payload(chart_data_of(*body), std::nullopt);
    co_return co_await answer_popup(http, std::move(boot));
}

runtime::Task<HttpResponse> route_create_async(const HttpState& http, HttpRequest& request) {
    auto body = CreateBody::read(request);
    if (!body.ok()) co_return to_response(body.error());
    if (auto gate = co_await require_hub_auth(http); !gate.ok()) co_return to_response(gate.error());
    // The surface is matched without regard to case, so "PPTX" reaches PowerPoint. A missing
    // surface, and any name other than the two below, opens a Hub window.
    const std::string surface = core::ascii_lower(body->surface.value_or(std::string(kHubWindowSurface)));
    // One co_await per statement: GCC miscompiles co_await inside a conditional expression.
    RouteResult<core::Json> created = RouteError{500, "not created"};
    if (surface == "ce") {
        created = co_await create_on_extension(http, *body);
    } else if (surface == "pptx") {
        created = co_await create_in_powerpoint(http, *body);
    } else {
        created = co_await create_in_hub_window(http, *body);
    }
    if (!created.ok()) co_return to_response(created.error());
    co_return json_response(*created);
}

runtime::Task<HttpResponse> route_edit(const HttpState& http, HttpRequest& request) {
    auto body = EditBody::read(request);
    if (!body.ok()) co_return to_response(body.error());
    if (auto gate = co_await require_hub_auth(http); !gate.ok()) co_return to_response(gate.error());
    // The file is read before any window opens, so a bad path is answered with a 400 and leaves no
    // empty window behind.
    auto chart_data = co_await chart_data_of_png(body->file_path);
    if (!chart_data.ok()) co_return to_response(chart_data.error());
    core::Json boot = commands::file_boot_payload(std::move(*chart_data), body->file_path);
    co_return co_await answer_popup(http, std::move(boot));
}

runtime::Task<HttpResponse> route_edit_async(const HttpState& http, HttpRequest& request) {
    auto body = EditBody::read(request);
    if (!body.ok()) co_return to_response(body.error());
    auto chart_data = co_await chart_data_of_png(body->file_path);
    if (!chart_data.ok()) co_return to_response(chart_data.error());
    // The payload gets a copy, because the same chart data is moved into the table further down.
    core::Json boot = commands::file_boot_payload(*chart_data, body->file_path);
    auto label = co_await open_window(http, std::move(boot), true);
    if (!label.ok()) co_return to_response(label.error());
    popup::AppState& state = http.app_state();
    // The file is recorded as the saved result from the start, so "/mcp/get" reads the chart from
    // it even if the user never saves.
    if (auto stored = record_result(state, *label, popup::McpResponse::saved(body->file_path)); !stored.ok()) {
        co_return to_response(stored.error());
    }
    if (auto stored = record_chart_data(state, *label, std::move(*chart_data)); !stored.ok()) co_return to_response(stored.error());
    co_return json_response(core::Json{{"status", "unsaved"}, {"window_label", *label}});
}

runtime::Task<HttpResponse> route_open_async(const HttpState& http, HttpRequest& request) {
    auto body = OpenBody::read(request);
    if (!body.ok()) co_return to_response(body.error());
    if (auto gate = co_await require_hub_auth(http); !gate.ok()) co_return to_response(gate.error());
    std::string path;
    if (body->file_path) {
        path = *body->file_path;
    } else {
        platform::Shell& shell = http.shell();
        // The dialog stays up until the user decides, so it runs as blocking work. The shell is
        // held by reference, and the coroutine waits for the dialog before going on.
        auto ask = [&shell] {
            platform::FileDialog dialog;
            dialog.kind = platform::FileDialogKind::open_file;
            dialog.filters = {platform::FileFilter{std::string(commands::kChartFileFilterName), {"png"}}};
            return shell.show_file_dialog(dialog);
        };
        const auto chosen = co_await runtime::run_blocking(ask);
        // Closing the dialog without a choice is an ordinary answer, not an error: no window is
        // opened and nothing is recorded.
        if (chosen.empty()) co_return json_response(core::Json{{"status", "cancelled"}});
        path = core::to_utf8_lossy(chosen.front().string());
    }
    // A path from the dialog goes through the same checks as one from the body, so picking a PNG
    // without chart data is a 400 too.
    auto chart_data = co_await chart_data_of_png(path);
    if (!chart_data.ok()) co_return to_response(chart_data.error());
    core::Json boot = commands::file_boot_payload(*chart_data, path);
    auto label = co_await open_window(http, std::move(boot), true);
    if (!label.ok()) co_return to_response(label.error());
    popup::AppState& state = http.app_state();
    if (auto stored = record_result(state, *label, popup::McpResponse::saved(path)); !stored.ok()) co_return to_response(stored.error());
    if (auto stored = record_chart_data(state, *label, std::move(*chart_data)); !stored.ok()) co_return to_response(stored.error());
    co_return json_response(core::Json{{"file_path", path}, {"status", "saved"}, {"window_label", *label}});
}

runtime::Task<HttpResponse> route_get(const HttpState& http, HttpRequest& request) {
    auto query = GetQuery::read(request);
    if (!query.ok()) co_return to_response(query.error());
    // A window label takes precedence: when both are sent, the path is ignored. The path is asked
    // for only when there is no label.
    if (query->window_label) {
        auto label = co_await session_label_for(http, request, *query->window_label);
        if (!label.ok()) co_return to_response(label.error());
        auto answer = co_await window_state_answer(http, std::move(*label));
        if (!answer.ok()) co_return to_response(answer.error());
        co_return json_text_response(std::move(*answer));
    }
    if (!query->path) co_return text_response(400, "path is required");
    auto chart_data = co_await chart_data_of_png(*query->path);
    if (!chart_data.ok()) co_return to_response(chart_data.error());
    // The same five members in the same order as window_state_answer gives, so callers read both
    // alike. No window is involved, and what was read from disk counts as saved.
    const core::Json answer{{"status", "saved"},
                            {"window_label", nullptr},
                            {"json_path", nullptr},
                            {"png_path", core::to_utf8_lossy(*query->path)},
                            {"chart_data", std::move(*chart_data)}};
    co_return json_text_response(core::to_compact_json(answer));
}

}  // namespace mcp_http
