// The OAuth token set the Hub keeps per signed-in connector, and the one form
// POST through which every token request goes.
//
// Every request builds its own HTTP client with a 20 s limit; token requests
// are rare (sign-in, one refresh per token lifetime), so nothing is pooled.
#pragma once

#include "connectors/oauth/url_rules.h"
#include "core/json_fwd.h"
#include "core/result.h"
#include "runtime/forward.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace connectors::oauth {

inline constexpr std::chrono::seconds kRequestLimit{20};
// The longest answer taken from an authorization server; metadata, a
// registration and a token set are a few kilobytes.
inline constexpr std::size_t kMaxAnswerBytes = std::size_t{1} << 20;
inline constexpr std::string_view kNoAccessTokenText = "The sign-in server sent no access token.";
inline constexpr std::string_view kUnreachableText = "Sign-in server unreachable: {}";
inline constexpr std::string_view kRejectedText = "Sign-in failed: {}";
inline constexpr std::string_view kSignedOutText = "Signed out: sign in to this connector again.";

struct OAuthTokens {
    std::string access_token;
    std::optional<std::string> refresh_token;
    // Unix seconds (UTC).
    std::optional<std::int64_t> expires_at;
    std::string token_endpoint;
    std::string client_id;
    std::optional<std::string> client_secret;
    // The secret travels as the form field "client_secret" rather than by
    // HTTP Basic authentication.
    bool secret_in_body = false;
    std::string resource;

    // From 60 s before expires_at on; a set without expiry never expires.
    bool expired() const;
    bool expired_at(std::int64_t unix_now) const;

    bool operator==(const OAuthTokens&) const = default;
};

// The eight members in order, absent ones as null.
core::Json tokens_to_json(const OAuthTokens& tokens);
// The JSON reader's missing-field error when access_token, token_endpoint or
// client_id is missing.
core::Result<OAuthTokens> tokens_from_json(const core::Json& json);

// A token endpoint's answer over the previous set (see the .cpp).
core::Result<OAuthTokens> tokens_from(const core::Json& answer, const OAuthTokens& previous);
core::Result<OAuthTokens> tokens_from_at(const core::Json& answer, const OAuthTokens& previous, std::int64_t unix_now);

struct ClientCredentials {
    std::string id;
    std::string secret;
};

// POST of a form to a token endpoint; the answer's JSON (null when the body
// is not JSON), or kUnreachableText / kRejectedText.
runtime::Task<core::Result<core::Json>> post_form(std::string endpoint, Pairs pairs,
                                                  std::optional<ClientCredentials> client, bool secret_in_body);

// One grant at the set's token endpoint with the set's client: post_form,
// then tokens_from over the answer and the set.
runtime::Task<core::Result<OAuthTokens>> token_grant(OAuthTokens tokens, Pairs pairs);

// The refresh-token grant; kSignedOutText without a refresh token.
runtime::Task<core::Result<OAuthTokens>> refresh(OAuthTokens tokens);

}  // namespace connectors::oauth
