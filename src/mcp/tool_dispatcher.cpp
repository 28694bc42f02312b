// The dispatcher: every tool the pipeline does not route elsewhere is served
// here by exact name, or refused as unknown.
#include "core/json.h"
#include "mcp/chart_types.h"
#include "mcp/presentation_tools.h"
#include "mcp/recipes.h"
#include "mcp/tool_bodies.h"
#include "mcp/tool_policy.h"
#include "runtime/runtime.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>

namespace mcp::tools {
namespace {

using Body = runtime::Task<ToolText> (*)(HubClient& client, std::string name, core::Json arguments);

// The body is a plain function pointer, so functions and lambdas without captures fit and the
// table can be constexpr. The name is passed on to the body so that one function can serve several
// rows.
struct Served {
    std::string_view name;
    Body body;
};

// Gives a text that is ready at once the task type every row returns. The text is taken by value,
// so the coroutine owns it.
runtime::Task<ToolText> answered(ToolText text) { co_return text; }

runtime::Task<ToolText> chart_op(HubClient& client, std::string name, core::Json arguments) {
    return run_op(client, std::move(name), std::move(arguments));
}

// The op tools' own names are the ops the chart carries out; edit_chart's
// type is matched to its canonical name first, as create_chart's is.
runtime::Task<ToolText> edit_op(HubClient& client, std::string name, core::Json arguments) {
    // Changes the arguments in place, so it has to come before the move below. As edit_op is no
    // coroutine, this runs when the body is called, not when the returned task is awaited.
    normalize_chart_type_arg(arguments);
    return run_op(client, std::move(name), std::move(arguments));
}

// The array size must equal the number of rows. One row too many does not compile, but a size left
// too large adds rows with an empty name and a null body, which an empty tool name would match.
// Names are unique, so the order of rows does not matter.
constexpr std::array<Served, 37> kServed{{
    {"list_charts", [](HubClient& c, std::string, core::Json a) { return list_charts(c, std::move(a)); }},
    {"get_active_chart", [](HubClient& c, std::string, core::Json) { return get_active_chart(c); }},
    {"list_open_presentations", [](HubClient& c, std::string, core::Json) { return list_open_presentations(c); }},
    {"wait_for_chart_ready",
     [](HubClient& c, std::string, core::Json a) { return wait_for_chart_ready(c, std::move(a)); }},
    {"export_chart_svg", [](HubClient& c, std::string, core::Json a) { return export_chart_svg(c, std::move(a)); }},
    {"save_chart", [](HubClient& c, std::string, core::Json a) { return save_chart(c, std::move(a)); }},
    {"save_chart_as", [](HubClient& c, std::string, core::Json a) { return save_chart_as(c, std::move(a)); }},
    {"place_chart", [](HubClient& c, std::string, core::Json a) { return place_chart(c, std::move(a)); }},
    {"close_chart", [](HubClient& c, std::string, core::Json a) { return close_chart(c, std::move(a)); }},
    {"set_chart_data", [](HubClient& c, std::string, core::Json a) { return set_chart_data(c, std::move(a)); }},
    {"create_and_export_chart_png",
     [](HubClient& c, std::string, core::Json a) { return create_and_export_chart_png(c, std::move(a)); }},
    {"apply_chart_ops", [](HubClient& c, std::string, core::Json a) { return apply_chart_ops(c, std::move(a)); }},
    {"create_presentation",
     [](HubClient& c, std::string, core::Json a) { return create_presentation(c, std::move(a)); }},
    {"list_projects", [](HubClient& c, std::string, core::Json) { return list_projects(c); }},
    {"export_chart_png", [](HubClient& c, std::string, core::Json a) { return export_chart_png(c, std::move(a)); }},
    {"create_chart", [](HubClient& c, std::string, core::Json a) { return create_chart(c, std::move(a)); }},
    {"check_chart", chart_op},
    {"format_numbers", chart_op},
    {"set_chart_furniture", chart_op},
    {"configure_axes", chart_op},
    {"apply_house_style", chart_op},
    {"style_series", chart_op},
    {"setup_chart_type", chart_op},
    {"manage_annotations", chart_op},
    {"manage_axis_breaks", chart_op},
    {"manage_text_boxes", chart_op},
    {"set_layout", chart_op},
    {"get_chart_state", chart_op},
    {"get_chart_data", chart_op},
    {"get_chart_layout", chart_op},
    {"explain_label_placement", chart_op},
    {"edit_chart", edit_op},
    {"describe_chart_types",
     [](HubClient&, std::string, core::Json) { return answered(ToolText(describe_chart_types())); }},
    {"get_recipe", [](HubClient&, std::string, core::Json a) { return answered(recipes::get_recipe(a)); }},
    {"open_presentation_preview",
     [](HubClient& c, std::string, core::Json a) { return open_presentation_preview(c, std::move(a)); }},
    {"update_presentation",
     [](HubClient& c, std::string, core::Json a) { return update_presentation(c, std::move(a)); }},
    {"inspect_presentation",
     [](HubClient& c, std::string, core::Json a) { return inspect_presentation(c, std::move(a)); }},
}};

}  // namespace

std::string unknown_tool(std::string_view name) { return fmt::format("Unknown tool: {}", name); }

// Refused exactly like a name nobody serves, so the channel's hidden tools
// cannot be told apart from names that do not exist.
bool hidden_on_this_channel(std::string_view name) {
    if (tool_policy::hub_channel()) return false;
    const tool_policy::ToolPolicyEntry* row = tool_policy::find_policy(name);
    // A name without a policy row is not hidden here; call_inner refuses it if kServed lacks it
    // too. On production "place_chart" (preview) gives true, "save_chart" (public) gives false.
    return row && row->maturity != tool_policy::ToolMaturity::public_tool;
}

std::optional<std::uint64_t> json_count(const core::Json& value) {
    // Tested first: a count above 2^63 - 1 fits only the unsigned form, and reading it as int64
    // below would lose it.
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    // Takes integers held in signed form: 5 passes, -1 does not. 300.0 is held as floating point
    // and fails both tests.
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
        return static_cast<std::uint64_t>(value.get<std::int64_t>());
    }
    return std::nullopt;
}

std::optional<std::uint64_t> arg_count(const core::Json& arguments, std::string_view key) {
    const core::Json* value = core::json_member(&arguments, key);
    return value ? json_count(*value) : std::nullopt;
}

Milliseconds budget_ms(std::uint64_t milliseconds) {
    constexpr auto kLongest = static_cast<std::uint64_t>(std::numeric_limits<Milliseconds::rep>::max());
    // Clamped before the cast, since a larger value could wrap to a negative duration. The result
    // can be the longest duration there is, so adding to it may overflow.
    return Milliseconds(static_cast<Milliseconds::rep>(std::min(milliseconds, kLongest)));
}

// The client is held by reference across the await and must outlive the returned task; the name
// and arguments belong to the coroutine.
runtime::Task<ToolText> call_inner(HubClient& client, std::string name, core::Json arguments) {
    // Has to precede the lookup: hidden tools such as place_chart have a row in kServed too and
    // would run otherwise.
    if (hidden_on_this_channel(name)) co_return core::fail(unknown_tool(name));
    const auto served =
        std::find_if(kServed.begin(), kServed.end(), [&](const Served& entry) { return entry.name == name; });
    if (served == kServed.end()) co_return core::fail(unknown_tool(name));
    co_return co_await served->body(client, std::move(name), std::move(arguments));
}

}  // namespace mcp::tools
