#include "mcp/presentation_tools.h"

#include "mcp/tool_args.h"
#include "runtime/runtime.h"

#include <fmt/format.h>

#include <array>
#include <string_view>

namespace mcp::tools {
namespace {

constexpr std::array<std::string_view, 3> kPresentationTargetKeys = {"file_path", "preview_ref", "presentation_url"};

std::string not_in_this_build(std::string_view tool) {
    return fmt::format("{} is not available in this build yet", tool);
}

}  // namespace

runtime::Task<ToolText> update_presentation(HubClient&, core::Json) {
    co_return core::fail(not_in_this_build("update_presentation"));
}

runtime::Task<ToolText> inspect_presentation(HubClient&, core::Json) {
    co_return core::fail(not_in_this_build("inspect_presentation"));
}

runtime::Task<ToolText> open_presentation_preview(HubClient&, core::Json) {
    co_return core::fail(not_in_this_build("open_presentation_preview"));
}

runtime::Task<core::Result<core::Json>> google_editor_tool(HubClient&, std::string, std::string, core::Json) {
    co_return core::fail(not_in_this_build("google_editor_tool"));
}

std::vector<std::string> format_commit(const core::Json&) { return {not_in_this_build("format_commit")}; }

bool names_presentation(const core::Json& arguments) {
    for (const std::string_view key : kPresentationTargetKeys) {
        if (arg_str(arguments, key)) return true;
    }
    return false;
}

core::Json presentation_target(const core::Json& arguments) {
    core::Json target = core::Json::object();
    for (const std::string_view key : kPresentationTargetKeys) {
        const auto text = arg_str(arguments, key);
        target[std::string(key)] = text ? core::Json(std::string(*text)) : core::Json(nullptr);
    }
    return target;
}

}  // namespace mcp::tools
