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

inline constexpr std::string_view kInvalidAddressText = "Invalid URL {}: {}";
inline constexpr std::string_view kNoMetadataText =
    "This connector asks for sign-in but does not say where. Ask its owner for an OAuth client id, or use an API "
    "key.";
inline constexpr std::string_view kCallbackUnavailableText = "Could not open the sign-in callback: {}";
inline constexpr std::string_view kNoRegistrationText =
    "This connector's sign-in does not allow automatic registration. Add its OAuth client id in the connector's "
    "settings.";
inline constexpr std::string_view kRegistrationFailedText = "Registration failed: {}";
inline constexpr std::string_view kRegistrationRefusedText =
    "This service did not let Hub register for sign-in ({}). It may only allow apps it approved.";
inline constexpr std::string_view kNoClientIdText = "Registration failed: no client id returned.";
inline constexpr std::string_view kInvalidSignInUrlText = "Invalid sign-in URL: {}";
inline constexpr std::string_view kTimedOutText = "Sign-in timed out.";
inline constexpr std::string_view kRefusedByServerText = "Sign-in was refused: {}";
inline constexpr std::string_view kMismatchText = "Sign-in failed: the reply did not match this request.";
inline constexpr std::string_view kNoCodeText = "Sign-in failed: no code returned.";
inline constexpr std::string_view kBrowserFailedText = "[connectors] could not open the browser: {}\n";
inline constexpr std::string_view kClientName = "Quenda";

// The page the browser shows after a redirect that carried a usable code.
inline constexpr std::string_view kSignedInPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Quenda</title></head><body "
    "style=\"margin:0;min-height:100vh;display:flex;align-items:center;justify-content:center;background:#ECECE8;"
    "font-family:'Instrument Sans',system-ui,sans-serif;color:#25262B\"><div style=\"text-align:center\"><h1 "
    "style=\"font-size:18px\">Connector signed in</h1><p style=\"color:#5B5D66;font-size:14px\">You can close this "
    "tab and go back to Quenda.</p></div></body></html>";
// The page after a redirect that ends the sign-in without a code: refused,
// not matching this attempt, or empty.
inline constexpr std::string_view kSignInFailedPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Sign-in failed</title></head><body "
    "style=\"margin:0;min-height:100vh;display:flex;align-items:center;justify-content:center;background:#ECECE8;"
    "font-family:'Instrument Sans',system-ui,sans-serif;color:#25262B\"><div style=\"text-align:center\"><h1 "
    "style=\"font-size:18px\">Sign-in failed</h1><p style=\"color:#5B5D66;font-size:14px\">You can close this "
    "tab and try again from Quenda.</p></div></body></html>";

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
    // How long one connection to the loopback listener may take to send its
    // request before it is dropped and the next one served.
    std::chrono::milliseconds connection_read = std::chrono::seconds(10);
};

runtime::Task<core::Result<OAuthTokens>> sign_in(std::string url, std::optional<std::string> resource_metadata,
                                                 std::optional<ClientCredentials> client, SignInOptions options);
runtime::Task<core::Result<ServerMetadata>> discover(std::string url, std::optional<std::string> resource_metadata);
runtime::Task<std::optional<core::Json>> get_json(std::string address);
std::vector<std::string> well_known(std::string_view address, std::string_view name);
core::Result<std::string> origin(std::string_view address);
// 64 lower-case hex digits of fresh randomness: a PKCE verifier or a state.
std::string random_token();

}  // namespace connectors::oauth
