// The Slides head's world in-process: a headless shell whose renderer
// windows are played by the chart page stand-in, a fake of Google and the
// vendor's service on loopback (loaded with the fixture deck), the Google
// access state pointed at it, and an isolated home for the thumbnail cache.
// The head's process-wide state is emptied when a test starts.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "gslides/client.h"
#include "gslides_head/head.h"
#include "stand_in_hub.h"
#include "support/env.h"
#include "support/fake_google.h"

namespace gslides_head_test {

using core::Json;
using hubtest::google_fixture::deck_id;

struct EmittedEvent {
    std::string name;
    Json payload;
};

class HeadWorld : public testing::Test {
   protected:
    HeadWorld();
    ~HeadWorld() override;

    // The head's context, in the grant mode given.
    gslides_head::App app(gslides::client::GrantMode grant = {});

    // Runs a task to its end on the run time.
    template <typename T>
    T run(runtime::Task<T> task) {
        auto outcome = hub.runtime.block_on(std::move(task));
        if (!outcome.ok()) {
            ADD_FAILURE() << outcome.error();
            std::abort();
        }
        return std::move(outcome).value();
    }

    // Events the access state emitted.
    std::vector<EmittedEvent> events() const;

    // Empties the head's maps (as a restart does); the thumbnail files stay.
    static void forget_head_state();

    hubtest::IsolatedHome home;
    hubtest::FakeGoogle google;
    head_test::StandInHub hub;
    std::unique_ptr<gslides::client::Access> access;

   private:
    mutable std::mutex mutex_;
    std::vector<EmittedEvent> events_;
};

}  // namespace gslides_head_test
