#include "connectors/live.h"

#include "connectors/connectors_state.h"
#include "connectors/editing.h"
#include "connectors/oauth/tokens.h"
#include "connectors/oauth/url_rules.h"
#include "connectors/policy.h"
#include "connectors/secrets.h"
#include "core/json.h"
#include "runtime/mutex.h"
#include "runtime/runtime.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace connectors {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;
using MadeClient = client::ClientResult<std::shared_ptr<client::Client>>;

inline constexpr std::string_view kDefaultHeaderName = "Authorization";

// The header of a header-authenticated connector: the organisation's value
// when it set one (even an empty one), else the stored one; none when the
// chosen value is missing or empty.
std::optional<std::pair<std::string, std::string>> live_auth_header(const Resolved& connector, const Secret& secret) {
    const std::optional<std::string>& value = connector.header_value ? connector.header_value : secret.header_value;
    if (!value || value->empty()) return std::nullopt;
    std::string name = connector.header_name && !connector.header_name->empty() ? *connector.header_name
                                                                                  : std::string(kDefaultHeaderName);
    return std::pair{std::move(name), *value};
}

// The connection attempt's outcome into the live table; the answer connect gives.
runtime::Task<core::Result<std::shared_ptr<client::Client>>> live_record(ConnectorsState& state, const std::string& id,
                                                                         MadeClient made) {
    std::shared_ptr<client::Client> replaced;
    core::Result<std::shared_ptr<client::Client>> answer = core::fail("");
    {
        auto guard = co_await state.live_lock.lock();
        if (made.ok()) {
            auto& slot = state.live.clients[id];
            replaced = std::exchange(slot, made.value());
            state.live.errors.erase(id);
            state.live.needs_sign_in.erase(id);
            answer = made.value();
        } else if (const auto* auth = made.error().auth_error()) {
            state.live.needs_sign_in[id] = auth->resource_metadata;
            state.live.errors[id] = std::string(kSignInToUseText);
            answer = core::fail(std::string(kSignInToUseText));
        } else {
            std::string text = made.error().text();
            state.live.errors[id] = text;
            answer = core::fail(std::move(text));
        }
    }
    // A client recorded in the meantime goes here, outside the lock: for a
    // stdio connector its last reference kills the child.
    replaced.reset();
    co_return answer;
}

// A failure before any client was made, recorded like a failed handshake.
runtime::Task<core::Error> live_record_failure(ConnectorsState& state, const std::string& id, std::string_view text) {
    auto guard = co_await state.live_lock.lock();
    state.live.errors[id] = std::string(text);
    co_return core::fail(std::string(text));
}

// Where an http connector's requests go and with which headers.
struct HttpTarget {
    std::string url;
    Headers headers;
};

// The target of an http connector with a URL: its header value, or its
// OAuth token (renewed first when expired), never sent in the clear. A
// failure is recorded in the live table as connect records one.

runtime::Task<core::Result<HttpTarget>> live_http_target(ConnectorsState& state, const Resolved& connector,
                                                         const Secret& secret) {
    const std::string& id = connector.id;
    Headers headers;
    std::optional<oauth::OAuthTokens> tokens;
    if (connector.auth == AuthKind::header) {
        if (auto header = live_auth_header(connector, secret)) headers.push_back(std::move(*header));
    } else if (connector.auth == AuthKind::oauth) {
        tokens = secret.oauth;
    }
    // A secret goes only over TLS or to this computer, and only to the place
    // both URL readers agree on; an address failing that is not trusted with
    // one. The connection is made to the checked href.
    const oauth::Carries carries = !headers.empty() || tokens ? oauth::Carries::secret : oauth::Carries::nothing;
    const oauth::CheckedAddress checked = oauth::check_address(*connector.url, carries);
    if (carries == oauth::Carries::secret && !checked.url) {
        const bool in_clear = checked.refusal == oauth::AddressRefusal::in_clear;
        core::Error refused = co_await live_record_failure(state, id, in_clear ? kUrlSchemeText : kUrlInvalidText);
        co_return refused;
    }
    if (tokens && tokens->expired()) {
        auto renewing = oauth::refresh(*tokens);
        auto renewed = co_await std::move(renewing);
        if (!renewed.ok()) {
            auto guard = co_await state.live_lock.lock();
            state.live.needs_sign_in[id] = std::nullopt;
            co_return core::fail(std::string(oauth::kSignedOutText));
        }
        tokens = std::move(renewed.value());
        // Kept at once, so a renewed set outlives a handshake that fails.
        co_await runtime::run_blocking(secrets::put_tokens, id, *tokens);
    }
    if (tokens) headers.emplace_back(std::string(kDefaultHeaderName), "Bearer " + tokens->access_token);
    // Without a secret the address is used as written when the check cannot
    // read it; the client gives its own error for one it cannot reach.
    co_return HttpTarget{checked.url ? checked.url->href : *connector.url, std::move(headers)};
}

}  // namespace

runtime::Task<core::Result<std::shared_ptr<client::Client>>> connect(ConnectorsState& state, Resolved connector,
                                                                     Policy policy) {
    const std::string id = connector.id;
    // The policy may have turned against a connector since it connected: a
    // refused connector is not used, live client or not.
    if (auto refused = refusal(policy, connector)) {
        co_await drop_client(state, id);
        co_return core::fail(std::move(*refused));
    }
    {
        auto guard = co_await state.live_lock.lock();
        auto held = state.live.clients.find(id);
        if (held != state.live.clients.end()) co_return held->second;
    }
    Secret secret = co_await runtime::run_blocking(secrets::get, id);

    if (connector.kind == Kind::stdio) {
        if (!connector.command) co_return core::fail(std::string(kNoCommandText));
        auto started = client::Client::stdio(*connector.command, connector.args, secret.env,
                                             state.services.client_limits);
        MadeClient made = co_await std::move(started);
        auto recorded = co_await live_record(state, id, std::move(made));
        co_return recorded;
    }

    if (!connector.url) co_return core::fail(std::string(kNoUrlText));
    auto targeting = live_http_target(state, connector, secret);
    auto target = co_await std::move(targeting);
    if (!target.ok()) co_return target.take_error();
    auto reaching = client::Client::http(target->url, std::move(target->headers), state.services.client_limits);
    MadeClient made = co_await std::move(reaching);
    auto recorded = co_await live_record(state, id, std::move(made));
    co_return recorded;
}

runtime::Task<core::Result<std::pair<Resolved, Policy>>> find(ConnectorsState& state, std::string id) {
    InForce current = co_await policy_and_connectors(state, false);
    for (Resolved& connector : current.connectors) {
        if (connector.id == id) co_return std::pair{std::move(connector), std::move(current.policy)};
    }
    co_return core::fail(std::string(kNoSuchConnectorText));
}

runtime::Task<void> drop_client(ConnectorsState& state, std::string id) {
    std::shared_ptr<client::Client> dropped;
    {
        auto guard = co_await state.live_lock.lock();
        state.live.tools.erase(id);
        auto held = state.live.clients.find(id);
        if (held != state.live.clients.end()) {
            dropped = std::move(held->second);
            state.live.clients.erase(held);
        }
    }
    if (dropped) co_await dropped->close();
}

runtime::Task<void> forget_live(ConnectorsState& state, std::string id, bool sign_in_too) {
    auto guard = co_await state.live_lock.lock();
    state.live.errors.erase(id);
    if (sign_in_too) state.live.needs_sign_in.erase(id);
}

}  // namespace connectors
