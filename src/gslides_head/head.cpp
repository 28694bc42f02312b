// The head's state and reading decks.
#include "gslides_head/head.h"

#include <fmt/format.h>

#include "browser_bridge/state.h"
#include "crypto/crypto.h"
#include "gslides/operations.h"
#include "popup/app_state.h"
#include "runtime/runtime.h"

namespace gslides_head {

// Each factory sets the kind and only the field that goes with it. The other fields keep their
// defaults, so two probes with the same result compare equal under the defaulted operator==.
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
    // A function-local static is initialised once even when several threads make the first call,
    // and all callers share the same maps and locks through the reference.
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
        // Sessions without a slide id are dropped here, which makes the dereference on the next
        // line valid.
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

namespace {

// The cached deck of the presentation when it was built from a reply with
// this digest.
std::optional<Deck> deck_built_from(const std::string& presentation_id, const std::string& digest) {
    Head& state = head();
    std::lock_guard guard(state.decks_mutex);
    const auto known = state.deck_digests.find(presentation_id);
    // The digest and the deck are looked up under one lock, and store_deck changes both under that
    // lock, so a matching digest belongs to the deck found below.
    if (known == state.deck_digests.end() || known->second != digest) return std::nullopt;
    const auto found = state.decks.find(presentation_id);
    if (found == state.decks.end()) return std::nullopt;
    return found->second;
}

}  // namespace

runtime::Task<Outcome<Deck>> read(App app, std::string presentation_id) {
    auto reply = co_await gslides::client::get_presentation_text(app.google, presentation_id);
    if (!reply.ok()) co_return head_failure(reply.take_error());
    // The digest covers the raw reply text and is taken before parsing, so an unchanged reply
    // skips both the JSON parse and the building of the model.
    std::string digest = crypto::sha256(*reply);
    if (auto same = deck_built_from(presentation_id, digest)) co_return std::move(*same);
    Deck deck = gslides::model::deck(gslides::client::json_body(*reply));
    // The cache gets its own copy of the deck, so the local one can still be moved out to the
    // caller.
    store_deck(presentation_id, deck, std::move(digest));
    co_return std::move(deck);
}

std::optional<Deck> cached_deck(std::string_view presentation_id) {
    Head& state = head();
    std::lock_guard guard(state.decks_mutex);
    const auto found = state.decks.find(std::string(presentation_id));
    if (found == state.decks.end()) return std::nullopt;
    return found->second;
}

void store_deck(const std::string& presentation_id, const Deck& deck, std::string reply_digest) {
    Head& state = head();
    std::lock_guard guard(state.decks_mutex);
    state.decks.insert_or_assign(presentation_id, deck);
    // Without a digest the old one has to go. If it stayed beside the new deck, a later reply with
    // the old bytes would match it, and read would hand back a deck that was not built from that
    // reply.
    if (reply_digest.empty()) {
        state.deck_digests.erase(presentation_id);
    } else {
        state.deck_digests.insert_or_assign(presentation_id, std::move(reply_digest));
    }
}

}  // namespace gslides_head
