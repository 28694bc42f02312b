// The bridge's slot in AppState.
//
// AppState holds the bridge's state directly, so that the one application
// handle reaches the windows, their pending requests and the bridge alike;
// the window registry itself reads none of it.
#pragma once

#include "browser_bridge/state.h"

namespace popup {

using BrowserBridgeState = browser_bridge::BrowserBridgeState;

}  // namespace popup
