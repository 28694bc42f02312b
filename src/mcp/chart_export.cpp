// Chart pictures: export_chart_png, and create_and_export_chart_png, which
// creates and styles a chart and exports it in one call.
#include "core/json.h"
#include "core/text.h"
#include "mcp/chart_requests.h"
#include "mcp/chart_tools.h"
#include "mcp/tool_args.h"
#include "runtime/runtime.h"

#include <fmt/format.h>

#include <array>

namespace mcp::tools {
namespace {

namespace requests = chart_requests;

// Defaults for one kind of export. export_request uses scale and background separately, each only
// where the call gives no usable value of its own.
struct ExportPreset {
    std::string_view name;
    std::string_view background;
    std::uint64_t scale;
};

// Matched exactly, letter case included.
constexpr std::array<ExportPreset, 5> kPresets{{
    {"slide-light", "#FFFFFF", 2},
    {"slide-dark", "#0F172A", 2},
    {"board", "#FFFFFF", 2},
    {"fpa", "#FFFFFF", 3},
    {"investor", "#FFFFFF", 3},
}};

// Given when the create call succeeded but created_chart_ref found no reference in its answer.
constexpr const char* kCeNoChartRef = "CE create_async did not return a chart_ref.";
// Filled in order with the reference, the styling lines and the failure text. The reference is
// included so the caller can go on with the existing chart instead of creating it again.
constexpr const char* kNotExported = "chart_ref: {}\nstyling:\n{}\n{}\nnote: the chart exists but was not exported.";

// Null means no preset values apply, whether the argument is absent or names nothing in the table.
// The pointer leads into kPresets, so it stays valid for the whole run.
const ExportPreset* preset_of(const core::Json& arguments) {
    const auto name = arg_str(arguments, "preset");
    if (!name) return nullptr;
    for (const ExportPreset& preset : kPresets) {
        if (preset.name == *name) return &preset;
    }
    return nullptr;
}

// Builds the body for the Hub's PNG export. Keys without a value are left out, not sent as null.
// With preset "fpa" and scale_factor 1, the request carries scale 1 and the preset's "#FFFFFF".
core::Json export_request(const std::string& chart_ref, const core::Json& arguments) {
    core::Json request{{"window_label", chart_ref}};
    if (const auto path = arg_str(arguments, "file_path")) request["file_path"] = std::string(*path);
    const ExportPreset* preset = preset_of(arguments);
    // A negative, fractional or text scale counts as not given: 2.5 with preset "fpa" sends 3, and
    // without a preset sends no scale at all. Zero is accepted and sent as 0.
    if (const auto scale = requests::non_negative_integer(core::json_member(&arguments, "scale_factor"))) {
        request["scale_factor"] = *scale;
    } else if (preset) {
        request["scale_factor"] = preset->scale;
    }
    // An explicit colour wins over the preset's.
    if (const auto background = arg_str(arguments, "background_color")) {
        request["background_color"] = std::string(*background);
    } else if (preset) {
        request["background_color"] = std::string(preset->background);
    }
    if (const core::Json* dimensions = core::json_member(&arguments, "dimensions")) request["dimensions"] = *dimensions;
    return request;
}

// Both members of a pair, or neither.
void add_size_lines(std::vector<std::string>& lines, const core::Json& answer, std::string_view width_key,
                    std::string_view height_key) {
    const auto width = requests::non_negative_integer(core::json_member(&answer, width_key));
    const auto height = requests::non_negative_integer(core::json_member(&answer, height_key));
    if (!width || !height) return;
    // The JSON keys double as labels, so a canvas_width of 1280 reads "canvas_width: 1280".
    lines.push_back(fmt::format("{}: {}", width_key, *width));
    lines.push_back(fmt::format("{}: {}", height_key, *height));
}

// The png_path line is written even when the answer has no path, with nothing after the colon; the
// note and size lines appear only when their values are present.
std::string export_reply(const std::string& chart_ref, const core::Json& answer) {
    const auto png_path = arg_str(answer, "png_path");
    std::vector<std::string> lines{"chart_ref: " + chart_ref, "status: exported",
                                   fmt::format("png_path: {}", png_path.value_or(""))};
    if (const auto note = arg_str(answer, "note")) lines.push_back(fmt::format("note: {}", *note));
    add_size_lines(lines, answer, "width", "height");
    add_size_lines(lines, answer, "canvas_width", "canvas_height");
    return requests::join_lines(lines);
}

// The export's own arguments out of a create_and_export_chart_png call.
core::Json export_arguments(const std::string& chart_ref, const core::Json& arguments) {
    // The result goes back in through export_chart_png, so it uses that tool's argument names:
    // "chart_ref" here, which export_request later turns into "window_label".
    core::Json exported{{"chart_ref", chart_ref}};
    if (const auto path = arg_str(arguments, "file_path")) exported["file_path"] = std::string(*path);
    // Copied without a check, because export_request decides whether the number is usable.
    if (const core::Json* scale = core::json_member(&arguments, "scale_factor")) exported["scale_factor"] = *scale;
    if (const auto background = arg_str(arguments, "background_color")) {
        exported["background_color"] = std::string(*background);
    }
    if (const core::Json* dimensions = core::json_member(&arguments, "dimensions")) exported["dimensions"] = *dimensions;
    return exported;
}

// Creates the chart in one of two ways and returns the reference that the later steps address. A
// "ce" surface is created by a single call whose answer names the chart; otherwise a Hub window is
// opened first and its label becomes the reference.
runtime::Task<core::Result<std::string>> create_for_export(HubClient& client, Port port, const core::Json& description) {
    const core::Json* surface = core::json_member(&description, "surface");
    // Letter case is ignored here, so "CE" matches too. A missing or non-text surface takes the
    // Hub window path.
    if (surface && surface->is_string() && core::ascii_lower(surface->get_ref<const std::string&>()) == "ce") {
        core::Json body{{"semanticCreate", strip_surface_args(description)}, {"surface", "ce"}};
        auto answer = co_await client.post_with_timeout(port, std::string(requests::kCreatePath), std::move(body),
                                                        requests::bridge_create_timeout());
        if (!answer.ok()) co_return answer.take_error();
        auto chart_ref = requests::created_chart_ref(*answer);
        if (!chart_ref) co_return core::fail(kCeNoChartRef);
        co_return std::move(*chart_ref);
    }
    const bool show = requests::is_true(core::json_member(&description, "show"));
    // The window must be open before the create request, which addresses it by this label.
    auto label = co_await open_ready_window(client, port, show);
    if (!label.ok()) co_return label.take_error();
    core::Json body{{"args", strip_surface_args(description)}, {"op", "create"}, {"window_label", *label}};
    auto created = co_await client.post_with_timeout(port, std::string(requests::kOpPath), std::move(body),
                                                     requests::op_timeout(*label, false));
    if (!created.ok()) co_return created.take_error();
    // The create answer is checked only for success; the label is already known from opening the
    // window.
    co_return std::move(*label);
}

}  // namespace

runtime::Task<ToolText> export_chart_png(HubClient& client, core::Json arguments) {
    // The reference is checked before the Hub is contacted, so a call without a usable one ends
    // here.
    auto chart_ref = require_ref(arguments);
    if (!chart_ref.ok()) co_return chart_ref.take_error();
    auto port = co_await client.ensure_port();
    if (!port.ok()) co_return port.take_error();
    auto answer = co_await client.post_with_timeout(*port, std::string(requests::kExportPngPath),
                                                    export_request(*chart_ref, arguments), requests::export_timeout());
    if (!answer.ok()) co_return core::fail(export_error(*chart_ref, answer.error()));
    co_return export_reply(*chart_ref, *answer);
}

// Runs template, create, ready wait, styling and export in that order, stopping at the first
// failure except in the wait. Styling precedes the export so that the picture shows it.
runtime::Task<ToolText> create_and_export_chart_png(HubClient& client, core::Json arguments) {
    auto port = co_await client.ensure_port();
    if (!port.ok()) co_return port.take_error();
    // arguments is empty of meaning after this move; the later steps read description.
    core::Json description = std::move(arguments);
    normalize_chart_type_arg(description);
    auto templated = co_await apply_chart_template(client, *port, description, true);
    if (!templated.ok()) co_return templated.take_error();

    auto chart_ref = co_await create_for_export(client, *port, description);
    if (!chart_ref.ok()) co_return chart_ref.take_error();
    (void)co_await requests::wait_ready(client, *port, *chart_ref, requests::kReadyWaitMs);
    // The result of the ready wait above is dropped, so styling is attempted even if that wait
    // failed.
    const StepRun run = co_await run_steps(client, *port, *chart_ref, styling_steps(description));
    const std::string step_lines = requests::join_lines(run.lines);
    // The chart already exists at this point, so the failure text carries its reference and the
    // steps reported so far.
    if (run.failure) co_return core::fail(kNotExported, *chart_ref, step_lines, *run.failure);

    // A failure here returns the export's own error, without the styling lines.
    auto exported = co_await export_chart_png(client, export_arguments(*chart_ref, description));
    if (!exported.ok()) co_return exported.take_error();
    // With no styling lines the export reply goes out unchanged, which avoids a "styling:" heading
    // with nothing under it.
    if (run.lines.empty()) co_return std::move(*exported);
    co_return fmt::format("{}\n\nstyling:\n{}", *exported, step_lines);
}

}  // namespace mcp::tools
