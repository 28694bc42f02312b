/*
 * Builds small checker functions and combines them, so that a table of names and checkers
 * describes the arguments an op takes. check_arguments looks each argument up in such a table and
 * calls its checker with the argument's name as the path. List and object checkers extend that
 * path for the checkers they hold, so an error points at the exact spot. The first failure ends
 * the whole check, and the checked value is only read. Each checker owns its limits and tables, so
 * it stays usable after the call that built it has returned.
 */
#include "chart_stand_in/arg_shapes.h"

#include "core/json.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace chart_stand_in::shapes {
namespace {

constexpr std::string_view kChartRef = "chart_ref";

// At the top level the path is empty and the key stands alone: "" and "axes" give "axes", while
// "axes[0]" and "target" give "axes[0].target".
std::string member_path(const std::string& path, std::string_view key) {
    return path.empty() ? std::string(key) : fmt::format("{}.{}", path, key);
}

// Goes by the value and not by how it was stored: 3 and 3.0 both pass, 3.5 does not. The finite
// test is needed because the floor of infinity equals infinity.
bool is_whole(const Json& value) {
    if (value.is_number_integer()) return true;
    return value.is_number_float() && std::isfinite(value.get<double>()) &&
           value.get<double>() == std::floor(value.get<double>());
}

std::vector<std::string> names_of(const std::vector<std::pair<std::string, Shape>>& members) {
    std::vector<std::string> names;
    for (const auto& [name, shape] : members) names.push_back(name);
    return names;
}

// The members of an object checked against the table; `unknown` words the
// error for a member the table lacks.
template <typename Unknown>
core::Status check_members(const Json& object, const std::string& path,
                           const std::vector<std::pair<std::string, Shape>>& members,
                           const std::vector<std::string>& required, Unknown unknown) {
    // Present members are checked before missing ones are looked for, so an object with both an
    // unknown member and a missing one reports the unknown one.
    for (const auto& [key, value] : object.items()) {
        // This holds for an empty path only; in a nested object "chart_ref" is a member like any
        // other and needs a table entry.
        if (path.empty() && key == kChartRef) continue;
        const std::string_view name = key;  // a structured binding cannot be captured before clang 16
        const auto found = std::find_if(members.begin(), members.end(), [&](const auto& m) { return m.first == name; });
        if (found == members.end()) return unknown(key);
        TRY(found->second(value, member_path(path, key)));
    }
    for (const std::string& key : required) {
        if (!object.contains(key)) return core::fail("{} needs {}", path, key);
    }
    return {};
}

}  // namespace

Shape text() {
    return [](const Json& value, const std::string& path) -> core::Status {
        if (!value.is_string()) return core::fail("{} must be text, got {}", path, core::json_type_name(value));
        return {};
    };
}

Shape number() {
    return [](const Json& value, const std::string& path) -> core::Status {
        // A number built in memory can be infinite or NaN, so its JSON type alone does not settle
        // it.
        if (!value.is_number() || !std::isfinite(value.get<double>())) {
            return core::fail("{} must be a number, got {}", path, core::json_type_name(value));
        }
        return {};
    };
}

Shape number_from(double minimum, double maximum) {
    return [=](const Json& value, const std::string& path) -> core::Status {
        // Both bounds are included. The range test is negated as a whole because comparisons with
        // NaN are false, so NaN is refused too.
        if (!value.is_number() || !(value.get<double>() >= minimum && value.get<double>() <= maximum)) {
            return core::fail("{} must be a number from {} to {}, got {}", path, minimum, maximum, value.dump());
        }
        return {};
    };
}

Shape whole(std::int64_t minimum, std::int64_t maximum) {
    return [=](const Json& value, const std::string& path) -> core::Status {
        // is_whole comes first, so the conversions to double only run on numbers. With bounds 1
        // and 5, 5 and 5.0 pass, 4.5 and 6 fail.
        if (!is_whole(value) || value.get<double>() < static_cast<double>(minimum) ||
            value.get<double>() > static_cast<double>(maximum)) {
            return core::fail("{} must be a whole number from {} to {}, got {}", path, minimum, maximum, value.dump());
        }
        return {};
    };
}

Shape truth() {
    return [](const Json& value, const std::string& path) -> core::Status {
        if (!value.is_boolean()) return core::fail("{} must be true or false, got {}", path, core::json_type_name(value));
        return {};
    };
}

Shape one_of(std::initializer_list<std::string_view> values) {
    // The initializer list's backing array does not outlive the caller's expression, so the
    // checker keeps its own strings.
    std::vector<std::string> allowed(values.begin(), values.end());
    return [allowed = std::move(allowed)](const Json& value, const std::string& path) -> core::Status {
        if (!value.is_string() || std::find(allowed.begin(), allowed.end(), value.get<std::string>()) == allowed.end()) {
            return core::fail("{} must be one of {}, got {}", path, fmt::join(allowed, ", "), value.dump());
        }
        return {};
    };
}

Shape name_or_index() {
    return [](const Json& value, const std::string& path) -> core::Status {
        if (value.is_string()) return {};
        // Only the form is checked here, not whether the chart has such a series or category.
        if (is_whole(value) && value.get<double>() >= 0) return {};
        return core::fail("{} must be a name or a whole number from 0, got {}", path, value.dump());
    };
}

Shape or_null(Shape shape) {
    // Null is accepted before the wrapped shape runs, so that shape never sees it.
    return [shape = std::move(shape)](const Json& value, const std::string& path) -> core::Status {
        if (value.is_null()) return {};
        return shape(value, path);
    };
}

Shape list_of(Shape item, std::size_t min_items, bool unique) {
    return [=](const Json& value, const std::string& path) -> core::Status {
        if (!value.is_array()) return core::fail("{} must be an array, got {}", path, core::json_type_name(value));
        if (value.size() < min_items) return core::fail("{} needs at least {} entries", path, min_items);
        for (std::size_t i = 0; i < value.size(); ++i) {
            TRY(item(value[i], fmt::format("{}[{}]", path, i)));
            // Searches only the entries before this one: in ["a", "b", "a"] the entry at 2 is
            // compared with those at 0 and 1 and is refused. Equality is that of JSON values, so 1
            // and 1.0 count as the same.
            if (unique && std::find(value.begin(), value.begin() + static_cast<std::ptrdiff_t>(i), value[i]) !=
                              value.begin() + static_cast<std::ptrdiff_t>(i)) {
                return core::fail("{} lists {} twice", path, value[i].dump());
            }
        }
        return {};
    };
}

Shape object_of(std::vector<std::pair<std::string, Shape>> members, std::vector<std::string> required) {
    return [members = std::move(members), required = std::move(required)](const Json& value,
                                                                          const std::string& path) -> core::Status {
        if (!value.is_object()) return core::fail("{} must be an object, got {}", path, core::json_type_name(value));
        // Capturing by reference is fine because check_members calls this before it returns.
        return check_members(value, path, members, required, [&](const std::string& key) -> core::Status {
            return core::fail("{} takes no member {}; it takes {}", path, key, fmt::join(names_of(members), ", "));
        });
    };
}

Shape any_object() {
    return [](const Json& value, const std::string& path) -> core::Status {
        if (!value.is_object()) return core::fail("{} must be an object, got {}", path, core::json_type_name(value));
        return {};
    };
}

Shape dock() {
    return one_of({"top", "bottom", "left", "right", "topLeft", "topCenter", "topRight", "bottomLeft", "bottomCenter",
                   "bottomRight", "leftTop", "leftCenter", "leftBottom", "rightTop", "rightCenter", "rightBottom",
                   "free"});
}

core::Status check_arguments(std::string_view op, const Json& args,
                             const std::vector<std::pair<std::string, Shape>>& members,
                             const std::vector<std::string>& required) {
    // Null counts as an empty object, so the first required name is reported, just as the loop at
    // the end would do.
    if (args.is_null()) {
        if (!required.empty()) return core::fail("{} needs {}", op, required.front());
        return {};
    }
    if (!args.is_object()) return core::fail("the arguments of {} must be an object, got {}", op, core::json_type_name(args));
    for (const auto& [key, value] : args.items()) {
        if (key == kChartRef) continue;
        const std::string_view name = key;  // a structured binding cannot be captured before clang 16
        const auto found = std::find_if(members.begin(), members.end(), [&](const auto& m) { return m.first == name; });
        if (found == members.end()) return core::fail("{} does not take the argument {}", op, key);
        TRY(found->second(value, key));
    }
    // Presence is enough here; an argument given as null is present, and its shape has already
    // decided above whether null is allowed.
    for (const std::string& key : required) {
        if (!args.contains(key)) return core::fail("{} needs {}", op, key);
    }
    return {};
}

}  // namespace chart_stand_in::shapes
