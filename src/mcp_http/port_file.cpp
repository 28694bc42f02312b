/*
 * Keeps a small file on disk in step with the port the bridge is bound to. The start path writes
 * it and stores its path in the application state, the heartbeat repairs it from the bound port,
 * and the exit path takes the stored path out again before deleting. A bound port of 0 means there
 * is nothing to publish yet.
 */
#include "mcp_http/port_file.h"

#include "core/files.h"
#include "mcp/hub_client.h"
#include "mcp/log.h"
#include "paths/paths.h"
#include "popup/app_state.h"
#include "pptx_file/write_atomic.h"
#include "runtime/runtime.h"

#include <fmt/format.h>

namespace mcp_http {
namespace {

std::uint16_t bound_port(popup::AppState& state) { return state.bridge.http_port.load(std::memory_order_acquire); }

runtime::Task<void> heartbeat(popup::AppState& state, std::chrono::milliseconds interval) {
    for (;;) {
        // Sleeping first leaves the initial write to write_port_file.
        co_await runtime::sleep(interval);
        auto republish = [&state] { return republish_port_file(state); };
        co_await runtime::run_blocking(republish);
    }
}

}  // namespace

std::string port_file_content(std::uint16_t port) { return fmt::format("{}\n", port); }

core::Status write_port_file(popup::AppState& state, std::uint16_t port) {
    TRY(paths::plotwright_dir());
    const auto folder = TRY(paths::create_plotwright_dir());
    const auto path = folder / mcp::kPortFileName;
    TRY_OR(pptx_file::write_atomic_unflushed(path, port_file_content(port)), kWritePortFileText);
    // Stored only once the write has succeeded, so a failed start leaves cleanup_port_file nothing
    // to delete.
    return state.mcp_port_path.with([&](auto& stored) { stored = path; });
}

bool republish_port_file(popup::AppState& state) {
    const std::uint16_t port = bound_port(state);
    if (port == 0) return false;
    const auto folder = paths::plotwright_dir();
    if (!folder.ok()) return false;
    const auto path = *folder / mcp::kPortFileName;
    // A file that yields no port compares unequal and is rewritten too.
    if (mcp::port_file_value(path) == port) return false;
    static_cast<void>(paths::create_plotwright_dir());
    if (!pptx_file::write_atomic_unflushed(path, port_file_content(port)).ok()) return false;
    mcp::log("republished mcp-port ({}) \u2014 the file was missing or stale", port);
    return true;
}

void start_port_file_heartbeat(runtime::Runtime& runtime, popup::AppState& state, std::chrono::milliseconds interval) {
    runtime.spawn(heartbeat(state, interval));
}

void cleanup_port_file(popup::AppState& state) {
    const std::uint16_t port = bound_port(state);
    std::optional<std::filesystem::path> path;
    // The swap empties the stored path, so a second call returns here.
    if (!state.mcp_port_path.try_with([&](auto& stored) { path.swap(stored); }) || !path) return;
    const auto held = mcp::port_file_value(*path);
    if (held && *held != port) return;
    std::error_code ignored;
    std::filesystem::remove(*path, ignored);
}

}  // namespace mcp_http
