/*
 * Turns the service's answer into a Policy and settles which policy applies to a caller. A request
 * runs from the signed-in session through the cache to the network, and a fetched policy goes into
 * the store and then the cache before it is returned. The cache is guarded by live_lock and the
 * store write by store_lock; where both are needed, store_lock is taken first. File, session and
 * network work runs through run_blocking, so the coroutines only wait for it.
 */
#include "connectors/policy.h"

#include "connectors/connectors_state.h"
#include "connectors/json_fields.h"
#include "core/json.h"
#include "crypto/crypto.h"
#include "http_client/http_client.h"
#include "paths/paths.h"
#include "runtime/mutex.h"
#include "runtime/runtime.h"
#include "session/session.h"

namespace connectors {

namespace {

using namespace json_fields;

// Reads one entry of the policy's connector list, or gives nothing if a member does not read. A
// half-filled OrgConnector never leaves this function.
std::optional<OrgConnector> read_org_connector(const core::Json& object) {
    if (!object.is_object()) return std::nullopt;
    OrgConnector org;
    const auto id = object.find("id");
    // Only an unsigned JSON number will do: 7 is accepted, while -1, 7.5 and "7" are refused.
    if (id == object.end() || !id->is_number_unsigned()) return std::nullopt;
    org.id = id->get<std::uint64_t>();
    if (!read_text(object, "name", org.name) || !read_text(object, "url", org.url)) return std::nullopt;
    const bool ok = read_auth(object, org.auth) && read_optional_text(object, "header_name", org.header_name) &&
                    read_optional_text(object, "header_value", org.header_value) &&
                    read_optional_text(object, "oauth_client_id", org.oauth_client_id) &&
                    read_optional_text(object, "oauth_client_secret", org.oauth_client_secret) &&
                    read_bool(object, "required", org.required);
    if (!ok) return std::nullopt;
    return org;
}

// Which signed-in session a cached policy belongs to, without keeping the
// token itself.
std::string session_digest(const session::Session& signed_in) { return crypto::sha256_hex(signed_in.token); }

runtime::Task<std::optional<session::Session>> signed_in(ConnectorsState& state) {
    if (!state.services.sessions) co_return std::nullopt;
    // The job holds its own copy of the sessions handle, so it does not reach back into state from
    // the blocking pool.
    auto load = [sessions = state.services.sessions] { return session::load(*sessions); };
    auto found = co_await runtime::run_blocking(std::move(load));
    co_return found;
}

// Blocks until the answer arrives or the limit passes, so it is called through fetch_as. A missing
// base URL, a failed request, a bad status and an unreadable body all give the same empty result.
std::optional<Policy> request_policy(const std::string& token, std::chrono::milliseconds limit) {
    auto base = session::hub_base_url();
    if (!base.ok()) return std::nullopt;
    http_client::Request request;
    request.url = *base + std::string(kPolicyPath);
    request.timeout = limit;
    request.header("Authorization", "Bearer " + token)
        .header("Accept", "application/json")
        .header("X-Hub-Brand", paths::kBrandWord);
    auto answer = http_client::send(request);
    // The first test is for a request that got no answer, the second for an answer whose status is
    // not a success.
    if (!answer.ok() || !answer->ok()) return std::nullopt;
    return parse_policy_text(answer->body);
}

runtime::Task<std::optional<Policy>> fetch_as(const session::Session& user, std::chrono::milliseconds limit) {
    auto ask = [token = user.token, limit] { return request_policy(token, limit); };
    auto fetched = co_await runtime::run_blocking(std::move(ask));
    co_return fetched;
}

// Gives a copy of the cached policy, made while live_lock is held, so a later keep cannot change
// what the caller has.
runtime::Task<std::optional<Policy>> cached(ConnectorsState& state, const std::string& digest) {
    auto guard = co_await state.live_lock.lock();
    const auto& cache = state.live.policy_cache;
    if (!cache || cache->session_digest != digest) co_return std::nullopt;
    // An entry exactly 60 s old already counts as stale; one of 59 s is still used.
    if (state.now() - cache->fetched >= kPolicyLifetime) co_return std::nullopt;
    co_return cache->policy;
}

// Saves the fetched policy into the store (a failed write changes nothing
// for the caller) and, still under store_lock, caches it for this session.
runtime::Task<void> keep(ConnectorsState& state, const Policy& fetched, const std::string& digest) {
    // Held until the cache is updated, so two fetches finishing together cannot leave one policy
    // in the store and the other in the cache.
    auto store_guard = co_await state.store_lock.lock();
    // The job owns a copy of the policy; the inner lambda may refer to that copy because it is
    // used within the same call.
    auto save = [fetched] {
        (void)change_stored([&fetched](Store& store) -> core::Result<bool> {
            store.policy = fetched;
            return true;
        });
    };
    co_await runtime::run_blocking(std::move(save));
    // Taken only after the file work is done, so readers of the cache do not wait for the disk.
    // The lifetime therefore also starts after the save, not when the request was sent.
    auto live_guard = co_await state.live_lock.lock();
    state.live.policy_cache = CachedPolicy{fetched, state.now(), digest};
}

runtime::Task<Policy> saved_or_open() {
    auto read = [] { return read_store(); };
    Store store = co_await runtime::run_blocking(std::move(read));
    co_return store.policy.value_or(open_policy());
}

}  // namespace

// Both allow_custom and allow_local must be present as booleans, so {"allow_custom": true} alone
// is no policy. A missing "connectors" member just means an empty list.
std::optional<Policy> parse_policy(const core::Json& json) {
    if (!json.is_object()) return std::nullopt;
    Policy policy;
    const auto custom = json.find("allow_custom");
    const auto local = json.find("allow_local");
    if (custom == json.end() || !custom->is_boolean() || local == json.end() || !local->is_boolean()) {
        return std::nullopt;
    }
    policy.allow_custom = custom->get<bool>();
    policy.allow_local = local->get<bool>();
    if (!read_texts(json, "allowlist", policy.allowlist) || !read_bool(json, "managed", policy.managed)) {
        return std::nullopt;
    }
    if (const auto list = json.find("connectors"); list != json.end()) {
        // An explicit null is not an array, so unlike a missing member it makes the whole policy
        // invalid.
        if (!list->is_array()) return std::nullopt;
        for (const auto& item : *list) {
            auto org = read_org_connector(item);
            // One bad entry rejects the whole policy, so callers never act on a partial list of
            // connectors.
            if (!org) return std::nullopt;
            policy.connectors.push_back(std::move(*org));
        }
    }
    return policy;
}

std::optional<Policy> parse_policy_text(std::string_view text) {
    // Duplicates have to be refused here, while the text is read: a parsed object could no longer
    // show that allow_local was given as both false and true.
    auto json = core::read_json(text, core::kMaxJsonDepth, core::DuplicateKeys::refuse);
    if (!json.ok()) return std::nullopt;
    return parse_policy(*json);
}

// The open policy is whatever Policy's member defaults say, so changing a default there changes
// this fallback too.
Policy open_policy() { return Policy{}; }

runtime::Task<Policy> policy(ConnectorsState& state, bool refresh) {
    // The cache belongs to the session that fetched it: signing out or in
    // as someone else must never hand one user's organisation (and its
    // connectors' secrets) to another.
    const std::optional<session::Session> user = co_await signed_in(state);
    if (!user) {
        Policy fallback = co_await saved_or_open();
        co_return fallback;
    }
    const std::string digest = session_digest(*user);
    // A refresh skips only the reading of the cache; its result still replaces the cached entry
    // below.
    if (!refresh) {
        std::optional<Policy> fresh = co_await cached(state, digest);
        if (fresh) co_return std::move(*fresh);
    }
    std::optional<Policy> fetched = co_await fetch_as(*user, state.services.policy_limit);
    if (!fetched) {
        Policy fallback = co_await saved_or_open();
        co_return fallback;
    }
    // Awaited to its end before the move below, because keep works on a reference to this same
    // policy.
    co_await keep(state, *fetched, digest);
    co_return std::move(*fetched);
}

// Touches neither cache nor store and has no fallback, so a caller can tell a failed fetch from a
// policy.
runtime::Task<std::optional<Policy>> fetch_policy(ConnectorsState& state) {
    const std::optional<session::Session> user = co_await signed_in(state);
    if (!user) co_return std::nullopt;
    std::optional<Policy> fetched = co_await fetch_as(*user, state.services.policy_limit);
    co_return fetched;
}

runtime::Task<InForce> policy_and_connectors(ConnectorsState& state, bool refresh) {
    InForce answer;
    answer.policy = co_await policy(state, refresh);
    // Read after policy() has finished, so the store already includes what that call saved. The
    // connectors are still resolved with the returned policy, which holds even when the save
    // failed.
    const Store store = co_await runtime::run_blocking(read_store);
    answer.connectors = resolve_all(store, answer.policy);
    co_return answer;
}

}  // namespace connectors
