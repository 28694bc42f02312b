/*
 * Gathers the window state, lifecycle state and preview services from the app's state store into
 * one App for the routes, answering 500 unless all three are found.
 */
#include "mcp_http/presentation_view.h"

#include "lifecycle/lifecycle.h"
#include "popup/app_state.h"

namespace mcp_http {

RouteResult<pptx_preview::App> presentation_view(const HttpState& http) {
    auto* windows = http.app.states->find<popup::AppState>();
    auto* life = http.app.states->find<lifecycle::LifecycleState>();
    auto* services = http.app.states->find<pptx_preview::Services>();
    if (!windows || !life || !services) return RouteError{500, std::string(kNoPresentationViewText)};
    return pptx_preview::App{http.shell(), *windows, *life, http.runtime(), *services};
}

}  // namespace mcp_http
