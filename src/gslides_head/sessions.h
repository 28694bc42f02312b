// Chart sessions on chart pictures of Google Slides decks: a hidden
// renderer window booted with the chart data the picture's PNG carries and
// sized to the picture's frame. Agents edit the chart in that window; a
// commit renders it back and replaces the picture.
//
// Sessions are keyed by the reference's "gslides:" form, whatever form the
// caller passed.
#pragma once

#include "gslides/pictures.h"
#include "gslides_head/head.h"
#include "pptx_file_head/renderer_windows.h"

#include <optional>
#include <string>
#include <vector>

namespace gslides_head {

// The session's renderer label while its window exists.
std::optional<std::string> session_label_if_open(const App& app, const GSlidesRef& ref);
bool has_session(const App& app, const GSlidesRef& ref);

// A copy of the session's entry, stale or not.
std::optional<Session> find_session(const GSlidesRef& ref);

// Nothing happens for a reference without a session.
void mark_edited(const GSlidesRef& ref);
void set_session_edited(const GSlidesRef& ref, bool edited);
void set_session_frame(const GSlidesRef& ref, std::optional<Frame> frame);

// Removes the session and force-closes its window; nothing without one.
runtime::Task<void> close(App app, GSlidesRef ref);

// Fits the chart to the frame, opens and starts a renderer and records the
// session. A renderer that does not start is closed again and its entry
// removed: "{ref}: {message}". The caller holds head().open_lock.
runtime::Task<Outcome<std::string>> open_session(App app, GSlidesRef ref, std::optional<Frame> frame, Json chart_data,
                                                 bool edited);

// The live session's label, opening the session from the picture when none
// is open (under head().open_lock).
runtime::Task<Outcome<std::string>> session_label(App app, GSlidesRef ref);

// The deck read fresh and a copy of the picture the reference names.
struct Located {
    Deck deck;
    Element picture;
};
runtime::Task<Outcome<Located>> locate(App app, GSlidesRef ref);

// {"chart_data", "source": "session" | "png"}; opens no session.
runtime::Task<Outcome<Json>> chart_data(App app, GSlidesRef ref);

// The session's chart as a PNG at the session's frame, opening the session
// when needed.
runtime::Task<Outcome<pptx_file_head::RenderedPng>> render(App app, GSlidesRef ref);

// Puts the PNG in the bucket and appends the upload to `uploads` (the
// caller deletes it after the write); the address Google fetches it from.
runtime::Task<Outcome<std::string>> upload(App app, std::string png, std::vector<gslides::client::Upload>* uploads);

// 422 for a picture that cannot be opened as a chart.
Failure no_payload(const GSlidesRef& ref, const Element& picture, const Probe& probe);

}  // namespace gslides_head
