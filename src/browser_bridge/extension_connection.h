// The Chrome extension's side of the bridge: one WebSocket per browser
// profile, from its hello to its end.
//
// A connection proves itself with the bridge token in its hello and is
// registered under the profile's bridge id, replacing an older connection of
// the same profile (which is closed at its next frame). It then reconciles:
// the Hub asks for the profile's whole picture (tabs, chart sessions,
// account) and takes the snapshot that answers this request; until then the
// profile's incremental reports are not taken and its chart sessions are not
// offered. Results of remote calls complete the calls waiting on them, and
// the envelopes others queue for the profile are written between replies.
// When the connection ends, everything it registered goes, and its pending
// calls fail with "extension disconnected".
#pragma once

#include "browser_bridge/records.h"
#include "browser_bridge/socket.h"
#include "browser_bridge/state.h"
#include "runtime/forward.h"

#include <memory>
#include <string>
#include <string_view>

namespace browser_bridge {

inline constexpr std::string_view kExtensionProtocolError = "Plotwright browser bridge protocol v4 is required";
inline constexpr std::string_view kStaleSnapshotText = "stale or incomplete reconciliation snapshot";

runtime::Task<void> handle_browser_ws(std::shared_ptr<BridgeSocket> socket, BrowserBridgeState& state);

enum class Reconciliation {
    accepted,
    rejected,  // stale, for another request, or incomplete: nothing changed
};

// Replaces what the Hub holds of the profile by the snapshot, when it
// answers the request this connection made (its nonce) in this run of the
// Hub and is complete; the connection is settled from then on.
Reconciliation apply_reconcile_snapshot(BrowserBridgeState& state, const std::string& bridge_id,
                                        const std::string& connection_id, const ReconcileSnapshotPayload& snapshot);

}  // namespace browser_bridge
