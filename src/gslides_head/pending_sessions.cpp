// Placeholder until the chart sessions land.
#include "gslides_head/sessions.h"
#include "runtime/runtime.h"

namespace gslides_head {
namespace {
// Behaves as if no chart session were open: lookups find nothing, the marking calls and close do
// nothing, and the calls that must return a label, a picture, data or an address give the one 501
// failure built here. Callers that test for a session first therefore take their no-session path.
Failure pending_sessions() { return Failure{501, "pending"}; }
}  // namespace
std::optional<std::string> session_label_if_open(const App&, const GSlidesRef&) { return std::nullopt; }
bool has_session(const App&, const GSlidesRef&) { return false; }
std::optional<Session> find_session(const GSlidesRef&) { return std::nullopt; }
void mark_edited(const GSlidesRef&) {}
void set_session_edited(const GSlidesRef&, bool) {}
void set_session_frame(const GSlidesRef&, std::optional<Frame>) {}
runtime::Task<void> close(App, GSlidesRef) { co_return; }
runtime::Task<Outcome<std::string>> open_session(App, GSlidesRef, std::optional<Frame>, Json, bool) {
    co_return pending_sessions();
}
runtime::Task<Outcome<std::string>> session_label(App, GSlidesRef) { co_return pending_sessions(); }
runtime::Task<Outcome<Located>> locate(App, GSlidesRef) { co_return pending_sessions(); }
runtime::Task<Outcome<Json>> chart_data(App, GSlidesRef) { co_return pending_sessions(); }
runtime::Task<Outcome<pptx_file_head::RenderedPng>> render(App, GSlidesRef) { co_return pending_sessions(); }
// `uploads` is left untouched, so a failed call gives the caller nothing to delete.
runtime::Task<Outcome<std::string>> upload(App, std::string, std::vector<gslides::client::Upload>*) {
    co_return pending_sessions();
}
Failure no_payload(const GSlidesRef&, const Element&, const Probe&) { return pending_sessions(); }
}  // namespace gslides_head
