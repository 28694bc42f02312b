// The templates store against the loopback fake of Google and the service:
// an isolated home, a run time, a Sharing whose synchronisation mirrors the
// service's templates into the store (as start-up registers it), and the
// Google access state pointed at the fake. Signed in or out, as the test asks.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "gslides/client.h"
#include "runtime/runtime.h"
#include "session/session.h"
#include "sharing/sharing.h"
#include "slide_templates/hooks.h"
#include "slide_templates/store.h"
#include "support/env.h"
#include "support/fake_google.h"

namespace templatestest {

namespace gc = gslides::client;
using core::Json;

// Google access's time, moved only by its own waits: a grant wait of 45 s
// passes at once.
class StepClock final : public gc::Clock {
   public:
    TimePoint now() override {
        std::lock_guard lock(mutex_);
        return now_;
    }
    runtime::Task<void> sleep(Duration duration) override {
        {
            std::lock_guard lock(mutex_);
            now_ += duration;
        }
        co_return;
    }

   private:
    std::mutex mutex_;
    TimePoint now_ = TimePoint(std::chrono::hours(1000));
};

class ServiceWorld {
   public:
    explicit ServiceWorld(bool signed_in = true) : runtime(runtime::RuntimeOptions{2, 8}) {
        const auto loaded = google.load_fixtures(hubtest::google_fixtures_dir());
        EXPECT_TRUE(loaded.ok()) << loaded.error();
        home.env().set("PLOTWRIGHT_URL", google.base_url());
        if (signed_in) home.env().set("PLOTWRIGHT_SESSION_TOKEN", "session-token");
        sessions = std::make_shared<session::SessionState>();
        sharing = sharing::Sharing::create({.sessions = sessions,
                                            .runtime = &runtime,
                                            .emit = [this](std::string_view name, const Json&) { note(name); }});
        slide_templates::install(*sharing);

        gc::AccessOptions options;
        options.session_token = [] { return std::optional<std::string>("session-token"); };
        options.service_base = [this]() -> core::Result<std::string> { return google.base_url(); };
        options.emit = [this](std::string_view name, const Json&) { note(name); };
        options.endpoints = gc::GoogleEndpoints::loopback(google.base_url());
        options.clock = clock;
        options.bring_to_front = [this] { note("bring-to-front"); };
        access = std::make_unique<gc::Access>(std::move(options));
    }
    ~ServiceWorld() {
        sharing->register_templates(nullptr);
        slide_templates::uninstall();
    }

    gc::Google context() { return gc::Google{*access}; }

    template <typename T>
    runtime::AsResult<T> run(runtime::Task<T> task) {
        return runtime.block_on(std::move(task));
    }

    // The store as it is on disk now.
    slide_templates::File store() {
        auto read = slide_templates::read_store();
        EXPECT_TRUE(read.ok()) << read.error();
        return read.ok() ? *read : slide_templates::File{};
    }
    void put_store(const slide_templates::File& file) {
        auto path = slide_templates::file_path();
        ASSERT_TRUE(path.ok()) << path.error();
        ASSERT_TRUE(slide_templates::save(*path, file).ok());
    }

    std::vector<std::string> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::size_t count(std::string_view event) const {
        std::lock_guard lock(mutex_);
        return static_cast<std::size_t>(std::count(events_.begin(), events_.end(), event));
    }
    // Service requests whose path starts with the prefix, as sent.
    std::vector<hubtest::RecordedRequest> sent(std::string_view prefix) const {
        std::vector<hubtest::RecordedRequest> out;
        for (auto& request : google.service_requests()) {
            if (request.path().starts_with(prefix)) out.push_back(std::move(request));
        }
        return out;
    }

    hubtest::IsolatedHome home;
    hubtest::FakeGoogle google;
    runtime::Runtime runtime;
    std::shared_ptr<session::SessionState> sessions;
    std::shared_ptr<sharing::Sharing> sharing;
    std::shared_ptr<StepClock> clock = std::make_shared<StepClock>();
    std::unique_ptr<gc::Access> access;

   private:
    void note(std::string_view name) {
        std::lock_guard lock(mutex_);
        events_.emplace_back(name);
    }
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

}  // namespace templatestest
