/*
 * Keeps one level and one sink for the process; write() does not check the level itself, so
 * callers ask enabled() first, as warn() and debug() do.
 */
#include "fonts/log.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>

namespace sheetloom_fonts::log {
namespace {

std::atomic<Level> g_level{Level::warn};
std::mutex g_sink_mutex;
std::shared_ptr<const Sink> g_sink;  // null: standard error

}  // namespace

Sink set_sink(Sink sink) {
  auto next = sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr;
  std::lock_guard lock(g_sink_mutex);
  auto previous = std::exchange(g_sink, std::move(next));
  return previous ? *previous : Sink{};
}

void set_level(Level level) { g_level.store(level, std::memory_order_relaxed); }

bool enabled(Level level) {
  return level != Level::off && static_cast<int>(level) <= static_cast<int>(g_level.load(std::memory_order_relaxed));
}

void write(Level level, std::string_view target, std::string_view text) {
  // Holding a reference of its own lets the sink run outside the lock: it can log or call
  // set_sink() without deadlock, and it stays alive if another thread replaces it meanwhile.
  std::shared_ptr<const Sink> sink;
  {
    std::lock_guard lock(g_sink_mutex);
    sink = g_sink;
  }
  if (sink) {
    (*sink)(level, target, text);
    return;
  }
  std::fprintf(stderr, "[%.*s] %.*s\n", static_cast<int>(target.size()), target.data(),
               static_cast<int>(text.size()), text.data());
}

}  // namespace sheetloom_fonts::log
