// Which MCP tools exist in this run, and which charts each may act on.
//
// Tools ship with a maturity: only public ones exist on the production
// channel; the acceptance channel shows every tool. A tool also names the
// heads (kinds of chart) it supports and the capabilities it needs of them;
// a call whose chart_ref names a head the tool cannot serve is refused with
// a text for people and a machine-readable line.
//
// Nothing is stored: the table is constant and the channel is read from the
// environment at every use.
#pragma once

#include "core/json.h"
#include "mcp/chart_ref.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mcp::tool_policy {

using chart_ref::ChartHead;

enum class ToolCapability {
    read_chart,
    write_chart,
    render,
    export_png,
    export_svg,
    native_dialog,
    browser_bridge,
    presentation_access,
};

enum class ToolMaturity { public_tool, preview, internal };

struct ToolPolicyEntry {
    std::string_view name;
    std::vector<ChartHead> heads;
    std::vector<ToolCapability> capabilities;
    ToolMaturity maturity = ToolMaturity::public_tool;
};

inline constexpr std::string_view kCapabilityUnavailableCode = "plotwright.capability_unavailable";

// The table, in its order.
std::span<const ToolPolicyEntry> policy_table();
const ToolPolicyEntry* find_policy(std::string_view tool);

std::string_view capability_name(ToolCapability capability);

// True on the acceptance channel (features::acceptance_channel).
bool hub_channel();

// Whether the tool exists on the current channel; a name without a row does.
bool is_tool_allowed(std::string_view tool);
// The same on the acceptance channel (true) or any other (false).
bool is_tool_allowed(std::string_view tool, bool acceptance);

// Nothing, or the refusal for a call whose "chart_ref" names a head the tool
// cannot act on: "{tool} is unsupported on {head} charts.\n{payload}" or
// "{tool} requires {capability} on {head} charts.\n{payload}".
std::optional<std::string> validate_target(std::string_view tool, const core::Json& arguments);

// {"error":{"capability":..,"code":"plotwright.capability_unavailable","head":..,"tool":..}}
std::string capability_error_text(std::string_view tool, ChartHead head, ToolCapability capability);

// Keeps, in order, the catalog entries with a string "name" whose tool exists
// on the current channel, or on the one given.
void filter_listing(std::vector<core::Json>& tools);
void filter_listing(std::vector<core::Json>& tools, bool acceptance);

}  // namespace mcp::tool_policy
