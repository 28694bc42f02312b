// The tools that act on one chart by its chart_ref with one request to the
// Hub: close_chart, save_chart, save_chart_as, export_chart_svg, place_chart
// and set_chart_data. The chart_ref travels as `window_label` whatever its
// kind; the Hub finds the window, bridge session or file session behind it.
#include "core/files.h"
#include "core/text.h"
#include "mcp/chart_ref.h"
#include "mcp/presentation_tools.h"
#include "mcp/tool_args.h"
#include "mcp/tool_bodies.h"
#include "runtime/runtime.h"

#include <fmt/format.h>

#include <limits>

namespace mcp::tools {
namespace {

using chart_ref::ChartHead;

// An SVG larger than this is named by path only: inlined, it would crowd
// the agent's context.
constexpr std::size_t kInlineSvgCap = 200'000;

constexpr const char* kPlaceOnlyOnBridges =
    "place_chart is only supported for a Google Slides CE session (ce:*) or a PowerPoint session (pptx:*). "
    "save_chart writes a Hub chart PNG to disk; it does not place a chart in a document.";

const std::string* answer_text(const core::Json& answer, std::string_view key) {
    const core::Json* value = core::json_member(&answer, key);
    return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

core::Json window_request(const std::string& reference) { return core::Json{{"window_label", reference}}; }

core::Json window_request_with_path(const std::string& reference, const core::Json& arguments) {
    core::Json body = window_request(reference);
    if (const auto path = arg_str(arguments, "file_path")) body["file_path"] = std::string(*path);
    return body;
}

// The SVG as text, read no further than one byte past the cap: a file that
// is not a plain file, or huge, costs nothing to turn down.
struct InlineSvg {
    std::optional<std::string> text;
    std::uint64_t size = 0;
    std::string failure;
};

InlineSvg read_inline_svg(const std::string& path) {
    InlineSvg svg;
    auto file = core::BoundedFile::open(path, std::numeric_limits<std::uint64_t>::max());
    if (!file.ok()) {
        svg.failure = file.error();
        return svg;
    }
    svg.size = file->size();
    if (svg.size > kInlineSvgCap) return svg;
    auto bytes = file->read(kInlineSvgCap + 1);
    if (!bytes.ok()) {
        svg.failure = bytes.error();
    } else if (bytes->size() > kInlineSvgCap) {
        svg.size = bytes->size();
    } else if (!core::is_valid_utf8(*bytes)) {
        svg.failure = "stream did not contain valid UTF-8";
    } else {
        svg.size = bytes->size();
        svg.text = std::move(*bytes);
    }
    return svg;
}

std::string exported_svg_text(const std::string& reference, const std::string& path, bool inline_wanted) {
    const std::string head = fmt::format("chart_ref: {}\nstatus: exported\nsvg_path: {}", reference, path);
    if (!inline_wanted) return head;
    InlineSvg svg = read_inline_svg(path);
    if (svg.text) return fmt::format("{}\nsvg_inline: true\n---\n{}", head, *svg.text);
    if (svg.failure.empty()) {
        return fmt::format("{}\nsvg_inline: false\nnote: SVG is {} chars (> {} cap); read svg_path instead.", head,
                           svg.size, kInlineSvgCap);
    }
    return fmt::format("{}\nsvg_inline: false\nnote: could not read svg for inline ({}); read svg_path instead.", head,
                       svg.failure);
}

bool is_file_backed(ChartHead head) { return head == ChartHead::pptx_file || head == ChartHead::gslides; }

}  // namespace

runtime::Task<ToolText> close_chart(HubClient& client, core::Json arguments) {
    auto reference = require_ref(arguments);
    if (!reference.ok()) co_return reference.take_error();
    auto port = co_await client.ensure_port();
    if (!port.ok()) co_return port.take_error();
    auto answer = co_await client.post(*port, "/mcp/close", window_request(*reference));
    if (!answer.ok()) co_return answer.take_error();
    const std::string* surface = answer_text(*answer, "surface");
    if (surface && (*surface == "gslides" || *surface == "pptx_file")) {
        const core::Json* discarded = core::json_member(&*answer, "discarded_session");
        const bool was_open = discarded && discarded->is_boolean() && discarded->get<bool>();
        co_return fmt::format("chart_ref: {}\nstatus: {}", *reference,
                              was_open ? "discarded (the presentation keeps its last written version)"
                                       : "nothing open to discard");
    }
    co_return fmt::format("chart_ref: {}\nstatus: cancelled", *reference);
}

runtime::Task<ToolText> save_chart(HubClient& client, core::Json arguments) {
    auto reference = require_ref(arguments);
    if (!reference.ok()) co_return reference.take_error();
    if (auto refused = reject_ce_disk_path(*reference, "save_chart")) co_return core::fail(std::move(*refused));
    auto port = co_await client.ensure_port();
    if (!port.ok()) co_return port.take_error();
    auto answer = co_await client.post_with_timeout(*port, "/mcp/save", window_request_with_path(*reference, arguments),
                                                    hub_wait_timeout(kChartWindowBudget));
    if (!answer.ok()) co_return answer.take_error();
    if (const core::Json* commit = core::json_member(&*answer, "result")) {
        std::vector<std::string> lines = format_commit(*commit);
        lines.insert(lines.begin(), "chart_ref: " + *reference);
        co_return fmt::format("{}", fmt::join(lines, "\n"));
    }
    const std::string* status = answer_text(*answer, "status");
    std::string text = fmt::format("chart_ref: {}\nstatus: {}", *reference, status ? *status : "saved");
    if (const std::string* png = answer_text(*answer, "png_path")) text += "\npng_path: " + *png;
    co_return text;
}

runtime::Task<ToolText> save_chart_as(HubClient& client, core::Json arguments) {
    auto reference = require_ref(arguments);
    if (!reference.ok()) co_return reference.take_error();
    if (auto refused = reject_ce_disk_path(*reference, "save_chart_as")) co_return core::fail(std::move(*refused));
    auto port = co_await client.ensure_port();
    if (!port.ok()) co_return port.take_error();
    // The Hub only opens its dialog; what the user does there is not awaited.
    auto answer = co_await client.post(*port, "/mcp/save_as", window_request(*reference));
    if (!answer.ok()) co_return answer.take_error();
    co_return fmt::format("chart_ref: {}\nstatus: save-as-triggered", *reference);
}

runtime::Task<ToolText> export_chart_svg(HubClient& client, core::Json arguments) {
    auto reference = require_ref(arguments);
    if (!reference.ok()) co_return reference.take_error();
    if (auto refused = reject_ce_disk_path(*reference, "export_chart_svg")) co_return core::fail(std::move(*refused));
    auto port = co_await client.ensure_port();
    if (!port.ok()) co_return port.take_error();
    auto answer = co_await client.post_with_timeout(*port, "/mcp/export_svg",
                                                    window_request_with_path(*reference, arguments),
                                                    hub_wait_timeout(kChartWindowBudget));
    if (!answer.ok()) co_return core::fail(export_error(*reference, answer.error()));
    const std::string* path = answer_text(*answer, "svg_path");
    const core::Json* inline_arg = core::json_member(&arguments, "inline");
    const bool inline_wanted = inline_arg && inline_arg->is_boolean() && inline_arg->get<bool>();
    co_return exported_svg_text(*reference, path ? *path : std::string(), inline_wanted);
}

runtime::Task<ToolText> place_chart(HubClient& client, core::Json arguments) {
    auto reference = require_ref(arguments);
    if (!reference.ok()) co_return reference.take_error();
    const ChartHead head = chart_ref::parse_chart_ref(*reference).head;
    if (head != ChartHead::ce && head != ChartHead::pptx) co_return core::fail(kPlaceOnlyOnBridges);
    auto port = co_await client.ensure_port();
    if (!port.ok()) co_return port.take_error();
    auto answer = co_await client.post_with_timeout(*port, "/mcp/place_chart", window_request(*reference),
                                                    hub_wait_timeout(kBridgePlaceBudget));
    if (!answer.ok()) co_return answer.take_error();
    const std::string* object_id = answer_text(*answer, "object_id");
    std::string text =
        fmt::format("chart_ref: {}\nstatus: placed\nobject_id: {}", *reference, object_id ? *object_id : "unknown");
    if (const std::string* id = answer_text(*answer, "presentation_id")) text += "\npresentation_id: " + *id;
    if (const std::string* id = answer_text(*answer, "slide_id")) text += "\nslide_id: " + *id;
    co_return text;
}

runtime::Task<ToolText> set_chart_data(HubClient& client, core::Json arguments) {
    auto reference = require_ref(arguments);
    if (!reference.ok()) co_return reference.take_error();
    auto chart_data = chart_data_arg(arguments);
    if (!chart_data.ok()) co_return chart_data.take_error();
    if (!*chart_data) co_return core::fail("set_chart_data needs chart_data or chart_data_path.");

    if (is_file_backed(chart_ref::parse_chart_ref(*reference).head)) {
        auto port = co_await client.ensure_port();
        if (!port.ok()) co_return port.take_error();
        core::Json body{{"chart_ref", *reference}, {"chart_data", std::move(**chart_data)}};
        auto answer = co_await client.post(*port, "/mcp/file/load", std::move(body));
        if (!answer.ok()) co_return answer.take_error();
        co_return fmt::format("chart_ref: {}\nstatus: loaded\n{}", *reference, persist_note(*reference));
    }
    // The op carries the data itself, never a path the Hub would read.
    if (arguments.is_object()) {
        arguments.erase("chart_data_path");
        arguments["chart_data"] = std::move(**chart_data);
    }
    co_return co_await run_op(client, "set_chart_data", std::move(arguments));
}

}  // namespace mcp::tools
