#include "sharing/proxy.h"

#include <array>
#include <utility>

#include "core/json.h"
#include "core/text.h"
#include "runtime/runtime.h"
#include "sharing/api.h"
#include "sharing/cache.h"
#include "sharing/sharing.h"
#include "sharing/sync.h"

namespace sharing {
namespace {

constexpr std::string_view kProjectsPath = "/api/projects";
constexpr std::array<std::string_view, 5> kProjectMethods = {"GET", "PUT", "POST", "PATCH", "DELETE"};
constexpr std::array<std::string_view, 2> kReadOnlyPaths = {"/api/audit-events", "/api/organization/members"};

bool is_project_path(std::string_view route) {
    if (route == kProjectsPath) return true;
    return route.size() > kProjectsPath.size() && route.starts_with(kProjectsPath) &&
           route[kProjectsPath.size()] == '/';
}

// Whether the path walks up a level, as written or once the service has
// decoded it: "%2e%2e" is "..", and so is "%252e%252e" to a peer that
// decodes twice, so decoding goes on until nothing changes.
bool climbs(std::string_view path) {
    std::string text(path);
    for (;;) {
        if (text.find("..") != std::string::npos) return true;
        std::string decoded = core::percent_decode(text);
        if (decoded == text) return false;
        text = std::move(decoded);
    }
}

}  // namespace

bool allowed(std::string_view method, std::string_view path) {
    const std::string_view route = path.substr(0, path.find('?'));
    if (is_project_path(route)) {
        for (std::string_view allowed_method : kProjectMethods) {
            if (method == allowed_method) return true;
        }
        return false;
    }
    for (std::string_view read_only : kReadOnlyPaths) {
        if (route == read_only) return method == "GET";
    }
    return false;
}

bool forwards(std::string_view upper_method, std::string_view path) {
    return allowed(upper_method, path) && !climbs(path);
}

runtime::Task<core::Result<core::Json>> sharing_call(std::shared_ptr<Sharing> app, std::string method, std::string path,
                                                     std::optional<core::Json> body, bool via_agent) {
    const std::string upper = core::ascii_upper(method);
    if (!forwards(upper, path)) co_return core::fail(std::string(kRefusedCallText));
    if (body && body->is_null()) body.reset();
    auto calling = api_as(*app, upper, std::move(path), std::move(body), via_agent);
    auto reply = co_await std::move(calling);
    if (!reply.ok()) co_return core::fail(friendly(reply.error()));
    if (upper != "GET") {
        // The answer waits for the cache to mirror the change; how that
        // synchronisation ends shows only in the sharing state.
        auto syncing = sync_now(app);
        co_await std::move(syncing);
    }
    co_return std::move(reply);
}

runtime::Task<core::Json> sharing_refresh(std::shared_ptr<Sharing> app) {
    auto syncing = sync_now(app);
    co_await std::move(syncing);
    auto read_state = [app] { return sharing_state(*app); };
    co_return co_await runtime::run_blocking(std::move(read_state));
}

}  // namespace sharing
