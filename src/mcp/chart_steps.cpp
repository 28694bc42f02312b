// Several chart operations on one chart in a row: the styling sections of a
// new chart, the entries of an apply_chart_ops batch, and the runner that
// sends them one after another and stops at the first real failure.
#include "core/json.h"
#include "mcp/arg_schema.h"
#include "mcp/catalog.h"
#include "mcp/chart_requests.h"
#include "mcp/chart_tools.h"
#include "mcp/reply_lines.h"
#include "mcp/schemas.h"
#include "mcp/tool_args.h"
#include "mcp/tool_policy.h"
#include "runtime/runtime.h"

#include <fmt/format.h>

#include <array>

namespace mcp::tools {
namespace {

namespace requests = chart_requests;

// What a failed op says when there was simply nothing to do.
constexpr std::array<std::string_view, 3> kNothingToDo{"produced no changes", "requires at least one",
                                                       "No supported edit provided"};

constexpr const char* kMissingTool = "{}[{}] is missing `tool`. Expected one of: {}.";
constexpr const char* kNotBatchable =
    "{}[{}].tool '{}' cannot be batched.{} Batchable tools: {}. Read-only tools (get_chart_state, get_chart_layout, "
    "check_chart) and create/export tools are called directly.";
// Begins with a space because kNotBatchable puts it straight after a full stop; tools other than
// set_chart_data get an empty text there.
constexpr const char* kNewDataHint = " New data in a step is edit_chart with categories + series.";
constexpr const char* kArgsNotObject = "{}[{}].args must be an object.";
constexpr const char* kEmptyOps =
    "apply_chart_ops requires a non-empty ops array. Each entry is {{ tool, args }} where tool is one of: {}.";
constexpr const char* kStepFailed =
    "step '{}' ({}) failed: {}. Earlier steps were applied; fix this step and re-send only the remaining ones.";

std::string batchable_list() { return fmt::format("{}", fmt::join(kBatchableOps, ", ")); }

bool is_batchable(std::string_view tool) {
    return std::find(kBatchableOps.begin(), kBatchableOps.end(), tool) != kBatchableOps.end();
}

// The op behind edit_chart is called edit; the other batchable tools go out under their own names.
std::string op_name_of(std::string_view tool) { return tool == "edit_chart" ? "edit" : std::string(tool); }

// Matches anywhere in the error text, so words around a phrase do not matter. The phrases must
// follow the wording of the errors: one that no longer matches would make run_steps_with_options
// count a harmless step as failed and stop there.
bool says_nothing_to_do(std::string_view error) {
    return std::any_of(kNothingToDo.begin(), kNothingToDo.end(),
                       [&](std::string_view phrase) { return error.find(phrase) != std::string_view::npos; });
}

// Turns one entry into a step, or into a refusal that says what to correct. The step's label is
// its index, counted from 0, and its tool, such as 0:style_series; the summary lines and a failure
// message name the step by it.
core::Result<OpStep> batch_step(const core::Json& entry, std::size_t index, std::string_view prefix) {
    const core::Json* tool_value = core::json_member(&entry, "tool");
    if (!tool_value || !tool_value->is_string()) return core::fail(kMissingTool, prefix, index, batchable_list());
    const std::string tool = tool_value->get<std::string>();
    if (!is_batchable(tool)) {
        return core::fail(kNotBatchable, prefix, index, tool, tool == "set_chart_data" ? kNewDataHint : "",
                          batchable_list());
    }
    if (!tool_policy::is_tool_allowed(tool)) return core::fail("Unknown tool: {}", tool);
    const core::Json* given = core::json_member(&entry, "args");
    if (given && !given->is_object()) return core::fail(kArgsNotObject, prefix, index);
    // Missing args count as an empty object; if the tool's schema accepts that, the step is later
    // skipped as having no fields.
    core::Json arguments = given ? *given : core::Json::object();
    // Done before the copy is made, so the schema check and the sent arguments see the same chart
    // type.
    normalize_chart_type_arg(arguments);
    // The tools' schemas require the chart a batch entry does not name.
    core::Json checked = arguments;
    // The placeholder goes only into the copy; the step carries arguments without it, and the
    // runner supplies the real chart.
    if (!checked.contains("chart_ref")) checked["chart_ref"] = "pending";
    if (auto refusal = arg_schema::validate(schema_for(tool), tool, checked)) {
        return core::fail("{}[{}]: {}", prefix, index, *refusal);
    }
    return OpStep{fmt::format("{}:{}", index, tool), op_name_of(tool), std::move(arguments)};
}

// The element with `action` "add" when it names none.
core::Json with_default_action(core::Json element) {
    if (!element.contains("action")) element["action"] = "add";
    return element;
}

// One styling key of a create call and how it becomes steps: object is sent as it stands, array is
// sent whole under wrap, and each_object makes one step per element. default_action has an effect
// only for each_object.
struct Section {
    std::string_view key;
    std::string_view op;
    enum class Shape { object, array, each_object } shape;
    // For whole arrays: the key the array is sent under.
    std::string_view wrap = {};
    bool default_action = false;
};

// In step order: the setup first, the house style before the per-series
// styling so explicit series colours win, the axes before their breaks, and
// the layout last so margins account for the finished furniture.
constexpr std::array<Section, 10> kSections{{
    {"setup", "setup_chart_type", Section::Shape::object},
    {"house_style", "apply_house_style", Section::Shape::object},
    {"style_series", "style_series", Section::Shape::array, "series"},
    {"axes", "configure_axes", Section::Shape::array, "axes"},
    {"axis_breaks", "manage_axis_breaks", Section::Shape::each_object, {}, true},
    {"furniture", "set_chart_furniture", Section::Shape::object},
    {"number_formats", "format_numbers", Section::Shape::each_object},
    {"annotations", "manage_annotations", Section::Shape::each_object, {}, true},
    {"text_boxes", "manage_text_boxes", Section::Shape::each_object, {}, true},
    {"layout", "set_layout", Section::Shape::object},
}};

void add_section_steps(std::vector<OpStep>& steps, const Section& section, const core::Json& value) {
    const std::string key(section.key);
    const std::string op(section.op);
    switch (section.shape) {
        case Section::Shape::object:
            if (value.is_object()) steps.push_back(OpStep{key, op, value});
            return;
        case Section::Shape::array:
            if (value.is_array()) steps.push_back(OpStep{key, op, core::Json{{std::string(section.wrap), value}}});
            return;
        case Section::Shape::each_object: {
            if (!value.is_array()) return;
            std::size_t index = 0;
            for (const core::Json& element : value) {
                // Elements that are not objects are passed over without using up an index, so
                // labels count the steps made: in [x, 5, y] with objects x and y, y is labelled
                // [1].
                if (!element.is_object()) continue;
                core::Json arguments = section.default_action ? with_default_action(element) : element;
                steps.push_back(OpStep{fmt::format("{}[{}]", key, index++), op, std::move(arguments)});
            }
            return;
        }
    }
}

// The summary of a step whose op answered with reply lines.
void add_outcome_lines(std::vector<std::string>& lines, const std::string& label, std::string_view reply) {
    const auto read = reply_lines::split(reply);
    const bool skipped = std::any_of(read.begin(), read.end(),
                                     [](std::string_view line) { return line == "status: skipped"; });
    if (skipped) {
        std::string_view reason = "already in that state";
        for (const std::string_view line : read) {
            if (line.starts_with("reason: ")) {
                reason = line.substr(8);
                break;
            }
        }
        lines.push_back(fmt::format("  {}: skipped ({})", label, reason));
        return;
    }
    std::string_view outcome = "applied";
    std::string made;
    for (const std::string_view line : read) {
        if (line.starts_with("status: partially applied")) outcome = "partially applied";
        if (made.empty() && line.starts_with("id: ")) made = fmt::format(" ({})", line);
    }
    // The mark is put on whenever the reply does not say ready: true, so a reply silent about
    // readiness also counts as pending.
    const bool ready = reply.find("ready: true") != std::string_view::npos;
    lines.push_back(fmt::format("  {}: {}{}{}", label, outcome, made, ready ? "" : " [render pending]"));
    for (const std::string_view line : read) {
        if (line.starts_with("warning: ")) lines.push_back(fmt::format("    warning: {}", line.substr(9)));
    }
}

}  // namespace

// Checks the whole batch before anything is sent and gives up at the first bad entry, so a mistake
// in the last entry leaves the chart untouched. Entries that are not an array give an empty list,
// not an error.
core::Result<std::vector<OpStep>> op_steps(const core::Json& entries, std::string_view label) {
    std::vector<OpStep> steps;
    if (!entries.is_array()) return steps;
    std::size_t index = 0;
    for (const core::Json& entry : entries) {
        auto step = batch_step(entry, index++, label);
        if (!step.ok()) return step.take_error();
        steps.push_back(std::move(*step));
    }
    return steps;
}

// Walks kSections and not the arguments, so the order in which the caller wrote the keys does not
// matter. Nothing is checked against the tools' schemas here, unlike in op_steps.
std::vector<OpStep> styling_steps(const core::Json& arguments) {
    std::vector<OpStep> steps;
    for (const Section& section : kSections) {
        if (const core::Json* value = core::json_member(&arguments, section.key)) add_section_steps(steps, section, *value);
    }
    return steps;
}

runtime::Task<StepRun> run_steps(HubClient& client, Port port, std::string chart_ref, std::vector<OpStep> steps) {
    return run_steps_with_options(client, port, std::move(chart_ref), std::move(steps), false);
}

// Takes the reference and the steps by value because the coroutine may outlive the call that
// started it; client is only referred to and must live until the task ends. Each step waits for
// its reply before the next is sent, since a later one may build on what an earlier one changed.
// The result holds the lines of the steps reached, and a failure only when one really failed.
runtime::Task<StepRun> run_steps_with_options(HubClient& client, Port port, std::string chart_ref,
                                              std::vector<OpStep> steps, bool defer_place) {
    StepRun run;
    for (OpStep& step : steps) {
        if (step.args.is_object() && step.args.empty()) {
            run.lines.push_back(fmt::format("  {}: skipped (no fields provided)", step.label));
            continue;
        }
        auto reply =
            co_await run_op_on_with_options(client, port, chart_ref, step.op, std::move(step.args), defer_place);
        if (reply.ok()) {
            add_outcome_lines(run.lines, step.label, *reply);
            continue;
        }
        // Such an error leaves failure unset and lets the remaining steps run.
        if (says_nothing_to_do(reply.error())) {
            run.lines.push_back(fmt::format("  {}: skipped ({})", step.label, reply.error()));
            continue;
        }
        run.lines.push_back(fmt::format("  {}: FAILED ({})", step.label, reply.error()));
        // Later steps are neither sent nor listed, and no earlier step is undone, which is why the
        // message asks for only the remaining ones.
        run.failure = fmt::format(kStepFailed, step.label, step.op, reply.error());
        break;
    }
    co_return run;
}

runtime::Task<ToolText> apply_chart_ops(HubClient& client, core::Json arguments) {
    auto chart_ref = require_ref(arguments);
    if (!chart_ref.ok()) co_return chart_ref.take_error();
    const core::Json* ops = core::json_member(&arguments, "ops");
    if (!ops || !ops->is_array() || ops->empty()) co_return core::fail(kEmptyOps, batchable_list());
    auto steps = op_steps(*ops, "ops");
    if (!steps.ok()) co_return steps.take_error();
    const std::size_t step_count = steps->size();
    // The port is sought only after all arguments are checked, so a malformed batch is refused
    // without needing the Hub.
    auto port = co_await client.ensure_port();
    if (!port.ok()) co_return port.take_error();

    StepRun run = co_await run_steps(client, *port, *chart_ref, std::move(*steps));
    // Counts by the text that add_outcome_lines writes, so the two must change together. The colon
    // before applied keeps "partially applied" out: one applied, one partial and one skipped step
    // give 1/3.
    const auto applied = std::count_if(run.lines.begin(), run.lines.end(), [](const std::string& line) {
        return line.find(": applied") != std::string::npos;
    });
    std::vector<std::string> lines{"chart_ref: " + *chart_ref, fmt::format("steps: {}/{} applied", applied, step_count)};
    lines.insert(lines.end(), run.lines.begin(), run.lines.end());
    lines.emplace_back(persist_note(*chart_ref));
    std::string text = requests::join_lines(lines);
    // The failure carries the full list of lines, so the caller can see which steps already took
    // effect before re-sending.
    if (run.failure) co_return core::fail("{}\n{}", text, *run.failure);
    co_return text;
}

}  // namespace mcp::tools
