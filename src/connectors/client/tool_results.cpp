// The two tool operations: the paged tools/list and tools/call with its
// content flattened into text and images.
#include "connectors/client/client.h"
#include "core/json.h"
#include "runtime/runtime.h"

#include <fmt/format.h>

namespace connectors::client {

using core::Json;

namespace {

// A server that hands out a cursor on every page is not followed for ever.
constexpr int kMaxToolPages = 20;

// Fills gaps instead of failing: a missing description becomes an empty string and a missing
// schema becomes {"type":"object"}, so input_schema is never null.
ToolInfo tool_of(const Json& item, std::string name) {
    ToolInfo tool;
    tool.name = std::move(name);
    tool.description = core::json_string_member(item, "description").value_or("");
    const Json* schema = core::json_member(&item, "inputSchema");
    tool.input_schema = std::make_shared<const Json>(schema ? *schema : Json{{"type", "object"}});
    const Json* annotations = core::json_member(&item, "annotations");
    const Json* read_only = core::json_member(annotations, "readOnlyHint");
    // Only a JSON true marks the tool read-only; an absent hint or the string "true" leaves it
    // false.
    tool.read_only = read_only && read_only->is_boolean() && read_only->get<bool>();
    return tool;
}

}  // namespace

// A result without a tools array gives an empty list rather than an error, and an item without a
// string name is skipped while its neighbours are kept.
std::vector<ToolInfo> tools_of_page(const Json& result) {
    std::vector<ToolInfo> tools;
    const Json* listed = core::json_member(&result, "tools");
    if (!listed || !listed->is_array()) return tools;
    for (const auto& item : *listed) {
        if (auto name = core::json_string_member(item, "name")) tools.push_back(tool_of(item, std::move(*name)));
    }
    return tools;
}

// Follows nextCursor from page to page, the first request going out without one. An error on a
// later page discards the tools already gathered, while reaching the page limit returns them as a
// success.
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
        cursor = core::json_string_member(answer.value(), "nextCursor");
        if (!cursor) break;
    }
    co_return tools;
}

namespace {

// A string member moved out of `object`; nothing when it holds no string.
std::optional<std::string> take_string_member(Json& object, std::string_view key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    // The key stays in the object with a moved-from string, so a member can be taken only once.
    return std::move(found->get_ref<std::string&>());
}

}  // namespace

// Takes the result by value so that image data can be moved out of it. Text pieces keep their
// order and images go to a list of their own: text "a", an image, then a resource with text "b"
// give "a\nb" and one image.
CallResult flatten_call_result(Json result) {
    CallResult flat;
    std::vector<std::string> texts;
    const auto content = result.find("content");  // end() when the result is no object
    if (content != result.end() && content->is_array()) {
        for (auto& item : *content) {
            const auto type = core::json_string_member(item, "type");
            if (!type) continue;
            if (*type == "text") {
                // A text item without its text still adds an empty piece, which is enough to keep
                // the structuredContent fallback below from running.
                texts.push_back(core::json_string_member(item, "text").value_or(""));
            } else if (*type == "image") {
                auto data = take_string_member(item, "data");
                auto mime = take_string_member(item, "mimeType");
                // An image lacking either its data or its type is dropped.
                if (data && mime) flat.images.emplace_back(std::move(*mime), std::move(*data));
            } else if (*type == "resource") {
                const Json* resource = core::json_member(&item, "resource");
                if (auto text = resource ? core::json_string_member(*resource, "text") : std::nullopt) {
                    texts.push_back(*text);
                }
            } else if (*type == "resource_link") {
                texts.push_back("[resource] " + core::json_string_member(item, "uri").value_or(""));
            }
        }
    }
    // Structured content stands in only when no text piece was found; images alone do not prevent
    // it.
    if (texts.empty()) {
        if (const Json* structured = core::json_member(&result, "structuredContent")) {
            texts.push_back(core::to_compact_json(*structured));
        }
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // The separator goes between pieces, empty ones included: "a", "" and "b" become "a\n\nb".
        if (i > 0) flat.text += '\n';
        flat.text += texts[i];
    }
    const Json* is_error = core::json_member(&result, "isError");
    flat.is_error = is_error && is_error->is_boolean() && is_error->get<bool>();
    return flat;
}

runtime::Task<ClientResult<CallResult>> Client::call_tool(std::string name, Json arguments) {
    Json params = Json::object();
    params["name"] = std::move(name);
    params["arguments"] = std::move(arguments);
    auto answer = co_await request("tools/call", std::move(params));
    // Only a failed request ends here; a failure the tool itself reports comes back as a
    // successful result with is_error set.
    if (!answer.ok()) co_return answer.error();
    co_return flatten_call_result(std::move(answer.value()));
}

}  // namespace connectors::client
