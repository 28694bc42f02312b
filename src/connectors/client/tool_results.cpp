// The two tool operations: the paged tools/list and tools/call with its
// content flattened into text and images.
#include "connectors/client/client.h"
#include "core/json.h"

#include <fmt/format.h>

namespace connectors::client {

using core::Json;

namespace {

// A server that hands out a cursor on every page is not followed for ever.
constexpr int kMaxToolPages = 20;

const Json* member(const Json& object, std::string_view name) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> string_member(const Json& object, std::string_view name) {
    const Json* value = member(object, name);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

ToolInfo tool_of(const Json& item, std::string name) {
    ToolInfo tool;
    tool.name = std::move(name);
    tool.description = string_member(item, "description").value_or("");
    const Json* schema = member(item, "inputSchema");
    tool.input_schema = std::make_shared<const Json>(schema ? *schema : Json{{"type", "object"}});
    const Json* annotations = member(item, "annotations");
    const Json* read_only = annotations ? member(*annotations, "readOnlyHint") : nullptr;
    tool.read_only = read_only && read_only->is_boolean() && read_only->get<bool>();
    return tool;
}

}  // namespace

std::vector<ToolInfo> tools_of_page(const Json& result) {
    std::vector<ToolInfo> tools;
    const Json* listed = member(result, "tools");
    if (!listed || !listed->is_array()) return tools;
    for (const auto& item : *listed) {
        if (auto name = string_member(item, "name")) tools.push_back(tool_of(item, std::move(*name)));
    }
    return tools;
}

runtime::Task<ClientResult<std::vector<ToolInfo>>> Client::list_tools() {
    std::vector<ToolInfo> tools;
    std::optional<std::string> cursor;
    for (int page = 0; page < kMaxToolPages; ++page) {
        Json params = Json::object();
        if (cursor) params["cursor"] = *cursor;
        auto answer = co_await request("tools/list", std::move(params));
        if (!answer.ok()) co_return answer.error();
        auto found = tools_of_page(answer.value());
        tools.insert(tools.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
        cursor = string_member(answer.value(), "nextCursor");
        if (!cursor) break;
    }
    co_return tools;
}

CallResult flatten_call_result(const Json& result) {
    CallResult flat;
    std::vector<std::string> texts;
    const Json* content = member(result, "content");
    if (content && content->is_array()) {
        for (const auto& item : *content) {
            const auto type = string_member(item, "type");
            if (!type) continue;
            if (*type == "text") {
                texts.push_back(string_member(item, "text").value_or(""));
            } else if (*type == "image") {
                auto data = string_member(item, "data");
                auto mime = string_member(item, "mimeType");
                if (data && mime) flat.images.emplace_back(std::move(*mime), std::move(*data));
            } else if (*type == "resource") {
                const Json* resource = member(item, "resource");
                if (auto text = resource ? string_member(*resource, "text") : std::nullopt) texts.push_back(*text);
            } else if (*type == "resource_link") {
                texts.push_back("[resource] " + string_member(item, "uri").value_or(""));
            }
        }
    }
    if (texts.empty()) {
        if (const Json* structured = member(result, "structuredContent")) texts.push_back(core::to_compact_json(*structured));
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) flat.text += '\n';
        flat.text += texts[i];
    }
    const Json* is_error = member(result, "isError");
    flat.is_error = is_error && is_error->is_boolean() && is_error->get<bool>();
    return flat;
}

runtime::Task<ClientResult<CallResult>> Client::call_tool(std::string name, Json arguments) {
    Json params = Json::object();
    params["name"] = std::move(name);
    params["arguments"] = std::move(arguments);
    auto answer = co_await request("tools/call", std::move(params));
    if (!answer.ok()) co_return answer.error();
    co_return flatten_call_result(answer.value());
}

}  // namespace connectors::client
