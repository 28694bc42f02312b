// Declarations of the window registry's types for headers that only name
// them (a command's interface taking `popup::App`). Bodies that touch the
// tables include "popup/app_state.h".
#pragma once

namespace browser_bridge {
class BrowserBridgeState;
}  // namespace browser_bridge

namespace popup {

using BrowserBridgeState = browser_bridge::BrowserBridgeState;

class AppState;
struct App;
struct AppStateOptions;
struct WindowState;
struct McpResponse;
struct McpOpResult;
struct McpExportResult;
struct PopoverAnchor;
struct HubChartLink;
template <typename T>
class Locked;
template <typename T>
class PendingReplies;
template <typename T>
class PendingReply;

}  // namespace popup
