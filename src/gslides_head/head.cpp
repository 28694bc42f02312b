// The head's state and reading decks.
#include "gslides_head/head.h"

#include <fmt/format.h>

#include "browser_bridge/state.h"
#include "gslides/operations.h"
#include "popup/app_state.h"
#include "runtime/runtime.h"

namespace gslides_head {

Probe Probe::chart(Json data) {
    Probe probe;
    probe.kind = Kind::chart;
    probe.chart_data = std::move(data);
    return probe;
}

Probe Probe::no_chart(bool is_png) {
    Probe probe;
    probe.kind = Kind::no_chart;
    probe.is_png = is_png;
    return probe;
}

Probe Probe::failed(std::string error) {
    Probe probe;
    probe.kind = Kind::failed;
    probe.error = std::move(error);
    return probe;
}

Head& head() {
    static Head state;
    return state;
}

Failure bad_request(std::string_view message) { return Failure{400, std::string(message)}; }

Failure head_failure(gslides::client::GError error) {
    gslides::client::HeadError failure = std::move(error).into_head_error();
    return Failure{failure.status, std::move(failure.message)};
}

std::string editor_url(const App& app, std::string_view presentation_id) {
    return fmt::format("{}/presentation/d/{}/edit", app.google.access.endpoints().docs_host, presentation_id);
}

std::unordered_map<std::string, std::string> extension_charts(const App& app, std::string_view presentation_id) {
    std::unordered_map<std::string, std::string> charts;
    for (const auto& session : app.channel.windows.state.bridge.list_ce_sessions()) {
        if (session.presentation_id != presentation_id || !session.slide_id) continue;
        charts.insert_or_assign(*session.slide_id, session.chart_ref);
    }
    return charts;
}

pptx_file::Frame file_frame(const Frame& frame) { return pptx_file::Frame{frame.x, frame.y, frame.width, frame.height}; }

std::optional<pptx_file::Frame> file_frame(const std::optional<Frame>& frame) {
    if (!frame) return std::nullopt;
    return file_frame(*frame);
}

runtime::Task<Outcome<Deck>> read(App app, std::string presentation_id) {
    auto reply = co_await gslides::client::get_presentation(app.google, presentation_id);
    if (!reply.ok()) co_return head_failure(reply.take_error());
    Deck deck = gslides::model::deck(*reply);
    store_deck(presentation_id, deck);
    co_return std::move(deck);
}

std::optional<Deck> cached_deck(std::string_view presentation_id) {
    Head& state = head();
    std::lock_guard guard(state.decks_mutex);
    const auto found = state.decks.find(std::string(presentation_id));
    if (found == state.decks.end()) return std::nullopt;
    return found->second;
}

void store_deck(const std::string& presentation_id, const Deck& deck) {
    Head& state = head();
    std::lock_guard guard(state.decks_mutex);
    state.decks.insert_or_assign(presentation_id, deck);
}

}  // namespace gslides_head
