// What the chart defaults' tests share: virtual time for the synchronisation's
// pauses, and a Sharing handle pointed at the fake service that records the
// events it is asked to send.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "chart_templates/defaults_store.h"
#include "core/json.h"
#include "runtime/oneshot.h"
#include "runtime/runtime.h"
#include "session/session.h"
#include "sharing/sharing.h"
#include "support/env.h"
#include "support/eventually.h"
#include "support/fake_google.h"

namespace chart_sync_test {

using core::Json;
using std::chrono::milliseconds;

// Time that moves only when the test moves it. A pause ends once the clock
// has reached its end; advance() wakes every pause due by then.
class VirtualClock {
   public:
    static runtime::Task<void> sleep(std::shared_ptr<VirtualClock> self, milliseconds duration) {
        auto [sender, receiver] = runtime::make_oneshot<int>();
        {
            std::lock_guard lock(self->mutex_);
            self->asked_.push_back(duration);
            self->pauses_.push_back({self->now_ + duration, std::move(sender)});
        }
        auto woken = co_await receiver.receive();
        (void)woken;
    }

    void advance(milliseconds step) {
        std::vector<runtime::OneshotSender<int>> due;
        {
            std::lock_guard lock(mutex_);
            now_ += step;
            std::stable_sort(pauses_.begin(), pauses_.end(),
                             [](const Pause& a, const Pause& b) { return a.end < b.end; });
            while (!pauses_.empty() && pauses_.front().end <= now_) {
                due.push_back(std::move(pauses_.front().sender));
                pauses_.erase(pauses_.begin());
            }
        }
        for (auto& sender : due) EXPECT_TRUE(sender.send(0).ok());
    }

    // The pauses asked for so far, and those still running.
    std::vector<milliseconds> asked() const {
        std::lock_guard lock(mutex_);
        return asked_;
    }
    std::size_t pausing() const {
        std::lock_guard lock(mutex_);
        return pauses_.size();
    }

   private:
    struct Pause {
        milliseconds end;
        runtime::OneshotSender<int> sender;
    };
    mutable std::mutex mutex_;
    milliseconds now_{0};
    std::vector<milliseconds> asked_;
    std::vector<Pause> pauses_;
};

// Events sent through a handle, in order.
class EventLog {
   public:
    void add(std::string_view name, const Json& payload) {
        std::lock_guard lock(mutex_);
        events_.emplace_back(std::string(name), payload);
    }
    std::vector<std::pair<std::string, Json>> all() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& [name, payload] : all()) out.push_back(name);
        return out;
    }

   private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, Json>> events_;
};

// A Sharing on virtual time against the fake service, signed out until
// sign_in().
struct SyncHarness {
    SyncHarness() {
        home.env()
            .set("PLOTWRIGHT_URL", google.base_url())
            .unset("PLOTWRIGHT_HUB_URL")
            .unset("PLOTWRIGHT_SESSION_TOKEN")
            .unset("PLOTWRIGHT_SESSION_EMAIL");
    }

    std::shared_ptr<sharing::Sharing> make_app(runtime::Runtime& on) {
        sharing::Options options;
        options.sessions = sessions;
        options.runtime = &on;
        options.emit = [log = events](std::string_view event, const Json& payload) { log->add(event, payload); };
        options.sleep = [clock = clock](milliseconds duration) { return VirtualClock::sleep(clock, duration); };
        return sharing::Sharing::create(std::move(options));
    }

    void sign_in() { ASSERT_TRUE(session::store(*sessions, session::Session{"session-token", {}, {}}).ok()); }

    std::filesystem::path store_path() const { return home.app_data() / "chart-templates.json"; }

    void write_store(const chart_templates::File& file) {
        std::filesystem::create_directories(home.app_data());
        ASSERT_TRUE(chart_templates::write_file(store_path(), file).ok());
    }
    chart_templates::File stored() const { return chart_templates::load(store_path()); }

    // "METHOD target" of every service request so far.
    std::vector<std::string> service_calls() const {
        std::vector<std::string> calls;
        for (const auto& request : google.service_requests()) calls.push_back(request.method + " " + request.target);
        return calls;
    }

    hubtest::IsolatedHome home;
    hubtest::FakeGoogle google;
    std::shared_ptr<session::SessionState> sessions = std::make_shared<session::SessionState>();
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::shared_ptr<EventLog> events = std::make_shared<EventLog>();
};

inline chart_templates::ChartTemplate chart_entry(std::string id, std::string name, Json style = Json::object()) {
    chart_templates::ChartTemplate made;
    made.id = std::move(id);
    made.name = std::move(name);
    made.style = std::move(style);
    return made;
}

}  // namespace chart_sync_test
