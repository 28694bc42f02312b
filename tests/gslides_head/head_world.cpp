/*
 * Builds the world around each test and clears it away. The constructor empties the process-wide
 * maps, loads the fixtures into the fake, then creates the access state with callbacks that lead
 * back into this object. Emitted events are stored under a mutex and read as a copy.
 */
#include "head_world.h"

namespace gslides_head_test {

namespace gc = gslides::client;

HeadWorld::HeadWorld() {
    forget_head_state();
    const auto loaded = google.load_fixtures(hubtest::google_fixtures_dir());
    EXPECT_TRUE(loaded.ok()) << loaded.error();
    gc::AccessOptions options;
    options.session_token = [] { return std::optional<std::string>("session-token"); };
    options.service_base = [this]() -> core::Result<std::string> { return google.base_url(); };
    // Captures this, so the access state must not outlive the fixture that owns it.
    options.emit = [this](std::string_view name, const Json& payload) {
        std::lock_guard lock(mutex_);
        events_.push_back({std::string(name), payload});
    };
    options.endpoints = gc::GoogleEndpoints::loopback(google.base_url());
    access = std::make_unique<gc::Access>(std::move(options));
}

HeadWorld::~HeadWorld() { forget_head_state(); }

gslides_head::App HeadWorld::app(gc::GrantMode grant) {
    gc::Google context{*access};
    context.grant = grant;
    return gslides_head::App{hub.channel(), context};
}

std::vector<EmittedEvent> HeadWorld::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

void HeadWorld::forget_head_state() {
    // Each mutex is released before the next is taken, so no lock order has to be kept here.
    gslides_head::Head& state = gslides_head::head();
    {
        std::lock_guard guard(state.sessions_mutex);
        state.sessions.clear();
    }
    {
        std::lock_guard guard(state.probes_mutex);
        state.probes.clear();
    }
    {
        std::lock_guard guard(state.thumbnails_mutex);
        state.thumbnails.clear();
    }
    {
        std::lock_guard guard(state.decks_mutex);
        state.decks.clear();
        state.deck_digests.clear();
    }
}

}  // namespace gslides_head_test
