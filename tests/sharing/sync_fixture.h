// A Sharing against the fake service, with in-memory participants that
// record what a synchronisation asks of them, for the run's, the schedule's
// and the project tasks' tests.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "runtime/runtime.h"
#include "session/session.h"
#include "sharing/sharing.h"
#include "support/env.h"
#include "support/fake_google.h"

namespace sharing_test {

using sharing::Json;

// What the participants were asked, in order, each entry with the number of
// service requests that had arrived by then, so a test can tell where among
// the requests a store call fell.
class Journal {
   public:
    explicit Journal(const hubtest::FakeGoogle& google) : google_(google) {}

    void note(std::string entry) {
        const std::size_t arrived = google_.service_requests().size();
        std::lock_guard lock(mutex_);
        entries_.emplace_back(std::move(entry), arrived);
    }
    std::vector<std::string> entries() const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> names;
        for (const auto& [entry, arrived] : entries_) names.push_back(entry);
        return names;
    }
    // Requests that had arrived when `entry` was first noted; -1 when never.
    long requests_before(std::string_view entry) const {
        std::lock_guard lock(mutex_);
        for (const auto& [noted, arrived] : entries_) {
            if (noted == entry) return static_cast<long>(arrived);
        }
        return -1;
    }

   private:
    const hubtest::FakeGoogle& google_;
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, std::size_t>> entries_;
};

// The projects index in memory. Linking moves a project from the
// unregistered list to the linked map, as the real index would.
class MemoryProjects final : public sharing::ProjectStore {
   public:
    explicit MemoryProjects(Journal& journal) : journal_(journal) {}

    std::vector<sharing::UnregisteredProject> unregistered_projects;
    std::map<std::string, std::string> linked;  // service id -> workspace id
    std::map<std::string, std::string> names;   // workspace id -> name
    // Every link (not unlink) fails with this text when set.
    std::optional<std::string> link_error;
    std::optional<std::string> unlink_error;

    // Makes unregistered() wait until release() (to hold a run open).
    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        wake_.notify_all();
    }
    std::size_t held_callers() const {
        std::lock_guard lock(mutex_);
        return waiting_;
    }

    std::vector<sharing::UnregisteredProject> unregistered() override {
        journal_.note("unregistered");
        std::unique_lock lock(mutex_);
        ++waiting_;
        wake_.wait(lock, [&] { return !held_; });
        --waiting_;
        return unregistered_projects;
    }
    std::map<std::string, std::string> linked_projects() override {
        journal_.note("linked_projects");
        std::lock_guard lock(mutex_);
        return linked;
    }
    core::Status link_project(std::string_view workspace_id, std::optional<std::string> project_id) override {
        const std::string workspace(workspace_id);
        journal_.note(project_id ? "link " + workspace + " " + *project_id : "unlink " + workspace);
        std::lock_guard lock(mutex_);
        if (project_id && link_error) return core::fail(*link_error);
        if (!project_id && unlink_error) return core::fail(*unlink_error);
        std::erase_if(linked, [&](const auto& entry) { return entry.second == workspace; });
        std::erase_if(unregistered_projects, [&](const auto& entry) { return entry.workspace_id == workspace; });
        if (project_id) linked[*project_id] = workspace;
        return core::Status();
    }
    void set_name_from_backend(std::string_view workspace_id, std::string_view name) override {
        journal_.note("name " + std::string(workspace_id) + " " + std::string(name));
        std::lock_guard lock(mutex_);
        if (!name.empty()) names[std::string(workspace_id)] = std::string(name);
    }

   private:
    Journal& journal_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool held_ = false;
    std::size_t waiting_ = 0;
};

class MemoryTemplates final : public sharing::TemplateStore {
   public:
    explicit MemoryTemplates(Journal& journal) : journal_(journal) {}

    std::vector<sharing::PendingTemplate> pending_templates;
    std::optional<std::string> apply_error;
    // Runs inside pending(), e.g. to sign out in the middle of a run.
    std::function<void()> while_pending;

    struct Applied {
        std::vector<sharing::RemoteTemplate> listed;
        std::vector<std::string> failed_uploads;
    };
    std::vector<Applied> applied() const {
        std::lock_guard lock(mutex_);
        return applied_;
    }

    std::vector<sharing::PendingTemplate> pending() override {
        journal_.note("pending");
        if (while_pending) while_pending();
        std::lock_guard lock(mutex_);
        return pending_templates;
    }
    core::Status apply_remote(const std::vector<sharing::RemoteTemplate>& listed,
                              const std::vector<std::string>& failed_uploads) override {
        journal_.note("apply_remote");
        std::lock_guard lock(mutex_);
        applied_.push_back({listed, failed_uploads});
        if (apply_error) return core::fail(*apply_error);
        return core::Status();
    }

   private:
    Journal& journal_;
    mutable std::mutex mutex_;
    std::vector<Applied> applied_;
};

// A signed-in (or not yet signed-in) Hub pointed at the fake service.
class SharingFixture : public testing::Test {
   protected:
    SharingFixture() {
        home_.env()
            .set("PLOTWRIGHT_URL", google.base_url())
            .unset("PLOTWRIGHT_HUB_URL")
            .unset("PLOTWRIGHT_SESSION_TOKEN")
            .unset("PLOTWRIGHT_SESSION_EMAIL");
    }

    void sign_in() { ASSERT_TRUE(session::store(*sessions, session::Session{"session-token", {}, {}}).ok()); }

    std::shared_ptr<sharing::Sharing> make_app(
        std::function<runtime::Task<void>(std::chrono::milliseconds)> sleep = {}) {
        sharing::Options options;
        options.sessions = sessions;
        options.runtime = &runtime;
        options.emit = [this](std::string_view event, const Json& payload) {
            std::lock_guard lock(events_mutex_);
            events_.emplace_back(std::string(event), payload);
        };
        options.app_data_dir = [folder = home_.app_data()]() -> core::Result<std::filesystem::path> { return folder; };
        options.sleep = std::move(sleep);
        return sharing::Sharing::create(std::move(options));
    }

    // The fake answers the next request of `method` on exactly `path` so.
    void reply(const std::string& method, const std::string& path, int status, std::string body) {
        google.fail({.path = path, .prefix = false, .method = method}, 1, status, std::move(body));
    }

    // "METHOD target" of every service request so far.
    std::vector<std::string> service_calls() const {
        std::vector<std::string> calls;
        for (const auto& request : google.service_requests()) calls.push_back(request.method + " " + request.target);
        return calls;
    }

    std::vector<std::pair<std::string, Json>> events() const {
        std::lock_guard lock(events_mutex_);
        return events_;
    }

    std::filesystem::path cache_path() const { return home_.app_data() / "sharing.json"; }

    hubtest::IsolatedHome home_;
    hubtest::FakeGoogle google;
    std::shared_ptr<session::SessionState> sessions = std::make_shared<session::SessionState>();
    Journal journal{google};
    mutable std::mutex events_mutex_;
    std::vector<std::pair<std::string, Json>> events_;
    // Destroyed before everything its tasks may still reach.
    runtime::Runtime runtime{runtime::RuntimeOptions{.worker_threads = 2}};
};

}  // namespace sharing_test
