/*
 * Keeps one process-wide sink behind a mutex: a write copies the shared pointer under the lock and
 * calls the sink after releasing it, so a sink can call set_sink without deadlock.
 */
#include "render/log.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>

namespace sheetloom_render::log {
namespace {

std::mutex g_sink_mutex;
std::shared_ptr<const Sink> g_sink;  // null: standard error

}  // namespace

Sink set_sink(Sink sink) {
  auto next = sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr;
  std::lock_guard lock(g_sink_mutex);
  auto previous = std::exchange(g_sink, std::move(next));
  // Another thread's write that has already copied the old sink may still be calling it after this
  // returns.
  return previous ? *previous : Sink{};
}

void write(Level level, std::string_view text) {
  std::shared_ptr<const Sink> sink;
  {
    std::lock_guard lock(g_sink_mutex);
    sink = g_sink;
  }
  if (sink) {
    (*sink)(level, kTarget, text);
    return;
  }
  std::fprintf(stderr, "[%.*s] %.*s\n", static_cast<int>(kTarget.size()), kTarget.data(),
               static_cast<int>(text.size()), text.data());
}

}  // namespace sheetloom_render::log
