#include "mcp_http/chart_routes.h"

#include "core/text.h"
#include "mcp_http/file_chart_heads.h"
#include "mcp_http/file_routes.h"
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

runtime::Task<RouteResult<std::string>> session_label_for(const HttpState& http, std::string reference) {
    const auto parsed = mcp::chart_ref::parse_chart_ref(reference);
    if (parsed.head == ChartHead::pptx_file) co_return co_await file_chart_label(http, parsed.id);
    if (parsed.head == ChartHead::gslides) co_return head_not_available(parsed.head);
    co_return reference;
}

RouteResult<std::string> checked_target_path(const std::string& file_path, std::string_view extension) {
    auto refuse = [&](std::string_view reason) { return RouteError{400, fmt::format("file_path {}: {}", file_path, reason)}; };
    if (file_path.find('\0') != std::string::npos) return refuse("must not hold a NUL character");
    const fs::path path(file_path);
    if (!path.is_absolute()) return refuse("must be absolute");
    const std::string found = path.extension().string();
    if (found.size() != extension.size() + 1 || !core::iequals_ascii(std::string_view(found).substr(1), extension)) {
        return refuse(fmt::format("must end in .{}", extension));
    }
    if (!path.has_parent_path() || !path.has_filename()) return refuse("has no directory");
    std::error_code error;
    const fs::path folder = fs::canonical(path.parent_path(), error);
    if (error || !fs::is_directory(folder, error)) return refuse("its directory does not exist");
    const fs::path target = folder / path.filename();
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return refuse("exists and is not a regular file");
    return target.string();
}

RouteError head_not_available(ChartHead head) {
    if (head == ChartHead::gslides) return google_not_available(GoogleWork::deck_chart);
    return RouteError{500, "this route has no branch for the chart reference's head"};
}

bool asks_window_resize(const popup::McpOpResult& result) {
    return result.resize_width && result.resize_height && *result.resize_width >= 1 && *result.resize_height >= 1;
}

bool is_pptx_readonly_op(std::string_view op) {
    static constexpr std::array<std::string_view, 5> kReadOnlyOps{"get_chart_state", "get_chart_data",
                                                                  "explain_label_placement", "get_chart_layout",
                                                                  "check_chart"};
    return std::find(kReadOnlyOps.begin(), kReadOnlyOps.end(), op) != kReadOnlyOps.end();
}

}  // namespace mcp_http
