/*
 * Answers questions about the connected peers by combining tables that are each locked on their
 * own. Listings first drop records that have gone unreported too long, then fetch the set of
 * settled bridges, and only then lock the records again to copy out those whose bridge is in that
 * set. Choosing the active tab and building the menu links both work on such copies, with no lock
 * held. Lookups for a single session turn a missing entry into an error text.
 */
#include "browser_bridge/state.h"

#include "core/text.h"
#include "crypto/crypto.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <utility>

namespace browser_bridge {

std::uint64_t now_ms() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    // A negative count cast to unsigned would wrap to a huge time, so it is cut off at 0.
    return millis < 0 ? 0 : static_cast<std::uint64_t>(millis);
}

CeSession to_listing(const CeSessionRecord& record, std::string_view ref_prefix) {
    return CeSession{
        .tab_id = record.tab_id,
        .session_id = record.session_id,
        .chart_ref = std::string(ref_prefix) + record.session_id,
        .title = record.title,
        .chart_type = record.chart_type,
        .presentation_id = record.presentation_id,
        .slide_id = record.slide_id,
        .revision = record.revision,
        .last_seen_ms = record.last_seen_ms,
        .is_active = record.is_active,
        .ready = record.ready,
    };
}

std::string slides_display_name(std::string_view title) {
    // Trimming first lets the suffix be recognised despite trailing blanks, and trimming again
    // removes blanks that stood before it: "Deck  - Google Slides " loses its last blank, then the
    // suffix, which leaves "Deck " and finally "Deck".
    std::string_view name = core::trim_unicode_whitespace(title);
    if (name.ends_with(kSlidesTitleSuffix)) name.remove_suffix(kSlidesTitleSuffix.size());
    name = core::trim_unicode_whitespace(name);
    return name.empty() ? std::string(kUntitledPresentation) : std::string(name);
}

BrowserBridgeState::BrowserBridgeState() : BrowserBridgeState(Clock(&now_ms)) {}

BrowserBridgeState::BrowserBridgeState(Clock clock)
    : clock_(std::move(clock)), hub_epoch_(crypto::uuid_v4()), started_at_ms_(clock_()) {}

bool BrowserBridgeState::accepts_incremental(const std::string& bridge_id, const core::Json& payload) const {
    // A report from before the snapshot was accepted, or from an earlier run
    // of the Hub, would bring back records the snapshot has replaced.
    if (ce_connection_is_reconciling(bridge_id)) return false;
    if (!payload.is_object()) return false;
    const auto epoch = payload.find("hubEpoch");
    // The type is tested before get_ref, which throws when the value is not a string.
    return epoch != payload.end() && epoch->is_string() && epoch->get_ref<const std::string&>() == hub_epoch_;
}

std::vector<std::string> BrowserBridgeState::settled_ce_bridge_ids() const {
    std::vector<std::string> ids;
    {
        std::lock_guard lock(ce_connections.mutex);
        for (const auto& [id, record] : ce_connections.value) {
            if (!record.reconciling) ids.push_back(record.bridge_id);
        }
    }
    // The table is unordered, so sorting gives callers the same order each time for the same
    // bridges.
    std::sort(ids.begin(), ids.end());
    return ids;
}

bool BrowserBridgeState::ce_connection_is_reconciling(const std::string& bridge_id) const {
    std::lock_guard lock(ce_connections.mutex);
    const auto found = ce_connections.value.find(bridge_id);
    // An id with no connection counts as reconciling, so reports and requests for a bridge that
    // has gone are turned away in the same way.
    return found == ce_connections.value.end() || found->second.reconciling;
}

namespace {

template <typename V, typename Seen>
void forget_unreported(Table<V>& table, std::uint64_t now, Seen last_seen) {
    std::lock_guard lock(table.mutex);
    // A record aged exactly 90000 ms stays and one aged 90001 ms goes. A last_seen later than now
    // gives age 0, so that record stays too.
    std::erase_if(table.value, [&](const auto& entry) { return age_ms(now, last_seen(entry.second)) > kForgetAfterMs; });
}

bool newer_first(const BrowserTab& a, const BrowserTab& b) { return a.last_seen_ms > b.last_seen_ms; }

std::optional<BrowserTab> newest_of(std::vector<BrowserTab> tabs, bool active_only) {
    std::erase_if(tabs, [&](const BrowserTab& tab) { return tab.stale || (active_only && !tab.is_active); });
    // The sort is stable, so of two tabs seen in the same millisecond the one listed earlier wins.
    std::stable_sort(tabs.begin(), tabs.end(), newer_first);
    if (tabs.empty()) return std::nullopt;
    return tabs.front();
}

}  // namespace

std::vector<CeSession> BrowserBridgeState::list_ce_sessions() {
    {
        const std::uint64_t at = now();
        // This lock ends with the block, before settled_ce_bridge_ids takes the connections' lock.
        // The sessions are locked afresh below and may have changed in between.
        std::lock_guard lock(ce_sessions.mutex);
        ce_sessions.value.erase_if([at](const CeSessionRecord& r) { return age_ms(at, r.last_seen_ms) > kForgetAfterMs; });
    }
    // Pruning has already run, so old sessions are forgotten even while no extension is connected.
    if (!extension_connected.load()) return {};
    const auto settled_list = settled_ce_bridge_ids();
    const std::set<std::string> settled(settled_list.begin(), settled_list.end());

    std::vector<CeSession> sessions;
    std::lock_guard lock(ce_sessions.mutex);
    for (const auto& [id, record] : ce_sessions.value) {
        // A session of a reconciling bridge is hidden, not removed, so it can show again once the
        // bridge settles.
        if (settled.contains(record.owner_id)) sessions.push_back(to_listing(record, "ce:"));
    }
    return sessions;
}

PresentationListing BrowserBridgeState::list_presentations() {
    forget_unreported(tabs, now(), [](const BrowserTabRecord& r) { return r.last_seen_ms; });
    const auto settled_list = settled_ce_bridge_ids();
    const std::set<std::string> settled(settled_list.begin(), settled_list.end());

    PresentationListing listing;
    // This comes from the settled bridges and not from the extension_connected flag, so it is
    // false while the connected profiles are all still reconciling.
    listing.extension_connected = !settled.empty();
    std::lock_guard lock(tabs.mutex);
    const std::uint64_t at = now();
    for (const auto& [key, record] : tabs.value) {
        if (!settled.contains(record.bridge_id)) continue;
        // A tab last seen 60000 ms ago is listed as stale; one last seen 95000 ms ago was already
        // dropped by the pruning above.
        listing.tabs.push_back(BrowserTab{
            .bridge_id = record.bridge_id,
            .tab_id = record.tab_id,
            .presentation_id = record.presentation_id,
            .slide_id = record.slide_id,
            .title = record.title,
            .url = record.url,
            .is_active = record.is_active,
            .last_seen_ms = record.last_seen_ms,
            .stale = age_ms(at, record.last_seen_ms) > kStaleTabAfterMs,
        });
    }
    return listing;
}

std::optional<BrowserTab> BrowserBridgeState::active_presentation() {
    auto first = list_presentations();
    if (!first.extension_connected) return std::nullopt;
    // The first listing's tabs are moved away here, so the fallback below has to take a new
    // listing, which may already differ from this one.
    if (auto active = newest_of(std::move(first.tabs), true)) return active;
    // No fresh active tab: the most recently seen fresh tab stands in for it.
    return newest_of(list_presentations().tabs, false);
}

std::vector<SlidesPresentationLink> BrowserBridgeState::open_slides_presentations() {
    std::vector<std::pair<std::string, SlidesPresentationLink>> keyed;
    for (const auto& tab : list_presentations().tabs) {
        SlidesPresentationLink link{slides_display_name(tab.title), tab.url, tab.presentation_id, tab.tab_id};
        // The lowercased title serves only as the sort key, so "apple" comes before "Zeta"
        // although an uppercase Z is the smaller byte. It is taken before link is moved on the
        // next line.
        std::string key = core::ascii_lower(link.title);
        keyed.emplace_back(std::move(key), std::move(link));
    }
    // std::string's ordering is byte order with a prefix first.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<SlidesPresentationLink> links;
    for (auto& [key, link] : keyed) links.push_back(std::move(link));
    return links;
}

core::Result<SessionTabContext> BrowserBridgeState::session_tab_context(const std::string& session_id) const {
    SessionTabContext context;
    {
        std::lock_guard lock(ce_sessions.mutex);
        const CeSessionRecord* found = ce_sessions.value.find(session_id);
        if (!found) return core::fail("CE head not found: ce:{}", session_id);
        // The fields are copied while the lock is held, since found points into the table and
        // another thread could erase the record once the lock is gone.
        context = SessionTabContext{found->owner_id, found->tab_id, found->presentation_id};
    }
    if (ce_connection_is_reconciling(context.bridge_id)) return core::fail(std::string(kReconcilingText));
    return context;
}

core::Result<std::string> BrowserBridgeState::sole_settled_ce_bridge() const {
    auto ids = settled_ce_bridge_ids();
    if (ids.empty()) return core::fail(std::string(kExtensionNotConnectedText));
    // With several settled profiles nothing here tells which one is meant, so the answer is an
    // error and not a guess. Profiles still reconciling are not counted.
    if (ids.size() > 1) return core::fail(std::string(kManyProfilesText));
    return std::move(ids.front());
}

bool BrowserBridgeState::pptx_connected() const {
    std::lock_guard lock(pptx_connections.mutex);
    return !pptx_connections.value.empty();
}

core::Status BrowserBridgeState::require_pptx_connected() const {
    if (!pptx_connected()) return core::fail(std::string(kAddinNotConnectedText));
    return {};
}

core::Status BrowserBridgeState::pptx_session_exists(const std::string& session_id) const {
    std::lock_guard lock(pptx_sessions.mutex);
    if (!pptx_sessions.value.contains(session_id)) return core::fail("PowerPoint head not found: pptx:{}", session_id);
    return {};
}

core::Result<std::string> BrowserBridgeState::pptx_session_owner(const std::string& session_id) const {
    // Owners have a table and lock of their own, apart from the session records, so an id may pass
    // pptx_session_exists and still have no owner here. The text is the same in both cases.
    std::lock_guard lock(pptx_session_owners.mutex);
    const auto found = pptx_session_owners.value.find(session_id);
    if (found == pptx_session_owners.value.end()) return core::fail("PowerPoint head not found: pptx:{}", session_id);
    return found->second;
}

}  // namespace browser_bridge
