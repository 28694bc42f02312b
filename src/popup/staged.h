// The staged set: hidden chart windows that an agent created without showing
// them, kept on screen invisibly until a user reveals one (renderer.h).
//
// It is one set for the process, apart from AppState, because the windows'
// own clean-up and the chart-window list consult it by label alone. Any
// thread may use it; it has a lock of its own.
#pragma once

#include <string>
#include <string_view>

namespace popup {

bool is_staged(std::string_view label);

namespace staged {
// Both answer whether the set changed.
bool add(const std::string& label);
bool remove(std::string_view label);
}  // namespace staged

}  // namespace popup
