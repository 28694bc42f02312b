// The connectors' managed state, made once at start-up and kept for the life
// of the process: the lock around every read-change-write of the store, and
// the live record of connections under a lock of its own.
//
// Lock order: store_lock before live_lock, and live_lock before the secret
// map's lock. No lock is held across a network request, a process start, a
// token renewal or a handshake.
#pragma once

#include "connectors/client/client.h"
#include "connectors/store.h"
#include "runtime/mutex.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class BrowserOpener;
}
namespace session {
class SessionState;
}

namespace connectors {

// What the connectors reach outside themselves; tests replace the parts
// they play.
struct Services {
    // The signed-in user whose token fetches the policy; null: nobody.
    std::shared_ptr<session::SessionState> sessions;
    // Where a sign-in page is opened; null: the system's opener.
    std::shared_ptr<platform::BrowserOpener> browser;
    // The monotonic clock of the policy cache; empty: steady_clock.
    std::function<std::chrono::steady_clock::time_point()> now;
    // The whole policy request's time limit.
    std::chrono::milliseconds policy_limit = std::chrono::seconds(6);
    // How long a sign-in waits for the browser's redirect.
    std::chrono::milliseconds sign_in_wait = std::chrono::seconds(300);
    // The connector clients' time limits.
    client::Limits client_limits;
};

struct CachedPolicy {
    Policy policy;
    std::chrono::steady_clock::time_point fetched;
    // The SHA-256 (hex) of the session token that fetched it: a cache made
    // for another session (signed out, or someone signed in anew) is not used.
    std::string session_digest;
};

// Run-time bookkeeping; nothing of it is stored. Guarded by live_lock.
struct Live {
    std::optional<CachedPolicy> policy_cache;
    std::map<std::string, std::shared_ptr<client::Client>> clients;
    std::map<std::string, std::vector<client::ToolInfo>> tools;
    std::map<std::string, std::string> errors;
    // An entry means the connector needs sign-in; the value is the
    // protected-resource metadata address of its 401 answer, when known.
    std::map<std::string, std::optional<std::string>> needs_sign_in;
};

struct ConnectorsState {
    explicit ConnectorsState(Services services = {});
    ~ConnectorsState();
    ConnectorsState(const ConnectorsState&) = delete;
    ConnectorsState& operator=(const ConnectorsState&) = delete;

    Services services;
    runtime::AsyncMutex store_lock;
    runtime::AsyncMutex live_lock;
    Live live;

    // services.now, else the steady clock.
    std::chrono::steady_clock::time_point now() const;
};

}  // namespace connectors
