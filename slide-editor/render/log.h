// The rasteriser's log records. Each has a level and the target
// "sheetloom_render". The host sets where they go; until it does they go to
// standard error as "[target] text". The sink may be called from several
// rendering threads at once.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <functional>
#include <string_view>

namespace sheetloom_render::log {

inline constexpr std::string_view kTarget = "sheetloom_render";

enum class Level : std::uint8_t { error, info };

using Sink = std::function<void(Level level, std::string_view target, std::string_view text)>;

// Replaces the sink for the whole process (an empty one restores standard
// error) and returns the previous one.
Sink set_sink(Sink sink);

void write(Level level, std::string_view text);

template <class... Args>
void error(fmt::format_string<Args...> format, Args&&... args) {
  write(Level::error, fmt::format(format, std::forward<Args>(args)...));
}

template <class... Args>
void info(fmt::format_string<Args...> format, Args&&... args) {
  write(Level::info, fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace sheetloom_render::log
