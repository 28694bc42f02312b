// Driving agents' charts: operations, chart data, PNG and SVG exports, saves,
// closing, the window list and the readiness wait.
#include "commands/report_commands.h"
#include "core/log.h"
#include "core/text.h"
#include "crypto/crypto.h"
#include "mcp/tool_policy.h"
#include "mcp_http/bridge_heads.h"
#include "chart_channel/chart_channel.h"
#include "mcp_http/chart_routes.h"
#include "mcp_http/file_chart_heads.h"
#include "mcp_http/gslides_chart_heads.h"
#include "mcp_http/records.h"
#include "mcp_http/routes.h"
#include "mcp_http/sign_in_gate.h"
#include "mcp_http/slides_head_context.h"
#include "popup/chart_windows.h"
#include "runtime/runtime.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace mcp_http {
namespace {

using mcp::chart_ref::ChartHead;
using mcp::chart_ref::parse_chart_ref;

constexpr std::string_view kTag = "mcp_http";
// These event names, and the function names in the scripts below, are shared with the page inside
// the chart window; a rename has to be made on both sides.
constexpr std::string_view kApplyEvent = "plotwright:mcp-apply-chart";
constexpr std::string_view kExportSvgEvent = "plotwright:mcp-export-svg";
// The guard before the call makes the script do nothing in a page that has not defined the menu
// handler, where a bare call would throw.
constexpr std::string_view kSaveAsScript = "window.__plotwrightMenuAction && window.__plotwrightMenuAction('menu:save-as');";

// The keys of the chart data (else of the patch) for the debug line: in
// ascending order, or "<non-object>".
std::string apply_keys(const ApplyBody& body) {
    // At least one of the two must be set, because the patch is dereferenced without a test;
    // route_apply turns away a body with neither before it calls this. When both are present, the
    // full data is the one logged.
    const core::Json& value = body.chart_data ? *body.chart_data : *body.chart_patch;
    if (!value.is_object()) return "<non-object>";
    std::vector<std::string> keys;
    for (const auto& [key, unused] : value.items()) keys.push_back(key);
    // Sorting here keeps the log line independent of the order in which the JSON object iterates:
    // keys title and data give "data,title".
    std::sort(keys.begin(), keys.end());
    return fmt::format("{}", fmt::join(keys, ","));
}

// Runs the same sequence as op_in_renderer, but the outcome of a resize matters here: a success is
// described in the answer, and a failure is logged while the operation still counts as done. label
// and body are borrowed, so the calling route must await this while they are alive.
runtime::Task<HttpResponse> op_in_hub_window(const HttpState& http, const std::string& label, const OpBody& body) {
    const chart_channel::Channel channel = http.channel();
    auto result = co_await chart_channel::run_chart_op(channel, label, body.op, body.args);
    if (!result.ok()) co_return to_response(result.error());
    if (!result->ok) co_return text_response(500, result->error.value_or("chart op failed"));
    // Stays null unless a resize was asked for and succeeded, which lets the agent tell from the
    // answer whether the window changed size.
    core::Json resized;
    if (asks_window_resize(*result)) {
        const popup::App windows = http.windows();
        const double width = *result->resize_width;
        const double height = *result->resize_height;
        auto resize = [windows, &label, width, height] { return popup::resize_window_inner(windows, label, width, height); };
        const core::Status done = co_await runtime::run_blocking(resize);
        if (done.ok()) {
            // Both sizes repeat what the report asked for; nothing is measured after the resize.
            resized = core::Json{{"note", "window includes Hub chrome; canvas is chart content size"},
                                 {"window_height", height},
                                 {"window_width", width}};
        } else {
            core::log_line(kTag, "resize_window_inner failed: {}", done.error());
        }
    }
    co_return json_response(core::Json{{"details", result->details.value_or(core::Json())},
                                       {"ok", true},
                                       {"resized", resized},
                                       {"status", "unsaved"},
                                       {"surface", kHubWindowSurface}});
}

// Lets the branches below pass on what a helper returned without testing it: an error keeps its
// own status and text, and a success becomes the JSON answer.
HttpResponse answer(RouteResult<core::Json> result) {
    if (!result.ok()) return to_response(result.error());
    return json_response(*result);
}

}  // namespace

runtime::Task<HttpResponse> route_place_chart(const HttpState& http, HttpRequest& request) {
    auto body = PlaceChartBody::read(request);
    if (!body.ok()) co_return to_response(body.error());
    // The gate follows the body check, so a malformed request gets its own error even when the
    // gate would refuse, and it precedes all placing work.
    if (auto gate = co_await require_hub_auth(http); !gate.ok()) co_return to_response(gate.error());
    const auto reference = parse_chart_ref(body->window_label);
    if (reference.head == ChartHead::ce) {
        auto placed = co_await place_on_extension(http, reference.id, body->window_label);
        co_return answer(std::move(placed));
    }
    if (reference.head == ChartHead::pptx) {
        auto placed = co_await place_in_powerpoint(http, reference.id, body->window_label);
        co_return answer(std::move(placed));
    }
    if (reference.head == ChartHead::hub) {
        co_return text_response(400, "place_chart only supports CE (ce:*) and PowerPoint (pptx:*) chart refs");
    }
    // With ce, pptx and hub ruled out, the reference names a chart in a local or Google Slides
    // deck, which has its place on a slide already.
    co_return text_response(400, "A chart in a presentation is already placed: use save_chart or update_presentation "
                                 "to write edits into the deck.");
}

runtime::Task<HttpResponse> route_op(const HttpState& http, HttpRequest& request) {
    auto body = OpBody::read(request);
    if (!body.ok()) co_return to_response(body.error());
    if (auto gate = co_await require_hub_auth(http); !gate.ok()) co_return to_response(gate.error());
    // The policy is asked before the reference is parsed, so a refused operation gets the same 404
    // for every kind of chart and reaches no window, bridge or deck.
    if (!mcp::tool_policy::is_tool_allowed(body->op)) co_return text_response(404, fmt::format("Unknown tool: {}", body->op));
    const auto reference = parse_chart_ref(body->window_label);
    // reference and body live in this coroutine's frame, so the references handed over stay valid
    // until the awaited operation ends.
    if (reference.head == ChartHead::hub) co_return co_await op_in_hub_window(http, reference.id, *body);
    if (reference.head == ChartHead::ce) {
        auto done = co_await op_on_extension(http, reference.id, *body);
        co_return answer(std::move(done));
    }
    if (reference.head == ChartHead::pptx) {
        auto done = co_await op_in_powerpoint(http, reference.id, *body);
        co_return answer(std::move(done));
    }
    if (reference.head == ChartHead::pptx_file) {
        auto done = co_await op_on_file_chart(http, reference.id, *body);
        co_return answer(std::move(done));
    }
    // Google Slides is handled by elimination. A new ChartHead value would be taken for a Slides
    // deck here unless it gets its own branch above.
    auto app = slides_head_app(http, request);
    if (!app.ok()) co_return to_response(app.error());
    auto done = co_await op_on_deck_chart(std::move(*app), reference.id, *body);
    co_return answer(std::move(done));
}

// Stores full chart data, marks the window as not ready, and only then sends the payload. The flag
// must be cleared before delivery: clearing it afterwards could wipe out the page's report for
// this very chart and leave a wait hanging. The data is stored before the window is looked up, so
// it is kept even when no window has the label.
runtime::Task<HttpResponse> route_apply(const HttpState& http, HttpRequest& request) {
    auto body = ApplyBody::read(request);
    if (!body.ok()) co_return to_response(body.error());
    if (!body->chart_data && !body->chart_patch) co_return text_response(400, "chart_data or chart_patch is required");
    const std::string& label = body->window_label;
    core::log_debug(kTag, "route_apply start window_label={} keys={}", label, apply_keys(*body));
    // The event message and the fallback script carry the same id, so the receiver can match the
    // two deliveries of one apply.
    const std::string request_id = crypto::uuid_v4();
    popup::AppState& state = http.app_state();
    if (body->chart_data) {
        // Only full data replaces the stored entry. A patch sent alone leaves the table as it is
        // and travels solely in the payload, so without a window it is not kept.
        auto stored = state.mcp_chart_data.with([&](auto& table) { table[label] = *body->chart_data; });
        if (!stored.ok()) co_return text_response(500, stored.error());
    }
    // The window must report the new chart rendered before a wait passes.
    auto reset = state.mcp_ready.with([&](auto& flags) { flags[label] = false; });
    if (!reset.ok()) co_return text_response(500, reset.error());

    // Stays false when no window has the label. The answer still says ok in that case, so the
    // agent has to read this field to learn whether the chart was sent to a window.
    bool applied = false;
    if (!http.shell().has_window(label)) {
        core::log_debug(kTag, "route_apply window NOT found");
    } else {
        core::log_debug(kTag, "route_apply window found, emitting event");
        // An absent half becomes null, so the page sees both keys whichever was sent, and the
        // script's test of p.chartData fails for a patch sent alone.
        const core::Json chart_data = core::json_or_null(body->chart_data);
        const core::Json chart_patch = core::json_or_null(body->chart_patch);
        core::Json message{{"chartData", chart_data}, {"chartPatch", chart_patch}, {"requestId", request_id}};
        // Retries inside the page every 100 ms until a handler returns a true value, for at most
        // 80 tries, about 8 seconds, which gives a loading page time to define its handlers. An
        // exception counts as a failed try. The payload function is preferred; the plain data
        // function is used only when it is missing and there is full data, as it takes no patch.
        // Doubled braces are fmt escapes, and the two single pairs receive JSON text, which also
        // serves as JavaScript literals, with quoting left to the serializer.
        std::string script = fmt::format(
            "(function(){{const p={};const r={};let n=0;const max=80;const t=setInterval(function(){{try{{if(typeof "
            "window.__plotwrightApplyMcpPayload==='function'){{const ok=window.__plotwrightApplyMcpPayload(p,r); "
            "if(ok){{clearInterval(t); return;}}}}else if(p.chartData&&typeof "
            "window.__plotwrightApplyChartData==='function'){{const ok=window.__plotwrightApplyChartData(p.chartData,r); "
            "if(ok){{clearInterval(t); return;}}}}}}catch(_e){{}} n++; if(n>=max) clearInterval(t);}}, 100);}})();",
            core::to_sorted_json(core::Json{{"chartData", chart_data}, {"chartPatch", chart_patch}}),
            core::to_sorted_json(core::Json(request_id)));
        const chart_channel::Channel channel = http.channel();
        co_await chart_channel::deliver_to_window(channel, label, kApplyEvent, std::move(message), std::move(script));
        core::log_debug(kTag, "route_apply fallback eval injected");
        // Records that the payload was handed over, not that the page has drawn it. The readiness
        // flag cleared above is what tracks the drawing.
        applied = true;
    }
    core::log_debug(kTag, "route_apply done applied={}", applied);
    co_return json_response(core::Json{{"applied", applied}, {"ok", true}, {"status", "unsaved"}});
}

// There are three ways out. Bridge charts (ce, pptx) are exported by their own helpers, a
// presentation chart without options is rendered by its deck helper, and the rest ends in
// run_export_png on a window label. The target path is checked first, so a bad path is refused
// before any session is opened.
runtime::Task<HttpResponse> route_export_png(const HttpState& http, HttpRequest& request) {
    auto body = ExportBody::read(request);
    if (!body.ok()) co_return to_response(body.error());
    std::optional<std::string> file_path;
    // An empty file_path counts as none given, so it skips the check and file_path stays unset for
    // whichever exporter runs.
    if (body->file_path && !body->file_path->empty()) {
        auto checked = checked_target_path(*body->file_path, "png");
        if (!checked.ok()) co_return to_response(checked.error());
        file_path = std::move(*checked);
    }
    const auto reference = parse_chart_ref(body->window_label);
    if (reference.head == ChartHead::ce || reference.head == ChartHead::pptx) {
        // Only the target, scale and background go to the bridge helpers; dimensions in the body
        // have no effect on these two kinds.
        BridgeExport bridge_export{file_path, body->scale_factor, body->background_color};
        if (reference.head == ChartHead::ce) {
            auto exported = co_await export_on_extension(http, reference.id, bridge_export);
            co_return answer(std::move(exported));
        }
        auto exported = co_await export_in_powerpoint(http, reference.id, bridge_export);
        co_return answer(std::move(exported));
    }
    // Both start with the values for a Hub window, and the branches below replace them when a
    // presentation's renderer draws the chart, so all of these cases share the export call at the
    // end.
    std::string label = reference.id;
    std::string_view surface = kHubWindowSurface;
    if (reference.head == ChartHead::pptx_file) {
        // Without options the chart is drawn as a commit would write it;
        // with them its renderer exports like any chart window.
        if (!body->dimensions && !body->scale_factor && !body->background_color) {
            auto rendered = co_await render_file_chart_png(http, reference.id, std::move(file_path));
            co_return answer(std::move(rendered));
        }
        auto renderer = co_await file_chart_label(http, reference.id);
        if (!renderer.ok()) co_return to_response(renderer.error());
        label = std::move(*renderer);
        surface = kPptxFileSurface;
    } else if (reference.head == ChartHead::gslides) {
        // Resolved before the options are looked at because both paths below need the app. Each
        // moves it, and the first returns at once, so it is consumed a single time.
        auto app = slides_head_app(http, request);
        if (!app.ok()) co_return to_response(app.error());
        if (!body->dimensions && !body->scale_factor && !body->background_color) {
            auto rendered = co_await render_deck_chart_png(std::move(*app), reference.id, std::move(file_path));
            co_return answer(std::move(rendered));
        }
        auto renderer = co_await deck_chart_label(std::move(*app), reference.id);
        if (!renderer.ok()) co_return to_response(renderer.error());
        label = std::move(*renderer);
        surface = kGSlidesSurface;
    }
    // The scale is left empty here and filled in on the next line because it needs converting to
    // double; without one in the body it stays empty and the exporter sees that none was asked
    // for.
    chart_channel::PngExportRequest export_request{file_path, std::nullopt, body->background_color, body->dimensions};
    if (body->scale_factor) export_request.scale_factor = static_cast<double>(*body->scale_factor);
    const chart_channel::Channel channel = http.channel();
    auto result = co_await chart_channel::run_export_png(channel, label, std::move(export_request));
    if (!result.ok()) co_return to_response(result.error());
    // Values the exporter did not report are written as null and not left out, so the answer has
    // the same keys for every window export.
    co_return json_response(core::Json{{"canvas_height", core::json_or_null(result->canvas_height)},
                                       {"canvas_width", core::json_or_null(result->canvas_width)},
                                       {"height", core::json_or_null(result->height)},
                                       {"ok", true},
                                       {"png_path", core::json_or_null(result->png_path)},
                                       {"surface", surface},
                                       {"width", core::json_or_null(result->width)}});
}

runtime::Task<HttpResponse> route_export_svg(const HttpState& http, HttpRequest& request) {
    auto body = ExportSvgBody::read(request);
    if (!body.ok()) co_return to_response(body.error());
    // Stays null when no path is given, and the window receives that null: unlike route_save, no
    // default target is chosen here.
    core::Json file_path;
    if (body->file_path && !body->file_path->empty()) {
        auto checked = checked_target_path(*body->file_path, "svg");
        if (!checked.ok()) co_return to_response(checked.error());
        file_path = std::move(*checked);
    }
    // A presentation chart becomes its renderer's label, with a session opened if needed. A ce or
    // pptx reference comes back unchanged, so it ends in the 404 below unless a window has exactly
    // that label.
    auto label = co_await session_label_for(http, request, body->window_label);
    if (!label.ok()) co_return to_response(label.error());
    if (!http.shell().has_window(*label)) co_return text_response(404, "window not found");
    core::Json message{{"filePath", std::move(file_path)}};
    const chart_channel::Channel channel = http.channel();
    // The braced values are the event name, the page function, and the error texts for a timeout
    // and for a failed export.
    auto written = co_await chart_channel::ask_window_to_write(
        channel, *label, std::move(message),
        {kExportSvgEvent, "__plotwrightExportSvg", "svg export timed out", "svg export failed"});
    if (!written.ok()) co_return to_response(written.error());
    // png_path is the result's general field for the written file; here it holds the path of the
    // SVG.
    co_return json_response(core::Json{{"ok", true}, {"svg_path", *written->png_path}});
}

// Saving depends on where the chart lives: a presentation chart goes to its deck's save helper,
// while anything else is written by its window as a PNG file.
runtime::Task<HttpResponse> route_save(const HttpState& http, HttpRequest& request) {
    auto body = WindowActionBody::read(request);
    if (!body.ok()) co_return to_response(body.error());
    if (auto gate = co_await require_hub_auth(http); !gate.ok()) co_return to_response(gate.error());
    const auto reference = parse_chart_ref(body->window_label);
    if (reference.head == ChartHead::pptx_file) {
        // The save helpers take the whole reference, trimmed, where the other calls for this kind
        // of chart take the parsed id.
        auto saved = co_await save_file_chart(http, std::string(core::trim_unicode_whitespace(body->window_label)));
        co_return answer(std::move(saved));
    }
    if (reference.head == ChartHead::gslides) {
        auto app = slides_head_app(http, request);
        if (!app.ok()) co_return to_response(app.error());
        // Inside this block the name reference means the trimmed text and hides the parsed
        // reference above.
        std::string reference(core::trim_unicode_whitespace(body->window_label));
        auto saved = co_await save_deck_chart(std::move(*app), std::move(reference));
        co_return answer(std::move(saved));
    }
    // ce and pptx references have no branch of their own here, so they are looked up as window
    // labels in full and get the 404 when no window matches.
    const std::string& label = body->window_label;
    if (!http.shell().has_window(label)) co_return text_response(404, "window not found");
    std::string target;
    // A path that is missing, blank or not valid UTF-8 ends up empty and so selects the default
    // target without an error. Validity is tested before trimming; " /data/a.png " becomes
    // "/data/a.png", which then passes the absolute path test.
    const std::string trimmed =
        body->file_path && core::is_valid_utf8(*body->file_path) ? std::string(core::trim_unicode_whitespace(*body->file_path)) : "";
    if (!trimmed.empty()) {
        auto checked = checked_target_path(trimmed, "png");
        if (!checked.ok()) co_return to_response(checked.error());
        target = std::move(*checked);
    } else {
        auto fallback = co_await runtime::run_blocking(&commands::default_mcp_save_path);
        if (!fallback.ok()) co_return text_response(500, fallback.error());
        target = fallback->string();
    }
    // By now target is filled from either the checked path or the default, so the window is told
    // exactly where to write and has no choice to make.
    core::Json message{{"filePath", target}};
    const chart_channel::Channel channel = http.channel();
    auto written =
        co_await chart_channel::ask_window_to_write(channel, label, std::move(message), chart_channel::kSavePngRequest);
    if (!written.ok()) co_return to_response(written.error());
    co_return json_response(core::Json{{"ok", true}, {"png_path", *written->png_path}, {"status", "saved"}});
}

runtime::Task<HttpResponse> route_save_as(const HttpState& http, HttpRequest& request) {
    auto body = WindowActionBody::read(request);
    if (!body.ok()) co_return to_response(body.error());
    const std::string& label = body->window_label;
    if (!http.shell().has_window(label)) co_return text_response(404, "window not found");
    platform::Shell& shell = http.shell();
    // The result of eval is dropped, so the ok below means that the script was handed over and
    // says nothing about whether the user saved a file. shell and label are borrowed, which holds
    // because the run is awaited before the route returns.
    auto run = [&shell, &label] { static_cast<void>(shell.eval(label, kSaveAsScript)); };
    co_await runtime::run_blocking(run);
    co_return json_response(core::Json{{"ok", true}});
}

// Each kind of chart is closed by the side that owns it, and its branch returns. Only a Hub window
// reaches the code after the branches, where it is closed directly.
runtime::Task<HttpResponse> route_close(const HttpState& http, HttpRequest& request) {
    auto body = WindowActionBody::read(request);
    if (!body.ok()) co_return to_response(body.error());
    const auto reference = parse_chart_ref(body->window_label);
    if (reference.head == ChartHead::ce) {
        auto closed = co_await close_on_extension(http, reference.id);
        co_return answer(std::move(closed));
    }
    if (reference.head == ChartHead::pptx) {
        auto closed = co_await close_in_powerpoint(http, reference.id);
        co_return answer(std::move(closed));
    }
    if (reference.head == ChartHead::pptx_file) {
        auto closed = co_await close_file_chart(http, reference.id);
        co_return answer(std::move(closed));
    }
    if (reference.head == ChartHead::gslides) {
        auto app = slides_head_app(http, request);
        if (!app.ok()) co_return to_response(app.error());
        auto closed = co_await close_deck_chart(std::move(*app), reference.id);
        co_return answer(std::move(closed));
    }
    const popup::App windows = http.windows();
    const std::string label = reference.id;
    // windows is copied into the lambda while label is borrowed from this frame, so the close has
    // to be awaited before the route ends.
    auto close = [windows, &label] { return popup::force_close_window(windows, label); };
    const core::Status closed = co_await runtime::run_blocking(close);
    if (!closed.ok()) {
        // The status is chosen from the error's wording: text containing "window not found" gives
        // 404, anything else 500. Rewording that message in the window code would turn the 404
        // into a 500.
        const bool unknown = closed.error().find("window not found") != std::string::npos;
        co_return text_response(unknown ? 404 : 500, closed.error());
    }
    co_return json_response(core::Json{{"ok", true}, {"surface", kHubWindowSurface}});
}

runtime::Task<HttpResponse> route_list_windows(const HttpState& http, HttpRequest&) {
    const popup::App windows = http.windows();
    auto list = [windows] { return popup::window_list_for_agents(windows); };
    // The list is built on the blocking pool and copied into entries; with no windows open the
    // answer holds an empty array, not null.
    const std::vector<core::Json> entries = co_await runtime::run_blocking(list);
    co_return json_response(core::Json{{"windows", entries}});
}

// Waits wherever the chart is drawn. The bridge and presentation helpers get the id to wait on and
// the label as received; timeout_ms is passed on as read, so a missing one is left for the waiting
// side to settle.
runtime::Task<HttpResponse> route_wait_ready(const HttpState& http, HttpRequest& request) {
    auto query = WaitReadyQuery::read(request);
    if (!query.ok()) co_return to_response(query.error());
    const auto reference = parse_chart_ref(query->window_label);
    if (reference.head == ChartHead::ce) {
        auto ready = co_await wait_on_extension(http, reference.id, query->window_label, query->timeout_ms);
        co_return answer(std::move(ready));
    }
    if (reference.head == ChartHead::pptx) {
        auto ready = co_await wait_in_powerpoint(http, reference.id, query->window_label, query->timeout_ms);
        co_return answer(std::move(ready));
    }
    if (reference.head == ChartHead::pptx_file) {
        auto ready = co_await wait_on_file_chart(http, reference.id, query->window_label, query->timeout_ms);
        co_return answer(std::move(ready));
    }
    if (reference.head == ChartHead::gslides) {
        auto app = slides_head_app(http, request);
        if (!app.ok()) co_return to_response(app.error());
        auto ready = co_await wait_on_deck_chart(std::move(*app), reference.id, query->window_label, query->timeout_ms);
        co_return answer(std::move(ready));
    }
    const chart_channel::Channel channel = http.channel();
    auto ready = co_await chart_channel::wait_for_window_ready_detail(channel, reference.id, query->timeout_ms);
    if (!ready.ok()) co_return to_response(ready.error());
    // Matches the fields of renderer_ready except that a Hub window is named under "window_label",
    // where a presentation's renderer answers with "chart_ref".
    co_return json_response(core::Json{{"ok", true},
                                       {"reason", ready->reason},
                                       {"revision", ready->revision},
                                       {"status", "ready"},
                                       {"surface", kHubWindowSurface},
                                       {"waited_ms", ready->waited_ms},
                                       {"window_label", reference.id}});
}

}  // namespace mcp_http
