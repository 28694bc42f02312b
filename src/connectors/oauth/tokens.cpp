// Token sets and the token endpoint's form POST.
#include "connectors/oauth/tokens.h"

#include "connectors/oauth/answers.h"

#include "core/clock.h"
#include "core/json.h"
#include "crypto/crypto.h"
#include "http_client/http_client.h"
#include "runtime/runtime.h"

#include <limits>

namespace connectors::oauth {
namespace {

// Seconds by which expired_at moves the expiry forward, so a token about to lapse is already
// treated as gone.
constexpr std::int64_t kExpiryMargin = 60;

std::int64_t unix_now() { return static_cast<std::int64_t>(core::unix_seconds_now()); }

}  // namespace

// error_description wins over error, and the fallback covers both being absent. A description
// found but not a string also gives the fallback, without a look at error.
std::string refusal_reason(const core::Json& body, std::string_view fallback) {
    const core::Json* chosen = core::json_member(&body, "error_description");
    if (!chosen) chosen = core::json_member(&body, "error");
    if (chosen && chosen->is_string()) return chosen->get<std::string>();
    return std::string(fallback);
}

// A body that does not parse becomes null instead of an error, which leaves post_form to judge the
// answer by its HTTP status first.
core::Json body_json(const std::string& body) {
    auto parsed = core::parse_json(body);
    return parsed ? std::move(*parsed) : core::Json();
}

bool OAuthTokens::expired() const { return expired_at(unix_now()); }

bool OAuthTokens::expired_at(std::int64_t unix_now) const {
    if (!expires_at) return false;
    // Saturating, so a far-past expiry does not wrap around.
    const std::int64_t limit =
        *expires_at < std::numeric_limits<std::int64_t>::min() + kExpiryMargin ? *expires_at : *expires_at - kExpiryMargin;
    // The limit itself counts as expired: with expires_at 1000 the limit is 940, so 939 is still
    // valid and 940 is not.
    return unix_now >= limit;
}

// The keys must stay the same as those tokens_from_json reads, or a written set no longer loads.
core::Json tokens_to_json(const OAuthTokens& tokens) {
    core::Json out = core::Json::object();
    out["access_token"] = tokens.access_token;
    out["refresh_token"] = core::json_or_null(tokens.refresh_token);
    out["expires_at"] = core::json_or_null(tokens.expires_at);
    out["token_endpoint"] = tokens.token_endpoint;
    out["client_id"] = tokens.client_id;
    out["client_secret"] = core::json_or_null(tokens.client_secret);
    out["secret_in_body"] = tokens.secret_in_body;
    out["resource"] = tokens.resource;
    return out;
}

core::Result<OAuthTokens> tokens_from_json(const core::Json& json) {
    OAuthTokens tokens;
    tokens.access_token = TRY(core::json_string(json, "access_token"));
    tokens.refresh_token = TRY(core::json_optional_string(json, "refresh_token"));
    tokens.expires_at = TRY(core::json_optional_int(json, "expires_at"));
    tokens.token_endpoint = TRY(core::json_string(json, "token_endpoint"));
    tokens.client_id = TRY(core::json_string(json, "client_id"));
    tokens.client_secret = TRY(core::json_optional_string(json, "client_secret"));
    // This field and resource may be absent: the set then loads with the secret sent by Basic
    // authentication and with no resource in its refresh requests.
    tokens.secret_in_body = TRY(core::json_optional_bool(json, "secret_in_body")).value_or(false);
    tokens.resource = TRY(core::json_optional_string(json, "resource")).value_or("");
    return tokens;
}

// The clock is read once the answer is in hand, so expires_in counts from its arrival.
core::Result<OAuthTokens> tokens_from(const core::Json& answer, const OAuthTokens& previous) {
    return tokens_from_at(answer, previous, unix_now());
}

core::Result<OAuthTokens> tokens_from_at(const core::Json& answer, const OAuthTokens& previous, std::int64_t unix_now) {
    const core::Json* access = core::json_member(&answer, "access_token");
    if (!access || !access->is_string()) return core::fail(std::string(kNoAccessTokenText));
    // The endpoint, client and resource carry over from the previous set; only the tokens and the
    // expiry come from the answer.
    OAuthTokens tokens = previous;
    tokens.access_token = access->get<std::string>();
    // An answer without a refresh token keeps the previous one, so the set can still be refreshed.
    if (auto refresh = core::json_string_member(answer, "refresh_token")) tokens.refresh_token = std::move(refresh);
    // The old expiry belonged to the old access token; kept, it would make a new token without
    // expires_in look expired.
    tokens.expires_at.reset();
    // Only a JSON integer counts: 3600 at time 1000 gives 4600, while "3600" or 3600.5 gives no
    // expiry.
    const core::Json* lifetime = core::json_member(&answer, "expires_in");
    // A lifetime beyond 64 bits, or one whose sum overflows, gives no expiry.
    if (lifetime && lifetime->is_number_integer() &&
        (lifetime->is_number_unsigned() ? lifetime->get<std::uint64_t>() <= std::numeric_limits<std::int64_t>::max()
                                        : true)) {
        std::int64_t at = 0;
        if (!__builtin_add_overflow(unix_now, lifetime->get<std::int64_t>(), &at)) tokens.expires_at = at;
    }
    return tokens;
}

runtime::Task<core::Result<core::Json>> post_form(std::string endpoint, Pairs pairs,
                                                  std::optional<ClientCredentials> client, bool secret_in_body) {
    // Every form here carries a code, a refresh token or a client secret.
    const CheckedAddress checked = check_address(endpoint, Carries::secret);
    // Refused before anything is sent, so neither the form nor the secret leaves for such an
    // address.
    if (!checked.url) co_return core::fail(fmt::format(fmt::runtime(kRejectedText), refusal_text(checked.refusal)));
    if (client && secret_in_body) pairs.emplace_back("client_secret", client->secret);
    http_client::Request request{
        .method = "POST",
        .url = checked.url->href,
        .headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "application/json"}},
        .body = form(pairs),
        .timeout = kRequestLimit,
        .max_response_bytes = kMaxAnswerBytes,
    };
    // The secret travels in the form or in this header, not both; without a client it is in
    // neither. Id "a" and secret "b" give "Basic YTpi".
    if (client && !secret_in_body) {
        request.header("Authorization", "Basic " + crypto::base64_encode(client->id + ":" + client->secret));
    }
    // The send blocks, for up to kRequestLimit, so it is handed to run_blocking instead of being
    // called from the coroutine directly.
    auto answer = co_await runtime::run_blocking(http_client::send, std::move(request));
    if (!answer) co_return core::fail(fmt::format(fmt::runtime(kUnreachableText), answer.error()));
    // Parsed before the status is checked, because a refusal's reason is in the body too.
    core::Json body = body_json(answer->body);
    if (!answer->ok()) co_return core::fail(fmt::format(fmt::runtime(kRejectedText), refusal_reason(body, "rejected")));
    co_return body;
}

runtime::Task<core::Result<OAuthTokens>> token_grant(OAuthTokens tokens, Pairs pairs) {
    std::optional<ClientCredentials> client;
    // Without a secret there is no client to authenticate, and the server learns the client id
    // only from the pairs the caller built.
    if (tokens.client_secret) client = ClientCredentials{tokens.client_id, *tokens.client_secret};
    // Copied, not moved: tokens is the previous set for tokens_from after the await, and must
    // still hold its endpoint.
    std::string endpoint = tokens.token_endpoint;
    const bool secret_in_body = tokens.secret_in_body;
    auto answer = co_await post_form(std::move(endpoint), std::move(pairs), std::move(client), secret_in_body);
    if (!answer) co_return answer.take_error();
    co_return tokens_from(*answer, tokens);
}

// Nothing is stored here. The result may hold a new refresh token, so the caller has to keep the
// returned set in place of the old one.
runtime::Task<core::Result<OAuthTokens>> refresh(OAuthTokens tokens) {
    if (!tokens.refresh_token) co_return core::fail(std::string(kSignedOutText));
    Pairs pairs{{"grant_type", "refresh_token"}, {"refresh_token", *tokens.refresh_token}, {"client_id", tokens.client_id}};
    if (!tokens.resource.empty()) pairs.emplace_back("resource", tokens.resource);
    // The pairs must be complete by now, as tokens is moved from in this call.
    auto refreshed = co_await token_grant(std::move(tokens), std::move(pairs));
    co_return refreshed;
}

}  // namespace connectors::oauth
