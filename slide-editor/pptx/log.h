// The reader's warnings. Each has a target (the module path that wrote it,
// "sheetloom_pptx::opc", "sheetloom_pptx::read", …) and a text that begins
// "pptx: ". The host sets where they go; until it does they go to standard
// error as "[target] text". The level is checked before a text is formatted,
// so a silenced warning costs one atomic load.
#pragma once

#include <fmt/format.h>

#include <atomic>
#include <functional>
#include <string_view>

namespace sheetloom_pptx::log {

inline constexpr std::string_view kOpc = "sheetloom_pptx::opc";
inline constexpr std::string_view kRead = "sheetloom_pptx::read";
inline constexpr std::string_view kReadShapes = "sheetloom_pptx::read::shapes";
inline constexpr std::string_view kReadChart = "sheetloom_pptx::read::chart";

using Sink = std::function<void(std::string_view target, std::string_view text)>;

// Replaces the sink for the whole process (an empty one restores standard
// error) and returns the previous one. Warnings may come from several
// imports at once: the sink must be callable from any thread.
Sink set_sink(Sink sink);

// Turns warnings on or off (on at start).
void set_enabled(bool enabled);
bool enabled();

void write(std::string_view target, std::string_view text);

template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (!enabled()) return;
  write(target, fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace sheetloom_pptx::log
