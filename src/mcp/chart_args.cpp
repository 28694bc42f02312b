// The arguments the chart tools share: the chart type in any letter case, a
// chart document given inline or as a file, and the recipe lines of a Hub
// window's create answer.
#include "brand/brand.h"
#include "chart_png/chart_png.h"
#include "core/files.h"
#include "core/text.h"
#include "mcp/chart_tools.h"
#include "mcp/reply_lines.h"
#include "mcp/schemas.h"

#include <fmt/format.h>

#include <filesystem>

namespace mcp::tools {
namespace {

// A chart document file is read whole; a larger one is no chart of ours.
constexpr std::uint64_t kMaxChartDataFileBytes = std::uint64_t{64} << 20;

constexpr const char* kNotAChartDataObject = "chart_data must be a chartData object.";
constexpr const char* kPngWithoutChartData = "chart_data_path {} is a PNG without Plotwright chart data.";
constexpr const char* kPngUnreadable = "chart_data_path {}: {}";
constexpr const char* kFileUnreadable = "could not read chart_data_path {}: {}";
constexpr const char* kFileNotJson = "chart_data_path {} is not valid JSON: {}";
constexpr const char* kFileWithoutChartData = "chart_data_path {} does not hold a chartData object.";
constexpr const char* kExampleNotice = "recipe_data: worked example (pass categories and series to use your own)";

bool names_a_png(std::string_view path) {
    return core::ascii_lower(std::filesystem::path(path).extension().string()) == ".png";
}

core::Result<std::optional<core::Json>> chart_data_from_png(const std::string& path) {
    auto read = chart_png::extract_chart_data_from_png_path(path);
    if (!read.ok()) return core::fail(kPngUnreadable, path, read.error());
    if (!read->has_value()) return core::fail(fmt::runtime(brand::agent_text(kPngWithoutChartData)), path);
    return std::move(*read);
}

core::Result<std::string> chart_data_text(const std::string& path) {
    // The Hub's and the adapter's working folders mean nothing to the agent,
    // so a relative path is refused as the picture reader refuses it.
    if (!std::filesystem::path(path).is_absolute()) return core::fail(kFileUnreadable, path, "the path is not absolute");
    auto bytes = core::read_bounded_file(path, kMaxChartDataFileBytes);
    if (!bytes.ok()) return core::fail(kFileUnreadable, path, bytes.error());
    if (!core::is_valid_utf8(*bytes)) return core::fail(kFileUnreadable, path, "the file is not UTF-8 text");
    return std::move(*bytes);
}

core::Result<std::optional<core::Json>> chart_data_from_json_file(const std::string& path) {
    auto text = chart_data_text(path);
    if (!text.ok()) return text.take_error();
    auto parsed = core::read_json(*text);
    if (!parsed.ok()) return core::fail(kFileNotJson, path, parsed.error());
    // The file may hold a wrapper around the document, as get_chart_data gives it.
    core::Json document = parsed->is_object() && parsed->contains("chart_data") ? (*parsed)["chart_data"] : *parsed;
    if (!document.is_object()) return core::fail(kFileWithoutChartData, path);
    return std::optional<core::Json>(std::move(document));
}

}  // namespace

void normalize_chart_type_arg(core::Json& arguments) {
    if (!arguments.is_object()) return;
    auto type = arguments.find("type");
    if (type == arguments.end() || !type->is_string()) return;
    const std::string& given = type->get_ref<const std::string&>();
    const std::string wanted = core::ascii_lower(reply_lines::trim(given));
    for (const std::string_view canonical : kChartTypes) {
        if (core::ascii_lower(canonical) != wanted) continue;
        if (given != canonical) *type = std::string(canonical);
        return;
    }
}

core::Result<std::optional<core::Json>> chart_data_arg(const core::Json& arguments) {
    if (const core::Json* inline_data = core::json_member(&arguments, "chart_data")) {
        if (inline_data->is_object()) return std::optional<core::Json>(*inline_data);
        if (!inline_data->is_null()) return core::fail(kNotAChartDataObject);
    }
    const core::Json* path_arg = core::json_member(&arguments, "chart_data_path");
    if (!path_arg || !path_arg->is_string()) return std::optional<core::Json>();
    const std::string path(reply_lines::trim(path_arg->get_ref<const std::string&>()));
    if (path.empty()) return std::optional<core::Json>();
    return names_a_png(path) ? chart_data_from_png(path) : chart_data_from_json_file(path);
}

std::vector<std::string> recipe_lines(const core::Json& answer) {
    std::vector<std::string> lines;
    const core::Json* details = core::json_member(&answer, "details");
    const core::Json* recipe = core::json_member(details, "recipe");
    if (!recipe || !recipe->is_string()) return lines;
    lines.push_back("recipe: " + recipe->get<std::string>());
    const core::Json* used_example = core::json_member(details, "used_example");
    if (used_example && used_example->is_boolean() && used_example->get<bool>()) lines.emplace_back(kExampleNotice);
    const core::Json* notes = core::json_member(details, "notes");
    if (notes && notes->is_array()) {
        for (const core::Json& note : *notes) {
            if (note.is_string()) lines.push_back("recipe_note: " + note.get<std::string>());
        }
    }
    return lines;
}

}  // namespace mcp::tools
