#include "mcp/tool_runner.h"

#include "core/files.h"
#include "core/text.h"
#include "crypto/crypto.h"
#include "mcp/hub_client.h"
#include "mcp/reply_lines.h"
#include "mcp/tools.h"
#include "paths/paths.h"
#include "runtime/runtime.h"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>

namespace mcp {
namespace {

constexpr std::string_view kChartRefKey = "chart_ref: ";
constexpr std::string_view kExportOf = "export of ";
constexpr std::string_view kExportFailed = " failed: ";

// The chart of an export that failed after the chart was made: its window
// is as hidden as the picture it never wrote.
std::optional<std::string> chart_of_failed_export(std::string_view text) {
    const auto start = text.find(kExportOf);
    if (start == std::string_view::npos) return std::nullopt;
    const std::string_view rest = text.substr(start + kExportOf.size());
    const auto end = rest.find(kExportFailed);
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view reference = reply_lines::trim(rest.substr(0, end));
    if (reference.empty()) return std::nullopt;
    return std::string(reference);
}

runtime::Task<void> close_quietly(std::string reference) {
    core::Json arguments{{"chart_ref", std::move(reference)}};
    (void)co_await call_tool_text("close_chart", std::move(arguments));
}

}  // namespace

ToolTextResult tool_text(const core::Json& result) {
    ToolTextResult reduced;
    const core::Json* error = core::json_member(&result, "isError");
    reduced.is_error = error && error->is_boolean() && error->get<bool>();
    const core::Json* content = core::json_member(&result, "content");
    if (!content || !content->is_array()) return reduced;
    bool first = true;
    for (const core::Json& item : *content) {
        const core::Json* text = core::json_member(&item, "text");
        if (!text || !text->is_string()) continue;
        if (!first) reduced.text += '\n';
        reduced.text += text->get_ref<const std::string&>();
        first = false;
    }
    return reduced;
}

std::optional<std::string> named_chart(std::string_view text) {
    for (const std::string_view line : reply_lines::split(text)) {
        const std::string_view trimmed = reply_lines::trim(line);
        if (trimmed.size() < kChartRefKey.size() || !trimmed.starts_with(kChartRefKey)) continue;
        const std::string_view reference = reply_lines::trim(trimmed.substr(kChartRefKey.size()));
        // The first chart_ref line decides, even an empty one: it names nothing to close.
        if (reference.empty()) return std::nullopt;
        return std::string(reference);
    }
    return std::nullopt;
}

std::optional<std::string> chart_left_behind(std::string_view text) {
    if (auto chart = named_chart(text)) return chart;
    return chart_of_failed_export(text);
}

runtime::Task<ToolTextResult> call_tool_text(std::string name, core::Json args) {
    // One client per call: its launch gate never holds up another run.
    HubClient client;
    const core::Json result = co_await tools::call(std::move(name), std::move(args), client);
    co_return tool_text(result);
}

runtime::Task<core::Result<std::string>> chat_chart_png(core::Json description) {
    if (!description.is_object()) co_return core::fail("chart: an object with type, categories and series");
    // Our private folder, not the shared one: nobody else may read the chart
    // or put a link where the Hub is about to write it.
    auto folder = paths::private_temp_dir();
    if (!folder.ok()) co_return folder.take_error();
    const std::filesystem::path picture = *folder / fmt::format("plotwright-chat-{}.png", crypto::uuid_v4());
    description["file_path"] = core::to_utf8_lossy(picture.string());
    description.erase("surface");
    description.erase("show");

    const ToolTextResult built = co_await call_tool_text("create_and_export_chart_png", std::move(description));
    std::error_code ignored;
    if (built.is_error) {
        // A creation that failed after it made the chart leaves a hidden
        // window nobody can see to close, and maybe part of a picture.
        std::filesystem::remove(picture, ignored);
        if (const auto chart = chart_left_behind(built.text)) co_await close_quietly(*chart);
        co_return core::fail(built.text);
    }

    const std::optional<std::string> chart = named_chart(built.text);
    auto bytes = core::read_file_bytes(picture);
    std::filesystem::remove(picture, ignored);
    if (chart) co_await close_quietly(*chart);
    if (!bytes.ok()) co_return core::fail("The chart was built but its picture could not be read: {}", bytes.error());
    co_return crypto::base64_encode(*bytes);
}

}  // namespace mcp
