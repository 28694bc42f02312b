// The routes of the bridge's peers (the Chrome extension, the PowerPoint
// add-in) and the agents' view of them: the WebSocket upgrades, the session
// and presentation lists, the Hub's chart windows, pictures and chart data
// for the peers, and the peers' PNG uploads.
#include "browser_bridge/addin_connection.h"
#include "browser_bridge/addin_sessions.h"
#include "browser_bridge/extension_connection.h"
#include "browser_bridge/status.h"
#include "browser_bridge/tokens.h"
#include "core/files.h"
#include "crypto/crypto.h"
#include "mcp/tool_policy.h"
#include "mcp_http/body_reader.h"
#include "chart_channel/chart_channel.h"
#include "mcp_http/routes.h"
#include "paths/paths.h"
#include "runtime/runtime.h"

#include <fmt/format.h>

#include <charconv>
#include <filesystem>
#include <mutex>

namespace mcp_http {
namespace {

namespace fs = std::filesystem;

// The eight bytes that open a PNG file, with the length given outright. The upload route compares
// just the start of its body with them; nothing after the eighth byte is parsed here.
constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1a\n", 8};
constexpr std::string_view kNotAChartWindow = "window_label must be a chart window";

// A chart window of the Hub, as the peers may name one.
bool is_chart_label(const std::string& label) { return label.starts_with("chart-"); }

// Gives nothing when the token is accepted and a finished response when it is not, so a caller
// returns what it gets and otherwise carries on.
std::optional<HttpResponse> bridge_token_refusal(const HttpState& http, const HttpRequest& request) {
    std::string stored;
    {
        // The token is copied inside this scope, so the slot's mutex is already free when the
        // header is compared and the refusal is built.
        auto& slot = http.bridge().bridge_token;
        std::lock_guard lock(slot.mutex);
        stored = slot.value;
    }
    const auto refused = browser_bridge::require_bridge_token(stored, request.header(browser_bridge::kBridgeTokenHeader));
    if (!refused) return std::nullopt;
    return text_response(refused->status, refused->message);
}

// An unsigned 32-bit number in a header ("+" allowed); absent otherwise.
std::optional<std::uint32_t> u32_header(const HttpRequest& request, std::string_view name) {
    const auto value = request.header(name);
    if (!value) return std::nullopt;
    std::string_view digits = *value;
    // std::from_chars takes no leading plus for an integer, so one is cut off first: "+12" reads
    // as 12, while "++12" still fails.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    std::uint32_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // The whole text has to be the number. A lone "+", "12px", "-1" and "4294967296" (one past the
    // largest 32-bit value) all count as absent, not as zero or a cut-off number.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return number;
}

// The route reads these fields by position: 0 is the window label, 1 the scale factor. A field put
// in between shifts the indexes used there.
const RecordSpec kBrowserExportQuery{"BrowserExportQuery",
                                     {{"window_label", FieldKind::text, Presence::required},
                                      {"scale_factor", FieldKind::u32, Presence::optional}}};
const RecordSpec kBrowserChartQuery{"BrowserChartQuery", {{"window_label", FieldKind::text, Presence::required}}};

// Nothing is started here. The session handler travels in the response and gets its socket only
// when it is called, which may be after the route's coroutine has ended.
HttpResponse upgrade_required(UpgradeSession session) {
    HttpResponse response = text_response(426, "this path takes a WebSocket upgrade");
    response.set_header("Upgrade", "websocket");
    response.upgrade = std::move(session);
    return response;
}

}  // namespace

runtime::Task<HttpResponse> route_browser_ws(const HttpState& http, HttpRequest&) {
    // The handler captures a pointer to the bridge and nothing of the request, as it can run once
    // the request is gone. The bridge therefore has to outlive the sessions opened on it.
    browser_bridge::BrowserBridgeState* bridge = &http.bridge();
    co_return upgrade_required([bridge](std::shared_ptr<browser_bridge::BridgeSocket> socket) {
        return browser_bridge::handle_browser_ws(std::move(socket), *bridge);
    });
}

runtime::Task<HttpResponse> route_pptx_ws_http(const HttpState& http, HttpRequest& request) {
    browser_bridge::BrowserBridgeState* bridge = &http.bridge();
    // The origin header is read now, while the request is at hand, and handed on with the socket
    // later, so that handle_pptx_ws can still judge it.
    co_return upgrade_required([bridge, origin = request.header("origin")](std::shared_ptr<browser_bridge::BridgeSocket> socket) {
        return browser_bridge::handle_pptx_ws(std::move(socket), *bridge, origin);
    });
}

runtime::Task<HttpResponse> route_ce_sessions_http(const HttpState& http, HttpRequest&) {
    auto& bridge = http.bridge();
    core::Json sessions = core::Json::array();
    for (const auto& session : bridge.list_ce_sessions()) sessions.push_back(browser_bridge::to_json(session));
    // The flags are read one by one after the list was made, so the answer is no single snapshot:
    // a peer connecting in between can show as connected with no sessions listed yet.
    co_return json_response(core::Json{{"connected", bridge.extension_connected.load()},
                                       {"hubEpoch", bridge.hub_epoch()},
                                       {"sessions", std::move(sessions)},
                                       {"syncing", bridge.syncing.load()}});
}

runtime::Task<HttpResponse> route_pptx_sessions_http(const HttpState& http, HttpRequest&) {
    auto& bridge = http.bridge();
    // Stale connections go first, because both lists below, and the connected flag drawn from the
    // second, are to reflect what is left after the pruning.
    browser_bridge::prune_stale_pptx_connections(bridge);
    core::Json sessions = core::Json::array();
    for (const auto& session : browser_bridge::list_pptx_sessions(bridge)) sessions.push_back(browser_bridge::to_json(session));
    core::Json connections = core::Json::array();
    for (const auto& connection : browser_bridge::list_pptx_connections(bridge)) {
        connections.push_back(browser_bridge::to_json(connection));
    }
    // Worked out before the answer is built, since the array is moved into it there and its
    // emptiness would mean nothing afterwards.
    const bool connected = !connections.empty();
    co_return json_response(core::Json{{"connected", connected}, {"connections", std::move(connections)}, {"sessions", std::move(sessions)}});
}

runtime::Task<HttpResponse> route_presentations(const HttpState& http, HttpRequest&) {
    constexpr std::string_view kTool = "list_open_presentations";
    // The route follows the tool policy of the tool it serves: a tool that is switched off is
    // answered as if it did not exist.
    if (!mcp::tool_policy::is_tool_allowed(kTool)) co_return text_response(404, fmt::format("Unknown tool: {}", kTool));
    auto& bridge = http.bridge();
    auto listing = bridge.list_presentations();
    core::Json tabs = core::Json::array();
    // The tabs and the connected flag come from the one listing and belong together; the epoch and
    // the syncing flag are read separately.
    for (const auto& tab : listing.tabs) tabs.push_back(browser_bridge::to_json(tab));
    co_return json_response(core::Json{{"connected", listing.extension_connected},
                                       {"hubEpoch", bridge.hub_epoch()},
                                       {"presentations", std::move(tabs)},
                                       {"syncing", bridge.syncing.load()}});
}

runtime::Task<HttpResponse> route_browser_windows(const HttpState& http, HttpRequest& request) {
    if (auto refused = bridge_token_refusal(http, request)) co_return std::move(*refused);
    // With the token accepted, the peer gets the very answer route_list_windows gives.
    co_return co_await route_list_windows(http, request);
}

runtime::Task<HttpResponse> route_browser_export_png(const HttpState& http, HttpRequest& request) {
    auto query = read_query(request, kBrowserExportQuery);
    if (!query.ok()) co_return to_response(query.error());
    if (auto refused = bridge_token_refusal(http, request)) co_return std::move(*refused);
    // The label is a required field, so a query that was read without error has it and the
    // dereference holds.
    const std::string label = *query->text(0);
    if (!is_chart_label(label)) co_return text_response(400, std::string(kNotAChartWindow));
    // Without a scale the export is made at 4. Others are pulled into 1 to 8 instead of being
    // refused: 0 becomes 1 and 20 becomes 8.
    std::uint64_t scale = (*query)[1] ? (*query)[1]->get<std::uint64_t>() : 4;
    scale = std::clamp<std::uint64_t>(scale, 1, 8);
    // Our own folder, not the shared one: nobody else can plant or swap the
    // file between the export and the read below.
    auto private_dir = paths::private_temp_dir();
    if (!private_dir.ok()) co_return text_response(500, private_dir.error());
    // A fresh random name for each request keeps two exports of the same chart running at once
    // from writing over each other.
    const fs::path target = *private_dir / fmt::format("plotwright-bridge-{}.png", crypto::uuid_v4());
    chart_channel::PngExportRequest export_request;
    export_request.file_path = target.string();
    export_request.scale_factor = static_cast<double>(scale);
    const chart_channel::Channel channel = http.channel();
    auto result = co_await chart_channel::run_export_png(channel, label, std::move(export_request));
    if (!result.ok()) co_return to_response(result.error());
    if (!result->png_path) co_return text_response(500, "png export failed");
    // From here on the path the export reported counts, not the one that was asked for.
    const fs::path written = *result->png_path;
    auto read = [written] {
        auto bytes = core::read_file_bytes(written);
        std::error_code ignored;
        // The file goes only once its bytes are in memory; after a failed read it stays. A failed
        // removal is ignored, since the picture can be answered all the same.
        if (bytes.ok()) fs::remove(written, ignored);
        return bytes;
    };
    auto bytes = co_await runtime::run_blocking(read);
    if (!bytes.ok()) co_return text_response(500, fmt::format("failed to read exported png: {}", bytes.error()));
    HttpResponse response = bytes_response(std::move(bytes).value(), "image/png");
    // The body is the bare picture, so the sizes travel as headers. A size the export did not
    // report leaves its header out instead of sending a zero.
    auto number_header = [&](std::string_view name, const std::optional<std::uint32_t>& value) {
        if (value) response.set_header(name, std::to_string(*value));
    };
    number_header("x-plotwright-width", result->width);
    number_header("x-plotwright-height", result->height);
    number_header("x-plotwright-canvas-width", result->canvas_width);
    number_header("x-plotwright-canvas-height", result->canvas_height);
    co_return response;
}

runtime::Task<HttpResponse> route_browser_chart(const HttpState& http, HttpRequest& request) {
    auto query = read_query(request, kBrowserChartQuery);
    if (!query.ok()) co_return to_response(query.error());
    if (auto refused = bridge_token_refusal(http, request)) co_return std::move(*refused);
    const std::string label = *query->text(0);
    if (!is_chart_label(label)) co_return text_response(400, std::string(kNotAChartWindow));
    const std::string read_op = "get_chart_data";
    const core::Json no_args = core::Json::object();
    const chart_channel::Channel channel = http.channel();
    auto result = co_await chart_channel::run_chart_op(channel, label, read_op, no_args);
    // Two kinds of failure are kept apart: the op never got an answer from the window (the
    // channel's own error), or the window answered that it failed (500 with its text, or a fixed
    // one).
    if (!result.ok()) co_return to_response(result.error());
    if (!result->ok) co_return text_response(500, result->error.value_or("failed to read chart data"));
    const auto* details = result->details && result->details->is_object() ? &*result->details : nullptr;
    // The empty iterator only stands in when there are no details. The test below looks at details
    // first, so it is never compared or dereferenced.
    const auto chart_data = details ? details->find("chart_data") : core::Json::const_iterator();
    if (!details || chart_data == details->end() || chart_data->is_null()) {
        co_return text_response(500, "chart data missing from op result");
    }
    co_return json_response(core::Json{{"chart_data", *chart_data}, {"ok", true}, {"window_label", label}});
}

runtime::Task<HttpResponse> route_browser_export_upload(const HttpState& http, HttpRequest& request) {
    if (auto refused = bridge_token_refusal(http, request)) co_return std::move(*refused);
    auto& bridge = http.bridge();
    // The epoch must be the one the session lists give out as "hubEpoch"; an upload begun under
    // another epoch is turned away before its request id is looked up.
    if (request.header("x-plotwright-hub-epoch").value_or("") != bridge.hub_epoch()) {
        co_return text_response(409, "stale or missing X-Plotwright-Hub-Epoch");
    }
    const auto request_id = request.header("x-plotwright-request-id");
    if (!request_id || request_id->empty()) co_return text_response(400, "X-Plotwright-Request-Id required");
    // Only an export the Hub asked of this kind of peer, over a connection
    // that is still there, takes a picture.
    const auto target = bridge.pending_calls.target_of(*request_id);
    // One handler serves the upload paths of both peers, and the path tells which is calling. A
    // picture sent on the add-in's path for a request made to the extension gets the 404.
    const auto peer = is_addin_path(request.path) ? browser_bridge::Peer::addin : browser_bridge::Peer::extension;
    if (!target || target->type != "export_png" || target->peer != peer) {
        co_return text_response(404, "unknown or completed CE export request");
    }
    if (!request.body.starts_with(kPngSignature)) co_return text_response(400, "body must be a PNG");
    // The sizes are optional: a missing or malformed header is passed on as absent and does not
    // fail the upload.
    const auto width = u32_header(request, "x-plotwright-width");
    const auto height = u32_header(request, "x-plotwright-height");
    // The captures are references into this coroutine and its request. They hold because the
    // coroutine waits for the store to finish before it returns.
    auto store = [&bridge, &request, &request_id, width, height] {
        return bridge.pending_calls.complete_export_upload(*request_id, request.body, width, height);
    };
    auto stored = co_await runtime::run_blocking(store);
    if (!stored.ok()) co_return text_response(500, stored.error());
    co_return json_response(core::Json{{"ok", true}, {"png_path", *stored}});
}

}  // namespace mcp_http
