#include "mcp/dispatch.h"

#include "brand/brand.h"
#include "mcp/catalog.h"
#include "mcp/guide.h"
#include "mcp/hub_client.h"
#include "mcp/project_tools.h"
#include "mcp/tool_policy.h"
#include "mcp/tools.h"
#include "paths/paths.h"
#include "runtime/runtime.h"

#include <fmt/format.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace mcp::dispatch {
namespace {

std::string text_member(const core::Json& value, std::string_view key) {
    const core::Json* found = core::json_member(&value, key);
    return found && found->is_string() ? found->get<std::string>() : std::string();
}

core::Json initialize_result() {
    return {{"protocolVersion", kProtocolVersion},
            {"capabilities", {{"resources", core::Json::object()}, {"tools", core::Json::object()}}},
            {"serverInfo", {{"name", paths::kBrandWord}, {"version", kServerVersion}}},
            {"instructions", initialize_instructions()}};
}

// The tools/list result of one channel, and that result written as replies
// write it.
struct ToolList {
    core::Json result;
    std::string text;
};

ToolList make_tool_list(bool acceptance) {
    const core::Json& catalog = tools::catalog();
    std::vector<core::Json> entries(catalog.begin(), catalog.end());
    tool_policy::filter_listing(entries, acceptance);
    ToolList list;
    list.result = {{"tools", brand::agent_json(core::Json(std::move(entries)))}};
    list.text = core::to_sorted_json(list.result);
    return list;
}

// The list is built and written once per channel, not at every call: agents
// ask for it often and it is some hundred kilobytes of schemas. What it is
// made of is fixed for the life of the process but for the channel: the
// catalog (with the chart-settings limits and the generated tool set, both
// compiled in) and the brand's words never change, while the channel is read
// from the environment at every call, as the tool policy reads it.
const ToolList& tool_list() {
    const bool acceptance = tool_policy::hub_channel();
    static std::once_flag built[2];
    static ToolList lists[2];
    std::call_once(built[acceptance], [acceptance] { lists[acceptance] = make_tool_list(acceptance); });
    return lists[acceptance];
}

core::Json read_resource(const core::Json& id, const core::Json& params) {
    const std::string uri = text_member(params, "uri");
    const auto text = guide::read(uri);
    if (!text) return error_response(id, kInvalidParams, fmt::format("Unknown resource: {}", uri));
    core::Json content{{"uri", uri}, {"mimeType", guide::kMimeType}, {"text", brand::agent_text(*text)}};
    return ok_response(id, {{"contents", core::Json::array({std::move(content)})}});
}

}  // namespace

std::string initialize_instructions() {
    const std::string generated = project_tools::generated_instructions().value_or(std::string());
    return brand::agent_text(fmt::format("{}\n\n{}", guide::base_instructions(), generated));
}

core::Json ok_response(core::Json id, core::Json result) {
    // Member by member: a brace list would copy the result, pictures and all.
    core::Json response = core::Json::object();
    response["jsonrpc"] = "2.0";
    response["id"] = std::move(id);
    response["result"] = std::move(result);
    return response;
}

core::Json error_response(core::Json id, std::int64_t code, std::string_view message) {
    return {{"jsonrpc", "2.0"}, {"id", std::move(id)}, {"error", {{"code", code}, {"message", message}}}};
}

std::optional<std::string> written_reply(const core::Json& message) {
    const core::Json* id = core::json_member(&message, "id");
    if (!id || text_member(message, "method") != "tools/list") return std::nullopt;
    // The members of ok_response's envelope in byte order, as
    // core::to_sorted_json writes them.
    const std::string& result = tool_list().text;
    std::string reply = "{\"id\":";
    reply += core::to_sorted_json(*id);
    reply += ",\"jsonrpc\":\"2.0\",\"result\":";
    reply.reserve(reply.size() + result.size() + 1);
    reply += result;
    reply += '}';
    return reply;
}

runtime::Task<std::optional<core::Json>> handle_message(const core::Json& message, HubClient& client) {
    const core::Json* id = core::json_member(&message, "id");
    const std::string method = text_member(message, "method");
    const core::Json* params_member = core::json_member(&message, "params");
    const core::Json params = params_member ? *params_member : core::Json(nullptr);

    if (method == "initialize") co_return ok_response(id ? *id : core::Json(nullptr), initialize_result());
    if (method == "initialized" || method == "notifications/initialized") co_return std::nullopt;
    // Everything else answers requests only: a notification gets no reply
    // and runs nothing.
    if (!id) co_return std::nullopt;

    if (method == "ping") co_return ok_response(*id, core::Json::object());
    if (method == "tools/list") co_return ok_response(*id, tool_list().result);
    if (method == "resources/list") {
        co_return ok_response(*id, {{"resources", brand::agent_json(guide::list())}});
    }
    if (method == "resources/read") co_return read_resource(*id, params);
    if (method == "tools/call") {
        const core::Json* arguments_member = core::json_member(&params, "arguments");
        core::Json arguments = arguments_member ? *arguments_member : core::Json::object();
        auto result = co_await tools::call(text_member(params, "name"), std::move(arguments), client);
        co_return ok_response(*id, std::move(result));
    }
    co_return error_response(*id, kMethodNotFound, fmt::format("Method not found: {}", method));
}

}  // namespace mcp::dispatch
