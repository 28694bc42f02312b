// Everything secret about a connector (its header value, its environment
// values, its OAuth tokens), per connector id, in one process-wide map.
//
// The map is loaded once per process from the OS credential store (account
// "connectors" under com.quenda.app) or, when the session lives in a file,
// from "connectors-secrets.json" in the product folder (0600), and written
// back whole after every change. Every operation holds the map's lock from
// start to end, loading and saving included; it is always the innermost
// lock. None of them fails: a store that cannot be read gives an empty map,
// a save that cannot be done leaves only the map in memory changed.
//
// The operations block on file or keyring I/O (a keyring may wait for the
// user): a caller on the run time goes through runtime::run_blocking.
#pragma once

#include "connectors/oauth/tokens.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace session {
class SessionState;
}

namespace connectors {

inline constexpr std::string_view kSecretsAccount = "connectors";
inline constexpr std::string_view kSecretsFileName = "connectors-secrets.json";

struct Secret {
    std::optional<std::string> header_value;
    std::map<std::string, std::string> env;
    std::optional<oauth::OAuthTokens> oauth;

    // No header value, no environment entry and no tokens (an empty text
    // counts as present).
    bool empty() const;
    bool operator==(const Secret&) const = default;
};

namespace secrets {

// The map's lock; every operation holds it from start to end.
extern std::mutex CACHE;

// Where the map is kept: the session state decides between the credential
// store and the file. Start-up calls it once, before any operation; until
// then (and in tests that never call it) the file is used.
void use_session(std::shared_ptr<session::SessionState> sessions);

Secret get(std::string_view id);
// A non-empty secret replaces the id's; an empty one forgets the id. Saves.
void put(std::string_view id, Secret secret);
// Forgets the id; saves only when something was removed.
void remove(std::string_view id);
// get, change and put as one step under the map's lock, so two callers
// changing different parts of one secret cannot lose either change.
void update(std::string_view id, const std::function<void(Secret&)>& change);
// An update that keeps new tokens, the rest of the secret as it was.
void put_tokens(std::string_view id, const oauth::OAuthTokens& tokens);

namespace testing {
// Unloads the map (the next operation loads it again) and forgets use_session.
void reset();
}  // namespace testing

}  // namespace secrets

}  // namespace connectors
