// The chart sessions of one side of the bridge (the extension's or the
// add-in's), keyed by session id and indexed by owner, by owner and tab, and
// by the owner's active sessions.
//
// A registration must find the owner's other session on the same tab and
// the owner's active sessions, and must count what the owner holds; without
// the indexes each of those is a walk over every session of every peer, so
// that registering n sessions costs n². With them a registration visits only
// the records it changes, and each session is deactivated at most once for
// each time it was made active.
//
// The table is a plain value: its owner in the bridge state guards it with
// the table's lock. Records are read through const access only; every change
// goes through the members below, which keep the indexes true.
#pragma once

#include "browser_bridge/records.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace browser_bridge {

// Chart sessions one connection (an extension profile, an add-in) may hold.
// A browser profile carries at most one chart per Slides tab and an add-in
// one per chart of its presentation, so a few hundred leaves every real
// deck room, while a peer that registers without end is stopped long before
// the Hub's memory is.
inline constexpr std::size_t kMaxSessionsPerConnection = 500;

// The refusal a peer is told when a registration would pass that number.
std::string too_many_sessions_text();

class SessionTable {
public:
    using Records = std::unordered_map<std::string, CeSessionRecord>;

    // nullptr when the id is not stored.
    const CeSessionRecord* find(const std::string& session_id) const;
    bool contains(const std::string& session_id) const { return records_.contains(session_id); }
    std::size_t size() const { return records_.size(); }
    bool empty() const { return records_.empty(); }
    Records::const_iterator begin() const { return records_.begin(); }
    Records::const_iterator end() const { return records_.end(); }

    // Stores the record under its session id, replacing any record there
    // (whoever owned it).
    void put(CeSessionRecord record);
    bool erase(const std::string& session_id);
    // Removes every record `doomed` picks; answers their ids.
    std::vector<std::string> erase_if(const std::function<bool(const CeSessionRecord&)>& doomed);

    // Sets `ready` and `last_seen_ms`; false when the id is not stored.
    bool mark_ready(const std::string& session_id, bool ready, std::uint64_t now);
    // Sets `last_seen_ms` of every session the owner holds.
    void touch_owned_by(const std::string& owner, std::uint64_t now);
    // Makes every session of the owner but `kept` inactive.
    void deactivate_others(const std::string& owner, const std::string& kept);

    std::size_t count_owned_by(const std::string& owner) const;
    std::vector<std::string> owned_by(const std::string& owner) const;
    // The ids of the owner's sessions on that tab.
    std::vector<std::string> on_tab(const std::string& owner, std::int64_t tab_id) const;

    // How many records the indexed operations above have looked at, beyond
    // the one each was asked about: the measure of what registering costs.
    std::uint64_t records_visited() const { return visited_; }

private:
    using Ids = std::unordered_set<std::string>;
    using TabKey = std::pair<std::string, std::int64_t>;

    void index(const CeSessionRecord& record);
    void unindex(const CeSessionRecord& record);

    Records records_;
    std::unordered_map<std::string, Ids> by_owner_;
    std::map<TabKey, std::set<std::string>> by_tab_;
    std::unordered_map<std::string, Ids> active_by_owner_;
    mutable std::uint64_t visited_ = 0;
};

}  // namespace browser_bridge
