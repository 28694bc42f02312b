/*
 * Keeps one process-wide sink behind a mutex and an atomic on/off flag. write passes a text to the
 * sink, or to standard error while none is set, without checking the flag itself.
 */
#include "pptx/log.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>

namespace sheetloom_pptx::log {
namespace {

std::atomic<bool> g_enabled{true};
std::mutex g_sink_mutex;
std::shared_ptr<const Sink> g_sink;  // null: standard error

}  // namespace

Sink set_sink(Sink sink) {
  auto next = sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr;
  std::lock_guard lock(g_sink_mutex);
  auto previous = std::exchange(g_sink, std::move(next));
  return previous ? *previous : Sink{};
}

void set_enabled(bool on) { g_enabled.store(on, std::memory_order_relaxed); }
bool enabled() { return g_enabled.load(std::memory_order_relaxed); }

void write(std::string_view target, std::string_view text) {
  std::shared_ptr<const Sink> sink;
  {
    // Only the pointer is copied under the lock, so a sink may log or replace the sink without
    // deadlock; a sink just replaced may still be running.
    std::lock_guard lock(g_sink_mutex);
    sink = g_sink;
  }
  if (sink) {
    (*sink)(target, text);
    return;
  }
  std::fprintf(stderr, "[%.*s] %.*s\n", static_cast<int>(target.size()), target.data(),
               static_cast<int>(text.size()), text.data());
}

}  // namespace sheetloom_pptx::log
