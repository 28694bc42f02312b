// A bridge state on a clock the test moves by hand, so that ages can be
// exact to the millisecond, with the records a hello would leave behind.
#pragma once

#include "browser_bridge/addin_sessions.h"
#include "browser_bridge/extension_sessions.h"
#include "browser_bridge/state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace bridgetest {

inline constexpr std::uint64_t kStart = 1'700'000'000'000;

struct StateOnManualClock {
    std::shared_ptr<std::atomic<std::uint64_t>> clock = std::make_shared<std::atomic<std::uint64_t>>(kStart);
    browser_bridge::BrowserBridgeState state{[c = clock] { return c->load(); }};

    void advance(std::uint64_t ms) { *clock += ms; }

    // What upsert_session answers for a report that the limit on sessions
    // does not refuse (a refusal fails the test).
    std::optional<std::string> report_session(const std::string& bridge_id, const browser_bridge::SessionPayload& session,
                                              bool register_new) {
        return unrefused(browser_bridge::upsert_session(state, bridge_id, session, register_new));
    }
    std::optional<std::string> report_pptx_session(const std::string& connection_id,
                                                   const browser_bridge::SessionPayload& session, bool register_new) {
        return unrefused(browser_bridge::upsert_pptx_session(state, connection_id, session, register_new));
    }

    static std::optional<std::string> unrefused(const core::Result<std::optional<std::string>>& stored) {
        EXPECT_TRUE(stored.ok()) << stored.error();
        return stored.ok() ? stored.value() : std::nullopt;
    }

    // What a profile's accepted hello (and, when settled, its accepted
    // snapshot) leaves in the connection table.
    void connect_profile(const std::string& bridge_id, const std::string& connection_id, bool settled = true) {
        {
            std::lock_guard lock(state.ce_connections.mutex);
            browser_bridge::CeConnectionRecord record;
            record.connection_id = connection_id;
            record.bridge_id = bridge_id;
            record.reconciling = !settled;
            state.ce_connections.value.insert_or_assign(bridge_id, std::move(record));
        }
        browser_bridge::refresh_ce_flags(state);
    }

    void connect_addin(const std::string& connection_id, std::optional<std::string> title = std::nullopt,
                       std::optional<std::string> presentation_id = std::nullopt) {
        browser_bridge::PptxConnectionRecord record;
        record.connection_id = connection_id;
        record.bridge_id = connection_id;
        record.channel = "prod";
        record.presentation_title = std::move(title);
        record.presentation_id = std::move(presentation_id);
        record.last_seen_ms = clock->load();
        std::lock_guard lock(state.pptx_connections.mutex);
        state.pptx_connections.value.insert_or_assign(connection_id, std::move(record));
    }
};

}  // namespace bridgetest
