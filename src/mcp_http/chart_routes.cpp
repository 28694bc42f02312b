/*
 * Resolves a chart reference to the window that draws it, then runs an operation, a readiness wait
 * or a file write for the routes that answer agents. Failures travel as RouteResult values, so a
 * route can hand on the status and text as they are. In the coroutines, window and disk work goes
 * through run_blocking; the lambdas given to it borrow locals of the suspended coroutine, so each
 * is awaited before the function moves on. Target paths are checked separately, before rendering
 * starts, and write_rendered_png relies on that having been done.
 */
#include "mcp_http/chart_routes.h"

#include "commands/report_commands.h"
#include "core/text.h"
#include "mcp_http/file_chart_heads.h"
#include "mcp_http/gslides_chart_heads.h"
#include "mcp_http/slides_head_context.h"
#include "popup/chart_windows.h"
#include "pptx_file/write_atomic.h"
#include "runtime/runtime.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>

namespace mcp_http {
namespace {

namespace fs = std::filesystem;
using mcp::chart_ref::ChartHead;

}  // namespace

runtime::Task<RouteResult<std::string>> session_label_for(const HttpState& http, const HttpRequest& request,
                                                          std::string reference) {
    const auto parsed = mcp::chart_ref::parse_chart_ref(reference);
    if (parsed.head == ChartHead::pptx_file) co_return co_await file_chart_label(http, parsed.id);
    if (parsed.head == ChartHead::gslides) {
        // The app is taken from the request first because the deck call consumes it; a failure
        // here returns before deck_chart_label is reached.
        auto app = slides_head_app(http, request);
        if (!app.ok()) co_return app.take_error();
        co_return co_await deck_chart_label(std::move(*app), parsed.id);
    }
    co_return reference;
}

RouteResult<std::string> checked_target_path(const std::string& file_path, std::string_view extension) {
    auto refuse = [&](std::string_view reason) { return RouteError{400, fmt::format("file_path {}: {}", file_path, reason)}; };
    // A std::string can carry a NUL, but C path calls stop at it: "/data/a.txt", a NUL and ".png"
    // would pass the extension test and then name "/data/a.txt".
    if (file_path.find('\0') != std::string::npos) return refuse("must not hold a NUL character");
    const fs::path path(file_path);
    if (!path.is_absolute()) return refuse("must be absolute");
    const std::string found = path.extension().string();
    // extension() keeps the dot, so "png" needs four characters: ".PNG" passes, ".jpeg" fails on
    // length. A path without an extension also fails on length, so substr(1) is not reached with
    // an empty string, where it would throw.
    if (found.size() != extension.size() + 1 || !core::iequals_ascii(std::string_view(found).substr(1), extension)) {
        return refuse(fmt::format("must end in .{}", extension));
    }
    if (!path.has_parent_path() || !path.has_filename()) return refuse("has no directory");
    std::error_code error;
    // Only the folder is resolved, since the file may not exist yet. With real folders,
    // "/data/x/../a.png" becomes "/data/a.png". The error_code overload turns a missing folder
    // into a refusal instead of an exception.
    const fs::path folder = fs::canonical(path.parent_path(), error);
    if (error || !fs::is_directory(folder, error)) return refuse("its directory does not exist");
    const fs::path target = folder / path.filename();
    struct stat st {};
    // lstat examines the entry itself, so a link is refused even when it leads to a regular file.
    // A name not yet taken makes lstat fail and passes.
    if (::lstat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return refuse("exists and is not a regular file");
    return target.string();
}

bool asks_window_resize(const popup::McpOpResult& result) {
    return result.resize_width && result.resize_height && *result.resize_width >= 1 && *result.resize_height >= 1;
}

// op and args are borrowed across the awaits, so the caller must keep both alive until the task
// ends; label is the coroutine's own copy.
runtime::Task<RouteResult<popup::McpOpResult>> op_in_renderer(const chart_channel::Channel& channel, std::string label,
                                                              const std::string& op, const core::Json& args) {
    auto result = co_await chart_channel::run_chart_op(channel, label, op, args);
    if (!result.ok()) co_return result.take_error();
    if (!result->ok) co_return RouteError{500, result->error.value_or("chart op failed")};
    if (asks_window_resize(*result)) {
        const popup::App windows = channel.windows;
        const double width = *result->resize_width;
        const double height = *result->resize_height;
        auto resize = [windows, &label, width, height] {
            static_cast<void>(popup::resize_window_inner(windows, label, width, height));
        };
        co_await runtime::run_blocking(resize);
    }
    co_return std::move(*result);
}

runtime::Task<RouteResult<std::string>> write_rendered_png(std::optional<std::string> file_path,
                                                         const std::string& bytes) {
    std::string target;
    if (file_path) {
        target = std::move(*file_path);
    } else {
        auto fallback = co_await runtime::run_blocking(&commands::default_mcp_save_path);
        if (!fallback.ok()) co_return RouteError{500, fallback.error()};
        target = fallback->string();
    }
    // target is borrowed, not moved, because the error text and the answer both need it after the
    // write.
    auto write = [&target, &bytes] { return pptx_file::write_atomic(target, bytes); };
    const core::Status written = co_await runtime::run_blocking(write);
    if (!written.ok()) co_return RouteError{500, fmt::format("failed to write {}: {}", target, written.error())};
    co_return target;
}

// The wait uses label while the answer echoes as_received, so the agent gets back the reference it
// sent and not the renderer's label.
runtime::Task<RouteResult<core::Json>> renderer_ready(const chart_channel::Channel& channel, std::string label,
                                                      std::string as_received, std::string_view surface,
                                                      std::optional<std::uint64_t> timeout_ms) {
    auto ready = co_await chart_channel::wait_for_window_ready_detail(channel, std::move(label), timeout_ms);
    if (!ready.ok()) co_return ready.take_error();
    co_return core::Json{{"chart_ref", std::move(as_received)},
                         {"ok", true},
                         {"reason", ready->reason},
                         {"revision", ready->revision},
                         {"status", "ready"},
                         {"surface", surface},
                         {"waited_ms", ready->waited_ms}};
}

bool is_pptx_readonly_op(std::string_view op) {
    // Matching is exact and case-sensitive, and a name not listed counts as an edit, so a new
    // reading operation has to be added here. Keep the array size equal to the list: a larger size
    // leaves empty entries that would match an empty op.
    static constexpr std::array<std::string_view, 5> kReadOnlyOps{"get_chart_state", "get_chart_data",
                                                                  "explain_label_placement", "get_chart_layout",
                                                                  "check_chart"};
    return std::find(kReadOnlyOps.begin(), kReadOnlyOps.end(), op) != kReadOnlyOps.end();
}

}  // namespace mcp_http
