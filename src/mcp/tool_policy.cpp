/*
 * Answers two questions about a tool from one constant table: whether it exists on a channel, and
 * whether it may act on the chart a call names. The first rests on the row's maturity and serves
 * both single names and whole catalog listings. The second reads the head out of "chart_ref",
 * compares it with the row's heads and then with what that head can give, and yields a refusal
 * text or nothing. A name without a row passes both. Nothing changes after the table is built, so
 * the functions can be called in any order.
 */
#include "mcp/tool_policy.h"

#include "features/features.h"

#include <algorithm>
#include <fmt/format.h>

namespace mcp::tool_policy {
namespace {

using H = ChartHead;
using C = ToolCapability;
using M = ToolMaturity;

// The table copies these lists into its rows when table() first runs, so that first call has to
// come after this file's globals are initialized.
const std::vector<H> kAllHeads{H::hub, H::ce, H::pptx, H::pptx_file, H::gslides};
const std::vector<H> kHub{H::hub};
const std::vector<H> kFiles{H::pptx_file, H::gslides};
const std::vector<H> kSavable{H::hub, H::pptx_file, H::gslides};

const std::vector<ToolPolicyEntry>& table() {
    // Built once, on the first call, and never changed, so the row pointers and the span handed
    // out stay valid until the program's static objects are destroyed. Each tool has one row; with
    // a second row of the same name, lookups would see only the first.
    static const std::vector<ToolPolicyEntry> kTable{
        {"list_charts", kAllHeads, {C::read_chart}, M::public_tool},
        {"get_active_chart", kAllHeads, {C::read_chart}, M::public_tool},
        {"list_open_presentations", kHub, {C::browser_bridge, C::presentation_access}, M::preview},
        {"wait_for_chart_ready", kAllHeads, {C::read_chart}, M::public_tool},
        {"export_chart_png", kAllHeads, {C::export_png}, M::public_tool},
        {"export_chart_svg", kSavable, {C::export_svg}, M::public_tool},
        {"get_chart_state", kAllHeads, {C::read_chart}, M::public_tool},
        {"get_chart_data", kAllHeads, {C::read_chart}, M::public_tool},
        {"set_chart_data", kAllHeads, {C::write_chart}, M::public_tool},
        {"get_chart_layout", kAllHeads, {C::read_chart}, M::public_tool},
        {"explain_label_placement", kAllHeads, {C::read_chart}, M::internal},
        {"render_chart_preview", kAllHeads, {C::read_chart}, M::public_tool},
        {"save_chart", kSavable, {C::export_png}, M::public_tool},
        {"save_chart_as", kHub, {C::native_dialog}, M::public_tool},
        {"place_chart", {H::ce, H::pptx}, {C::browser_bridge, C::presentation_access}, M::preview},
        {"close_chart", kAllHeads, {C::write_chart}, M::public_tool},
        {"create_chart", kAllHeads, {C::write_chart}, M::public_tool},
        {"apply_chart_ops", kAllHeads, {C::write_chart}, M::public_tool},
        {"check_chart", kAllHeads, {C::read_chart}, M::public_tool},
        {"create_and_export_chart_png", kAllHeads, {C::export_png}, M::public_tool},
        {"edit_chart", kAllHeads, {C::write_chart}, M::public_tool},
        {"format_numbers", kAllHeads, {C::write_chart}, M::public_tool},
        {"set_chart_furniture", kAllHeads, {C::write_chart}, M::public_tool},
        {"configure_axes", kAllHeads, {C::write_chart}, M::public_tool},
        {"apply_house_style", kAllHeads, {C::write_chart}, M::public_tool},
        {"style_series", kAllHeads, {C::write_chart}, M::public_tool},
        {"setup_chart_type", kAllHeads, {C::write_chart}, M::public_tool},
        {"manage_annotations", kAllHeads, {C::write_chart}, M::public_tool},
        {"manage_axis_breaks", kAllHeads, {C::write_chart}, M::public_tool},
        {"manage_text_boxes", kAllHeads, {C::write_chart}, M::public_tool},
        {"set_layout", kAllHeads, {C::write_chart}, M::public_tool},
        {"describe_chart_types", kAllHeads, {C::read_chart}, M::public_tool},
        {"get_recipe", kAllHeads, {C::read_chart}, M::public_tool},
        {"open_presentation_preview", kHub, {C::read_chart}, M::public_tool},
        {"update_presentation", kFiles, {C::write_chart}, M::public_tool},
        {"inspect_presentation", kFiles, {C::read_chart}, M::public_tool},
        {"create_presentation", kFiles, {C::write_chart}, M::public_tool},
        {"open_file", kHub, {C::read_chart}, M::public_tool},
        {"create_file", kHub, {C::write_chart}, M::public_tool},
        {"file_tools", kHub, {C::read_chart}, M::public_tool},
        {"file_call", kHub, {C::write_chart}, M::public_tool},
        {"list_projects", kHub, {C::read_chart}, M::public_tool},
        {"list_files", kHub, {C::read_chart}, M::public_tool},
        {"read_csv", kHub, {C::read_chart}, M::public_tool},
        {"list_templates", kHub, {C::read_chart}, M::public_tool},
        {"copy_google_deck", kHub, {C::write_chart}, M::public_tool},
        {"get_project_context", kHub, {C::read_chart}, M::public_tool},
        {"read_markdown", kHub, {C::read_chart}, M::public_tool},
        {"find_in_markdown", kHub, {C::read_chart}, M::public_tool},
        {"edit_markdown", kHub, {C::write_chart}, M::public_tool},
        {"write_markdown", kHub, {C::write_chart}, M::public_tool},
        {"save_file", kHub, {C::write_chart}, M::public_tool},
        {"close_file", kHub, {C::write_chart}, M::public_tool},
    };
    return kTable;
}

bool contains(const std::vector<H>& heads, H head) { return std::find(heads.begin(), heads.end(), head) != heads.end(); }

// The first capability of the row that a head cannot give, or nothing.
std::optional<C> forbidden_capability(const ToolPolicyEntry& row, H head) {
    for (const C capability : row.capabilities) {
        // A `break` leaves only the switch, and the loop goes on to the row's next capability. A
        // head added without a case here would count as able to give everything.
        switch (head) {
            // The Hub can give every capability, so the first one already settles the answer.
            case H::hub: return std::nullopt;
            case H::ce:
            case H::pptx:
                if (capability == C::export_svg || capability == C::native_dialog) return capability;
                break;
            case H::pptx_file:
            case H::gslides:
                // Unlike the two heads above, these can export SVG. Given place_chart's row, the
                // answer here is browser_bridge, the first entry that fails; presentation_access
                // is not reached.
                if (capability == C::native_dialog || capability == C::browser_bridge) return capability;
                break;
        }
    }
    return std::nullopt;
}

}  // namespace

std::span<const ToolPolicyEntry> policy_table() { return table(); }

// Matches the exact name, case included. Callers must handle null, which means no policy is
// recorded for the tool, not that it is forbidden.
const ToolPolicyEntry* find_policy(std::string_view tool) {
    for (const auto& row : table()) {
        if (row.name == tool) return &row;
    }
    return nullptr;
}

std::string_view capability_name(ToolCapability capability) {
    switch (capability) {
        case C::read_chart: return "read_chart";
        case C::write_chart: return "write_chart";
        case C::render: return "render";
        case C::export_png: return "export_png";
        case C::export_svg: return "export_svg";
        case C::native_dialog: return "native_dialog";
        case C::browser_bridge: return "browser_bridge";
        case C::presentation_access: return "presentation_access";
    }
    // Every enumerator returns above; this serves only a value outside the enumeration.
    return "read_chart";
}

// Concerns the release channel, not the chart head H::hub: a true result lifts the maturity gate
// but leaves validate_target's head checks as they are.
bool hub_channel() { return features::acceptance_channel(); }

bool is_tool_allowed(std::string_view tool) { return is_tool_allowed(tool, hub_channel()); }

bool is_tool_allowed(std::string_view tool, bool acceptance) {
    const ToolPolicyEntry* row = find_policy(tool);
    // A tool that must stay off production needs a row, because an unlisted name is allowed. For
    // explain_label_placement (internal) the result equals `acceptance`; for a public tool it is
    // true either way.
    return !row || row->maturity == M::public_tool || acceptance;
}

std::optional<std::string> validate_target(std::string_view tool, const core::Json& arguments) {
    const ToolPolicyEntry* row = find_policy(tool);
    // A call that names no chart in a string "chart_ref" is not judged here: this test and the
    // next let it through, and so does a tool without a row.
    if (!row || !arguments.is_object()) return std::nullopt;
    const auto found = arguments.find("chart_ref");
    if (found == arguments.end() || !found->is_string()) return std::nullopt;
    const H head = chart_ref::parse_chart_ref(found->get<std::string>()).head;
    // Heads come before capabilities, so a pair that fails both gets the "unsupported" text.
    // Example: save_chart_as lists only H::hub, so a gslides reference is refused here and its
    // native_dialog need is never looked at. The payload names write_chart on this path, whatever
    // the row's capabilities are.
    if (!contains(row->heads, head)) {
        return fmt::format("{} is unsupported on {} charts.\n{}", tool, chart_ref::head_name(head),
                           capability_error_text(tool, head, C::write_chart));
    }
    if (const auto capability = forbidden_capability(*row, head)) {
        return fmt::format("{} requires {} on {} charts.\n{}", tool, capability_name(*capability),
                           chart_ref::head_name(head), capability_error_text(tool, head, *capability));
    }
    return std::nullopt;
}

std::string capability_error_text(std::string_view tool, ChartHead head, ToolCapability capability) {
    // Each level becomes a JSON object because all its elements are pairs that start with a
    // string; an element of another shape would turn that level into an array.
    const core::Json payload{{"error",
                              {{"capability", capability_name(capability)},
                               {"code", kCapabilityUnavailableCode},
                               {"head", chart_ref::head_name(head)},
                               {"tool", tool}}}};
    return core::to_sorted_json(payload);
}

// The channel is read once, so the whole list is judged by the same answer.
void filter_listing(std::vector<core::Json>& tools) { filter_listing(tools, hub_channel()); }

void filter_listing(std::vector<core::Json>& tools, bool acceptance) {
    std::erase_if(tools, [acceptance](const core::Json& tool) {
        // Returning true drops the entry. Entries that are no object or have no string name go on
        // either channel, before maturity is considered.
        if (!tool.is_object()) return true;
        const auto name = tool.find("name");
        if (name == tool.end() || !name->is_string()) return true;
        // Uses the same rule as a single-name check, so a catalog entry without a policy row stays
        // listed on production.
        return !is_tool_allowed(name->get_ref<const std::string&>(), acceptance);
    });
}

}  // namespace mcp::tool_policy
