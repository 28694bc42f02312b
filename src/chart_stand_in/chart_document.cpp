#include "chart_stand_in/chart_document.h"

#include "chart_stand_in/op_support.h"
#include "core/json.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>

namespace chart_stand_in {
namespace {

constexpr std::string_view kAlreadyThere = "the chart already has these values";
constexpr std::string_view kNoFields = "no fields provided";

using WriteOp = core::Result<ops::Written> (*)(Json& chart, const Json& args);
using ReadOp = core::Result<Json> (*)(const Json& chart, const Json& args);

struct WriteEntry {
    std::string_view name;
    WriteOp run;
    // Given nothing but the chart's address, the op has nothing to do and
    // says so instead of failing (the manage ops need their action, and the
    // whole-chart ops their chart).
    bool skips_without_fields;
};

constexpr WriteEntry kWriteOps[] = {
    {"create", &ops::create, false},
    {"set_chart_data", &ops::set_chart_data, false},
    {"edit", &ops::edit, true},
    {"set_layout", &ops::set_layout, true},
    {"format_numbers", &ops::format_numbers, true},
    {"set_chart_furniture", &ops::set_chart_furniture, true},
    {"configure_axes", &ops::configure_axes, true},
    {"apply_house_style", &ops::apply_house_style, true},
    {"style_series", &ops::style_series, false},
    {"setup_chart_type", &ops::setup_chart_type, true},
    {"manage_annotations", &ops::manage_annotations, false},
    {"manage_axis_breaks", &ops::manage_axis_breaks, false},
    {"manage_text_boxes", &ops::manage_text_boxes, false},
};

constexpr std::pair<std::string_view, ReadOp> kReadOps[] = {
    {"get_chart_data", &ops::get_chart_data},
    {"get_chart_state", &ops::get_chart_state},
    {"get_chart_layout", &ops::get_chart_layout},
    {"check_chart", &ops::check_chart},
    {"explain_label_placement", &ops::explain_label_placement},
};

bool is_positive_number(const Json& value) {
    return value.is_number() && std::isfinite(value.get<double>()) && value.get<double>() > 0;
}

std::string cell_text(const Json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

bool is_array_of_objects(const Json* value) {
    if (!value || !value->is_array()) return false;
    for (const Json& item : *value) {
        if (!item.is_object()) return false;
    }
    return true;
}

// The grid of the chart's data: a header row (a corner cell, then one cell per
// category) and a row per series (its name, then a value per category). Pie
// and donut charts turn it around: the header names the series and each row
// is a slice. A value a series lacks is null; values past the last category
// are not in the grid.
Json series_grid(std::string_view type, const Json& categories, const Json& series) {
    const std::size_t category_count = categories.size();
    auto value_of = [&](const Json& one, std::size_t at) -> Json {
        const Json* values = core::json_member(&one, "values");
        if (!values || !values->is_array() || at >= values->size()) return nullptr;
        return (*values)[at];
    };
    auto name_of = [](const Json& one) -> Json {
        const Json* name = core::json_member(&one, "name");
        return name ? *name : Json("");
    };
    Json grid = Json::array();
    if (ops::is_pie(type)) {
        Json header = Json::array({""});
        for (const Json& one : series) header.push_back(name_of(one));
        grid.push_back(std::move(header));
        for (std::size_t at = 0; at < category_count; ++at) {
            Json row = Json::array({categories[at]});
            for (const Json& one : series) row.push_back(value_of(one, at));
            grid.push_back(std::move(row));
        }
        return grid;
    }
    Json header = Json::array({""});
    for (const Json& category : categories) header.push_back(category);
    grid.push_back(std::move(header));
    for (const Json& one : series) {
        Json row = Json::array({name_of(one)});
        for (std::size_t at = 0; at < category_count; ++at) row.push_back(value_of(one, at));
        grid.push_back(std::move(row));
    }
    return grid;
}

// Categories and series read back out of a grid (the way round series_grid
// writes it), for documents that carry only the grid.
void data_from_grid(Json& chart, std::string_view type, const Json& grid) {
    std::vector<const Json*> rows;
    for (const Json& row : grid) {
        if (row.is_array()) rows.push_back(&row);
    }
    if (rows.empty()) return;
    const Json& header = *rows.front();
    Json categories = Json::array();
    Json series = Json::array();
    if (ops::is_pie(type)) {
        for (std::size_t r = 1; r < rows.size(); ++r) categories.push_back(rows[r]->empty() ? "" : cell_text((*rows[r])[0]));
        for (std::size_t k = 1; k < header.size(); ++k) {
            Json values = Json::array();
            for (std::size_t r = 1; r < rows.size(); ++r) values.push_back(k < rows[r]->size() ? (*rows[r])[k] : Json());
            series.push_back(Json{{"name", cell_text(header[k])}, {"values", std::move(values)}});
        }
    } else {
        for (std::size_t k = 1; k < header.size(); ++k) categories.push_back(cell_text(header[k]));
        for (std::size_t r = 1; r < rows.size(); ++r) {
            Json values = Json::array();
            for (std::size_t k = 1; k < header.size(); ++k) values.push_back(k < rows[r]->size() ? (*rows[r])[k] : Json());
            series.push_back(Json{{"name", rows[r]->empty() ? "" : cell_text((*rows[r])[0])}, {"values", std::move(values)}});
        }
    }
    chart["categories"] = std::move(categories);
    chart["series"] = std::move(series);
}

// Two documents hold the same members, whatever order they were written in:
// an op that removes a member and sets it again has changed nothing.
bool same_document(const Json& a, const Json& b) { return a == b || nlohmann::json(a) == nlohmann::json(b); }

core::Result<OpOutcome> run_op(Json& chart, std::string_view op, const Json& args);

std::mutex recipe_mutex;
std::shared_ptr<const RecipeSource> recipe_source;

}  // namespace

Json blank_chart() {
    Json chart{{"type", "clusteredBar"},
               {"categories", Json::array()},
               {"series", Json::array()},
               {"canvas", {{"width", ops::number_value(kBlankCanvas.width)}, {"height", ops::number_value(kBlankCanvas.height)}}}};
    keep_in_step(chart);
    return chart;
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

void keep_in_step(Json& chart) {
    if (!chart.is_object()) return;
    const Json* type = core::json_member(&chart, "type");
    const Json* chart_type = core::json_member(&chart, "chartType");
    if (type && type->is_string()) {
        if (!chart_type || *chart_type != *type) chart["chartType"] = *type;
    } else if (!type && chart_type && chart_type->is_string()) {
        chart["type"] = *chart_type;
    }
    const std::string kind = ops::type_of(chart);
    const Json* categories = core::json_member(&chart, "categories");
    const Json* series = core::json_member(&chart, "series");
    if (categories && categories->is_array() && is_array_of_objects(series)) {
        Json grid = series_grid(kind, *categories, *series);
        if (chart.value("seriesData", Json()) != grid) chart["seriesData"] = std::move(grid);
        return;
    }
    const Json* grid = core::json_member(&chart, "seriesData");
    if (!categories && !series && grid && grid->is_array()) data_from_grid(chart, kind, *grid);
}

void set_recipe_source(RecipeSource source) {
    auto shared = source ? std::make_shared<const RecipeSource>(std::move(source)) : nullptr;
    std::lock_guard lock(recipe_mutex);
    recipe_source = std::move(shared);
}

std::optional<Json> find_recipe(std::string_view id) {
    std::shared_ptr<const RecipeSource> source;
    {
        std::lock_guard lock(recipe_mutex);
        source = recipe_source;
    }
    if (!source) return std::nullopt;
    return (*source)(id);
}

core::Result<OpOutcome> run_chart_op(Json& chart, std::string_view op, const Json& args) {
    // The ops read documents defensively; should one still meet a member of a
    // type it did not expect, the op fails with the library's word and the
    // chart stays as it was, rather than the page going down.
    try {
        return run_op(chart, op, args);
    } catch (const nlohmann::json::exception& error) {
        return core::fail("the chart page could not run {} on this chart's data: {}", op, error.what());
    }
}

namespace {

core::Result<OpOutcome> run_op(Json& chart, std::string_view op, const Json& args) {
    if (!args.is_null() && !args.is_object()) {
        return core::fail("the arguments of {} must be an object, got {}", op, core::json_type_name(args));
    }
    static const Json no_arguments = Json::object();
    const Json& given = args.is_null() ? no_arguments : args;

    for (const auto& [name, read] : kReadOps) {
        if (name == op) return OpOutcome{false, TRY(read(chart, given)), std::nullopt};
    }
    const WriteEntry* entry = nullptr;
    for (const WriteEntry& candidate : kWriteOps) {
        if (candidate.name == op) entry = &candidate;
    }
    if (!entry) {
        return core::fail(
            "chart op \"{}\" is not supported by this chart page; it runs create, set_chart_data, edit, set_layout, "
            "format_numbers, set_chart_furniture, configure_axes, apply_house_style, style_series, setup_chart_type, "
            "manage_annotations, manage_axis_breaks, manage_text_boxes, get_chart_data, get_chart_state, "
            "get_chart_layout, check_chart and explain_label_placement",
            op);
    }

    OpOutcome outcome;
    if (entry->skips_without_fields && !ops::has_fields(given)) {
        outcome.details = Json{{"skipped", true}, {"reason", kNoFields}, {"ready", true}};
        return outcome;
    }
    // Ops work on the document with its grid in step (a document reopened
    // from a file may hold only one of the two forms); whether they changed
    // anything is judged against that same form, not against what was given.
    Json base = chart;
    keep_in_step(base);
    Json next = base;
    ops::Written written = TRY(entry->run(next, given));
    keep_in_step(next);
    outcome.details = std::move(written.details);
    const bool unchanged = same_document(next, base);
    if (!written.reads_only && unchanged) {
        outcome.details["skipped"] = true;
        outcome.details["reason"] = written.unchanged_reason.empty() ? std::string(kAlreadyThere) : written.unchanged_reason;
    }
    outcome.details["ready"] = true;
    if (unchanged) return outcome;
    const CanvasSize before = canvas_of(chart);
    chart = std::move(next);
    outcome.changed = true;
    if (const CanvasSize after = canvas_of(chart); after != before) outcome.resize = after;
    return outcome;
}

}  // namespace

core::Result<bool> apply_chart_message(Json& chart, const Json& chart_data, const Json& chart_patch) {
    if (!chart_data.is_null() && !chart_data.is_object()) {
        return core::fail("chartData must be a chart data object, got {}", core::json_type_name(chart_data));
    }
    if (!chart_patch.is_null() && !chart_patch.is_object()) {
        return core::fail("chartPatch must be an object, got {}", core::json_type_name(chart_patch));
    }
    Json next = chart_data.is_null() ? chart : chart_data;
    if (!chart_patch.is_null()) next.merge_patch(chart_patch);
    keep_in_step(next);
    if (same_document(next, chart)) return false;
    chart = std::move(next);
    return true;
}

}  // namespace chart_stand_in
