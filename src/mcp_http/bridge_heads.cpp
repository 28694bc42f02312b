/*
 * Carries chart requests (create, op, export, close, place, wait) to a chart that lives in one of
 * two remote peers, a browser extension or a presentation add-in, and turns the peer's reply into
 * a route's JSON answer or error. The request paths check that the peer is reachable, wrap a
 * payload in an envelope with a fresh request id, await the reply and shape it with small helpers.
 * The two waits send nothing and poll the bridge's session lists instead. Connection flags,
 * session routes and session lists live in the bridge state reached through HttpState. Trouble
 * reaching a peer or routing a session answers 502, while a peer that replies with a failure gives
 * 500.
 */
#include "mcp_http/bridge_heads.h"

#include "browser_bridge/addin_sessions.h"
#include "browser_bridge/extension_sessions.h"
#include "browser_bridge/remote_calls.h"
#include "commands/report_commands.h"
#include "crypto/crypto.h"
#include "chart_channel/chart_channel.h"
#include "mcp_http/chart_routes.h"
#include "pptx_file/write_atomic.h"
#include "runtime/runtime.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <mutex>

namespace mcp_http {
namespace {

using browser_bridge::BridgeRpcResult;
using browser_bridge::RpcOutcome;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kCeSurface = "ce";
// Request types the peers take.
constexpr std::string_view kCreateChart = "create_chart";
constexpr std::string_view kApplyOp = "apply_op";
constexpr std::string_view kExportPng = "export_png";
constexpr std::string_view kCloseChart = "close_chart";
constexpr std::string_view kPlaceChart = "place_chart";
constexpr std::string_view kBrowserNote = "png_path is on the Hub/MCP machine, not in the browser";
constexpr std::string_view kPowerPointNote = "png_path is on the Hub/MCP machine, not in PowerPoint";
constexpr std::string_view kPptxSurface = "pptx";

// Used where no usable reply came from a peer: not connected, session not routable, or the call
// itself failed. A peer that did reply with a refusal goes through 500 instead, so a caller can
// tell the two apart.
RouteError bad_gateway(std::string text) { return RouteError{502, std::move(text)}; }

// The peer answered; `ok` false is a failure with its error or `fallback`.
RouteResult<BridgeRpcResult> answered(core::Result<RpcOutcome> outcome, std::string_view fallback) {
    // The outer Result covers the call, the inner `ok` covers what the peer said, so the outer one
    // must be tested before the inner is read. The outcome is consumed and only its `result` part
    // is handed back; a caller that also wants `png` has to take it out first.
    if (!outcome.ok()) return bad_gateway(outcome.error());
    if (!outcome->result.ok) return RouteError{500, outcome->result.error.value_or(std::string(fallback))};
    return std::move(outcome->result);
}

// True only if both sizes are present and at least 1, so a width of 800 with a height of 0, or
// with no height, counts as no resize. The presence tests come first because the comparisons
// dereference the optionals.
bool asks_resize(const BridgeRpcResult& result) {
    return result.width && result.height && *result.width >= 1 && *result.height >= 1;
}

// Dereferences both sizes unchecked, so call it only after asks_resize has returned true for the
// same result.
core::Json canvas_object(const BridgeRpcResult& result, std::string_view note) {
    return core::Json{{"canvas_height", *result.height}, {"canvas_width", *result.width}, {"note", note}};
}

// The extension's routing of a session: its profile, tab and presentation.
RouteResult<browser_bridge::SessionTabContext> extension_context(browser_bridge::BrowserBridgeState& bridge,
                                                                 const std::string& session_id) {
    // Tested before the session lookup so that an offline extension is reported as such rather
    // than as a problem with the session id.
    if (!bridge.extension_connected.load()) return bad_gateway(std::string(browser_bridge::kExtensionNotConnectedText));
    auto context = bridge.session_tab_context(session_id);
    if (!context.ok()) return bad_gateway(context.error());
    return std::move(context).value();
}

// The add-in connection that owns a session.
RouteResult<std::string> addin_owner(browser_bridge::BrowserBridgeState& bridge, const std::string& session_id) {
    // The three checks run from general to specific: add-in connected, session known, owner found.
    // The first that fails supplies the text of the 502.
    if (auto connected = bridge.require_pptx_connected(); !connected.ok()) return bad_gateway(connected.error());
    if (auto known = bridge.pptx_session_exists(session_id); !known.ok()) return bad_gateway(known.error());
    auto owner = bridge.pptx_session_owner(session_id);
    if (!owner.ok()) return bad_gateway(owner.error());
    return std::move(owner).value();
}

// A request to the extension about one of its sessions, with the session's
// tab and presentation as the bridge knows them.
runtime::Task<core::Result<RpcOutcome>> ask_extension(browser_bridge::BrowserBridgeState& bridge,
                                                      const browser_bridge::SessionTabContext& context,
                                                      std::string_view type, core::Json payload,
                                                      std::chrono::milliseconds timeout) {
    // The same id goes into the payload and to the waiting call, which is how the two are tied
    // together. It is copied into the payload here because it is moved away in the last statement.
    std::string request_id = crypto::uuid_v4();
    payload["requestId"] = request_id;
    // A tab or presentation the bridge doesn't know is sent as null, so the keys are present
    // either way. Values a caller had put under these keys are overwritten.
    payload["tabId"] = core::json_or_null(context.tab_id);
    payload["presentationId"] = core::json_or_null(context.presentation_id);
    core::Json envelope = browser_bridge::make_envelope(type, std::move(payload));
    co_return co_await browser_bridge::await_bridge_rpc(bridge, context.bridge_id, std::move(request_id),
                                                        std::move(envelope), timeout);
}

// The add-in counterpart of ask_extension: the connection id alone picks the receiver, and no tab
// or presentation is added to the payload. `type` is a view held across the await, so it must
// refer to text that outlives the call, as the constants above do.
runtime::Task<core::Result<RpcOutcome>> ask_addin(browser_bridge::BrowserBridgeState& bridge, std::string connection_id,
                                                  std::string_view type, core::Json payload,
                                                  std::chrono::milliseconds timeout) {
    std::string request_id = crypto::uuid_v4();
    payload["requestId"] = request_id;
    core::Json envelope = browser_bridge::make_envelope(type, std::move(payload));
    co_return co_await browser_bridge::await_pptx_rpc(bridge, std::move(connection_id), std::move(request_id),
                                                      std::move(envelope), timeout);
}

// What create_chart sends: the chart data, and the semantic description
// (or, without one, the body's other members when it has any).
std::pair<core::Json, core::Json> create_values(const CreateBody& body) {
    // chart_data wins when both spellings are given, and with neither the value is null.
    core::Json chart_data = body.chart_data ? *body.chart_data : body.chart_data_camel ? *body.chart_data_camel : core::Json();
    // An empty `extra` becomes null rather than an empty object, so a body holding nothing but
    // chart data sends a null semantic description.
    core::Json semantic = body.semantic_create ? *body.semantic_create : !body.extra.empty() ? body.extra : core::Json();
    return {std::move(chart_data), std::move(semantic)};
}

// The prefix brings its own colon: "ce:" with session "42" gives "ce:42", and that one string is
// returned both as chart_ref and as window_label.
core::Json created(std::string_view prefix, const std::string& session_id, std::string_view surface, std::string_view status) {
    const std::string reference = std::string(prefix) + session_id;
    return core::Json{{"chart_ref", reference}, {"status", status}, {"surface", surface}, {"window_label", reference}};
}

// The first chart session routed to the profile, as a reference.
std::optional<std::string> open_session_of(browser_bridge::BrowserBridgeState& bridge, const std::string& bridge_id) {
    std::vector<std::string> ids;
    {
        // The lock covers only the collecting of ids; sorting and building the reference work on
        // the local copy.
        std::lock_guard lock(bridge.ce_session_routes.mutex);
        for (const auto& [session_id, owner] : bridge.ce_session_routes.value) {
            if (owner == bridge_id) ids.push_back(session_id);
        }
    }
    if (ids.empty()) return std::nullopt;
    // Sorting makes the choice repeatable whatever order the routes are stored in: with "b2" and
    // "a1" open, the answer is "ce:a1".
    std::sort(ids.begin(), ids.end());
    return "ce:" + ids.front();
}

// Keeps an exported picture where the answer says it is: the agent's file,
// else a new file in the exports folder.
RouteResult<std::string> keep_picture(const std::string& png, const std::optional<std::string>& file_path) {
    // A given path is written to directly and returned exactly as the request spelled it. A failed
    // write is a 500 and doesn't fall back to the exports folder.
    if (file_path) {
        auto written = pptx_file::write_atomic(*file_path, png);
        if (!written.ok()) return RouteError{500, fmt::format("failed to copy png to file_path: {}", written.error())};
        return *file_path;
    }
    // Finding the default path can itself fail, and then nothing has been written.
    auto target = commands::default_mcp_save_path();
    if (!target.ok()) return RouteError{500, target.error()};
    auto written = pptx_file::write_atomic(*target, png);
    if (!written.ok()) return RouteError{500, fmt::format("failed to write {}: {}", target->string(), written.error())};
    return target->string();
}

// Shared tail of both exports: takes the picture out of the reply, stores it on this machine and
// answers with its path and size. `surface` and `note` are views kept across an await, so they
// must point at long-lived text such as the constants above.
runtime::Task<RouteResult<core::Json>> exported(core::Result<RpcOutcome> outcome, BridgeExport request,
                                                std::string_view surface, std::string_view note) {
    // answered() makes this test too, but the next line already reads through the outcome and
    // needs it to hold.
    if (!outcome.ok()) co_return bad_gateway(outcome.error());
    // Must happen before answered(), which consumes the outcome and returns only the `result`
    // part; the picture would be lost otherwise.
    std::optional<std::string> picture = std::move(outcome->png);
    auto result = answered(std::move(outcome), "png export failed");
    if (!result.ok()) co_return result.take_error();
    // A reply that claims success but carries no picture is still a failure.
    if (!picture) co_return RouteError{500, "png export failed"};
    const std::string png = std::move(*picture);
    const std::optional<std::string> file_path = request.file_path;
    // Captures by reference are valid here because `png` and `file_path` live in this coroutine's
    // frame, which stays suspended until the blocking work is done. Returning before that work
    // finishes would leave them dangling.
    auto keep = [&png, &file_path] { return keep_picture(png, file_path); };
    auto kept = co_await runtime::run_blocking(keep);
    if (!kept.ok()) co_return kept.take_error();
    // The sizes come from the picture's own png_width and png_height, not from the width and
    // height that asks_resize looks at. Each is answered under two keys, for example width and
    // canvas_width, and is null if the peer left it out.
    const core::Json width = core::json_or_null(result->png_width);
    const core::Json height = core::json_or_null(result->png_height);
    co_return core::Json{{"canvas_height", height}, {"canvas_width", width}, {"height", height}, {"note", note},
                         {"ok", true},          {"png_path", *kept},   {"surface", surface}, {"width", width}};
}

// Options the request left out are sent as null, which leaves the choice of background and scale
// to the peer.
core::Json export_payload(const std::string& session_id, const BridgeExport& request) {
    return core::Json{{"backgroundColor", core::json_or_null(request.background_color)},
                      {"scaleFactor", core::json_or_null(request.scale_factor)},
                      {"sessionId", session_id}};
}

// Ids and placement the peer didn't report appear as null, so the answer has the same keys in
// either case. Callers must have ruled out a failed reply, since `ok` is fixed to true here.
core::Json placed(const BridgeRpcResult& result, const std::string& reference, std::string_view surface) {
    return core::Json{{"chart_ref", reference},
                      {"object_id", core::json_or_null(result.object_id)},
                      {"ok", true},
                      {"placement", core::json_or_null(result.placement)},
                      {"presentation_id", core::json_or_null(result.presentation_id)},
                      {"slide_id", core::json_or_null(result.slide_id)},
                      {"surface", surface}};
}

core::Json ready_answer(const std::string& reference, std::string_view surface) {
    return core::Json{{"chart_ref", reference}, {"ok", true}, {"status", "ready"}, {"surface", surface}, {"window_label", reference}};
}

// A timeout of 0 is raised to 1 ms, and no timeout at all means the configured ready_wait. The
// waits look at the session before they compare the clock, so even the shortest limit gets one
// look.
std::chrono::milliseconds wait_limit(const HttpState& http, std::optional<std::uint64_t> timeout_ms) {
    return timeout_ms ? std::chrono::milliseconds(std::max<std::uint64_t>(*timeout_ms, 1)) : http.timings.ready_wait;
}

// Has three answers: nothing means the session isn't listed, false means listed but not ready,
// true means ready. Callers must keep the first two apart, since one can end in 404 and the other
// keeps waiting.
std::optional<bool> ready_of(const std::vector<browser_bridge::CeSession>& sessions, const std::string& session_id) {
    for (const auto& session : sessions) {
        if (session.session_id == session_id) return session.ready;
    }
    return std::nullopt;
}

}  // namespace

// Opens a chart in the single settled extension profile. The checks run before anything is sent,
// so a refusal here leaves the extension untouched.
runtime::Task<RouteResult<core::Json>> create_on_extension(const HttpState& http, const CreateBody& body) {
    auto& bridge = http.bridge();
    auto [chart_data, semantic] = create_values(body);
    if (!bridge.extension_connected.load()) co_return bad_gateway(std::string(browser_bridge::kExtensionNotConnectedText));
    auto bridge_id = bridge.sole_settled_ce_bridge();
    if (!bridge_id.ok()) co_return bad_gateway(bridge_id.error());
    // Tested before the routes are read below, so a profile that is still reconciling is answered
    // with that reason rather than with an open-chart message.
    if (bridge.ce_connection_is_reconciling(*bridge_id)) co_return bad_gateway(std::string(browser_bridge::kReconcilingText));
    // One chart per profile: an existing route blocks the create, and its full reference goes into
    // the text so that the caller knows which one to close.
    if (const auto open = open_session_of(bridge, *bridge_id)) {
        co_return bad_gateway(fmt::format("Chrome extension already has an open chart ({}). close_chart that ce:* ref "
                                          "first \u2014 CE can only edit one chart at a time.",
                                          *open));
    }
    // The new chart has no session yet, so the target tab and presentation come from the active
    // presentation here, not from session_tab_context as in the later requests.
    const auto tab = bridge.active_presentation();
    if (!tab) co_return bad_gateway("No active Google Slides tab reported by the extension");
    std::string request_id = crypto::uuid_v4();
    core::Json envelope = browser_bridge::make_envelope(
        kCreateChart, core::Json{{"chartData", std::move(chart_data)},
                                   {"presentationId", tab->presentation_id},
                                   {"requestId", request_id},
                                   {"semanticCreate", std::move(semantic)},
                                   {"slideId", core::json_or_null(tab->slide_id)},
                                   {"tabId", tab->tab_id}});
    // The envelope already holds its own copy of the id, so moving request_id here is fine.
    auto outcome = co_await browser_bridge::await_bridge_rpc(bridge, *bridge_id, std::move(request_id), std::move(envelope),
                                                             browser_bridge::kCreateTimeout);
    auto result = answered(std::move(outcome), "CE create_chart failed");
    if (!result.ok()) co_return result.take_error();
    // Without a session id no reference can be formed, so a successful reply lacking one is turned
    // into a 500.
    if (!result->session_id) co_return RouteError{500, "CE create did not return sessionId"};
    co_return created("ce:", *result->session_id, kCeSurface, "unsaved");
}

// Unlike the extension path, this one doesn't look for an already open chart. The new session
// starts as "staging" rather than "unsaved".
runtime::Task<RouteResult<core::Json>> create_in_powerpoint(const HttpState& http, const CreateBody& body) {
    auto& bridge = http.bridge();
    auto [chart_data, semantic] = create_values(body);
    if (auto connected = bridge.require_pptx_connected(); !connected.ok()) co_return bad_gateway(connected.error());
    // The body's connection and presentation ids are used only to pick the add-in connection;
    // neither is put in the payload.
    auto connection = browser_bridge::resolve_pptx_connection(bridge, body.pptx_connection_id, body.presentation_id);
    if (!connection.ok()) co_return bad_gateway(connection.error());
    core::Json payload{{"chartData", std::move(chart_data)}, {"semanticCreate", std::move(semantic)}};
    auto outcome = co_await ask_addin(bridge, std::move(connection).value(), kCreateChart, std::move(payload),
                                      browser_bridge::kCreateTimeout);
    auto result = answered(std::move(outcome), "PowerPoint create_chart failed");
    if (!result.ok()) co_return result.take_error();
    if (!result->session_id) co_return RouteError{500, "PowerPoint create did not return sessionId"};
    co_return created("pptx:", *result->session_id, kPptxSurface, "staging");
}

// Applies one op and reports the chart as "unsaved"; no place request follows, in contrast to
// op_in_powerpoint.
runtime::Task<RouteResult<core::Json>> op_on_extension(const HttpState& http, std::string session_id, const OpBody& body) {
    auto& bridge = http.bridge();
    auto context = extension_context(bridge, session_id);
    if (!context.ok()) co_return context.take_error();
    core::Json payload{{"args", body.args}, {"op", body.op}, {"sessionId", session_id}};
    auto outcome = co_await ask_extension(bridge, *context, kApplyOp, std::move(payload), browser_bridge::kOperationTimeout);
    auto result = answered(std::move(outcome), "chart op failed");
    if (!result.ok()) co_return result.take_error();
    // Stays null unless one of the two forms below applies. Sizes reported directly win; otherwise
    // details marked "ce_surface" are used.
    core::Json resized;
    if (asks_resize(*result)) {
        resized = canvas_object(*result, "ce_surface");
    } else if (result->details && result->details->is_object() && result->details->value("note", "") == "ce_surface") {
        // This form passes the peer's `canvas` through as it is, or null if missing. Details of
        // {"note":"ce_surface","canvas":{"w":800}} give resized
        // {"canvas":{"w":800},"note":"ce_surface"}, whereas canvas_object would give canvas_width
        // and canvas_height.
        const auto canvas = result->details->find("canvas");
        resized = core::Json{{"canvas", canvas == result->details->end() ? core::Json() : *canvas}, {"note", "ce_surface"}};
    }
    co_return core::Json{{"details", core::json_or_null(result->details)},
                         {"ok", true},
                         {"resized", resized},
                         {"status", "unsaved"},
                         {"surface", kCeSurface}};
}

// Applies one op and, where needed, places the chart in the same request. `body` is read again
// after the first await, for its op and defer_place, so the caller must keep it alive until the
// task has finished.
runtime::Task<RouteResult<core::Json>> op_in_powerpoint(const HttpState& http, std::string session_id, const OpBody& body) {
    auto& bridge = http.bridge();
    auto owner = addin_owner(bridge, session_id);
    if (!owner.ok()) co_return owner.take_error();
    core::Json payload{{"args", body.args}, {"op", body.op}, {"sessionId", session_id}};
    auto outcome = co_await ask_addin(bridge, std::move(owner).value(), kApplyOp, std::move(payload),
                                      browser_bridge::kOperationTimeout);
    auto result = answered(std::move(outcome), "chart op failed");
    if (!result.ok()) co_return result.take_error();
    const bool skipped = chart_channel::op_skipped(result->details);
    const bool read_only = is_pptx_readonly_op(body.op);
    // Placing is a second round trip, made only if the op took effect, isn't read-only and the
    // caller didn't ask to defer it.
    if (!body.defer_place && !skipped && !read_only) {
        auto placing = co_await browser_bridge::request_pptx_place_chart(bridge, session_id);
        auto place = answered(std::move(placing), "PowerPoint place_chart failed");
        // The op has already been accepted at this point; an error here reports the failed placing
        // and undoes nothing.
        if (!place.ok()) co_return place.take_error();
    }
    // Skipped is tested first, so an op that was both skipped and deferred reports "unchanged",
    // not "staging".
    const std::string_view status = skipped ? "unchanged" : body.defer_place ? "staging" : "placed";
    co_return core::Json{{"details", core::json_or_null(result->details)},
                         {"ok", true},
                         {"resized", asks_resize(*result) ? canvas_object(*result, "pptx_surface") : core::Json()},
                         {"status", status},
                         {"surface", kPptxSurface}};
}

// The picture is made by the extension but stored on this side by exported(); file_path is not
// sent along, only the colour, scale and session id are.
runtime::Task<RouteResult<core::Json>> export_on_extension(const HttpState& http, std::string session_id, BridgeExport request) {
    auto& bridge = http.bridge();
    auto context = extension_context(bridge, session_id);
    if (!context.ok()) co_return context.take_error();
    core::Json payload = export_payload(session_id, request);
    auto outcome = co_await ask_extension(bridge, *context, kExportPng, std::move(payload), browser_bridge::kOperationTimeout);
    // `request` is moved only now, after export_payload has read its options; exported() still
    // needs its file_path.
    co_return co_await exported(std::move(outcome), std::move(request), kCeSurface, kBrowserNote);
}

// Same course as export_on_extension, with the owning add-in connection in place of the tab
// context.
runtime::Task<RouteResult<core::Json>> export_in_powerpoint(const HttpState& http, std::string session_id, BridgeExport request) {
    auto& bridge = http.bridge();
    auto owner = addin_owner(bridge, session_id);
    if (!owner.ok()) co_return owner.take_error();
    core::Json payload = export_payload(session_id, request);
    auto outcome = co_await ask_addin(bridge, std::move(owner).value(), kExportPng, std::move(payload),
                                      browser_bridge::kOperationTimeout);
    co_return co_await exported(std::move(outcome), std::move(request), kPptxSurface, kPowerPointNote);
}

runtime::Task<RouteResult<core::Json>> close_on_extension(const HttpState& http, std::string session_id) {
    auto& bridge = http.bridge();
    auto context = extension_context(bridge, session_id);
    if (!context.ok()) co_return context.take_error();
    core::Json payload{{"sessionId", session_id}};
    auto outcome = co_await ask_extension(bridge, *context, kCloseChart, std::move(payload), browser_bridge::kOperationTimeout);
    // A call that failed returns before the removal, so the session stays registered and the close
    // can be tried again.
    if (!outcome.ok()) co_return bad_gateway(outcome.error());
    // Whatever the extension answered, it has let go of the session.
    browser_bridge::remove_session(bridge, session_id);
    // The refusal is reported only after the removal. This is why the outcome is inspected by hand
    // here: the usual check through answered() and an early return would skip it.
    if (!outcome->result.ok) co_return RouteError{500, outcome->result.error.value_or("close CE chart failed")};
    co_return core::Json{{"ok", true}, {"surface", kCeSurface}};
}

runtime::Task<RouteResult<core::Json>> close_in_powerpoint(const HttpState& http, std::string session_id) {
    auto& bridge = http.bridge();
    auto owner = addin_owner(bridge, session_id);
    if (!owner.ok()) co_return owner.take_error();
    core::Json payload{{"sessionId", session_id}};
    auto outcome = co_await ask_addin(bridge, std::move(owner).value(), kCloseChart, std::move(payload),
                                      browser_bridge::kOperationTimeout);
    if (!outcome.ok()) co_return bad_gateway(outcome.error());
    // Runs before the peer's `ok` is looked at, as in close_on_extension: any reply drops the
    // session, and only a failed call keeps it.
    browser_bridge::remove_pptx_session(bridge, session_id);
    if (!outcome->result.ok) co_return RouteError{500, outcome->result.error.value_or("close PowerPoint chart failed")};
    co_return core::Json{{"ok", true}, {"surface", kPptxSurface}};
}

runtime::Task<RouteResult<core::Json>> place_on_extension(const HttpState& http, std::string session_id, std::string reference) {
    auto& bridge = http.bridge();
    auto context = extension_context(bridge, session_id);
    if (!context.ok()) co_return context.take_error();
    core::Json payload{{"sessionId", session_id}};
    // Placing is given the create timeout, not the operation timeout that ops, exports and closes
    // use.
    auto outcome = co_await ask_extension(bridge, *context, kPlaceChart, std::move(payload), browser_bridge::kCreateTimeout);
    auto result = answered(std::move(outcome), "CE place_chart failed");
    if (!result.ok()) co_return result.take_error();
    co_return placed(*result, reference, kCeSurface);
}

// The owner isn't looked up here; request_pptx_place_chart is given just the session id, the same
// call op_in_powerpoint makes after an op.
runtime::Task<RouteResult<core::Json>> place_in_powerpoint(const HttpState& http, std::string session_id, std::string reference) {
    auto outcome = co_await browser_bridge::request_pptx_place_chart(http.bridge(), std::move(session_id));
    auto result = answered(std::move(outcome), "PowerPoint place_chart failed");
    if (!result.ok()) co_return result.take_error();
    co_return placed(*result, reference, kPptxSurface);
}

// Polls until the session is ready, unknown, out of time or the extension goes offline. `http` is
// read on each turn for the poll interval, so it must outlive the task.
runtime::Task<RouteResult<core::Json>> wait_on_extension(const HttpState& http, std::string session_id, std::string reference,
                                                         std::optional<std::uint64_t> timeout_ms) {
    auto& bridge = http.bridge();
    const auto limit = wait_limit(http, timeout_ms);
    const auto start = Clock::now();
    for (;;) {
        if (!bridge.extension_connected.load()) co_return bad_gateway("Chrome extension bridge is offline");
        // Read before the session list on purpose: if a sync ends between the two reads, it still
        // counts as running, and a missing session gets another poll instead of a 404.
        const bool syncing = bridge.syncing.load();
        const auto ready = ready_of(bridge.list_ce_sessions(), session_id);
        // Compares with true rather than testing the optional, which would also hold for a session
        // that is listed but not ready.
        if (ready == true) co_return ready_answer(reference, kCeSurface);
        // While a sync runs, a missing session may yet appear, so it is only given up once no sync
        // was under way.
        if (!ready && !syncing) co_return RouteError{404, fmt::format("CE session not found: {}", reference)};
        // Checked after the state, so a session that becomes ready on the last look still
        // succeeds. The wait can overrun by about one poll: with a limit of 600 ms and a poll of
        // 250 ms, the looks fall near 0, 250, 500 and 750 ms, and the last one gives 408.
        if (Clock::now() - start >= limit) co_return RouteError{408, "CE chart did not become ready in time"};
        co_await runtime::sleep(http.timings.bridge_poll);
    }
}

runtime::Task<RouteResult<core::Json>> wait_in_powerpoint(const HttpState& http, std::string session_id, std::string reference,
                                                          std::optional<std::uint64_t> timeout_ms) {
    auto& bridge = http.bridge();
    const auto limit = wait_limit(http, timeout_ms);
    const auto start = Clock::now();
    for (;;) {
        if (!bridge.pptx_connected()) co_return bad_gateway("PowerPoint bridge is offline");
        const auto ready = ready_of(browser_bridge::list_pptx_sessions(bridge), session_id);
        // There is no syncing grace on this side: a session missing from the list ends the wait at
        // once, even on the first look. The test also guards the dereference that follows.
        if (!ready) co_return RouteError{404, fmt::format("PowerPoint session not found: {}", reference)};
        if (*ready) co_return ready_answer(reference, kPptxSurface);
        if (Clock::now() - start >= limit) co_return RouteError{408, "PowerPoint chart did not become ready in time"};
        co_await runtime::sleep(http.timings.bridge_poll);
    }
}

}  // namespace mcp_http
