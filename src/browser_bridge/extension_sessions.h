// How the extension's reports become records in the bridge state: the tabs
// and chart sessions of each browser profile, the profile's mark and
// signed-in account, and what is dropped when a profile's connection ends.
//
// Bridge, tab and session ids are the extension's own; nothing checks their
// form. None of these operations fails: a report that is not taken (an
// update of something never registered, a stale revision) is dropped.
#pragma once

#include "browser_bridge/records.h"
#include "browser_bridge/state.h"
#include "core/json.h"
#include "core/result.h"

#include <cstdint>
#include <optional>
#include <string>

namespace browser_bridge {

// What a profile gets when its mark cannot be looked up.
inline constexpr std::string_view kFallbackMarkLabel = "A";
inline constexpr std::string_view kFallbackMarkColor = "#2563eb";

// "{bridge id}:{tab id}".
std::string ce_tab_key(const std::string& bridge_id, std::int64_t tab_id);

// Reads a copy of the payload; the error is "invalid tab payload: {}".
core::Result<TabPayload> read_tab_payload(const core::Json& payload);

// `register_new` false refreshes a known tab or session only; it never
// creates one.
void upsert_tab(BrowserBridgeState& state, const std::string& bridge_id, const TabPayload& tab, bool register_new);
void remove_tab(BrowserBridgeState& state, const std::string& bridge_id, std::int64_t tab_id);

// Answers the id the session is stored under, or nothing when the report
// was not taken. A report that would give the profile more than
// kMaxSessionsPerConnection sessions changes nothing and fails with
// too_many_sessions_text(), which the extension is told.
core::Result<std::optional<std::string>> upsert_session(BrowserBridgeState& state, const std::string& bridge_id,
                                                        const SessionPayload& session, bool register_new);
void remove_session(BrowserBridgeState& state, const std::string& session_id);
void mark_ce_session_ready(BrowserBridgeState& state, const std::string& session_id, bool ready);

// The profile's mark, made on first use: letters and palette colours in the
// order profiles first appear in this run.
CeProfileMark ce_profile_mark(BrowserBridgeState& state, const std::string& bridge_id);

// Records the profile's signed-in account. Empty or invalid values never
// clear what is stored.
void apply_ce_profile_account(BrowserBridgeState& state, const std::string& bridge_id,
                              const std::optional<std::string>& name, const std::optional<std::string>& email,
                              const std::optional<std::string>& color);

// Drops the profile's connection, tabs and routed sessions and fails its
// pending calls with "extension disconnected" — but only when `connection_id`
// still owns the bridge id; a newer connection of the profile keeps it all.
void drop_ce_profile(BrowserBridgeState& state, const std::string& bridge_id, const std::string& connection_id);

// Sets `extension_connected` and `syncing` from the connection table.
void refresh_ce_flags(BrowserBridgeState& state);

}  // namespace browser_bridge
