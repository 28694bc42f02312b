// Opening, finding, marking and closing chart sessions on Google Slides
// pictures, and what is read, rendered and uploaded through them.
#include "gslides_head/sessions.h"

#include <fmt/format.h>

#include "platform/shell.h"
#include "popup/chart_windows.h"
#include "runtime/mutex.h"
#include "runtime/runtime.h"

namespace gslides_head {
namespace {

// Keeps the table of open chart sessions in head().sessions, where an entry holds the renderer
// window's label, the picture's frame and the edited flag. session_label returns a live window's
// label or opens one through locate, probe and open_session, one opening at a time; render builds
// on it, while chart_data reads a live window or else the PNG itself. The table's mutex guards
// short map operations and is let go before a coroutine waits or a window is called.
constexpr std::string_view kSlideGoneText = "{}: the presentation has no slide {} any more.";
constexpr std::string_view kImageGoneText = "{}: slide {} has no image {} any more.";
constexpr std::string_view kNoPayloadText =
    "{} (\"{}\"): {}. Rebuild it with update_presentation: insert_chart with replace set to this shape.";
constexpr std::string_view kUnreadableReasonText = "its image could not be read ({})";
constexpr std::string_view kNotPngReasonText = "it is not a PNG, so it carries no Plotwright chart data";
constexpr std::string_view kNoChartDataReasonText = "its image carries no Plotwright chart data";

// Changes the text and keeps the failure's status, so callers still see the original code.
Failure prefixed_by_ref(const GSlidesRef& ref, Failure failure) {
    failure.message = fmt::format("{}: {}", ref.to_ref(), failure.message);
    return failure;
}

std::string no_payload_reason(const Probe& probe) {
    switch (probe.kind) {
        case Probe::Kind::failed:
            return fmt::format(kUnreadableReasonText, probe.error);
        case Probe::Kind::no_chart:
            return std::string(probe.is_png ? kNoChartDataReasonText : kNotPngReasonText);
        // A probe with a chart would get the same text as a PNG without one; session_label and
        // chart_data test has_chart first and do not pass one.
        case Probe::Kind::chart:
            break;
    }
    return std::string(kNoChartDataReasonText);
}

// Runs `change` on the reference's entry under the table's lock; nothing
// without an entry.
template <typename Change>
void with_session(const GSlidesRef& ref, Change&& change) {
    Head& state = head();
    std::lock_guard guard(state.sessions_mutex);
    const auto found = state.sessions.find(ref.to_ref());
    // `change` runs with the table's lock held, so it must stay short and must not call the
    // session functions, which take the same lock.
    if (found != state.sessions.end()) change(found->second);
}

}  // namespace

// An entry whose window is gone counts as not open, but it stays in the table until close removes
// it or a new open_session overwrites it.
std::optional<std::string> session_label_if_open(const App& app, const GSlidesRef& ref) {
    std::optional<std::string> label;
    if (auto session = find_session(ref)) label = std::move(session->label);
    // The shell is asked after the table's lock is let go.
    if (!label || !app.channel.windows.shell.has_window(*label)) return std::nullopt;
    return label;
}

bool has_session(const App& app, const GSlidesRef& ref) { return session_label_if_open(app, ref).has_value(); }

// The copy lets callers use the entry without the lock; changing it does not change the table.
std::optional<Session> find_session(const GSlidesRef& ref) {
    std::optional<Session> copy;
    with_session(ref, [&](Session& session) { copy = session; });
    return copy;
}

void mark_edited(const GSlidesRef& ref) { set_session_edited(ref, true); }

void set_session_edited(const GSlidesRef& ref, bool edited) {
    with_session(ref, [edited](Session& session) { session.edited = edited; });
}

void set_session_frame(const GSlidesRef& ref, std::optional<Frame> frame) {
    with_session(ref, [&frame](Session& session) { session.frame = frame; });
}

runtime::Task<void> close(App app, GSlidesRef ref) {
    std::optional<std::string> label;
    {
        Head& state = head();
        std::lock_guard guard(state.sessions_mutex);
        // Taking the entry out under the lock means that of two closes at once just one gets the
        // label and closes the window. A missing key gives an empty handle, which tests false.
        if (auto entry = state.sessions.extract(ref.to_ref())) label = std::move(entry.mapped().label);
    }
    if (!label) co_return;
    // The window may already be gone; closing it is all that is wanted.
    const popup::App windows = app.channel.windows;
    // The captured locals live in this coroutine's frame, which stays alive while the blocking
    // call is awaited.
    auto destroy = [&windows, &label] { static_cast<void>(popup::force_close_window(windows, *label)); };
    co_await runtime::run_blocking(destroy);
}

runtime::Task<Outcome<std::string>> open_session(App app, GSlidesRef ref, std::optional<Frame> frame, Json chart_data,
                                                 bool edited) {
    // Must come before the chart data is moved into the renderer on the next line.
    pptx_file_head::fit_canvas_to_frame(chart_data, file_frame(frame));
    auto label = co_await pptx_file_head::create_renderer(app.channel.windows, std::move(chart_data));
    if (!label.ok()) co_return label.take_error();
    {
        Head& state = head();
        std::lock_guard guard(state.sessions_mutex);
        // Recorded before the renderer starts, so that close can find the label if the start
        // fails. An entry left by a window that has gone is overwritten.
        state.sessions.insert_or_assign(ref.to_ref(), Session{frame, *label, edited});
    }
    auto started = co_await pptx_file_head::start_renderer(app.channel, *label);
    if (!started.ok()) {
        // Removes the entry and the window together, so a failed start leaves no session that
        // later calls would take for a live one.
        co_await close(app, ref);
        co_return prefixed_by_ref(ref, started.take_error());
    }
    co_return std::move(*label);
}

runtime::Task<Outcome<std::string>> session_label(App app, GSlidesRef ref) {
    if (auto live = session_label_if_open(app, ref)) co_return std::move(*live);
    // One opening at a time, so two requests for one chart share a window.
    runtime::AsyncMutex::Guard opening = co_await head().open_lock.lock();
    // Asked again because another request may have opened the chart during the wait for the lock.
    // If A and B both find no session and A gets the lock first, B finds A's window here and
    // returns its label.
    if (auto live = session_label_if_open(app, ref)) co_return std::move(*live);
    // The opening lock is held from here to the end of the function, through the deck read, the
    // probe and the renderer's start, so openings of different charts queue as well.
    auto located = co_await locate(app, ref);
    if (!located.ok()) co_return located.take_error();
    Probe found = co_await probe(app, ref.presentation, located->picture);
    if (!found.has_chart()) co_return no_payload(ref, located->picture, found);
    // The session starts unedited, with the frame the picture has in the deck just read.
    auto opened = co_await open_session(app, ref, located->picture.frame, std::move(found.chart_data), false);
    co_return opened;
}

runtime::Task<Outcome<Located>> locate(App app, GSlidesRef ref) {
    auto deck = co_await read(app, ref.presentation);
    if (!deck.ok()) co_return deck.take_error();
    // Counts slides from 1 for the message: an image missing from the third slide is reported as
    // "slide 3".
    std::size_t number = 0;
    for (const Page& slide : deck->slides) {
        ++number;
        if (slide.object_id != ref.slide) continue;
        for (const Element& element : slide.elements) {
            if (element.object_id == ref.image && element.kind == "picture") {
                // Copied before the deck is moved, because `element` refers into the deck.
                Element picture = element;
                co_return Located{std::move(*deck), std::move(picture)};
            }
        }
        // The right slide was found, so the search ends here. An element with the wanted id that
        // is not a picture ends up here too, as does a picture inside a group, since just the
        // slide's top-level elements are compared.
        co_return Failure{404, fmt::format(kImageGoneText, ref.to_ref(), number, ref.image)};
    }
    co_return Failure{404, fmt::format(kSlideGoneText, ref.to_ref(), ref.slide)};
}

runtime::Task<Outcome<Json>> chart_data(App app, GSlidesRef ref) {
    if (auto live = session_label_if_open(app, ref)) {
        auto reply = co_await chart_channel::run_chart_op(app.channel, *live, "get_chart_data", Json::object());
        if (!reply.ok()) co_return reply.take_error();
        // Stays null when the reply has no details object or no "chart_data" in it; the answer
        // then still names the session as its source.
        Json data;
        if (reply->details && reply->details->is_object() && reply->details->contains("chart_data")) {
            data = (*reply->details)["chart_data"];
        }
        co_return Json{{"chart_data", std::move(data)}, {"source", "session"}};
    }
    // Without a live window the stored picture is read directly, so the opening lock is not
    // needed.
    auto located = co_await locate(app, ref);
    if (!located.ok()) co_return located.take_error();
    Probe found = co_await probe(app, ref.presentation, located->picture);
    if (!found.has_chart()) co_return no_payload(ref, located->picture, found);
    co_return Json{{"chart_data", std::move(found.chart_data)}, {"source", "png"}};
}

runtime::Task<Outcome<pptx_file_head::RenderedPng>> render(App app, GSlidesRef ref) {
    auto label = co_await session_label(app, ref);
    if (!label.ok()) co_return label.take_error();
    std::optional<Frame> frame;
    // Read from the table after the session is open, so a frame set since the opening is the one
    // used. If the session was closed in between, the frame is empty.
    if (auto session = find_session(ref)) frame = session->frame;
    auto rendered = co_await pptx_file_head::render_renderer(app.channel, *label, file_frame(frame));
    if (!rendered.ok()) co_return prefixed_by_ref(ref, rendered.take_error());
    co_return std::move(*rendered);
}

runtime::Task<Outcome<std::string>> upload(App app, std::string png, std::vector<gslides::client::Upload>* uploads) {
    auto uploaded = co_await gslides::client::upload_png(app.google, std::move(png));
    if (!uploaded.ok()) co_return head_failure(uploaded.take_error());
    // Copied before the upload is moved into the caller's list. With a null list the upload record
    // is dropped and just the address is returned.
    std::string url = uploaded->url;
    if (uploads) uploads->push_back(std::move(*uploaded));
    co_return url;
}

Failure no_payload(const GSlidesRef& ref, const Element& picture, const Probe& probe) {
    // Names the picture by its title, or by its object id when the title is empty, so the message
    // still points at something.
    const std::string& name = picture.title.empty() ? picture.object_id : picture.title;
    return Failure{422, fmt::format(kNoPayloadText, ref.to_ref(), name, no_payload_reason(probe))};
}

}  // namespace gslides_head
