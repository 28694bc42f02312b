// One list of connectors for every later step: the organisation's connectors
// from the policy, then the user's from the store; the policy's refusal of a
// user connector; and the short unique slug under which the chat offers a
// connector's tools. Plain functions, no input or output of their own.
#pragma once

#include "connectors/store.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace connectors {

inline constexpr std::string_view kOnlyOrgConnectorsText = "Your organization only allows the connectors it set up.";
inline constexpr std::string_view kNoLocalConnectorsText =
    "Your organization does not allow connectors that run a command on this computer.";
inline constexpr std::string_view kNotOnAllowlistText = "This connector is not on your organization's allowlist.";

struct Resolved {
    std::string id;
    std::string name;
    Kind kind = Kind::http;
    std::optional<std::string> url;
    std::optional<std::string> command;
    std::vector<std::string> args;
    std::vector<std::string> env_keys;
    AuthKind auth = AuthKind::none;
    std::optional<std::string> header_name;
    // The organisation's own value; never the user's (secrets.h keeps that).
    std::optional<std::string> header_value;
    std::optional<std::string> oauth_client_id;
    std::optional<std::string> oauth_client_secret;
    std::optional<std::string> imported_from;
    Prefs prefs;
    bool org = false;
    bool required = false;
};

// Organisation connectors first, then the user's; nothing filtered out.
std::vector<Resolved> resolve_all(const Store& store, const Policy& policy);

// The refusal text, or nothing when the policy allows the connector.
std::optional<std::string> refusal(const Policy& policy, Kind kind, const std::optional<std::string>& url,
                                   const std::optional<std::string>& command, const std::vector<std::string>& args);
// The same for a resolved connector; the organisation's own are never refused.
std::optional<std::string> refusal(const Policy& policy, const Resolved& connector);

// A new slug for the name, not among `taken`.
std::string slug_for(std::string_view name, const std::vector<std::string>& taken);

}  // namespace connectors
