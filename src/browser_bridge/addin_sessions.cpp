/*
 * Keeps the connection, session and session-owner tables of the bridge state in step with what the
 * add-ins report. Each table has its own mutex, and the functions here hold one table lock at a
 * time; work that spans tables copies ids out, releases the lock and then takes the next. A
 * session's owner is written twice, in its record and in the owner table, so code that adds or
 * removes a session has to handle both tables. Connections and sessions age by the time they were
 * last seen, and stale ones are dropped by the pruning function and by listing sessions.
 */
#include "browser_bridge/addin_sessions.h"

#include "core/text.h"
#include "crypto/crypto.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <tuple>
#include <utility>

namespace browser_bridge {

namespace {

// The comparison is strict: with a limit of 90000 ms, a record last seen exactly 90000 ms ago is
// kept and one of 90001 ms is stale.
bool is_stale(std::uint64_t now, std::uint64_t last_seen_ms) { return age_ms(now, last_seen_ms) > kForgetAfterMs; }

// The trimming serves the test alone; text that isn't blank is returned with its surrounding
// spaces.
std::optional<std::string> unless_blank(const std::optional<std::string>& text) {
    if (!text || core::trim_unicode_whitespace(*text).empty()) return std::nullopt;
    return text;
}

// One line of the list an agent picks from, such as "- title: Plan; channel: beta;
// presentation_id: (unsaved); pptx_connection_id: c1". The connection id is always filled in, so
// an unsaved presentation can still be named in a retry.
std::string target_line(const PptxConnection& connection) {
    return fmt::format("- title: {}; channel: {}; presentation_id: {}; pptx_connection_id: {}",
                       connection.presentation_title.value_or(std::string(kUntitledPresentation)), connection.channel,
                       connection.presentation_id.value_or(std::string(kUnsavedPresentation)),
                       connection.connection_id);
}

}  // namespace

std::vector<PptxConnection> list_pptx_connections(const BrowserBridgeState& state) {
    std::vector<PptxConnection> list;
    std::lock_guard lock(state.pptx_connections.mutex);
    for (const auto& [id, r] : state.pptx_connections.value) {
        // Filled by position, so the order must follow the fields of PptxConnection. Neighbouring
        // fields share a type, and a swapped pair would still compile.
        list.push_back(PptxConnection{r.connection_id, r.bridge_id, r.runtime_id, r.channel, r.addin_id, r.origin,
                                      r.version, r.presentation_id, r.presentation_title, r.last_seen_ms});
    }
    return list;
}

// The clock is read once, so the connection and its sessions get the same time. A connection id
// that is not in the table is not added.
void touch_pptx_connection(BrowserBridgeState& state, const std::string& connection_id) {
    const std::uint64_t now = state.now();
    {
        std::lock_guard lock(state.pptx_connections.mutex);
        const auto found = state.pptx_connections.value.find(connection_id);
        if (found != state.pptx_connections.value.end()) found->second.last_seen_ms = now;
    }
    // A connection that answers keeps its charts alive, even those the add-in
    // has not reported on lately. The session table knows each session's
    // owner as well as the owner table does: both are written together.
    std::lock_guard lock(state.pptx_sessions.mutex);
    state.pptx_sessions.value.touch_owned_by(connection_id, now);
}

void update_pptx_presentation(BrowserBridgeState& state, const std::string& connection_id,
                              const PptxPresentationPayload& presentation) {
    std::lock_guard lock(state.pptx_connections.mutex);
    const auto found = state.pptx_connections.value.find(connection_id);
    if (found == state.pptx_connections.value.end()) return;
    // Both fields are overwritten on each report, so one that brings an id but no title clears the
    // earlier title.
    found->second.presentation_id = unless_blank(presentation.presentation_id);
    found->second.presentation_title = unless_blank(presentation.title);
    found->second.last_seen_ms = state.now();
}

// Works through the connection, owner and session tables in turn. An unknown or already removed id
// changes nothing, which lets a replaced connection call this again when it ends.
void remove_pptx_connection(BrowserBridgeState& state, const std::string& connection_id) {
    {
        std::lock_guard lock(state.pptx_connections.mutex);
        state.pptx_connections.value.erase(connection_id);
    }
    std::set<std::string> owned;
    {
        std::lock_guard lock(state.pptx_session_owners.mutex);
        // Each id is noted before its row is erased, since the owner rows are what tells which
        // sessions must go in the last step.
        std::erase_if(state.pptx_session_owners.value, [&](const auto& entry) {
            if (entry.second != connection_id) return false;
            owned.insert(entry.first);
            return true;
        });
    }
    std::lock_guard lock(state.pptx_sessions.mutex);
    for (const auto& id : owned) state.pptx_sessions.value.erase(id);
}

// Gathers the stale ids first, because remove_pptx_connection takes the same mutex. Pending calls
// are not failed here; the connection's own run() does that when it ends.
void prune_stale_pptx_connections(BrowserBridgeState& state) {
    std::vector<std::string> stale;
    {
        std::lock_guard lock(state.pptx_connections.mutex);
        const std::uint64_t now = state.now();
        for (const auto& [id, record] : state.pptx_connections.value) {
            if (is_stale(now, record.last_seen_ms)) stale.push_back(id);
        }
    }
    for (const auto& id : stale) remove_pptx_connection(state, id);
}

void fail_pptx_rpcs_for_connection(BrowserBridgeState& state, const std::string& connection_id) {
    state.pending_calls.connection_ended(connection_id);
}

core::Result<std::optional<std::string>> upsert_pptx_session(BrowserBridgeState& state, const std::string& connection_id,
                                                             const SessionPayload& session, bool register_new) {
    // A report without an id gets a fresh one. For an update that leads to nothing: the new id
    // matches no stored session, and with register_new false the report is turned down below.
    const std::string id =
        session.session_id && !session.session_id->empty() ? *session.session_id : crypto::uuid_v4();
    {
        // One add-in must not take over another's chart.
        std::lock_guard lock(state.pptx_session_owners.mutex);
        const auto owner = state.pptx_session_owners.value.find(id);
        // A session without an owner row passes, as does one this connection already owns.
        if (owner != state.pptx_session_owners.value.end() && owner->second != connection_id) return std::nullopt;
    }
    {
        std::lock_guard lock(state.pptx_sessions.mutex);
        auto& sessions = state.pptx_sessions.value;
        std::optional<CeSessionRecord> stored;
        if (const CeSessionRecord* found = sessions.find(id)) stored = *found;
        // An equal revision is accepted. With 7 stored, a report of 6 is dropped, while 7 may
        // still change fields such as the title or readiness.
        if (stored && session.revision < stored->revision) return std::nullopt;
        if (!stored && !register_new) return std::nullopt;
        // A session this connection already holds doesn't count as an addition, so a connection at
        // its limit can go on updating its charts.
        const bool adds = !stored || stored->owner_id != connection_id;
        // The new session is not in the count yet, hence >=. With a limit of N, a connection
        // holding N - 1 may add one and a connection holding N is refused.
        if (adds && sessions.count_owned_by(connection_id) >= kMaxSessionsPerConnection) {
            return core::fail(too_many_sessions_text());
        }

        // A reported value wins even when it is an empty string, and a missing one keeps what was
        // stored. The title is stricter: an empty title also keeps the old one.
        const auto kept = [&](const std::optional<std::string>& reported, std::optional<std::string> CeSessionRecord::*field) {
            return reported ? reported : (stored ? (*stored).*field : std::nullopt);
        };
        // Replaces the whole record, so fields the report left out are carried over from `stored`.
        // A new session that says nothing about itself starts active, not ready and titled
        // kAddinChartTitle.
        sessions.put(CeSessionRecord{
            .tab_id = std::nullopt,
            .owner_id = connection_id,
            .session_id = id,
            .title = session.title && !session.title->empty() ? *session.title
                     : stored                                 ? stored->title
                                                              : std::string(kAddinChartTitle),
            .chart_type = kept(session.chart_type, &CeSessionRecord::chart_type),
            .presentation_id = kept(session.presentation_id, &CeSessionRecord::presentation_id),
            .slide_id = kept(session.slide_id, &CeSessionRecord::slide_id),
            .revision = std::max(session.revision, stored ? stored->revision : 0),
            .last_seen_ms = state.now(),
            .is_active = session.is_active.value_or(stored ? stored->is_active : true),
            .ready = session.ready.value_or(stored ? stored->ready : false),
        });
    }
    {
        // Written after the checks have passed, so a refused report never leaves an owner row
        // behind.
        std::lock_guard lock(state.pptx_session_owners.mutex);
        state.pptx_session_owners.value.insert_or_assign(id, connection_id);
    }
    // Asks for an explicit true. A new session that is active merely by default leaves the
    // connection's other sessions as they are.
    if (session.is_active == true) {
        std::lock_guard lock(state.pptx_sessions.mutex);
        state.pptx_sessions.value.deactivate_others(connection_id, id);
    }
    return std::optional<std::string>(id);
}

// Removes the session whoever owns it; a caller acting for an add-in has to check the owner first,
// as the unregister frame does with owns_session().
void remove_pptx_session(BrowserBridgeState& state, const std::string& session_id) {
    {
        std::lock_guard lock(state.pptx_sessions.mutex);
        state.pptx_sessions.value.erase(session_id);
    }
    std::lock_guard lock(state.pptx_session_owners.mutex);
    state.pptx_session_owners.value.erase(session_id);
}

void mark_pptx_session_ready(BrowserBridgeState& state, const std::string& session_id, bool ready) {
    std::lock_guard lock(state.pptx_sessions.mutex);
    state.pptx_sessions.value.mark_ready(session_id, ready, state.now());
}

// Changes the state as well as reading it: stale sessions are erased, and the ids erase_if returns
// are then used to drop their owner rows.
std::vector<CeSession> list_pptx_sessions(BrowserBridgeState& state) {
    std::vector<std::string> stale;
    {
        std::lock_guard lock(state.pptx_sessions.mutex);
        const std::uint64_t now = state.now();
        stale = state.pptx_sessions.value.erase_if(
            [now](const CeSessionRecord& record) { return is_stale(now, record.last_seen_ms); });
    }
    {
        std::lock_guard lock(state.pptx_session_owners.mutex);
        for (const auto& id : stale) state.pptx_session_owners.value.erase(id);
    }
    if (!state.pptx_connected()) return {};
    std::vector<CeSession> list;
    std::lock_guard lock(state.pptx_sessions.mutex);
    // The prefix has to agree with the chartRef sent in session_register_ack, or the add-in and
    // the listings would name the same chart differently.
    for (const auto& [id, record] : state.pptx_sessions.value) list.push_back(to_listing(record, "pptx:"));
    return list;
}

// Succeeds when exactly one connection passes the given filters. With c1 and c2 both showing
// presentation p1, asking for p1 fails, and adding pptx_connection_id c2 resolves it. With a
// single connection and no filters, that one is chosen.
core::Result<std::string> resolve_pptx_connection(const BrowserBridgeState& state,
                                                  const std::optional<std::string>& pptx_connection_id,
                                                  const std::optional<std::string>& presentation_id) {
    auto connections = list_pptx_connections(state);
    // Sorted by title and then connection id, so the list in an error keeps its order between
    // calls; untitled ones come first. The tuples refer to temporaries made by value_or, which
    // live just long enough because the comparison is part of the same expression.
    std::sort(connections.begin(), connections.end(), [](const PptxConnection& a, const PptxConnection& b) {
        return std::forward_as_tuple(a.presentation_title.value_or(""), a.connection_id) <
               std::forward_as_tuple(b.presentation_title.value_or(""), b.connection_id);
    });
    if (connections.empty()) return core::fail(std::string(kNoPresentationConnectedText));

    // Points into `connections`, which must not be sorted or resized from here on.
    std::vector<const PptxConnection*> candidates;
    for (const auto& connection : connections) {
        if (pptx_connection_id && connection.connection_id != *pptx_connection_id) continue;
        // A connection without a presentation id never matches a requested one, since an empty
        // optional differs from any value.
        if (presentation_id && connection.presentation_id != presentation_id) continue;
        candidates.push_back(&connection);
    }
    if (candidates.size() == 1) return candidates.front()->connection_id;

    // Lists every connection, not just the candidates, so a caller who gave a wrong id sees the
    // right ones.
    std::vector<std::string> lines;
    for (const auto& connection : connections) lines.push_back(target_line(connection));
    const std::string targets = fmt::format("{}", fmt::join(lines, "\n"));
    // Without filters each connection is a candidate, and neither zero nor one can reach this
    // point, so "Multiple" holds.
    if (!pptx_connection_id && !presentation_id) {
        return core::fail(
            "Multiple PowerPoint presentations are connected. Retry create_chart with pptx_connection_id or "
            "presentation_id from this list:\n{}",
            targets);
    }
    return core::fail(
        "The requested PowerPoint target did not resolve to exactly one connected presentation. Available "
        "targets:\n{}",
        targets);
}

}  // namespace browser_bridge
