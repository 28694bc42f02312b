// Decisions that depend on the build or the environment, not on settings:
// feature flags for the front end, the Office add-in's release channels, and
// the Chrome extensions allowed to call the browser routes.
#pragma once

#include "core/result.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace features {

inline constexpr std::string_view kFeaturePrefix = "PLOTWRIGHT_FEATURE_";
inline constexpr const char* kChannelTableInvalid = "build/config/pptx-channels.json must be valid";

// The names after PLOTWRIGHT_FEATURE_ of every variable set to "1" or "true"
// (any case), A-Z lowered, sorted by bytes; duplicates are kept.
std::vector<std::string> feature_flags();

struct OfficeChannelIdentity {
    std::string id;      // the add-in manifest's identifier for the channel
    std::string origin;  // where that channel's add-in pages are served from
};

using ChannelIdentities = std::map<std::string, OfficeChannelIdentity>;

// The channel table compiled into the program, parsed on first use (once,
// whichever thread gets there first). The build's table always parses; a
// build whose table does not stops the program at first use.
const ChannelIdentities& office_channel_identities();

// Parses a channel table: keeps "id" and "origin" of every channel, ignores
// other members, and refuses a channel that lacks either or has a non-text one.
core::Result<ChannelIdentities> parse_channel_table(std::string_view json_text);

// The channel (name and manifest id) whose origin equals `origin` ignoring
// ASCII case; channels are tried in name order. No trimming of the argument.
std::optional<std::pair<std::string, std::string>> expected_office_addin_identity(std::string_view origin);

// True for "chrome-extension://<id>[/...]" with an allow-listed 32-character id
// (id compared ignoring ASCII case; the scheme must be written exactly).
bool is_allowed_chrome_extension_origin(std::string_view origin);

// The allow-listed extension identifiers of this build.
const std::vector<std::string>& allowed_chrome_extension_ids();

// The release channel a build runs on: it picks the service's default address
// and whether tools that are not public yet are offered.
enum class ReleaseChannel { production, acceptance, unknown };

// A channel word: trimmed, ASCII letters lowered, then exactly "production" or
// "acceptance"; anything else (and nothing) is unknown.
ReleaseChannel parse_release_channel(std::optional<std::string_view> value);

// PLOTWRIGHT_ENV, or PLOTWRIGHT_HUB_ENV when that one is unset (or not
// UTF-8); a set PLOTWRIGHT_ENV decides even when its word means nothing.
// Unknown counts as production. Read afresh at every call.
bool acceptance_channel();

}  // namespace features
