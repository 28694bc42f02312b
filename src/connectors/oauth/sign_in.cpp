// Discovery of a connector's authorization server, dynamic registration,
// and the authorization-code grant with PKCE through the user's browser.
#include "connectors/oauth/sign_in.h"

#include "auth/auth.h"
#include "connectors/oauth/answers.h"
#include "connectors/oauth/callback_listener.h"
#include "connectors/oauth/url_rules.h"
#include "core/json.h"
#include "core/text.h"
#include "crypto/crypto.h"
#include "http_client/http_client.h"
#include "runtime/runtime.h"

#include <fmt/format.h>

#include <cstdio>
#include <thread>

namespace connectors::oauth {
namespace {

constexpr std::string_view kProtectedResourceName = "oauth-protected-resource";
constexpr std::string_view kAuthorizationServerName = "oauth-authorization-server";
constexpr std::string_view kOpenIdName = "openid-configuration";

// Tokens, codes and client secrets travel to these endpoints: plain http is
// accepted only on the user's own machine, and an address that does not pass
// the connectors' check is not accepted at all.
bool safe_endpoint(std::string_view address) { return check_address(address, Carries::secret).url.has_value(); }

// The authorization endpoint only goes to the browser, which reads it as the
// URL rules do: it may not be plain http to another machine, and one that
// does not parse is reported when the sign-in address is made.
bool safe_browser_endpoint(std::string_view address) {
    auto parsed = parse_url(address);
    // An address that does not parse passes here; authorization_url rejects it later with its own
    // text.
    return !parsed || !sends_in_clear(*parsed);
}

// The first candidate whose metadata names both endpoints, all of them
// reachable safely.
std::optional<ServerMetadata> server_metadata(const core::Json& answer) {
    // Without both endpoints the sign-in cannot be completed, so discover moves on to its next
    // candidate.
    auto authorization = core::json_string_member(answer, "authorization_endpoint");
    auto token = core::json_string_member(answer, "token_endpoint");
    if (!authorization || !token) return std::nullopt;
    ServerMetadata metadata{.authorization_endpoint = std::move(*authorization), .token_endpoint = std::move(*token)};
    metadata.registration_endpoint = core::json_string_member(answer, "registration_endpoint");
    // One unacceptable endpoint discards the whole answer, the optional registration endpoint
    // included; an absent one is no obstacle.
    if (!safe_browser_endpoint(metadata.authorization_endpoint) || !safe_endpoint(metadata.token_endpoint) ||
        (metadata.registration_endpoint && !safe_endpoint(*metadata.registration_endpoint))) {
        return std::nullopt;
    }
    return metadata;
}

// Tries the address the caller was given first and falls back to the well-known places when it
// yields nothing. Empty means no metadata was found, which discover tolerates.
runtime::Task<std::optional<core::Json>> protected_resource(std::string url, std::optional<std::string> address) {
    if (address) {
        auto named = co_await get_json(*address);
        if (named) co_return named;
    }
    for (std::string candidate : well_known(url, kProtectedResourceName)) {
        auto found = co_await get_json(std::move(candidate));
        if (found) co_return found;
    }
    co_return std::nullopt;
}

// Dynamic registration as a native client without a secret of its own; the
// server may still hand one out. The answer as a starting token set.
runtime::Task<core::Result<OAuthTokens>> register_client(std::string endpoint, std::string redirect_uri) {
    core::Json body = core::Json::object();
    body["client_name"] = kClientName;
    body["grant_types"] = core::Json::array({"authorization_code", "refresh_token"});
    // The same redirect address, port included, is later sent with the authorization request and
    // the code exchange.
    body["redirect_uris"] = core::Json::array({redirect_uri});
    body["response_types"] = core::Json::array({"code"});
    body["token_endpoint_auth_method"] = "none";
    // The answer may hold a client secret.
    const CheckedAddress checked = check_address(endpoint, Carries::secret);
    if (!checked.url) {
        co_return core::fail(fmt::format(fmt::runtime(kRegistrationFailedText), refusal_text(checked.refusal)));
    }
    http_client::Request request{
        .method = "POST",
        .url = checked.url->href,
        .headers = {{"Content-Type", "application/json"}},
        .body = core::to_compact_json(body),
        .timeout = kRequestLimit,
        .max_response_bytes = kMaxAnswerBytes,
    };
    // The send blocks, so it runs through run_blocking rather than on the coroutine's own thread.
    auto answer = co_await runtime::run_blocking(http_client::send, std::move(request));
    if (!answer) co_return core::fail(fmt::format(fmt::runtime(kRegistrationFailedText), answer.error()));
    // Parsed before the status is checked, because a refusal's reason is in the body too. A body
    // that is not JSON becomes null, and the reason is then "refused".
    const core::Json json = body_json(answer->body);
    if (!answer->ok()) {
        co_return core::fail(fmt::format(fmt::runtime(kRegistrationRefusedText), refusal_reason(json, "refused")));
    }
    auto client_id = core::json_string_member(json, "client_id");
    if (!client_id) co_return core::fail(std::string(kNoClientIdText));
    OAuthTokens client;
    client.client_id = std::move(*client_id);
    client.client_secret = core::json_string_member(json, "client_secret");
    // Only an answer of exactly "client_secret_post" sets this; a missing member or another method
    // leaves it false.
    client.secret_in_body = core::json_string_member(json, "token_endpoint_auth_method") == "client_secret_post";
    co_return client;
}

// The authorization endpoint with the sign-in's pairs after its own query,
// before any fragment.
core::Result<std::string> authorization_url(std::string_view endpoint, const Pairs& pairs) {
    // Works on the parsed href, so the pairs are added to the address as the URL rules read it.
    auto parsed = parse_url(endpoint);
    if (!parsed) return core::fail(fmt::format(fmt::runtime(kInvalidSignInUrlText), parsed.error()));
    std::string href = parsed->href;
    std::string fragment;
    // The fragment is set aside first, since anything appended after '#' would not be part of the
    // query.
    if (const auto hash = href.find('#'); hash != std::string::npos) {
        fragment = href.substr(hash);
        href.resize(hash);
    }
    // For pairs giving p=1, "/authorize" becomes "/authorize?p=1", "/authorize?a=b#x" becomes
    // "/authorize?a=b&p=1#x", and "/authorize?" needs no separator because its query is present
    // but empty.
    if (!parsed->query) {
        href += '?';
    } else if (!parsed->query->empty()) {
        href += '&';
    }
    return href + form(pairs) + fragment;
}

// Runs the opener on a detached thread so that a slow one cannot delay the wait for the redirect.
// The thread may outlive the sign-in, so it owns both the function and the address.
void open_on_own_thread(std::function<core::Status(const std::string&)> open_browser, std::string url) {
    if (!open_browser) return;
    std::thread([open_browser = std::move(open_browser), url = std::move(url)] {
        const auto opened = open_browser(url);
        // A failure is only printed; the sign-in keeps waiting until a redirect arrives or the
        // time limit ends it.
        if (!opened) std::fputs(fmt::format(fmt::runtime(kBrowserFailedText), opened.error()).c_str(), stderr);
    }).detach();
}

// What the wait ended with, wrapped so that the time limit's own error
// stays apart from the wait's.
struct WaitOutcome {
    core::Result<std::string> code;
};

// The listener is held by reference and must outlive this task; sign_in keeps it until after the
// wait.
runtime::Task<WaitOutcome> wait_outcome(CallbackListener& listener, std::string state,
                                        std::chrono::milliseconds connection_read) {
    auto code = co_await wait_for_code(listener, std::move(state), connection_read);
    co_return WaitOutcome{std::move(code)};
}

}  // namespace

// A rejected address, a failed request, an error status and a body that is not JSON all give
// nullopt, so callers simply go on to the next candidate.
runtime::Task<std::optional<core::Json>> get_json(std::string address) {
    // Metadata is public: plain http anywhere is as good as no answer, but
    // the address must still read the same to both URL readers.
    const CheckedAddress checked = check_address(address, Carries::nothing);
    if (!checked.url) co_return std::nullopt;
    http_client::Request request{.url = checked.url->href, .timeout = kRequestLimit, .max_response_bytes = kMaxAnswerBytes};
    request.header("Accept", "application/json");
    auto answer = co_await runtime::run_blocking(http_client::send, std::move(request));
    if (!answer || !answer->ok()) co_return std::nullopt;
    auto json = core::parse_json(answer->body);
    if (!json) co_return std::nullopt;
    co_return std::move(*json);
}

// The places to look for the metadata called name, the most specific first. With O as the origin,
// a path of "/mcp/" gives O/.well-known/{name}/mcp and then O/.well-known/{name}; a path of "/"
// gives only the second. An address that does not parse gives an empty list.
std::vector<std::string> well_known(std::string_view address, std::string_view name) {
    auto parsed = parse_url(address);
    if (!parsed) return {};
    std::string_view path = parsed->path;
    while (path.ends_with('/')) path.remove_suffix(1);
    std::vector<std::string> out;
    if (!path.empty()) out.push_back(fmt::format("{}/.well-known/{}{}", parsed->origin, name, path));
    out.push_back(fmt::format("{}/.well-known/{}", parsed->origin, name));
    return out;
}

core::Result<std::string> origin(std::string_view address) {
    auto parsed = parse_url(address);
    if (!parsed) return core::fail(fmt::format(fmt::runtime(kInvalidAddressText), address, parsed.error()));
    return parsed->origin;
}

std::string random_token() { return crypto::random_hex(32); }

// Works in two stages: the connector's own metadata names the authorization server, the scopes and
// the resource, then that server's metadata supplies the endpoints. The first stage may find
// nothing; the second must succeed.
runtime::Task<core::Result<ServerMetadata>> discover(std::string url, std::optional<std::string> resource_metadata) {
    const std::optional<core::Json> resource = co_await protected_resource(url, std::move(resource_metadata));
    auto connector_origin = origin(url);
    if (!connector_origin) co_return connector_origin.take_error();

    // A null value stands in for absent metadata, so the lookups below need no separate case.
    const core::Json none;
    const core::Json& metadata = resource ? *resource : none;
    // The connector's own origin acts as the authorization server unless the metadata lists one;
    // only the first entry is considered, and only if it is a string.
    std::string base = *connector_origin;
    if (const core::Json* servers = core::json_member(&metadata, "authorization_servers");
        servers && servers->is_array() && !servers->empty() && servers->front().is_string()) {
        base = servers->front().get<std::string>();
    }
    std::vector<std::string> scopes;
    if (const core::Json* supported = core::json_member(&metadata, "scopes_supported");
        supported && supported->is_array()) {
        for (const auto& scope : *supported) {
            if (scope.is_string()) scopes.push_back(scope.get<std::string>());
        }
    }
    std::optional<std::string> resource_id = core::json_string_member(metadata, "resource");

    // Both forms of the first name are tried before the OpenID one. A base with a path therefore
    // gives four candidates, one without gives two.
    std::vector<std::string> candidates = well_known(base, kAuthorizationServerName);
    for (auto& address : well_known(base, kOpenIdName)) candidates.push_back(std::move(address));
    for (std::string candidate : candidates) {
        auto answer = co_await get_json(std::move(candidate));
        if (!answer) continue;
        auto found = server_metadata(*answer);
        if (!found) continue;
        // Scopes and resource come from the connector's metadata, not from this answer. Moving
        // them inside the loop is sound because the function returns right after.
        found->scopes = std::move(scopes);
        found->resource = std::move(resource_id);
        co_return std::move(*found);
    }
    co_return core::fail(std::string(kNoMetadataText));
}

// Runs the whole grant in a fixed order: discovery, listener, client, browser, wait, exchange.
// Each step needs results of earlier ones, and the first failure ends the sign-in with its text.
runtime::Task<core::Result<OAuthTokens>> sign_in(std::string url, std::optional<std::string> resource_metadata,
                                                 std::optional<ClientCredentials> client, SignInOptions options) {
    auto discovered = co_await discover(url, std::move(resource_metadata));
    if (!discovered) co_return discovered.take_error();
    const ServerMetadata metadata = std::move(*discovered);

    // Opened before registration because the redirect address contains the port, which is known
    // only once the listener is bound.
    auto opened = co_await CallbackListener::open();
    if (!opened) co_return opened.take_error();
    const std::unique_ptr<CallbackListener> listener = std::move(*opened);
    const std::string redirect_uri = listener->redirect_uri();

    // The starting token set carries the client and the resource.
    OAuthTokens start;
    // An id of only whitespace counts as no client and leads to registration. The trimmed text
    // serves for this test alone; the id is used as given.
    if (client && !core::trim_unicode_whitespace(core::to_utf8_lossy(client->id)).empty()) {
        start.client_id = client->id;
        // An empty secret stays unset, so it is not taken for a real one.
        if (!client->secret.empty()) start.client_secret = client->secret;
    } else if (!metadata.registration_endpoint) {
        co_return core::fail(std::string(kNoRegistrationText));
    } else {
        auto registered = co_await register_client(*metadata.registration_endpoint, redirect_uri);
        if (!registered) co_return registered.take_error();
        start = std::move(*registered);
    }
    // Set after the branches, because registration replaces the whole token set.
    start.token_endpoint = metadata.token_endpoint;
    // Without a resource in the metadata the connector's address names it. The same value goes
    // into the authorization request and the exchange.
    start.resource = metadata.resource.value_or(url);

    // Two separate random values: state ties the redirect to this attempt, while the verifier
    // proves in the exchange that the same program began it.
    const std::string verifier = random_token();
    const std::string state = random_token();
    std::string scope;
    // Joins with single spaces: "read" and "write" become "read write".
    for (const auto& item : metadata.scopes) scope += (scope.empty() ? "" : " ") + item;
    // Only the challenge derived from the verifier goes through the browser; the verifier itself
    // is first sent with the exchange.
    Pairs query{{"response_type", "code"},        {"client_id", start.client_id},
                {"redirect_uri", redirect_uri},   {"state", state},
                {"code_challenge", auth::code_challenge(verifier)}, {"code_challenge_method", "S256"},
                {"resource", start.resource}};
    if (!scope.empty()) query.emplace_back("scope", scope);
    auto address = authorization_url(metadata.authorization_endpoint, query);
    if (!address) co_return address.take_error();
    // The listener is already open, so even an immediate redirect is queued. Only open_browser is
    // moved out of options; its time limits are still read below.
    open_on_own_thread(std::move(options.open_browser), std::move(*address));

    auto wait = wait_outcome(*listener, state, options.connection_read);
    std::string what = "the sign-in";
    auto waited = co_await runtime::with_timeout(std::move(wait), options.wait, std::move(what));
    // The outer result fails when the time limit's wrapper does; the inner one holds a refusal, a
    // mismatch or a missing code, each with its own text.
    if (!waited) co_return core::fail(std::string(kTimedOutText));
    if (!waited->code) co_return waited->code.take_error();

    // Reads client_id and resource from start, so it must be built before start is moved into
    // token_grant. The redirect address has to repeat the one in the authorization request.
    Pairs exchange{{"grant_type", "authorization_code"}, {"code", *waited->code},
                   {"redirect_uri", redirect_uri},       {"client_id", start.client_id},
                   {"code_verifier", verifier},          {"resource", start.resource}};
    // The starting set brings the token endpoint and any client secret to the exchange.
    auto tokens = co_await token_grant(std::move(start), std::move(exchange));
    co_return tokens;
}

}  // namespace connectors::oauth
