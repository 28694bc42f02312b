// Signing the user in to a connector's authorization server as a native
// application: discovery (protected-resource and authorization-server
// metadata, OpenID discovery), dynamic registration when no client id is
// configured, the authorization-code grant with PKCE (S256) through the
// user's browser and a loopback redirect, and the code exchange.
#pragma once

#include "connectors/oauth/tokens.h"
#include "core/json_fwd.h"
#include "core/result.h"
#include "runtime/forward.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace connectors::oauth {

struct ServerMetadata {
    std::string authorization_endpoint;
    std::string token_endpoint;
    std::optional<std::string> registration_endpoint;
    std::vector<std::string> scopes;
    std::optional<std::string> resource;
};

struct SignInOptions {
    // Hands the authorization address to the user's browser; called on a
    // thread of its own. An error is written to standard error.
    std::function<core::Status(const std::string&)> open_browser;
    std::chrono::milliseconds wait = std::chrono::seconds(300);
};

runtime::Task<core::Result<OAuthTokens>> sign_in(std::string url, std::optional<std::string> resource_metadata,
                                                 std::optional<ClientCredentials> client, SignInOptions options);
runtime::Task<core::Result<ServerMetadata>> discover(std::string url, std::optional<std::string> resource_metadata);
runtime::Task<std::optional<core::Json>> get_json(std::string address);
std::vector<std::string> well_known(std::string_view address, std::string_view name);
core::Result<std::string> origin(std::string_view address);
// S256: base64url (no padding) of the verifier's SHA-256.
std::string challenge(std::string_view verifier);

}  // namespace connectors::oauth
