// The Hub's chart templates in the charts the tools make: the template's
// style written into a new chart's description, and the chart defaults a
// presentation prescribes for the charts its edits insert.
#include "core/json.h"
#include "mcp/chart_requests.h"
#include "mcp/chart_tools.h"
#include "mcp/reply_lines.h"
#include "runtime/runtime.h"

#include <array>

namespace mcp::tools {
namespace {

namespace requests = chart_requests;

constexpr const char* kLookupFailed = "Chart template lookup failed.";
constexpr std::array<std::string_view, 4> kTargetKeys{"presentation_url", "preview_ref", "file_path", "document_url"};

}  // namespace

runtime::Task<core::Status> apply_chart_template(HubClient& client, Port port, core::Json& description,
                                                 bool templates_apply) {
    const bool ignore = requests::is_true(core::json_member(&description, "ignore_template"));
    core::Json name = requests::string_or_null(description, "chart_template");
    // Neither key means anything to the surface that builds the chart.
    if (description.is_object()) {
        description.erase("chart_template");
        description.erase("ignore_template");
    }
    if (!templates_apply || ignore) co_return core::Status{};

    core::Json lookup{{"name", std::move(name)}};
    auto answer = co_await client.post(port, std::string(requests::kTemplateResolvePath), std::move(lookup));
    if (!answer.ok()) co_return answer.take_error();
    const core::Json* ok = core::json_member(&*answer, "ok");
    if (ok && ok->is_boolean() && !ok->get<bool>()) {
        const core::Json* error = core::json_member(&*answer, "error");
        co_return core::fail(error && error->is_string() ? error->get<std::string>() : std::string(kLookupFailed));
    }
    const core::Json* style = core::json_member(&*answer, "style");
    if (style && style->is_object() && !style->empty() && description.is_object()) description["user_style"] = *style;
    co_return core::Status{};
}

runtime::Task<ChartDefaults> chart_defaults_id_for(HubClient& client, Port port, const core::Json& arguments) {
    core::Json request = core::Json::object();
    for (const std::string_view key : kTargetKeys) request[std::string(key)] = requests::string_or_null(arguments, key);
    const auto answer = co_await client.post(port, std::string(requests::kChartDefaultsPath), std::move(request));
    ChartDefaults defaults;
    // Without the defaults the update still goes on: its charts then take
    // the Hub's first template, as any new chart does.
    if (!answer.ok()) co_return defaults;
    const core::Json* id = core::json_member(&*answer, "chart_defaults_id");
    if (id && id->is_string() && !id->get_ref<const std::string&>().empty()) defaults.chart_defaults_id = id->get<std::string>();
    const core::Json* brand_style = core::json_member(&*answer, "brand_style");
    if (brand_style && brand_style->is_object()) defaults.brand_style = *brand_style;
    co_return defaults;
}

void pin_chart_defaults(core::Json& spec, const std::optional<std::string>& chart_defaults_id) {
    if (!chart_defaults_id || chart_defaults_id->empty() || !spec.is_object()) return;
    if (requests::is_true(core::json_member(&spec, "ignore_template"))) return;
    const core::Json* own = core::json_member(&spec, "chart_template");
    if (own && own->is_string() && !reply_lines::trim(own->get_ref<const std::string&>()).empty()) return;
    spec["chart_template"] = *chart_defaults_id;
}

}  // namespace mcp::tools
