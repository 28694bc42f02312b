// The front end's way to the service: it holds no token, so its sharing
// screens ask the Hub, which forwards a fixed set of routes with the user's
// token and refuses everything else without contacting the service.
#pragma once

#include "core/json_fwd.h"
#include "core/result.h"
#include "runtime/forward.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace sharing {

class Sharing;

inline constexpr std::string_view kRefusedCallText = "Hub does not make that call.";

// The allow-list, on the path up to its first "?": "/api/projects" and
// everything under "/api/projects/" for GET, PUT, POST, PATCH and DELETE;
// "/api/audit-events" and "/api/organization/members" for GET. The method
// is compared exactly.
bool allowed(std::string_view method, std::string_view path);
// Whether the proxy forwards the call: the upper-cased method and the path
// pass allowed(), and the path holds no ".." (query included), also not
// once percent-decoded ("%2e%2e", ".%2E").
bool forwards(std::string_view upper_method, std::string_view path);

// `sharing_call`: the method upper-cased (ASCII letters only), checked with
// forwards(), sent with the path as given; errors through friendly(). After
// a successful call other than GET, one synchronisation runs before the
// answer.
runtime::Task<core::Result<core::Json>> sharing_call(std::shared_ptr<Sharing> app, std::string method,
                                                     std::string path, std::optional<core::Json> body,
                                                     bool via_agent);
// `sharing_refresh`: one synchronisation, then the sharing state.
runtime::Task<core::Json> sharing_refresh(std::shared_ptr<Sharing> app);

}  // namespace sharing
