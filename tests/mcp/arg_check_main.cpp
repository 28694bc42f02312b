// Judges tool calls with the argument validator for the differential check
// against ajv (tests/node/arg_schema_diff.test.mjs). Reads one JSON object a
// line, {"tool", "schema", "args"}, and writes one line for each:
// {"ok": true} or {"ok": false, "message": ...}; a line that is not such an
// object gets {"error": ...}. A line without "schema" reuses the last schema
// given for its tool (none when there was none), so a large schema crosses
// the pipe once and not with each of its thousands of calls.
#include "core/json.h"
#include "mcp/arg_schema.h"

#include <iostream>
#include <map>
#include <string>

namespace {

class Judge {
public:
    core::Json operator()(const std::string& line) {
        auto call = core::read_json(line);
        if (!call.ok()) return {{"error", call.error()}};
        if (!call->is_object()) return {{"error", "each line must be a JSON object"}};
        const core::Json* tool = core::json_member(&*call, "tool");
        if (!tool || !tool->is_string()) return {{"error", "\"tool\" must be a string"}};
        const auto& name = tool->get_ref<const std::string&>();
        if (const core::Json* schema = core::json_member(&*call, "schema")) schemas_[name] = *schema;
        auto known = schemas_.find(name);
        const core::Json* args = core::json_member(&*call, "args");
        const core::Json none;
        auto message = mcp::arg_schema::validate(known == schemas_.end() ? nullptr : &known->second, name,
                                                 args ? *args : none);
        if (!message) return {{"ok", true}};
        return {{"ok", false}, {"message", *message}};
    }

private:
    std::map<std::string, core::Json> schemas_;
};

}  // namespace

int main() {
    std::ios::sync_with_stdio(false);
    Judge judge;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.empty()) continue;
        std::cout << core::to_compact_json(judge(line)) << '\n';
    }
    std::cout.flush();
    return std::cout ? 0 : 1;
}
