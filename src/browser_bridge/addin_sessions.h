// The add-in's records in the bridge state: one per connection that said
// hello, with the presentation it is attached to, and its chart sessions
// ("pptx:" plus the session id), each owned by the connection that
// registered it. Connections and sessions not heard from for more than
// 90000 ms are stale.
#pragma once

#include "browser_bridge/records.h"
#include "browser_bridge/state.h"
#include "core/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace browser_bridge {

inline constexpr std::string_view kNoPresentationConnectedText =
    "No PowerPoint presentation is connected. Open the Plotwright add-in in PowerPoint and retry.";
inline constexpr std::string_view kUnsavedPresentation = "(unsaved)";

// An add-in connection as listings show it: the record without its sender.
struct PptxConnection {
    std::string connection_id;
    std::string bridge_id;
    std::string runtime_id;
    std::string channel;
    std::string addin_id;
    std::string origin;
    std::optional<std::string> version;
    std::optional<std::string> presentation_id;
    std::optional<std::string> presentation_title;
    std::uint64_t last_seen_ms = 0;

    bool operator==(const PptxConnection&) const = default;
};

std::vector<PptxConnection> list_pptx_connections(const BrowserBridgeState& state);

// A sign of life: refreshes the connection and every session it owns.
void touch_pptx_connection(BrowserBridgeState& state, const std::string& connection_id);
// Follows the add-in to another presentation, or to none (a blank id or title
// clears it).
void update_pptx_presentation(BrowserBridgeState& state, const std::string& connection_id,
                              const PptxPresentationPayload& presentation);
// Removes the connection and the sessions it owns.
void remove_pptx_connection(BrowserBridgeState& state, const std::string& connection_id);
void prune_stale_pptx_connections(BrowserBridgeState& state);
// Ends every pending call routed to the connection with "PowerPoint
// disconnected while the operation was running".
void fail_pptx_rpcs_for_connection(BrowserBridgeState& state, const std::string& connection_id);

// Answers the id the session is stored under, or nothing when the report was
// not taken (owned by another connection, out of date, or an update of an
// unknown session). A registration that would give the connection more than
// kMaxSessionsPerConnection sessions changes nothing and fails with
// too_many_sessions_text(), which the add-in is told.
core::Result<std::optional<std::string>> upsert_pptx_session(BrowserBridgeState& state, const std::string& connection_id,
                                                             const SessionPayload& session, bool register_new);
void remove_pptx_session(BrowserBridgeState& state, const std::string& session_id);
void mark_pptx_session_ready(BrowserBridgeState& state, const std::string& session_id, bool ready);
// Drops stale sessions, then lists the rest — none while no add-in is connected.
std::vector<CeSession> list_pptx_sessions(BrowserBridgeState& state);

// The connection a new chart goes to. The errors are whole sentences for an
// agent and list the available targets.
core::Result<std::string> resolve_pptx_connection(const BrowserBridgeState& state,
                                                  const std::optional<std::string>& pptx_connection_id,
                                                  const std::optional<std::string>& presentation_id);

}  // namespace browser_bridge
