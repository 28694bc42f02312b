// What the chart tools' files share: the Hub routes they call, how long each
// request may take, and small readers of answers and reply texts.
//
// A request whose route waits on something slow (a chart window that is
// still rendering, the browser extension, the PowerPoint add-in) is given
// the route's own budget plus a margin, so the Hub's time-out answer arrives
// before the client gives up. A client that gave up first would report a
// failure while the change still happens, and an agent that retries then
// makes it twice.
#pragma once

#include "core/json.h"
#include "mcp/hub_client.h"
#include "runtime/forward.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mcp::tools::chart_requests {

inline constexpr std::string_view kOpPath = "/mcp/op";
inline constexpr std::string_view kCreatePath = "/mcp/create_async";
inline constexpr std::string_view kWaitReadyPath = "/mcp/wait_ready";
inline constexpr std::string_view kPlacePath = "/mcp/place_chart";
inline constexpr std::string_view kClosePath = "/mcp/close";
inline constexpr std::string_view kExportPngPath = "/mcp/export_png";
inline constexpr std::string_view kTemplateResolvePath = "/mcp/chart_templates/resolve";
inline constexpr std::string_view kChartDefaultsPath = "/mcp/chart_defaults/for_target";

// The Hub's own waits behind the routes.
inline constexpr Milliseconds kWindowReadyBudget{20'000};
inline constexpr Milliseconds kWindowAnswerBudget{45'000};
inline constexpr Milliseconds kBridgeCallBudget{45'000};
// Creating a chart over a bridge, and placing a staged one on its slide.
inline constexpr Milliseconds kBridgeCreateBudget{90'000};

// Readiness waits the tools ask the Hub for, in milliseconds.
inline constexpr int kReadyWaitMs = 20'000;
inline constexpr int kQuickReadyWaitMs = 5'000;

// One op: a window's readiness and answer, or a bridge call; on a staged
// PowerPoint chart that is not deferred, the placing that follows it too.
Milliseconds op_timeout(std::string_view chart_ref, bool defer_place);
// An export: a window's readiness and its picture, or a bridge call.
Milliseconds export_timeout();
// Creating or placing a chart over a bridge.
Milliseconds bridge_create_timeout();

// GET /mcp/wait_ready for the chart with the given wait; true when the chart
// reported ready.
runtime::Task<bool> wait_ready(HubClient& client, Port port, std::string_view chart_ref, int timeout_ms);

// POST /mcp/close for the chart; its answer does not matter to any caller.
runtime::Task<void> close_quietly(HubClient& client, Port port, std::string chart_ref);

// The chart a create answer names: its `chart_ref` when it has that key,
// else its `window_label`, and only when that value is a string.
std::optional<std::string> created_chart_ref(const core::Json& answer);

// The reference of the first line that begins "chart_ref: ", trimmed.
std::optional<std::string> first_chart_ref_line(std::string_view reply);

std::string join_lines(const std::vector<std::string>& lines);

// The JSON value true.
bool is_true(const core::Json* value);

// The argument when it is a string, else null.
core::Json string_or_null(const core::Json& arguments, std::string_view key);

// A number that holds a whole value as an integer (2, not 2.0), read as
// unsigned when it is 0 or more.
std::optional<std::uint64_t> non_negative_integer(const core::Json* value);

}  // namespace mcp::tools::chart_requests
