// The bridge status of the status-bar menu and the hub window: whether agents
// can reach the Hub, which Slides presentations and browser profiles the
// extension has connected, which PowerPoint presentations the add-in has
// connected, whether Chrome, the extension, PowerPoint and the add-in are
// there at all, and which chart windows are open.
//
// The record is built from the bridge state and the two presence probes
// every time it is asked for (by the 2 s status refresh and the command
// hub_connection_status). It takes one lock at a time and no snapshot across
// them, so its counts and lists may come from slightly different moments.
// It never fails.
//
// Sitting above popup, this module is where the bridge state and the chart
// windows' list meet.
#pragma once

#include "browser_bridge/state.h"
#include "chrome_policy/policy.h"
#include "chrome_policy/slides_presence.h"
#include "core/json.h"
#include "popup/chart_windows.h"
#include "pptx_presence/pptx_presence.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bridge_status {

using browser_bridge::SlidesPresentationLink;

// How long after the bridge state was made an empty side reads as "still
// looking" rather than as not connected.
inline constexpr std::uint64_t kStartupGraceMs = 25000;

inline constexpr std::string_view kCheckingText = "Checking for presentations…";
inline constexpr std::string_view kOneConnectedText = "1 connected presentation";
inline constexpr std::string_view kManyConnectedText = "{} connected presentations";
inline constexpr std::string_view kPowerPointUnavailableText = "PowerPoint unavailable · {}";

inline constexpr std::string_view kChromeRunningExtensionIdleText = "Chrome running, extension installed but not running";
inline constexpr std::string_view kChromeStoppedExtensionInstalledText = "Chrome not running, extension installed";
inline constexpr std::string_view kChromeRunningNoExtensionText = "Chrome running, extension not installed";
inline constexpr std::string_view kChromeStoppedNoExtensionText = "Chrome not running, extension not installed";

inline constexpr std::string_view kPowerPointRunningAddinIdleText = "PowerPoint running, add-in installed but not running";
inline constexpr std::string_view kPowerPointStoppedAddinInstalledText = "PowerPoint not running, add-in installed";
inline constexpr std::string_view kPowerPointRunningNoAddinText = "PowerPoint running, add-in not installed";
inline constexpr std::string_view kNoAddinText = "Add-in not installed";

struct PptxPresentationLink {
    std::string title;
    std::optional<std::string> presentation_id;

    bool operator==(const PptxPresentationLink&) const = default;
};

// A browser profile of the extension, settled or still reconciling.
struct SlidesProfileStatus {
    std::string bridge_id;
    std::string label;
    std::string color;
    std::string account_name;
    std::string account_email;
    std::vector<SlidesPresentationLink> presentations;

    bool operator==(const SlidesProfileStatus&) const = default;
};

struct TrayBridgeStatus {
    bool mcp_live = false;
    bool extension_connected = false;  // at least one settled profile
    std::uint64_t slides_tabs = 0;
    std::vector<SlidesPresentationLink> slides_presentations;
    std::vector<SlidesProfileStatus> slides_profiles;
    bool chrome_running = false;
    bool extension_installed = false;
    chrome_policy::ChromeManagement chrome_management = chrome_policy::ChromeManagement::unmanaged;
    chrome_policy::ExtensionInstallOffer extension_install_offer = chrome_policy::ExtensionInstallOffer::web_store;
    std::string slides_status_text;
    bool slides_status_live = false;
    bool pptx_connected = false;
    std::uint64_t pptx_addins = 0;
    std::uint64_t pptx_presentations = 0;
    std::vector<PptxPresentationLink> pptx_presentation_titles;
    std::optional<std::string> pptx_error;
    bool pptx_installed = false;
    bool powerpoint_running = false;
    std::string pptx_status_text;
    bool pptx_status_live = false;
    bool slides_pending = false;
    bool pptx_pending = false;
    std::vector<popup::HubChartLink> hub_charts;

    bool operator==(const TrayBridgeStatus&) const = default;
};

// The record as one JSON object, its members in the order declared above
// (mcpLive, extensionConnected, slidesTabs, ... hubCharts).
core::Json to_json(const TrayBridgeStatus& status);
core::Json to_json(const PptxPresentationLink& link);
core::Json to_json(const SlidesProfileStatus& profile);

// The presence probes the record asks; the system's cached ones unless a
// test hands in its own.
struct PresenceProbes {
    std::function<slides_presence::SlidesPresence()> slides = &slides_presence::slides_presence;
    std::function<pptx_presence::PptxPresence()> pptx = &pptx_presence::pptx_presence;
};

// The status over the bridge state and the caller's chart windows (kept as
// given). Drops the add-in connections that went stale.
TrayBridgeStatus tray_bridge_status(browser_bridge::BrowserBridgeState& state, std::vector<popup::HubChartLink> charts,
                                    const PresenceProbes& probes = {});

// A PowerPoint presentation's menu title, from the connection's reported
// title, else its presentation id: a text that looks like a file path
// (holding "/" or "\", or ending in ".pptx" in any case) is cut to its file
// name without a query and without a final ".pptx" or ".PPTX".
// "Untitled presentation" when nothing is left.
std::string pptx_presentation_title(const std::optional<std::string>& title,
                                    const std::optional<std::string>& presentation_id);

}  // namespace bridge_status
