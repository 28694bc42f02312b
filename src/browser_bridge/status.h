// What the bridge tells its onlookers: the JSON form of its listing records,
// the chart windows' question hub_bridge_status, and bringing a connected
// Slides presentation to the front (focus_slides_presentation).
//
// Listing records are JSON objects with their members in ascending byte order
// of their keys; an absent optional member is left out, never written as null.
// The status menu's records keep the order in which the menu declares them.
#pragma once

#include "browser_bridge/addin_sessions.h"
#include "browser_bridge/state.h"
#include "core/json.h"
#include "core/result.h"

#include <string>
#include <string_view>

namespace platform {
class BrowserOpener;
}
namespace presence_probe {
class HostTools;
}

namespace browser_bridge {

inline constexpr std::string_view kNoSlidesAddressText = "That Slides presentation has no address.";
inline constexpr std::string_view kCouldNotOpenText = "Could not open that presentation: {}";
inline constexpr std::string_view kNotSlidesAddressText = "refusing to open {}: it is not a Google Slides address";
// Google's editing address of a presentation, by its id.
inline constexpr std::string_view kSlidesEditAddress = "https://docs.google.com/presentation/d/{}/edit";

// {title, url, presentationId, tabId}, the status menu's order.
core::Json to_json(const SlidesPresentationLink& link);
// {bridgeId, isActive, lastSeenMs, presentationId, slideId?, stale, tabId, title, url}
core::Json to_json(const BrowserTab& tab);
// {chartRef, chartType?, isActive, lastSeenMs, presentationId?, ready, revision, sessionId, slideId?, tabId?, title}
core::Json to_json(const CeSession& session);
// {addinId, bridgeId, channel, connectionId, lastSeenMs, origin, presentationId?, presentationTitle?, runtimeId, version?}
core::Json to_json(const PptxConnection& connection);

// The front-end command hub_bridge_status: {"activePresentation" (a
// BrowserTab, or null), "extensionConnected", "hubEpoch", "syncing"}. Its
// extensionConnected is the state's flag, so it is true for a profile that
// is still reconciling.
core::Json hub_bridge_status(BrowserBridgeState& state);

// A key as an AppleScript string's content: "\" doubled, then "\"" escaped.
std::string escape_for_script(std::string_view key);

// The script that looks through Chrome's windows and tabs for the first tab
// whose address contains the (escaped) key, brings it and its window to the
// front and says "found", or says "missing".
std::string focus_script(std::string_view escaped_key);

// The front-end command focus_slides_presentation {url, presentationId}:
// brings the Chrome tab of the presentation to the front; when no tab can be
// brought forward, opens the presentation's address (`url` as given, else
// its editing address) in the browser, through the guarded opener; only an
// https Google Slides address is ever opened. Errors: kNoSlidesAddressText
// when both are blank, kNotSlidesAddressText, kCouldNotOpenText with the
// opener's error.
core::Status focus_slides_presentation(presence_probe::HostTools& tools, platform::BrowserOpener& browser,
                                       std::string_view url, std::string_view presentation_id);

}  // namespace browser_bridge
