/*
 * Sets how long chart calls to the Hub may take, sends the ready and close requests, and reads
 * references, flags and counts out of answers. The readers give an empty result or false for a
 * missing or wrongly typed value, which leaves the fallback to the caller. Nothing is remembered
 * between calls.
 */
#include "mcp/chart_requests.h"

#include "mcp/chart_ref.h"
#include "mcp/reply_lines.h"
#include "mcp/tool_args.h"
#include "runtime/runtime.h"

#include <fmt/format.h>

namespace mcp::tools::chart_requests {

Milliseconds op_timeout(std::string_view chart_ref, bool defer_place) {
    const auto head = chart_ref::parse_chart_ref(chart_ref).head;
    // "pptx:abc" without defer_place gets the bridge call and create budgets together. With
    // defer_place, or for "pptx-file:" and window labels, the window budgets apply.
    if (head == chart_ref::ChartHead::pptx && !defer_place) return hub_wait_timeout(kBridgeCallBudget + kBridgeCreateBudget);
    return hub_wait_timeout(kWindowReadyBudget + kWindowAnswerBudget);
}

Milliseconds export_timeout() { return hub_wait_timeout(kWindowReadyBudget + kWindowAnswerBudget); }

Milliseconds bridge_create_timeout() { return hub_wait_timeout(kBridgeCreateBudget); }

// True means only that the request succeeded; the answer's content is not examined. The same
// timeout goes to the Hub and into the client's own wait.
runtime::Task<bool> wait_ready(HubClient& client, Port port, std::string_view chart_ref, int timeout_ms) {
    std::string path = fmt::format("{}?window_label={}&timeout_ms={}", kWaitReadyPath, urlencode(chart_ref), timeout_ms);
    const auto answer = co_await client.get_with_timeout(port, std::move(path), hub_wait_timeout(Milliseconds(timeout_ms)));
    co_return answer.ok();
}

runtime::Task<void> close_quietly(HubClient& client, Port port, std::string chart_ref) {
    core::Json body{{"window_label", std::move(chart_ref)}};
    (void)co_await client.post(port, std::string(kClosePath), std::move(body));
}

std::optional<std::string> created_chart_ref(const core::Json& answer) {
    const core::Json* named = core::json_member(&answer, "chart_ref");
    // Tried only when chart_ref is absent. A chart_ref of another type, such as a number, gives no
    // reference.
    if (!named) named = core::json_member(&answer, "window_label");
    if (!named || !named->is_string()) return std::nullopt;
    return named->get<std::string>();
}

std::optional<std::string> first_chart_ref_line(std::string_view reply) {
    constexpr std::string_view kKey = "chart_ref: ";
    for (const std::string_view line : reply_lines::split(reply)) {
        // The key must start the line, so "chart_ref: " further along in a note is not picked up.
        if (line.starts_with(kKey)) return std::string(reply_lines::trim(line.substr(kKey.size())));
    }
    return std::nullopt;
}

std::string join_lines(const std::vector<std::string>& lines) { return fmt::format("{}", fmt::join(lines, "\n")); }

bool is_true(const core::Json* value) { return value && value->is_boolean() && value->get<bool>(); }

core::Json string_or_null(const core::Json& arguments, std::string_view key) {
    const core::Json* value = core::json_member(&arguments, key);
    return value && value->is_string() ? *value : core::Json();
}

std::optional<std::uint64_t> non_negative_integer(const core::Json* value) {
    if (!value) return std::nullopt;
    if (value->is_number_unsigned()) return value->get<std::uint64_t>();
    // Covers integers stored as signed, such as those built from an int. Values above the signed
    // range are caught by the unsigned test before it, and 2.0 is refused as a floating-point
    // number.
    if (value->is_number_integer() && value->get<std::int64_t>() >= 0) return value->get<std::uint64_t>();
    return std::nullopt;
}

}  // namespace mcp::tools::chart_requests
