/*
 * Stores chart session records in one map and keeps three sets of ids derived from them: by owner,
 * by owner and tab, and by owner for the active ones. A record that is replaced is first taken out
 * of the indexes under its old values, then filed under its new ones. Lookups by owner or tab
 * start from an index and reach the map by id, which works only while each indexed id is stored.
 */
#include "browser_bridge/session_table.h"

#include <fmt/format.h>

namespace browser_bridge {

namespace {

template <typename Index, typename Key>
void drop_from_index(Index& index, const Key& key, const std::string& session_id) {
    // An emptied set is removed with its key, so the index holds no entry for an owner or tab
    // without sessions and does not grow with peers that have left.
    const auto found = index.find(key);
    if (found == index.end()) return;
    found->second.erase(session_id);
    if (found->second.empty()) index.erase(found);
}

}  // namespace

std::string too_many_sessions_text() {
    return fmt::format("this connection already holds {} chart sessions; unregister one before registering another",
                       kMaxSessionsPerConnection);
}

const CeSessionRecord* SessionTable::find(const std::string& session_id) const {
    const auto found = records_.find(session_id);
    return found == records_.end() ? nullptr : &found->second;
}

void SessionTable::index(const CeSessionRecord& record) {
    by_owner_[record.owner_id].insert(record.session_id);
    if (record.tab_id) by_tab_[TabKey(record.owner_id, *record.tab_id)].insert(record.session_id);
    if (record.is_active) active_by_owner_[record.owner_id].insert(record.session_id);
}

void SessionTable::unindex(const CeSessionRecord& record) {
    // The keys come from the record's own fields, so this must run on the stored record before any
    // of them changes; otherwise the id would stay behind under the old owner or tab.
    drop_from_index(by_owner_, record.owner_id, record.session_id);
    if (record.tab_id) drop_from_index(by_tab_, TabKey(record.owner_id, *record.tab_id), record.session_id);
    if (record.is_active) drop_from_index(active_by_owner_, record.owner_id, record.session_id);
}

void SessionTable::put(CeSessionRecord record) {
    const auto found = records_.find(record.session_id);
    if (found != records_.end()) {
        // If session s moves from owner a to owner b, a's set loses s here and b's gains it below,
        // so both counts stay right.
        unindex(found->second);
        found->second = std::move(record);
        index(found->second);
        return;
    }
    std::string id = record.session_id;
    const auto stored = records_.emplace(std::move(id), std::move(record)).first;
    index(stored->second);
}

bool SessionTable::erase(const std::string& session_id) {
    const auto found = records_.find(session_id);
    if (found == records_.end()) return false;
    unindex(found->second);
    records_.erase(found);
    return true;
}

std::vector<std::string> SessionTable::erase_if(const std::function<bool(const CeSessionRecord&)>& doomed) {
    std::vector<std::string> erased;
    visited_ += records_.size();
    for (const auto& [id, record] : records_) {
        // Ids are only gathered here, because erasing from the map would invalidate the iterator
        // this loop stands on.
        if (doomed(record)) erased.push_back(id);
    }
    for (const auto& id : erased) erase(id);
    return erased;
}

bool SessionTable::mark_ready(const std::string& session_id, bool ready, std::uint64_t now) {
    const auto found = records_.find(session_id);
    if (found == records_.end()) return false;
    // Neither field is an index key, so the record can change in place.
    found->second.ready = ready;
    found->second.last_seen_ms = now;
    return true;
}

void SessionTable::touch_owned_by(const std::string& owner, std::uint64_t now) {
    const auto owned = by_owner_.find(owner);
    if (owned == by_owner_.end()) return;
    for (const auto& id : owned->second) {
        ++visited_;
        records_.at(id).last_seen_ms = now;
    }
}

void SessionTable::deactivate_others(const std::string& owner, const std::string& kept) {
    const auto active = active_by_owner_.find(owner);
    if (active == active_by_owner_.end()) return;
    std::vector<std::string> others;
    for (const auto& id : active->second) {
        ++visited_;
        // With a, b and c active and b kept, a and c are gathered and the set ends as b alone. A
        // kept id that is not active is not made so.
        if (id != kept) others.push_back(id);
    }
    for (const auto& id : others) {
        records_.at(id).is_active = false;
        active->second.erase(id);
    }
    if (active->second.empty()) active_by_owner_.erase(active);
}

std::size_t SessionTable::count_owned_by(const std::string& owner) const {
    const auto owned = by_owner_.find(owner);
    return owned == by_owner_.end() ? 0 : owned->second.size();
}

std::vector<std::string> SessionTable::owned_by(const std::string& owner) const {
    const auto owned = by_owner_.find(owner);
    if (owned == by_owner_.end()) return {};
    // The counter changes even in this const lookup, so readers need the table's lock as much as
    // writers do.
    visited_ += owned->second.size();
    return {owned->second.begin(), owned->second.end()};
}

std::vector<std::string> SessionTable::on_tab(const std::string& owner, std::int64_t tab_id) const {
    const auto found = by_tab_.find(TabKey(owner, tab_id));
    if (found == by_tab_.end()) return {};
    visited_ += found->second.size();
    return {found->second.begin(), found->second.end()};
}

}  // namespace browser_bridge
