// Commands of the desktop surfaces that pages reach through native menus and
// panels: context menus and the colour panel.
#pragma once

#include "commands/command_table.h"

namespace commands {

inline constexpr std::string_view kColorPickerName = "ColorPicker";

// Pops the page's menu up in the calling window; null once it has closed.
Outcome show_context_menu(Call& call);
// Opens the colour panel and answers the colour the user settled on.
runtime::Task<Outcome> pick_native_color(Call call);

}  // namespace commands
