// The one JSON value type of the program, declared without the full library
// header so that widely included headers stay light.
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace core {
using Json = nlohmann::ordered_json;
}
