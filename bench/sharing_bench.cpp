// One synchronisation with the service against the in-process fake on
// loopback, with 50 listed projects and no participants registered: 52
// requests (the project list, the template listing, one chart-defaults read
// per project) and the cache written, beside the same 52 requests sent one
// after another with bare http_client::send in the same run (target: the
// run within 1.5x of the bare requests). BM_kick_burst starts 20 sync_now
// calls while a run is in progress and counts the requests the burst sends:
// callers that arrive during a run share the next one, so at most two runs'
// requests go out ("requests_per_burst" at most 104).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/json.h"
#include "http_client/http_client.h"
#include "runtime/runtime.h"
#include "session/session.h"
#include "sharing/sharing.h"
#include "sharing/sync.h"
#include "support/env.h"
#include "support/fake_google.h"

namespace {

using namespace std::chrono_literals;

constexpr int kProjects = 50;
constexpr int kRequestsPerRun = kProjects + 2;
constexpr int kBurst = 20;
constexpr const char* kToken = "bench-session-token";

// The signed-in Hub's side and the fake service, made once for the process.
struct World {
    hubtest::IsolatedHome home;
    hubtest::FakeGoogle service{hubtest::FakeGoogle::Options{.session_token = kToken}};
    runtime::Runtime runtime{runtime::RuntimeOptions{.worker_threads = 2}};
    std::shared_ptr<session::SessionState> sessions = std::make_shared<session::SessionState>();
    std::shared_ptr<sharing::Sharing> app;

    World() {
        home.env().set("PLOTWRIGHT_SESSION_TOKEN", kToken).set("PLOTWRIGHT_URL", service.base_url());
        for (int i = 0; i < kProjects; ++i) {
            const std::string id = "project " + std::to_string(i);
            service.add_project(core::Json{{"id", id},
                                           {"name", "Project " + std::to_string(i)},
                                           {"members", {{{"email", "me@example.com"}}}},
                                           {"can", {{"delete", true}}}});
            service.set_chart_defaults(id,
                                       core::Json{{"default_chart_defaults_id", "set-" + std::to_string(i)},
                                                  {"can_edit", true},
                                                  {"sets", {{{"id", "set-" + std::to_string(i)}, {"name", "House"}}}},
                                                  {"organization_sets", core::Json::array()}});
        }
        const std::filesystem::path data = home.app_data();
        app = sharing::Sharing::create(
            {.sessions = sessions,
             .runtime = &runtime,
             .app_data_dir = [data]() -> core::Result<std::filesystem::path> { return data; }});
    }

    std::size_t requests_so_far() const { return service.server().requests().size(); }
};

World& world() {
    static World shared;
    return shared;
}

// The run's requests as the service calls send them, without the module.
std::vector<http_client::Request> bare_requests(const World& w) {
    std::vector<std::string> paths = {"/api/projects", "/api/document-templates"};
    for (int i = 0; i < kProjects; ++i) {
        paths.push_back("/api/projects/" + http_client::url_encode("project " + std::to_string(i)) + "/chart-defaults");
    }
    std::vector<http_client::Request> requests;
    for (const auto& path : paths) {
        http_client::Request request;
        request.url = w.service.base_url() + path;
        request.header("Authorization", std::string("Bearer ") + kToken)
            .header("Accept", "application/json")
            .header("X-Plotwright-Client", "hub")
            .header("X-Hub-Brand", "quenda");
        requests.push_back(std::move(request));
    }
    return requests;
}

void BM_sync_run(benchmark::State& state) {
    World& w = world();
    const std::size_t before = w.requests_so_far();
    for (auto _ : state) {
        const core::Status outcome = w.runtime.block_on(sharing::run(w.app));
        if (!outcome.ok()) {
            state.SkipWithError(("the run failed: " + outcome.error()).c_str());
            break;
        }
    }
    const auto sent = static_cast<double>(w.requests_so_far() - before);
    state.counters["requests_per_run"] = state.iterations() ? sent / static_cast<double>(state.iterations()) : 0.0;
}
BENCHMARK(BM_sync_run)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_bare_requests(benchmark::State& state) {
    World& w = world();
    const auto requests = bare_requests(w);
    for (auto _ : state) {
        for (const auto& request : requests) {
            const auto response = http_client::send(request);
            if (!response.ok() || response->status != 200) {
                state.SkipWithError(("a bare request failed: " + request.url).c_str());
                return;
            }
            benchmark::DoNotOptimize(response->body.data());
        }
    }
    state.counters["requests_per_run"] = static_cast<double>(requests.size());
}
BENCHMARK(BM_bare_requests)->Unit(benchmark::kMillisecond)->UseRealTime();

// Callers of sync_now that have finished, for the burst.
struct BurstDone {
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;
};

runtime::Task<void> sync_and_count(std::shared_ptr<sharing::Sharing> app, std::shared_ptr<BurstDone> finished) {
    auto syncing = sharing::sync_now(std::move(app));
    const bool succeeded = co_await std::move(syncing);
    benchmark::DoNotOptimize(succeeded);
    std::lock_guard lock(finished->mutex);
    ++finished->count;
    finished->changed.notify_all();
}

void BM_kick_burst(benchmark::State& state) {
    World& w = world();
    double most = 0;
    double total = 0;
    for (auto _ : state) {
        // The run in progress: its project list answers late, and the burst
        // starts once that request has arrived.
        w.service.delay({"/api/projects", false, "GET"}, 1, 100ms);
        const std::size_t before = w.requests_so_far();
        auto finished = std::make_shared<BurstDone>();
        w.runtime.spawn(sync_and_count(w.app, finished));
        if (!w.service.server().wait_for_requests(before + 1, 10s)) {
            state.SkipWithError("no run reached the service");
            break;
        }
        for (int i = 0; i < kBurst; ++i) w.runtime.spawn(sync_and_count(w.app, finished));
        {
            std::unique_lock lock(finished->mutex);
            if (!finished->changed.wait_for(lock, 60s, [&] { return finished->count == kBurst + 1; })) {
                state.SkipWithError("the burst did not finish within 60 s");
                break;
            }
        }
        // The run in progress is not the burst's.
        const auto burst = static_cast<double>(w.requests_so_far() - before) - kRequestsPerRun;
        most = std::max(most, burst);
        total += burst;
        if (burst > 2 * kRequestsPerRun) {
            state.SkipWithError(("the burst sent " + std::to_string(static_cast<int>(burst)) +
                                 " requests, more than two runs' " + std::to_string(2 * kRequestsPerRun))
                                    .c_str());
            break;
        }
    }
    state.counters["requests_per_burst"] = state.iterations() ? total / static_cast<double>(state.iterations()) : 0.0;
    state.counters["most_requests_in_a_burst"] = most;
}
BENCHMARK(BM_kick_burst)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace
