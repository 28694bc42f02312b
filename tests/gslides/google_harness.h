// Google access against a scripted loopback server, on virtual time: the
// server plays Google and the vendor's service at one origin, and every wait
// of the access state advances a test clock at once and is recorded.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "gslides/client.h"
#include "runtime/runtime.h"
#include "support/fake_http_server.h"

namespace gslides_test {

using core::Json;
using namespace std::chrono_literals;

class VirtualClock final : public gslides::client::Clock {
   public:
    TimePoint now() override {
        std::lock_guard lock(mutex_);
        return now_;
    }
    runtime::Task<void> sleep(Duration duration) override {
        {
            std::lock_guard lock(mutex_);
            pauses_.push_back(duration);
            now_ += duration;
        }
        co_return;
    }
    void advance(Duration duration) {
        std::lock_guard lock(mutex_);
        now_ += duration;
    }
    std::vector<Duration> pauses() const {
        std::lock_guard lock(mutex_);
        return pauses_;
    }

   private:
    mutable std::mutex mutex_;
    TimePoint now_ = TimePoint(std::chrono::hours(1000));
    std::vector<Duration> pauses_;
};

struct EmittedEvent {
    std::string name;
    Json payload;
};

class GoogleHarness {
   public:
    explicit GoogleHarness(hubtest::FakeHttpServer::Order order = hubtest::FakeHttpServer::Order::in_sequence)
        : server(order) {
        gslides::client::AccessOptions options;
        options.session_token = [this] { return session; };
        options.service_base = [this]() -> core::Result<std::string> { return server.base_url(); };
        options.emit = [this](std::string_view name, const Json& payload) {
            std::lock_guard lock(mutex_);
            events_.push_back({std::string(name), payload});
        };
        options.bring_to_front = [this] {
            std::lock_guard lock(mutex_);
            ++raised_;
        };
        options.endpoints = gslides::client::GoogleEndpoints::loopback(server.base_url());
        options.clock = clock;
        access = std::make_unique<gslides::client::Access>(std::move(options));
    }

    gslides::client::Google google() { return gslides::client::Google{*access}; }

    // Runs a task to its end on the run time.
    template <typename T>
    T run(runtime::Task<T> task) {
        auto outcome = runtime.block_on(std::move(task));
        EXPECT_TRUE(outcome.ok()) << outcome.error();
        return std::move(outcome).value();
    }

    std::vector<EmittedEvent> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    int raised() const {
        std::lock_guard lock(mutex_);
        return raised_;
    }
    // The requests that reached the server under this path (query ignored).
    std::vector<hubtest::RecordedRequest> requests_to(std::string_view path) const {
        std::vector<hubtest::RecordedRequest> found;
        for (auto& request : server.requests()) {
            if (request.path() == path) found.push_back(std::move(request));
        }
        return found;
    }

    // Scripts one answer of the token broker.
    hubtest::FakeHttpServer::Expectation broker(int status, Json reply) {
        return server.expect("POST", "/api/google/access-token").reply(status, reply.dump());
    }

    // Scripts one creation token of the service.
    hubtest::FakeHttpServer::Expectation creation_token(const std::string& token) {
        return server.expect("POST", "/api/google/create-token")
            .reply(200, Json({{"status", "authorized"}, {"access_token", token}}).dump());
    }

    hubtest::FakeHttpServer server;
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::optional<std::string> session = std::string("session-token");
    std::unique_ptr<gslides::client::Access> access;
    runtime::Runtime runtime{runtime::RuntimeOptions{2, 8}};

   private:
    mutable std::mutex mutex_;
    std::vector<EmittedEvent> events_;
    int raised_ = 0;
};

// The value or the error that was expected.
template <typename T>
void expect_result(const gslides::client::GResult<T>& got, const gslides::client::GResult<T>& expected) {
    ASSERT_EQ(got.ok(), expected.ok()) << (got.ok() ? std::string("a value") : got.error().debug());
    if (got.ok()) {
        EXPECT_EQ(*got, *expected);
    } else {
        EXPECT_EQ(got.error(), expected.error()) << got.error().debug();
    }
}

// A Google error body.
inline std::string google_error(int code, std::string_view status, std::string_view message) {
    Json body = {{"error", {{"code", code}, {"message", message}, {"status", status}}}};
    return body.dump();
}

}  // namespace gslides_test
