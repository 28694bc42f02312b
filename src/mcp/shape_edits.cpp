/*
 * Walks the list of edits and replaces each flat shape operation by its nested form, in place. A
 * read-only test picks the elements; those that pass are split into slide keys and operation
 * members, then rebuilt with sorted keys. An element that already has ops fails the test, so a
 * second pass over the same arguments changes nothing.
 */
#include "mcp/shape_edits.h"

#include "core/json.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mcp::tools {
namespace {

constexpr std::array<std::string_view, 14> kFlatOperations{
    "move",     "align",     "delete",    "rename",      "rotate",       "z_order", "set_text",
    "set_fill", "set_cell",  "add_shape", "set_notes",   "add_picture",  "add_text_box", "insert_chart"};

bool is_slide_key(std::string_view key) { return key == "slide" || key == "slide_id"; }

bool is_flat_shape_edit(const core::Json& edit) {
    if (!edit.is_object() || edit.contains("ops")) return false;
    if (!edit.contains("slide") && !edit.contains("slide_id")) return false;
    const core::Json* op = core::json_member(&edit, "op");
    return op && op->is_string() &&
           std::find(kFlatOperations.begin(), kFlatOperations.end(), op->get_ref<const std::string&>()) !=
               kFlatOperations.end();
}

// An object with the given members, in byte order of their names.
core::Json sorted_object(std::vector<std::pair<std::string, core::Json>> members) {
    std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    core::Json object = core::Json::object();
    for (auto& [key, value] : members) object[key] = std::move(value);
    return object;
}

// Moves the values out of the edit, so the caller must overwrite it with the result. For example,
// {op: "set_text", shape: 3, slide: 2, text: "Hi"} becomes {ops: [{op: "set_text", shape: 3, text:
// "Hi"}], slide: 2}.
core::Json nested(core::Json& edit) {
    std::vector<std::pair<std::string, core::Json>> edit_members;
    std::vector<std::pair<std::string, core::Json>> operation_members;
    for (auto& [key, value] : edit.items()) {
        (is_slide_key(key) ? edit_members : operation_members).emplace_back(key, std::move(value));
    }
    // This key cannot clash with a member of the edit, because is_flat_shape_edit turns away
    // anything that has ops.
    edit_members.emplace_back("ops", core::Json::array({sorted_object(std::move(operation_members))}));
    return sorted_object(std::move(edit_members));
}

}  // namespace

void nest_flat_shape_edits(core::Json& arguments) {
    if (!arguments.is_object()) return;
    auto edits = arguments.find("edits");
    if (edits == arguments.end() || !edits->is_array()) return;
    for (core::Json& edit : *edits) {
        if (is_flat_shape_edit(edit)) edit = nested(edit);
    }
}

}  // namespace mcp::tools
