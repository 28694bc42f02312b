// The shapes of chart-op arguments, checked before an op touches the
// document. The agent's tools check the same arguments against their JSON
// Schemas first; the page checks again because every caller is not a tool,
// and a page that half-applied a malformed op would leave the chart in a
// state nobody asked for. Private to the chart page.
#pragma once

#include "core/json_fwd.h"
#include "core/result.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace chart_stand_in::shapes {

using core::Json;

// Checks a value found at `path` ("axes[0].target"); the error names the path.
using Shape = std::function<core::Status(const Json& value, const std::string& path)>;

Shape text();
Shape number();
Shape number_from(double minimum, double maximum);
Shape whole(std::int64_t minimum, std::int64_t maximum);
Shape truth();
Shape one_of(std::initializer_list<std::string_view> values);
// Text or a whole number of at least 0: a series or category by name or index.
Shape name_or_index();
Shape or_null(Shape shape);
Shape list_of(Shape item, std::size_t min_items = 0, bool unique = false);
// An object with only these members, the `required` ones present.
Shape object_of(std::vector<std::pair<std::string, Shape>> members, std::vector<std::string> required = {});
Shape any_object();

// The seventeen docks of a legend or size key.
Shape dock();

// An op's arguments: null or an object. Its members are checked by `members`
// ("chart_ref", the agent's address of the chart, is always let through), the
// `required` ones must be there. Errors read "{op} does not take the argument
// {key}" and "{op} needs {key}".
core::Status check_arguments(std::string_view op, const Json& args,
                             const std::vector<std::pair<std::string, Shape>>& members,
                             const std::vector<std::string>& required = {});

}  // namespace chart_stand_in::shapes
