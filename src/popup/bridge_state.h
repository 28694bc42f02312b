// The bridge's slot in AppState.
//
// AppState holds the bridge's state directly, so that the one application
// handle reaches the windows, their pending requests and the bridge alike.
// The bridge module fills the type in (its tabs, sessions, connections,
// pending remote calls, token and Hub epoch, each under locks of its own);
// the window registry reads none of it.
#pragma once

namespace popup {

struct BrowserBridgeState {};

}  // namespace popup
