#include "chart_stand_in/chart_document.h"

#include "core/json.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace chart_stand_in {
namespace {

constexpr std::string_view kChartRef = "chart_ref";

using Setter = std::function<core::Status(Json& chart, std::string_view key, const Json& value)>;
using ArgumentTable = std::map<std::string, Setter, std::less<>>;

bool is_positive_number(const Json& value) {
    return value.is_number() && std::isfinite(value.get<double>()) && value.get<double>() > 0;
}

// Whole sizes stay JSON integers, so a document reads as the front end wrote it.
Json size_value(double size) {
    if (size == std::floor(size) && size < 9.0e15) return static_cast<std::int64_t>(size);
    return size;
}

core::Status set_text(Json& chart, std::string_view key, const Json& value) {
    if (!value.is_string()) return core::fail("{} must be text, got {}", key, core::json_type_name(value));
    chart[std::string(key)] = value;
    return {};
}

core::Status set_text_list(Json& chart, std::string_view key, const Json& value) {
    if (!value.is_array()) return core::fail("{} must be an array of text, got {}", key, core::json_type_name(value));
    for (const Json& item : value) {
        if (!item.is_string()) {
            return core::fail("{} must be an array of text, but holds {}", key, core::json_type_name(item));
        }
    }
    chart[std::string(key)] = value;
    return {};
}

core::Status set_series(Json& chart, std::string_view key, const Json& value) {
    if (!value.is_array()) return core::fail("{} must be an array of objects, got {}", key, core::json_type_name(value));
    for (const Json& item : value) {
        if (!item.is_object()) {
            return core::fail("{} must be an array of objects, but holds {}", key, core::json_type_name(item));
        }
    }
    chart[std::string(key)] = value;
    return {};
}

// Sets the canvas sides that are given; a side left out keeps its value.
core::Status set_canvas(Json& chart, std::string_view key, const Json& value) {
    if (!value.is_object()) return core::fail("{} must be an object with width and height", key);
    for (const auto& [side, size] : value.items()) {
        if (side != "width" && side != "height") return core::fail("{} takes only width and height, not {}", key, side);
        if (!is_positive_number(size)) return core::fail("{}.{} must be a number above 0", key, side);
    }
    // A side the document lacks takes the size the chart was drawn at, so
    // setting one side never makes the other fall back to the blank canvas.
    const CanvasSize was = canvas_of(chart);
    Json& canvas = chart["canvas"];
    if (!canvas.is_object()) canvas = Json::object();
    if (!is_positive_number(canvas.value("width", Json()))) canvas["width"] = size_value(was.width);
    if (!is_positive_number(canvas.value("height", Json()))) canvas["height"] = size_value(was.height);
    for (const auto& [side, size] : value.items()) canvas[side] = size;
    return {};
}

core::Status merge_margins(Json& chart, std::string_view key, const Json& value) {
    if (!value.is_object()) return core::fail("{} must be an object", key);
    for (const auto& [side, margin] : value.items()) {
        if (side != "left" && side != "right" && side != "top" && side != "bottom") {
            return core::fail("{} takes only left, right, top and bottom, not {}", key, side);
        }
        if (!margin.is_number()) return core::fail("{}.{} must be a number", key, side);
    }
    if (!chart.contains(key) || !chart[std::string(key)].is_object()) chart[std::string(key)] = Json::object();
    for (const auto& [side, margin] : value.items()) chart[std::string(key)][side] = margin;
    return {};
}

Setter refuse(std::string why) {
    return [why = std::move(why)](Json&, std::string_view key, const Json&) -> core::Status {
        return core::fail("{} is not supported by this chart page: {}", key, why);
    };
}

const ArgumentTable& edit_arguments() {
    static const ArgumentTable table{
        {"type", set_text},
        {"title", set_text},
        {"subtitle", set_text},
        {"footnote", set_text},
        {"categories", set_text_list},
        {"colors", set_text_list},
        {"series", set_series},
        {"dimensions", set_canvas},
        {"aspect_ratio", refuse("give dimensions {width, height} instead")},
    };
    return table;
}

const ArgumentTable& layout_arguments() {
    static const ArgumentTable table{
        {"canvas", set_canvas},
        {"backgroundColor", set_text},
        {"orientation", set_text},
        {"legendArea", set_text},
        {"plotMargins", merge_margins},
        {"aspectPreset", refuse("give canvas {width, height} instead")},
        {"marginPreset", refuse("give plotMargins instead")},
    };
    return table;
}

core::Result<Json> applied(Json chart, std::string_view op, const ArgumentTable& table, const Json& args) {
    for (const auto& [key, value] : args.items()) {
        if (key == kChartRef) continue;
        const auto setter = table.find(key);
        if (setter == table.end()) return core::fail("{} does not take the argument {}", op, key);
        TRY(setter->second(chart, key, value));
    }
    return chart;
}

core::Result<Json> replaced(std::string_view op, const Json& args) {
    for (const auto& [key, value] : args.items()) {
        if (key != kChartRef && key != "chart_data") return core::fail("{} does not take the argument {}", op, key);
    }
    const auto data = args.find("chart_data");
    if (data == args.end() || !data->is_object()) return core::fail("{} needs chart_data, a chart data object", op);
    return *data;
}

// The document after a write op, or why the op is refused.
core::Result<Json> written(const Json& chart, std::string_view op, const Json& args) {
    if (op == "set_chart_data") return replaced(op, args);
    if (op == "edit") return applied(chart, op, edit_arguments(), args);
    if (op == "set_layout") return applied(chart, op, layout_arguments(), args);
    return core::fail(
        "chart op \"{}\" is not supported by this chart page; it runs get_chart_data, set_chart_data, edit and "
        "set_layout",
        op);
}

}  // namespace

Json blank_chart() {
    return Json{{"type", "clusteredBar"},
                {"categories", Json::array()},
                {"series", Json::array()},
                {"canvas", {{"width", size_value(kBlankCanvas.width)}, {"height", size_value(kBlankCanvas.height)}}}};
}

CanvasSize canvas_of(const Json& chart) {
    if (!chart.is_object()) return kBlankCanvas;
    const auto canvas = chart.find("canvas");
    if (canvas == chart.end() || !canvas->is_object()) return kBlankCanvas;
    const auto width = canvas->find("width");
    const auto height = canvas->find("height");
    if (width == canvas->end() || height == canvas->end()) return kBlankCanvas;
    if (!is_positive_number(*width) || !is_positive_number(*height)) return kBlankCanvas;
    return {width->get<double>(), height->get<double>()};
}

core::Result<OpOutcome> run_chart_op(Json& chart, std::string_view op, const Json& args) {
    if (!args.is_null() && !args.is_object()) {
        return core::fail("the arguments of {} must be an object, got {}", op, core::json_type_name(args));
    }
    static const Json no_arguments = Json::object();
    const Json& given = args.is_null() ? no_arguments : args;

    if (op == "get_chart_data") {
        for (const auto& [key, value] : given.items()) {
            if (key != kChartRef) return core::fail("{} does not take the argument {}", op, key);
        }
        return OpOutcome{false, Json{{"chart_data", chart}}, std::nullopt};
    }

    Json next = TRY(written(chart, op, given));
    OpOutcome outcome;
    if (next == chart) {
        outcome.details = Json{{"skipped", true}, {"reason", "the chart already has these values"}};
        return outcome;
    }
    const CanvasSize before = canvas_of(chart);
    chart = std::move(next);
    outcome.changed = true;
    if (const CanvasSize after = canvas_of(chart); after != before) outcome.resize = after;
    return outcome;
}

core::Result<bool> apply_chart_message(Json& chart, const Json& chart_data, const Json& chart_patch) {
    if (!chart_data.is_null() && !chart_data.is_object()) {
        return core::fail("chartData must be a chart data object, got {}", core::json_type_name(chart_data));
    }
    if (!chart_patch.is_null() && !chart_patch.is_object()) {
        return core::fail("chartPatch must be an object, got {}", core::json_type_name(chart_patch));
    }
    Json next = chart_data.is_null() ? chart : chart_data;
    if (!chart_patch.is_null()) next.merge_patch(chart_patch);
    if (next == chart) return false;
    chart = std::move(next);
    return true;
}

}  // namespace chart_stand_in
