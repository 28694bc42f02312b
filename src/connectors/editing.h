// The settings page's edits of the registry: save, remove, switch on or off,
// per-tool switches, and signing out of a connector. Each answers the whole
// settings state afterwards (settings_state.h).
#pragma once

#include "connectors/store.h"
#include "core/json_fwd.h"
#include "core/result.h"
#include "runtime/forward.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace connectors {

struct ConnectorsState;

inline constexpr std::string_view kNameMissingText = "Give the connector a name.";
inline constexpr std::string_view kUrlMissingText = "Enter the server's URL.";
inline constexpr std::string_view kUrlInvalidText = "That URL is not valid.";
inline constexpr std::string_view kUrlSchemeText = "The URL must start with https://.";
inline constexpr std::string_view kCommandMissingText = "Enter the command that starts the server.";
inline constexpr std::string_view kOrgManagedText = "Your organization manages this connector.";
inline constexpr std::string_view kNoSuchConnectorText = "No such connector.";
// The form's shape, for callers that bypass the command layer's reader.
inline constexpr std::string_view kFormNotObjectText = "expected an object, got {}";
inline constexpr std::string_view kKindInvalidText = "field \"kind\": expected \"http\" or \"stdio\", got \"{}\"";
inline constexpr std::string_view kAuthInvalidText =
    "field \"auth\": expected \"none\", \"header\" or \"oauth\", got \"{}\"";
inline constexpr std::string_view kFieldTypeText = "field \"{}\": expected {}";

// "u-" and the first 10 hexadecimal digits of a new random UUID.
std::string new_user_id();

// The editor form, as the command's `input` argument carries it.
runtime::Task<core::Result<core::Json>> connectors_save(ConnectorsState& state, core::Json input);
runtime::Task<core::Result<core::Json>> connectors_remove(ConnectorsState& state, std::string id);
runtime::Task<core::Result<core::Json>> connectors_set_enabled(ConnectorsState& state, std::string id, bool enabled);
runtime::Task<core::Result<core::Json>> connectors_set_tool(ConnectorsState& state, std::string id, std::string tool,
                                                            std::optional<bool> enabled,
                                                            std::optional<bool> always_allow);
runtime::Task<core::Result<core::Json>> connectors_sign_out(ConnectorsState& state, std::string id);

// Applies a change to one connector's preferences (a user connector's, or an
// "org-" id's entry, made when missing) and saves the store.
runtime::Task<core::Status> update_prefs(ConnectorsState& state, std::string id, std::function<void(Prefs&)> change);

// One read-change-write of the store under the store lock, on the blocking
// pool: the change says whether there is anything to write, or fails.
runtime::Task<core::Status> change_store(ConnectorsState& state, std::function<core::Result<bool>(Store&)> change);

}  // namespace connectors
