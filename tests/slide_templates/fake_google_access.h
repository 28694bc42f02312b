// Google access for the template tests: the loopback fake of Google with its
// fixtures, reached as a user who can sign out in the middle of a test.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "gslides/client.h"
#include "support/fake_google.h"

namespace templatestest {

using EventSink = std::function<void(std::string_view event, const core::Json& payload)>;

// Loads the fake's fixtures and answers an access state that is signed in
// while `signed_in` holds and tells `emit` of its events.
inline std::unique_ptr<gslides::client::Access> fake_google_access(
    hubtest::FakeGoogle& google, const std::atomic<bool>& signed_in, EventSink emit,
    std::shared_ptr<gslides::client::Clock> clock = nullptr) {
    const auto loaded = google.load_fixtures(hubtest::google_fixtures_dir());
    EXPECT_TRUE(loaded.ok()) << loaded.error();
    gslides::client::AccessOptions options;
    options.session_token = [&signed_in]() -> std::optional<std::string> {
        if (!signed_in) return std::nullopt;
        return std::optional<std::string>("session-token");
    };
    options.service_base = [&google]() -> core::Result<std::string> { return google.base_url(); };
    options.emit = std::move(emit);
    options.endpoints = gslides::client::GoogleEndpoints::loopback(google.base_url());
    options.clock = std::move(clock);
    return std::make_unique<gslides::client::Access>(std::move(options));
}

}  // namespace templatestest
