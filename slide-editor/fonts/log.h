// The font library's log lines. Each has a target (the module path that
// wrote it, "sheetloom_fonts::fontdb") and a level. The host sets where they
// go; until it does they go to standard error as "[target] text". Warnings
// are on and debug lines off at start; the level is checked before a text
// is formatted, so a silenced line costs one atomic load.
#pragma once

#include <fmt/format.h>

#include <functional>
#include <string_view>

namespace sheetloom_fonts::log {

inline constexpr std::string_view kFontDb = "sheetloom_fonts::fontdb";

enum class Level { off, warn, debug };

using Sink = std::function<void(Level level, std::string_view target, std::string_view text)>;

// Replaces the sink for the whole process (an empty one restores standard
// error) and returns the previous one. Lines may come from any thread.
Sink set_sink(Sink sink);

// The most detailed level written (warn at start).
void set_level(Level level);
bool enabled(Level level);

void write(Level level, std::string_view target, std::string_view text);

template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (!enabled(Level::warn)) return;
  write(Level::warn, target, fmt::format(format, std::forward<Args>(args)...));
}

template <class... Args>
void debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (!enabled(Level::debug)) return;
  write(Level::debug, target, fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace sheetloom_fonts::log
