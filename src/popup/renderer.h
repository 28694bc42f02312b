// Windows that work while nobody sees them: hidden chart renderers, and
// chart windows an agent created hidden ("staged").
//
// Only the chart page of the front end can draw a chart, so when the Hub
// needs a chart picture without showing a window (a chart in a .pptx file, a
// Slides deck or document, a slide chart) it opens a renderer: a window of
// its own kind ("chart-file-" and a UUID) that boots with the chart data,
// renders, answers through the report commands and is force-closed by its
// owner. A staged chart window is kept the same way until a user focuses it.
//
// Both are built hidden and then put on screen invisibly: fully transparent,
// ignoring the mouse and ordered behind every other window, so their pages
// run as those of a window on screen do. The shell keeps the pages of hidden
// windows running at full rate, so nothing beyond that is needed for their
// timers.
#pragma once

#include "core/result.h"
#include "platform/shell.h"
#include "popup/app_state.h"
#include "popup/staged.h"

#include <string>
#include <string_view>

namespace popup {

inline constexpr std::string_view kRendererTitle = "Plotwright renderer";

// Opens a renderer for the boot payload ("initialCd", "initialFilePath",
// "documentCreatedAt", as the caller built it) and answers its label. Sized
// like a chart window, hidden, unfocused, never staged. Registration errors
// come back unchanged; when the native window cannot be built the
// registration is undone and the error is
// "failed to create the chart renderer: {}". Returns before the window is on
// screen: that is posted to the main thread.
core::Result<std::string> create_background_chart(App app, Json boot_payload);

// On the main thread: puts the window on screen invisibly. Best effort: a
// window that is gone, or a step the shell refuses, ends it quietly.
void order_renderer_on_screen(platform::Shell& shell, const std::string& label);

// On the main thread: undoes order_renderer_on_screen for a staged window a
// user revealed (mouse events, then full opacity). Best effort.
void unstage_on_screen(platform::Shell& shell, const std::string& label);

}  // namespace popup
