// One chart operation through POST /mcp/op, and the text the agent reads of
// its answer: the chart's report as JSON for the read ops, reply lines for
// every op that changes the chart.
#include "core/json.h"
#include "mcp/chart_requests.h"
#include "mcp/chart_tools.h"
#include "mcp/json_text.h"
#include "mcp/tool_args.h"
#include "runtime/runtime.h"

#include <fmt/format.h>

#include <array>

namespace mcp::tools {
namespace {

namespace requests = chart_requests;

// Ops whose answer is the report itself. A name not listed here gets the reply lines of a changing
// op, so a new read op has to be added to this list.
constexpr std::array<std::string_view, 5> kReadOps{"check_chart", "get_chart_data", "get_chart_state",
                                                   "get_chart_layout", "explain_label_placement"};

// The placeholder takes the op name. Only read ops can end in this message.
constexpr const char* kNoData = "{} returned no data (is the chart rendered? call wait_for_chart_ready).";
constexpr const char* kPartlyApplied = "status: partially applied (see the not applied warnings)";
// Stands in for a bare "ready: false", telling the agent what to call next.
constexpr const char* kResizeSettling =
    "ready: false (resize still settling \u2014 call wait_for_chart_ready before export/size checks)";
constexpr const char* kWindowChromeNote =
    "note: window includes Hub chrome; call wait_for_chart_ready before export/size checks";

bool is_read_op(std::string_view op) {
    return std::find(kReadOps.begin(), kReadOps.end(), op) != kReadOps.end();
}

// The pointer leads into the given object, so it is valid only while that object lives unchanged.
// A member of another type is treated like a missing one.
const std::string* string_member(const core::Json* object, std::string_view key) {
    const core::Json* value = core::json_member(object, key);
    return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

// Zero, negatives, fractions such as 2.0 and numbers held as text all give false.
bool positive_integer(const core::Json* value) {
    const auto number = requests::non_negative_integer(value);
    return number && *number > 0;
}

// A text as a quoted string with backslash escapes, as agents read it in
// logs and code.
std::string quoted(const std::string& text) {
    // Indent -1 keeps the result on one line, and a line break inside the text becomes \n.
    // Non-ASCII letters stay readable, and invalid UTF-8 is replaced instead of making dump throw.
    return core::Json(text).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// The order decides: a report with skipped true and not_applied 2 reads as skipped. A report with
// neither counts as applied.
std::string_view status_line(const core::Json* details) {
    if (requests::is_true(core::json_member(details, "skipped"))) return "status: skipped";
    if (positive_integer(core::json_member(details, "not_applied"))) return kPartlyApplied;
    return "status: applied";
}

// What an edit or a layout change asked the canvas to become.
void add_requested_canvas(std::vector<std::string>& lines, const core::Json& arguments) {
    const core::Json* canvas = core::json_member(&arguments, "canvas");
    // dimensions is consulted only when canvas is absent. A canvas lacking a usable width or
    // height is not completed from it, and then no size lines are written.
    if (!canvas) canvas = core::json_member(&arguments, "dimensions");
    const auto width = requests::non_negative_integer(core::json_member(canvas, "width"));
    const auto height = requests::non_negative_integer(core::json_member(canvas, "height"));
    if (width && height) {
        lines.push_back(fmt::format("requested_canvas_width: {}", *width));
        lines.push_back(fmt::format("requested_canvas_height: {}", *height));
    }
    // Independent of the size above, so a request can produce both.
    if (const std::string* preset = string_member(&arguments, "aspectPreset")) lines.push_back("aspect_preset: " + *preset);
}

// Window size and note are reported separately: a note is shown even when the sizes are missing,
// and sizes are shown only as a pair.
void add_resize(std::vector<std::string>& lines, const core::Json* resized) {
    if (!resized || resized->is_null()) return;
    const core::Json* width = core::json_member(resized, "window_width");
    const core::Json* height = core::json_member(resized, "window_height");
    if (width && height && width->is_number() && height->is_number()) {
        lines.push_back(fmt::format("window_width: {}", width->get<double>()));
        lines.push_back(fmt::format("window_height: {}", height->get<double>()));
        lines.emplace_back(kWindowChromeNote);
    }
    if (const std::string* note = string_member(resized, "note")) lines.push_back("resize_note: " + *note);
}

// Id "t1" at 12.5 and 80 with text "Hi" gives: - id=t1 @ (12.500,80.000) text="Hi". The position
// is dropped unless both coordinates are numbers, a missing id shows as "?", and a missing text as
// "".
std::string text_box_line(const core::Json& box) {
    const std::string* id = string_member(&box, "id");
    std::string line = "  - id=" + (id ? *id : std::string("?"));
    const core::Json* left = core::json_member(&box, "leftXPercentage");
    const core::Json* top = core::json_member(&box, "topYPercentage");
    if (left && top && left->is_number() && top->is_number()) {
        line += fmt::format(" @ ({:.3f},{:.3f})", left->get<double>(), top->get<double>());
    }
    const std::string* text = string_member(&box, "text");
    return line + " text=" + quoted(text ? *text : std::string());
}

// The value may be any JSON type and is written as JSON, so id "a1", kind "line" and value 5 give:
// - id=a1 kind=line value=5. A null value is left out like a missing one.
std::string annotation_line(const core::Json& annotation) {
    const std::string* id = string_member(&annotation, "id");
    const std::string* kind = string_member(&annotation, "kind");
    const core::Json* value = core::json_member(&annotation, "value");
    return fmt::format("  - id={} kind={}{}", id ? *id : "?", kind ? *kind : "?",
                       value && !value->is_null() ? " value=" + core::to_sorted_json(*value) : std::string());
}

// The report's own facts: what was made, removed or counted, text boxes,
// warnings and annotations, then the whole report.
void add_details(std::vector<std::string>& lines, const core::Json& details) {
    if (const std::string* id = string_member(&details, "id")) lines.push_back("id: " + *id);
    if (const std::string* removed = string_member(&details, "removed_id")) lines.push_back("removed_id: " + *removed);
    if (const auto count = requests::non_negative_integer(core::json_member(&details, "count"))) {
        lines.push_back(fmt::format("count: {}", *count));
    }
    const core::Json* cleared = core::json_member(&details, "cleared");
    // cleared comes as a flag or as a count. True gives "cleared: true", 3 gives "cleared: 3" and
    // 0 gives "cleared: 0", while false adds no line.
    if (requests::is_true(cleared)) {
        lines.emplace_back("cleared: true");
    } else if (const auto number = requests::non_negative_integer(cleared)) {
        lines.push_back(fmt::format("cleared: {}", *number));
    }
    const core::Json* boxes = core::json_member(&details, "text_boxes");
    if (boxes && boxes->is_array()) {
        // The heading is written for an empty array too, so the agent can tell an empty list from
        // a report that has none.
        lines.emplace_back("text_boxes:");
        for (const core::Json& box : *boxes) lines.push_back(text_box_line(box));
    }
    const core::Json* warnings = core::json_member(&details, "warnings");
    if (warnings && warnings->is_array()) {
        for (const core::Json& warning : *warnings) {
            // Entries that are not text get no line of their own but still appear in details_json
            // below.
            if (warning.is_string()) lines.push_back("warning: " + warning.get<std::string>());
        }
    }
    const core::Json* annotations = core::json_member(&details, "annotations");
    if (annotations && annotations->is_array()) {
        lines.emplace_back("annotations:");
        for (const core::Json& annotation : *annotations) lines.push_back(annotation_line(annotation));
    }
    // Repeats the whole report, so members without a line above still reach the agent.
    lines.push_back("details_json: " + core::to_sorted_json(details));
}

// Builds the reply from both sides of the call: the requested canvas comes from arguments, the
// rest of the outcome from the answer. A missing report is no failure here, unlike for the read
// ops; the reply then says "applied".
std::string write_op_reply(const std::string& chart_ref, std::string_view op, const core::Json& arguments,
                           const core::Json& answer) {
    const core::Json* details = core::json_member(&answer, "details");
    const std::string_view status = status_line(details);
    std::vector<std::string> lines{"chart_ref: " + chart_ref, std::string(status), std::string(persist_note(chart_ref))};
    // Compared as text with what status_line returns, so the two literals must change together.
    if (status == "status: skipped") {
        if (const std::string* reason = string_member(details, "reason")) lines.push_back("reason: " + *reason);
    }
    const core::Json* ready = core::json_member(details, "ready");
    // Without a boolean ready member nothing is said about readiness.
    if (ready && ready->is_boolean()) lines.emplace_back(ready->get<bool>() ? "ready: true" : kResizeSettling);
    if (op == "edit" || op == "set_layout") add_requested_canvas(lines, arguments);
    // "resized" is read from the answer itself, beside "details", not from inside the report.
    add_resize(lines, core::json_member(&answer, "resized"));
    if (details && !details->is_null()) add_details(lines, *details);
    return requests::join_lines(lines);
}

}  // namespace

// Entry by tool name: checks the reference, finds the port, then hands over to run_op_on. Except
// for edit_chart, the tool name is sent as the op name.
runtime::Task<ToolText> run_op(HubClient& client, std::string tool, core::Json arguments) {
    auto chart_ref = require_ref(arguments);
    if (!chart_ref.ok()) co_return chart_ref.take_error();
    auto port = co_await client.ensure_port();
    if (!port.ok()) co_return port.take_error();
    std::string op = tool == "edit_chart" ? "edit" : std::move(tool);
    // Tested after the renaming, so it covers both "edit_chart" and "edit".
    if (op == "edit") normalize_chart_type_arg(arguments);
    co_return co_await run_op_on(client, *port, std::move(*chart_ref), std::move(op), std::move(arguments));
}

// Not a coroutine itself: it moves its values into the task it returns. client is passed by
// reference and must outlive that task.
runtime::Task<ToolText> run_op_on(HubClient& client, Port port, std::string chart_ref, std::string op,
                                  core::Json arguments) {
    return run_op_on_with_options(client, port, std::move(chart_ref), std::move(op), std::move(arguments), false);
}

runtime::Task<ToolText> run_op_on_with_options(HubClient& client, Port port, std::string chart_ref, std::string op,
                                               core::Json arguments, bool defer_place) {
    // arguments is copied into the body, not moved, because write_op_reply reads it again after
    // the answer arrives.
    core::Json body{{"args", arguments}, {"defer_place", defer_place}, {"op", op}, {"window_label", chart_ref}};
    auto answer = co_await client.post_with_timeout(port, std::string(requests::kOpPath), std::move(body),
                                                    requests::op_timeout(chart_ref, defer_place));
    // defer_place goes to the Hub and also affects the waiting time, since op_timeout gives a
    // "pptx:" chart a different budget when it is set.
    if (!answer.ok()) co_return answer.take_error();
    if (!is_read_op(op)) co_return write_op_reply(chart_ref, op, arguments, *answer);
    const core::Json* details = core::json_member(&*answer, "details");
    // A read op has nothing to show without its report, so a missing or null one becomes a
    // failure.
    if (!details || details->is_null()) co_return core::fail(kNoData, op);
    co_return to_sorted_pretty_json(*details);
}

}  // namespace mcp::tools
