// create_chart: a new chart in a Hub chart window, on the active Google
// Slides tab through the extension, or staged in PowerPoint through the
// add-in and placed on the active slide once it is styled.
#include "core/json.h"
#include "core/text.h"
#include "mcp/chart_requests.h"
#include "mcp/chart_tools.h"
#include "mcp/tool_args.h"
#include "runtime/runtime.h"

#include <fmt/format.h>

namespace mcp::tools {
namespace {

namespace requests = chart_requests;

constexpr const char* kNoWindowLabel = "create_async did not return a window_label.";
constexpr const char* kCeNoRef = "CE create_async did not return a chart_ref.";
constexpr const char* kPptxNoRef = "PowerPoint create_async did not return a chart_ref.";
constexpr const char* kRecipeAndDocument = "create_chart takes recipe or chart_data / chart_data_path, not both.";
constexpr const char* kRecipeHalfData =
    "create_chart with a recipe takes categories and series together, or neither for the recipe's worked example.";
constexpr const char* kNothingToBuild =
    "create_chart needs type, categories and series \u2014 or a recipe (see get_recipe), or chart_data / "
    "chart_data_path to reopen an existing chart.";
constexpr const char* kDocumentOffHub =
    "chart_data on create_chart opens a Hub window (surface hubwindow). For surface {}, create the chart and then "
    "call set_chart_data on it.";
constexpr const char* kCeNote = "note: edit session on active Slides tab; Save from the extension to place on the slide";
constexpr const char* kStagingStatus = "status: staging";
constexpr const char* kPptxCleanup = "cleanup: staged PowerPoint session closed; no chart was inserted";
constexpr const char* kPptxPlaceFailed = "PowerPoint insertion failed: {}. The staged session was closed.";
constexpr const char* kNotReady =
    "ready: false (still rendering \u2014 call wait_for_chart_ready before export/size checks)";

// Everything create_chart decided before it talks to a surface.
struct Creation {
    Port port = 0;
    core::Json arguments;
    std::optional<core::Json> document;
    std::string surface;
    std::vector<OpStep> steps;
};

std::string surface_of(const core::Json& arguments) {
    const core::Json* surface = core::json_member(&arguments, "surface");
    return surface && surface->is_string() ? core::ascii_lower(surface->get_ref<const std::string&>()) : "hubwindow";
}

std::optional<std::string> argument_problem(const Creation& creation) {
    const core::Json& arguments = creation.arguments;
    const core::Json* recipe = core::json_member(&arguments, "recipe");
    const bool has_recipe = recipe && recipe->is_string();
    const bool has_document = creation.document.has_value();
    const bool has_categories = arguments.contains("categories");
    const bool has_series = arguments.contains("series");
    if (has_recipe && has_document) return kRecipeAndDocument;
    if (has_recipe && !has_document && has_categories != has_series) return kRecipeHalfData;
    if (!has_recipe && !has_document && (!arguments.contains("type") || !has_categories || !has_series)) {
        return kNothingToBuild;
    }
    if (has_document && creation.surface != "hubwindow") return fmt::format(kDocumentOffHub, creation.surface);
    return std::nullopt;
}

std::string failed_with(const std::vector<std::string>& lines, const std::string& failure) {
    return fmt::format("{}\n{}", requests::join_lines(lines), failure);
}

void add_step_lines(std::vector<std::string>& lines, const StepRun& run) {
    if (run.lines.empty()) return;
    lines.emplace_back("styling:");
    lines.insert(lines.end(), run.lines.begin(), run.lines.end());
}

runtime::Task<ToolText> create_on_extension(HubClient& client, Creation creation) {
    core::Json body{{"semanticCreate", strip_surface_args(creation.arguments)}, {"surface", "ce"}};
    auto answer = co_await client.post_with_timeout(creation.port, std::string(requests::kCreatePath), std::move(body),
                                                    requests::bridge_create_timeout());
    if (!answer.ok()) co_return answer.take_error();
    const auto chart_ref = requests::created_chart_ref(*answer);
    if (!chart_ref) co_return core::fail(kCeNoRef);
    (void)co_await requests::wait_ready(client, creation.port, *chart_ref, requests::kReadyWaitMs);

    std::vector<std::string> lines{"chart_ref: " + *chart_ref, "surface: ce", "status: unsaved"};
    const StepRun run = co_await run_steps(client, creation.port, *chart_ref, std::move(creation.steps));
    add_step_lines(lines, run);
    lines.emplace_back(kCeNote);
    if (run.failure) co_return core::fail(failed_with(lines, *run.failure));
    co_return requests::join_lines(lines);
}

void add_placement_lines(std::vector<std::string>& lines, const core::Json& placed) {
    std::erase(lines, std::string(kStagingStatus));
    lines.emplace_back("status: placed");
    for (const std::string_view key : {"object_id", "presentation_id", "slide_id"}) {
        const core::Json* value = core::json_member(&placed, key);
        if (value && value->is_string()) lines.push_back(fmt::format("{}: {}", key, value->get<std::string>()));
    }
    const core::Json* placement = core::json_member(&placed, "placement");
    if (placement && !placement->is_null()) lines.push_back("placement: " + core::to_compact_json(*placement));
}

// The add-in picks the presentation by connection or presentation id.
core::Json powerpoint_create_body(const core::Json& arguments) {
    return core::Json{{"presentation_id", requests::string_or_null(arguments, "presentation_id")},
                      {"pptx_connection_id", requests::string_or_null(arguments, "pptx_connection_id")},
                      {"semanticCreate", strip_surface_args(arguments)},
                      {"surface", "pptx"}};
}

// The staged chart is placed once, after its styling, so PowerPoint never
// shows it half styled; a staged chart that cannot be finished is closed.
runtime::Task<ToolText> create_in_powerpoint(HubClient& client, Creation creation) {
    auto answer = co_await client.post_with_timeout(creation.port, std::string(requests::kCreatePath),
                                                    powerpoint_create_body(creation.arguments),
                                                    requests::bridge_create_timeout());
    if (!answer.ok()) co_return answer.take_error();
    const auto chart_ref = requests::created_chart_ref(*answer);
    if (!chart_ref) co_return core::fail(kPptxNoRef);

    std::vector<std::string> lines{"chart_ref: " + *chart_ref, "surface: pptx", kStagingStatus};
    const StepRun run =
        co_await run_steps_with_options(client, creation.port, *chart_ref, std::move(creation.steps), true);
    add_step_lines(lines, run);
    if (run.failure) {
        co_await requests::close_quietly(client, creation.port, *chart_ref);
        lines.emplace_back(kPptxCleanup);
        co_return core::fail(failed_with(lines, *run.failure));
    }
    core::Json place{{"window_label", *chart_ref}};
    auto placed = co_await client.post_with_timeout(creation.port, std::string(requests::kPlacePath), std::move(place),
                                                    requests::bridge_create_timeout());
    if (!placed.ok()) {
        co_await requests::close_quietly(client, creation.port, *chart_ref);
        co_return core::fail(failed_with(lines, fmt::format(kPptxPlaceFailed, placed.error())));
    }
    add_placement_lines(lines, *placed);
    co_return requests::join_lines(lines);
}

runtime::Task<ToolText> create_in_window(HubClient& client, Creation creation) {
    const bool show = requests::is_true(core::json_member(&creation.arguments, "show"));
    auto label = co_await open_ready_window(client, creation.port, show);
    if (!label.ok()) co_return label.take_error();
    core::Json body{{"window_label", *label}};
    if (creation.document) {
        body["op"] = "set_chart_data";
        body["args"] = core::Json{{"chart_data", std::move(*creation.document)}};
    } else {
        body["op"] = "create";
        body["args"] = strip_surface_args(creation.arguments);
    }
    auto answer = co_await client.post_with_timeout(creation.port, std::string(requests::kOpPath), std::move(body),
                                                    requests::op_timeout(*label, false));
    if (!answer.ok()) co_return answer.take_error();

    std::vector<std::string> lines{"chart_ref: " + *label, "window_label: " + *label, "surface: hubwindow",
                                   "status: unsaved"};
    const auto recipe = recipe_lines(*answer);
    lines.insert(lines.end(), recipe.begin(), recipe.end());
    const StepRun run = co_await run_steps(client, creation.port, *label, std::move(creation.steps));
    add_step_lines(lines, run);
    const bool ready = co_await requests::wait_ready(client, creation.port, *label, requests::kQuickReadyWaitMs);
    lines.emplace_back(ready ? "ready: true" : kNotReady);
    if (run.failure) co_return core::fail(failed_with(lines, *run.failure));
    co_return requests::join_lines(lines);
}

}  // namespace

runtime::Task<core::Result<std::string>> open_ready_window(HubClient& client, Port port, bool show) {
    core::Json body{{"show", show}};
    auto answer = co_await client.post(port, std::string(requests::kCreatePath), std::move(body));
    if (!answer.ok()) co_return answer.take_error();
    const core::Json* label = core::json_member(&*answer, "window_label");
    if (!label || !label->is_string()) co_return core::fail(kNoWindowLabel);
    // A window that is not ready yet is still returned: the ops sent to it
    // wait for it on the Hub's side.
    (void)co_await requests::wait_ready(client, port, label->get_ref<const std::string&>(), requests::kReadyWaitMs);
    co_return label->get<std::string>();
}

runtime::Task<ToolText> create_chart(HubClient& client, core::Json arguments) {
    Creation creation;
    auto port = co_await client.ensure_port();
    if (!port.ok()) co_return port.take_error();
    creation.port = *port;
    creation.arguments = std::move(arguments);
    normalize_chart_type_arg(creation.arguments);
    auto document = chart_data_arg(creation.arguments);
    if (!document.ok()) co_return document.take_error();
    creation.document = std::move(*document);
    // A reopened document keeps its own look: no template restyles it.
    auto templated =
        co_await apply_chart_template(client, creation.port, creation.arguments, !creation.document.has_value());
    if (!templated.ok()) co_return templated.take_error();
    creation.surface = surface_of(creation.arguments);
    creation.steps = styling_steps(creation.arguments);
    if (auto problem = argument_problem(creation)) co_return core::fail(*problem);

    if (creation.surface == "ce") co_return co_await create_on_extension(client, std::move(creation));
    if (creation.surface == "pptx") co_return co_await create_in_powerpoint(client, std::move(creation));
    co_return co_await create_in_window(client, std::move(creation));
}

}  // namespace mcp::tools
