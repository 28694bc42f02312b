// The values Google's request parser refuses before any request runs: an
// enum member outside the values Google's discovery documents list, a value
// Google reports but does not let a request set, a picture address over its
// size limit. The rules come from google_enums.json, the table the typings
// check (tests/node/google_schemas.test.mjs) walks bodies against too, so
// the fake and the check never disagree.
#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "core/files.h"
#include "core/json.h"
#include "support/fake_google_state.h"

namespace hubtest::fake_google {
namespace {

const core::Result<core::Json>& enum_table() {
    static const core::Result<core::Json> table = []() -> core::Result<core::Json> {
        const std::string text = TRY(core::read_file(HUB_GOOGLE_ENUMS_FILE));
        return core::read_json(text);
    }();
    return table;
}

// The path's members one by one: "a.b[].c" gives a, b[], c.
std::vector<std::string> steps_of(std::string_view path) {
    std::vector<std::string> steps;
    for (std::size_t start = 0; start <= path.size();) {
        const std::size_t dot = std::min(path.find('.', start), path.size());
        steps.emplace_back(path.substr(start, dot - start));
        start = dot + 1;
    }
    return steps;
}

struct ValueRule {
    const core::Json* values = nullptr;    // the enum's values, for an enum member
    const core::Json* settable = nullptr;  // the values a request may set, when narrower
    std::int64_t max_bytes = 0;            // the longest text, for a limited member
};

core::Status check_value(const core::Json& value, const ValueRule& rule, const std::string& path) {
    if (value.is_null()) return {};
    if (rule.max_bytes > 0) {
        if (!value.is_string()) return {};  // check_members reports the type
        const auto bytes = static_cast<std::int64_t>(value.get<std::string>().size());
        if (bytes > rule.max_bytes)
            return core::fail("Invalid value at '{}': the address is {} bytes; Google takes at most {}.", path, bytes,
                              rule.max_bytes);
        return {};
    }
    const auto listed = [&value](const core::Json* values) {
        return values && std::find(values->begin(), values->end(), value) != values->end();
    };
    if (!value.is_string() || !listed(rule.values)) return core::fail(invalid_value(path, "TYPE_ENUM", value));
    if (rule.settable && !listed(rule.settable))
        return core::fail("Invalid value at '{}', {}: a request can set only {}.", path, core::to_compact_json(value),
                          core::to_compact_json(*rule.settable));
    return {};
}

// Walks `steps` from `value`, each list member item by item, and checks what
// it reaches.
core::Status walk(const core::Json& value, const std::vector<std::string>& steps, std::size_t at, const ValueRule& rule,
                  const std::string& path) {
    if (at == steps.size()) return check_value(value, rule, path);
    if (!value.is_object()) return {};
    const std::string_view step = steps[at];
    const bool list = step.ends_with("[]");
    const std::string key(list ? step.substr(0, step.size() - 2) : step);
    const core::Json* member = core::json_member(&value, key);
    if (!member) return {};
    const std::string member_path = path + "." + key;
    if (!list) return walk(*member, steps, at + 1, rule, member_path);
    if (!member->is_array()) return {};
    for (std::size_t i = 0; i < member->size(); ++i)
        TRY(walk((*member)[i], steps, at + 1, rule, fmt::format("{}[{}]", member_path, i)));
    return {};
}

}  // namespace

core::Status check_request_values(std::string_view api, const std::string& kind, const core::Json& parameters,
                                  const std::string& path) {
    const auto& table = enum_table();
    if (!table) return core::fail("the fake's table of Google's enums could not be read: {}", table.error());
    const core::Json* rules = core::json_member(&*table, api);
    if (!rules) return core::fail("the fake's table of Google's enums has no section {}.", api);
    const core::Json* enums = core::json_member(rules, "enums");
    const core::Json* settable = core::json_member(rules, "settable");
    const std::string prefix = kind + ".";
    const auto own = [&prefix](const std::string& request_path) { return request_path.starts_with(prefix); };
    if (const core::Json* requests = core::json_member(rules, "requests")) {
        for (const auto& [request_path, name] : requests->items()) {
            if (!own(request_path)) continue;
            const ValueRule rule{core::json_member(enums, name.get<std::string>()),
                                 core::json_member(settable, request_path)};
            TRY(walk(parameters, steps_of(request_path.substr(prefix.size())), 0, rule, path));
        }
    }
    if (const core::Json* limits = core::json_member(rules, "url_limits")) {
        for (const auto& [request_path, bytes] : limits->items()) {
            if (!own(request_path)) continue;
            TRY(walk(parameters, steps_of(request_path.substr(prefix.size())), 0,
                     ValueRule{nullptr, nullptr, bytes.get<std::int64_t>()}, path));
        }
    }
    return {};
}

}  // namespace hubtest::fake_google
