// The bridge's one shared state: what the extension's browser profiles and
// the add-in's connections have reported, the remote calls waiting on them,
// the bridge token, this run's Hub epoch, two summary flags and the local
// HTTP API's port.
//
// Every table sits behind a lock of its own. An operation takes one lock at
// a time, copies or changes entries and lets go before it takes the next, so
// no two locks are ever held together and none is held across a wait; a
// sequence such as prune-then-list is therefore not atomic, and nothing here
// relies on it being so. Results are copies; no reference into a table
// outlives its lock.
#pragma once

#include "browser_bridge/calls.h"
#include "browser_bridge/records.h"
#include "browser_bridge/session_table.h"
#include "core/json.h"
#include "core/result.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace browser_bridge {

// Records not reported for longer than this are dropped by the next listing.
inline constexpr std::uint64_t kForgetAfterMs = 90000;
// A tab not reported for longer than this is listed, but marked stale.
inline constexpr std::uint64_t kStaleTabAfterMs = 45000;

inline constexpr std::string_view kSlidesTitleSuffix = " - Google Slides";
inline constexpr std::string_view kUntitledPresentation = "Untitled presentation";

inline constexpr std::string_view kExtensionNotConnectedText = "Chrome extension is not connected";
inline constexpr std::string_view kManyProfilesText =
    "More than one Chrome profile is connected. Use the ce:* chart from the presentation you want.";
inline constexpr std::string_view kReconcilingText = "Chrome extension bridge is reconciling; retry shortly";
inline constexpr std::string_view kAddinNotConnectedText = "PowerPoint add-in is not connected";
inline constexpr std::string_view kSessionRoutingLockText = "failed to lock PowerPoint session routing";

// The wall clock in milliseconds since the Unix epoch; 0 before the epoch.
std::uint64_t now_ms();

// A value and the lock that guards it.
template <typename T>
struct Locked {
    mutable std::mutex mutex;
    T value{};
};

template <typename V>
using Table = Locked<std::unordered_map<std::string, V>>;

// One Slides tab of a settled profile, as listings show it.
struct BrowserTab {
    std::string bridge_id;
    std::int64_t tab_id = 0;
    std::string presentation_id;
    std::optional<std::string> slide_id;
    std::string title;
    std::string url;
    bool is_active = false;
    std::uint64_t last_seen_ms = 0;
    bool stale = false;

    bool operator==(const BrowserTab&) const = default;
};

// One chart session, as listings show it (extension and add-in alike).
struct CeSession {
    std::optional<std::int64_t> tab_id;
    std::string session_id;
    std::string chart_ref;
    std::string title;
    std::optional<std::string> chart_type;
    std::optional<std::string> presentation_id;
    std::optional<std::string> slide_id;
    std::uint64_t revision = 0;
    std::uint64_t last_seen_ms = 0;
    bool is_active = false;
    bool ready = false;

    bool operator==(const CeSession&) const = default;
};

// The listing form of a session record under a chart reference prefix
// ("ce:" or "pptx:").
CeSession to_listing(const CeSessionRecord& record, std::string_view ref_prefix);

struct SlidesPresentationLink {
    std::string title;
    std::string url;
    std::string presentation_id;
    std::int64_t tab_id = 0;

    bool operator==(const SlidesPresentationLink&) const = default;
};

struct PresentationListing {
    bool extension_connected = false;
    std::vector<BrowserTab> tabs;
};

// Where a request about an extension chart session goes.
struct SessionTabContext {
    std::string bridge_id;
    std::optional<std::int64_t> tab_id;
    std::optional<std::string> presentation_id;

    bool operator==(const SessionTabContext&) const = default;
};

// A title as menus show it: trimmed, without the Slides suffix, never empty.
std::string slides_display_name(std::string_view title);

class BrowserBridgeState {
public:
    using Clock = std::function<std::uint64_t()>;

    BrowserBridgeState();
    // Tests hand in their own clock so that ages can be exact.
    explicit BrowserBridgeState(Clock clock);
    BrowserBridgeState(const BrowserBridgeState&) = delete;
    BrowserBridgeState& operator=(const BrowserBridgeState&) = delete;

    std::uint64_t now() const { return clock_(); }
    const std::string& hub_epoch() const { return hub_epoch_; }
    std::uint64_t started_at_ms() const { return started_at_ms_; }

    // ---- the extension's tables ----
    Table<BrowserTabRecord> tabs;                 // ce_tab_key → tab
    Locked<SessionTable> ce_sessions;             // session id → session
    Table<CeConnectionRecord> ce_connections;     // bridge id → connection
    Table<CeProfileMark> ce_profile_marks;        // bridge id → mark
    Table<std::string> ce_session_routes;         // session id → bridge id

    // ---- the add-in's tables ----
    Table<PptxConnectionRecord> pptx_connections;  // connection id → connection
    Locked<SessionTable> pptx_sessions;            // session id → session
    Table<std::string> pptx_session_owners;        // session id → connection id

    // Pending remote calls; each remembers the connection it was routed to,
    // which is how a connection's end fails exactly its own calls.
    PendingCalls pending_calls;

    Locked<std::string> bridge_token;
    Locked<std::optional<std::string>> pptx_bridge_status;

    std::atomic<std::uint16_t> http_port{0};
    std::atomic<bool> extension_connected{false};
    std::atomic<bool> syncing{true};

    // ---- queries ----
    bool accepts_incremental(const std::string& bridge_id, const core::Json& payload) const;
    std::vector<std::string> settled_ce_bridge_ids() const;
    bool ce_connection_is_reconciling(const std::string& bridge_id) const;
    std::vector<CeSession> list_ce_sessions();
    PresentationListing list_presentations();
    std::optional<BrowserTab> active_presentation();
    std::vector<SlidesPresentationLink> open_slides_presentations();
    core::Result<SessionTabContext> session_tab_context(const std::string& session_id) const;
    core::Result<std::string> sole_settled_ce_bridge() const;

    bool pptx_connected() const;
    core::Status require_pptx_connected() const;
    core::Status pptx_session_exists(const std::string& session_id) const;
    core::Result<std::string> pptx_session_owner(const std::string& session_id) const;

private:
    Clock clock_;
    std::string hub_epoch_;
    std::uint64_t started_at_ms_ = 0;
};

// Age of a record last seen at `last_seen_ms`; never negative.
inline std::uint64_t age_ms(std::uint64_t now, std::uint64_t last_seen_ms) {
    return now > last_seen_ms ? now - last_seen_ms : 0;
}

}  // namespace browser_bridge
