/*
 * Gathers the tray's connection status into one record and turns that record into JSON.
 * tray_bridge_status first takes the Slides tabs, then the PowerPoint connections left after
 * pruning, then the presence probes; from these it derives the pending flags, and only then the
 * status texts, which read the fields filled before them. The lists are built from the same tab
 * listing and connection list as the counts. Shared bridge tables read directly here are locked
 * only while they are copied or walked.
 */
#include "bridge_status/tray_status.h"

#include "browser_bridge/addin_sessions.h"
#include "browser_bridge/status.h"
#include "core/text.h"

#include <algorithm>
#include <fmt/format.h>
#include <mutex>
#include <set>
#include <utility>

namespace bridge_status {
namespace {

using browser_bridge::BrowserBridgeState;
using browser_bridge::BrowserTab;
using browser_bridge::PptxConnection;

// The result is a view into the caller's string, trimmed at both ends, so it must not outlive that
// string. Missing, empty and whitespace-only texts all come back as nothing.
std::optional<std::string_view> non_blank(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const auto value = core::trim_unicode_whitespace(*text);
    if (value.empty()) return std::nullopt;
    return value;
}

// Menus list titles alphabetically, ignoring ASCII case; equal titles keep
// their order.
template <typename T>
void sort_by_title(std::vector<T>& items) {
    // Each lowercase key is made once, not at every comparison. It is complete before the item is
    // moved into the pair, so the title is still there to read.
    std::vector<std::pair<std::string, T>> keyed;
    for (auto& item : items) keyed.emplace_back(core::ascii_lower(item.title), std::move(item));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    items.clear();
    for (auto& [key, item] : keyed) items.push_back(std::move(item));
}

// A null bridge_id takes the tabs of all profiles; otherwise only that profile's tabs are taken.
// Sorting uses the display name, so the order matches what the menu shows.
std::vector<SlidesPresentationLink> links_of(const std::vector<BrowserTab>& tabs, const std::string* bridge_id) {
    std::vector<SlidesPresentationLink> links;
    for (const auto& tab : tabs) {
        if (bridge_id && tab.bridge_id != *bridge_id) continue;
        links.push_back({browser_bridge::slides_display_name(tab.title), tab.url, tab.presentation_id, tab.tab_id});
    }
    sort_by_title(links);
    return links;
}

std::vector<SlidesProfileStatus> profiles_of(BrowserBridgeState& state, const std::vector<BrowserTab>& tabs) {
    std::vector<SlidesProfileStatus> profiles;
    {
        // The lock covers the walk over the connection table only. links_of works on the tabs
        // passed in and takes no lock, and the sort below runs after the release. A profile
        // without tabs stays in the list with no presentations.
        std::lock_guard lock(state.ce_connections.mutex);
        for (const auto& [id, record] : state.ce_connections.value) {
            profiles.push_back({record.bridge_id, record.label, record.color, record.account_name,
                                record.account_email, links_of(tabs, &record.bridge_id)});
        }
    }
    // Unlike titles, labels are compared with case, so "Work" comes before "home"; equal labels
    // keep the table's order.
    std::stable_sort(profiles.begin(), profiles.end(), [](const auto& a, const auto& b) { return a.label < b.label; });
    return profiles;
}

// Connections without a presentation each count; those on the same
// presentation count once.
std::uint64_t count_presentations(const std::vector<PptxConnection>& connections) {
    std::uint64_t without_id = 0;
    // The set holds views into the connections' own strings, which outlive it. Ids are compared
    // trimmed: "a", " a " and two blank ones give 1 + 2 = 3.
    std::set<std::string_view> ids;
    for (const auto& connection : connections) {
        if (const auto id = non_blank(connection.presentation_id)) {
            ids.insert(*id);
        } else {
            ++without_id;
        }
    }
    return without_id + ids.size();
}

std::vector<PptxPresentationLink> presentation_titles(std::vector<PptxConnection> connections) {
    // Of the connections on one presentation, the first by id names it, so
    // the menu's title does not change from one refresh to the next.
    std::sort(connections.begin(), connections.end(),
              [](const auto& a, const auto& b) { return a.connection_id < b.connection_id; });
    std::set<std::string> seen;
    std::vector<PptxPresentationLink> links;
    for (const auto& connection : connections) {
        const auto id = non_blank(connection.presentation_id);
        // A connection without a presentation id is keyed by its own connection id, so it gets its
        // own row. With c1 and c2 on "deck" and c3 on nothing, the rows come from c1 and c3.
        if (!seen.insert(id ? std::string(*id) : connection.connection_id).second) continue;
        links.push_back({pptx_presentation_title(connection.presentation_title, connection.presentation_id),
                         id ? std::optional<std::string>(*id) : std::nullopt});
    }
    sort_by_title(links);
    return links;
}

// The return value is copied while the lock is still held, so the caller can read it freely
// afterwards.
std::optional<std::string> pptx_error_of(const BrowserBridgeState& state) {
    std::lock_guard lock(state.pptx_bridge_status.mutex);
    return state.pptx_bridge_status.value;
}

std::string connected_text(std::uint64_t count) {
    // Zero takes the plural form, "0 connected presentations". The pattern is checked only at run
    // time, so one whose placeholders do not fit the single argument throws instead of failing to
    // compile.
    return count == 1 ? std::string(kOneConnectedText) : fmt::format(fmt::runtime(kManyConnectedText), count);
}

std::string slides_idle_text(bool installed, bool chrome_running) {
    if (installed) return std::string(chrome_running ? kChromeRunningExtensionIdleText : kChromeStoppedExtensionInstalledText);
    return std::string(chrome_running ? kChromeRunningNoExtensionText : kChromeStoppedNoExtensionText);
}

std::string pptx_idle_text(bool installed, bool powerpoint_running) {
    if (installed) return std::string(powerpoint_running ? kPowerPointRunningAddinIdleText : kPowerPointStoppedAddinInstalledText);
    return std::string(powerpoint_running ? kPowerPointRunningNoAddinText : kNoAddinText);
}

void set_slides_status(TrayBridgeStatus& status) {
    const std::uint64_t tabs = status.slides_tabs;
    status.slides_status_live = tabs > 0;
    // A connected extension with no open presentation shows the count of zero rather than an idle
    // text, but is not live.
    if (tabs > 0 || status.extension_connected) {
        status.slides_status_text = connected_text(tabs);
    } else {
        status.slides_status_text = slides_idle_text(status.extension_installed, status.chrome_running);
    }
    // Applied last, so that the checking text replaces whatever was chosen above.
    if (status.slides_pending) {
        status.slides_status_text = std::string(kCheckingText);
        status.slides_status_live = false;
    }
}

void set_pptx_status(TrayBridgeStatus& status) {
    const std::uint64_t presentations = status.pptx_presentations;
    status.pptx_status_live = presentations > 0;
    // Open presentations win over a reported error, and an error wins over the idle texts, so the
    // error shows only while nothing is connected.
    if (presentations > 0) {
        status.pptx_status_text = connected_text(presentations);
    } else if (status.pptx_error) {
        status.pptx_status_text = fmt::format(fmt::runtime(kPowerPointUnavailableText), *status.pptx_error);
    } else {
        status.pptx_status_text = pptx_idle_text(status.pptx_installed, status.powerpoint_running);
    }
    if (status.pptx_pending) {
        status.pptx_status_text = std::string(kCheckingText);
        status.pptx_status_live = false;
    }
}

core::Json array_of(const auto& items) {
    // Starting from an explicit array makes an empty list come out as [] and not as null.
    core::Json out = core::Json::array();
    for (const auto& item : items) out.push_back(to_json(item));
    return out;
}

}  // namespace

std::string pptx_presentation_title(const std::optional<std::string>& title,
                                    const std::optional<std::string>& presentation_id) {
    // The title comes first and the id second, and a blank title counts as missing. For example,
    // "decks/Q3.pptx?web=1" is cut to "Q3.pptx?web=1", then "Q3.pptx", then "Q3".
    auto reported = non_blank(title);
    if (!reported) reported = non_blank(presentation_id);
    if (!reported) return std::string(browser_bridge::kUntitledPresentation);
    const std::string_view text = *reported;
    const bool looks_like_path = text.find_first_of("/\\") != std::string_view::npos ||
                                 core::ascii_lower(text).ends_with(".pptx");
    // A plain title leaves here whole, so "Why now?" keeps the question mark that the cutting
    // below would drop.
    if (!looks_like_path) return std::string(text);

    std::string_view name = text;
    if (const auto slash = name.find_last_of("/\\"); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    // Without a "?", find gives npos, and substr then keeps the whole name.
    name = name.substr(0, name.find('?'));
    if (name.ends_with(".pptx") || name.ends_with(".PPTX")) name.remove_suffix(5);
    name = core::trim_unicode_whitespace(name);
    // A path ending in a slash, or a bare ".pptx", leaves nothing and falls back to the untitled
    // name.
    return name.empty() ? std::string(browser_bridge::kUntitledPresentation) : std::string(name);
}

TrayBridgeStatus tray_bridge_status(BrowserBridgeState& state, std::vector<popup::HubChartLink> charts,
                                    const PresenceProbes& probes) {
    const std::uint64_t now = state.now();
    // True at an age of 24999 ms and false from 25000 ms on; both pending flags below use this one
    // answer.
    const bool starting_up = browser_bridge::age_ms(now, state.started_at_ms()) < kStartupGraceMs;
    TrayBridgeStatus status;
    status.mcp_live = state.http_port.load() != 0;

    const auto listing = state.list_presentations();
    status.extension_connected = listing.extension_connected;
    status.slides_tabs = listing.tabs.size();

    // Pruning must come before the listing, or stale connections would still enter the counts and
    // titles below.
    browser_bridge::prune_stale_pptx_connections(state);
    const auto connections = browser_bridge::list_pptx_connections(state);
    status.pptx_connected = !connections.empty();
    // One add-in bridge can hold several connections, so add-ins are counted by distinct bridge
    // id: three connections over two bridges give 2.
    std::set<std::string> bridges;
    for (const auto& connection : connections) bridges.insert(connection.bridge_id);
    status.pptx_addins = bridges.size();
    status.pptx_presentations = count_presentations(connections);
    status.pptx_presentation_titles = presentation_titles(connections);
    status.pptx_error = pptx_error_of(state);

    const auto slides = probes.slides();
    status.extension_installed = slides.extension_installed;
    status.chrome_running = slides.chrome_running;
    status.chrome_management = slides.management;
    status.extension_install_offer = chrome_policy::install_offer(slides.extension_installed);
    const auto pptx = probes.pptx();
    status.pptx_installed = pptx.addin_installed;
    status.powerpoint_running = pptx.powerpoint_running;

    // Pending means that everything needed is present but nothing has connected yet. With Chrome
    // running and the extension installed, an empty side is pending 10 s after the start and shows
    // the idle text at 30 s.
    status.slides_pending = listing.tabs.empty() && !status.extension_connected && status.extension_installed &&
                            status.chrome_running && starting_up;
    // A reported error rules out pending, so the checking text does not hide it.
    status.pptx_pending = !status.pptx_error && status.pptx_installed && status.powerpoint_running &&
                          status.pptx_presentations == 0 && starting_up;
    // Both calls read the counts, probe results and pending flags, so they must stay after all of
    // those are set.
    set_slides_status(status);
    set_pptx_status(status);

    // The null bridge id puts all listed tabs into the flat list; the next line groups the same
    // tabs by profile.
    status.slides_presentations = links_of(listing.tabs, nullptr);
    status.slides_profiles = profiles_of(state, listing.tabs);
    status.hub_charts = std::move(charts);
    return status;
}

// A missing id is written as null, so the member is present either way.
core::Json to_json(const PptxPresentationLink& link) {
    return core::Json{{"title", link.title},
                      {"presentationId", core::json_or_null(link.presentation_id)}};
}

core::Json to_json(const SlidesProfileStatus& profile) {
    return core::Json{{"bridgeId", profile.bridge_id},         {"label", profile.label},
                      {"color", profile.color},                {"accountName", profile.account_name},
                      {"accountEmail", profile.account_email}, {"presentations", array_of(profile.presentations)}};
}

// Members are written one by one: a field added to the record stays out of the JSON until it gets
// a line here. The two Chrome policy values go out as text, and a missing PowerPoint error as
// null.
core::Json to_json(const TrayBridgeStatus& status) {
    core::Json out = core::Json::object();
    out["mcpLive"] = status.mcp_live;
    out["extensionConnected"] = status.extension_connected;
    out["slidesTabs"] = status.slides_tabs;
    out["slidesPresentations"] = array_of(status.slides_presentations);
    out["slidesProfiles"] = array_of(status.slides_profiles);
    out["chromeRunning"] = status.chrome_running;
    out["extensionInstalled"] = status.extension_installed;
    out["chromeManagement"] = chrome_policy::to_text(status.chrome_management);
    out["extensionInstallOffer"] = chrome_policy::to_text(status.extension_install_offer);
    out["slidesStatusText"] = status.slides_status_text;
    out["slidesStatusLive"] = status.slides_status_live;
    out["pptxConnected"] = status.pptx_connected;
    out["pptxAddins"] = status.pptx_addins;
    out["pptxPresentations"] = status.pptx_presentations;
    out["pptxPresentationTitles"] = array_of(status.pptx_presentation_titles);
    out["pptxError"] = core::json_or_null(status.pptx_error);
    out["pptxInstalled"] = status.pptx_installed;
    out["powerpointRunning"] = status.powerpoint_running;
    out["pptxStatusText"] = status.pptx_status_text;
    out["pptxStatusLive"] = status.pptx_status_live;
    out["slidesPending"] = status.slides_pending;
    out["pptxPending"] = status.pptx_pending;
    out["hubCharts"] = array_of(status.hub_charts);
    return out;
}

}  // namespace bridge_status
