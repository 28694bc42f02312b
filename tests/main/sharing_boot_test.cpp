// A silent Hub keeps its projects in step with the service on its own: the
// real `quenda` in an isolated home, signed in from the environment, against
// the fake service running as a process of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "core/text.h"
#include "http_client/http_client.h"
#include "sharing/sync.h"
#include "support/child_process.h"
#include "support/env.h"

namespace {

using namespace std::chrono_literals;
using core::Json;
namespace fs = std::filesystem;

// Given to the fake as the session it knows and to the Hub through its environment; the
// Authorization header is compared with it in the end.
constexpr const char* kBootToken = "boot-session-token";

// The fake_google executable, serving until the test closes its input (or
// kills it).
class FakeServiceProcess {
   public:
    explicit FakeServiceProcess(const fs::path& folder) {
        const fs::path input = folder / "fake.in";
        const fs::path output = folder / "fake.out";
        // A FIFO held open here: the fake stops when its input ends.
        EXPECT_EQ(::mkfifo(input.c_str(), 0600), 0);
        // Opening a FIFO for writing alone would block until a reader comes, and the reader is
        // started only afterwards. Opened for both directions it returns at once on Linux.
        // O_CLOEXEC keeps the descriptor out of the fake and the Hub: a copy held there would keep
        // the input open after the destructor closes this one.
        input_ = ::open(input.c_str(), O_RDWR | O_CLOEXEC);
        EXPECT_GE(input_, 0);
        child_.emplace(std::vector<std::string>{FAKE_GOOGLE_BINARY, "--session-token", kBootToken},
                       hubtest::ChildStreams{.in = input, .out = output, .err = folder / "fake.err"});
        EXPECT_TRUE(child_->spawned());
        // The fake prints its port as one line, so the newline tells that the number is complete
        // and not half written.
        EXPECT_TRUE(hubtest::wait_for_text(output, "\n", 20s)) << hubtest::read_file(folder / "fake.err");
        std::string port = hubtest::read_file(output);
        // Drops the newline, "8123\n" becoming "8123". The check is needed because pop_back on an
        // empty string is undefined, and a failed wait above does not stop the constructor.
        if (!port.empty()) port.pop_back();
        base_url_ = "http://127.0.0.1:" + port;
    }
    ~FakeServiceProcess() {
        // Runs before child_ is destroyed, so the fake sees the end of its input before its
        // process object goes away.
        if (input_ >= 0) ::close(input_);
    }
    // A copy would close the same descriptor a second time.
    FakeServiceProcess(const FakeServiceProcess&) = delete;
    FakeServiceProcess& operator=(const FakeServiceProcess&) = delete;

    const std::string& base_url() const { return base_url_; }

    // A control route of the fake; fails the test unless it answers 200.
    Json control(const std::string& method, const std::string& target, const std::optional<Json>& body = {}) const {
        http_client::Request request;
        request.method = method;
        request.url = base_url_ + target;
        request.timeout = 10s;
        if (body) {
            request.header("Content-Type", "application/json");
            request.body = core::to_compact_json(*body);
        }
        const auto response = http_client::send(request);
        EXPECT_TRUE(response.ok()) << target << ": " << response.error();
        // The checks here are EXPECTs, since ASSERT cannot be used in a function that returns a
        // value. The test goes on with a null Json, which callers must be ready for.
        if (!response.ok()) return nullptr;
        EXPECT_EQ(response->status, 200) << target << ": " << response->body;
        auto parsed = core::read_json(response->body);
        // A body that is not JSON gives null as well, without a failure of its own.
        return parsed.ok() ? std::move(*parsed) : Json();
    }

    // Every request the fake received, as {"method", "target", "headers", "body"}.
    std::vector<Json> requests() const {
        const Json list = control("GET", "/__fake/requests");
        // Any answer but an array becomes an empty list, so the counts checked later fail with a
        // clear message.
        return list.is_array() ? std::vector<Json>(list.begin(), list.end()) : std::vector<Json>{};
    }

   private:
    int input_ = -1;
    std::optional<hubtest::Child> child_;
    std::string base_url_;
};

std::optional<std::string> header_of(const Json& request, const std::string& name) {
    // Headers come as [name, value] pairs. Names are compared without regard to case, as HTTP has
    // it, and the first match wins. No match gives nullopt, which is not the same as an empty
    // value.
    for (const auto& pair : request["headers"]) {
        if (core::iequals_ascii(pair[0].get<std::string>(), name)) return pair[1].get<std::string>();
    }
    return std::nullopt;
}

std::vector<Json> requests_to(const std::vector<Json>& requests, const std::string& method, const std::string& target) {
    std::vector<Json> out;
    for (const auto& request : requests) {
        // The target must match exactly, escapes included, so a project id encoded differently
        // from the expected one is not found.
        if (request["method"] == method && request["target"] == target) out.push_back(request);
    }
    return out;
}

std::string summary(const std::vector<Json>& requests) {
    // One "METHOD target" line for each request, for the failure messages.
    std::string out;
    for (const auto& request : requests) {
        out += request["method"].get<std::string>() + " " + request["target"].get<std::string>() + "\n";
    }
    return out;
}

// Waits until the file exists; false on time-out.
bool wait_for_file(const fs::path& file, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        // Asks for existence only and says nothing about the content.
        if (fs::exists(file)) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// Two projects (one id that must be percent-encoded), the sets of one, and a
// project's template space.
Json service_seed() {
    // Only alpha has chart defaults, so beta shows what the Hub stores for a project without any.
    // The "templates" and "extra" fields of the space are there to be left out of the cache.
    return Json{{"projects",
                 {{{"id", "alpha"},
                   {"name", "Alpha"},
                   {"members", {{{"email", "me@example.com"}}}},
                   {"can", {{"delete", true}}}},
                  {{"id", "beta 2/b"},
                   {"name", "Beta"},
                   {"members", {{{"email", "me@example.com"}}, {{"email", "you@example.com"}}}},
                   {"can", {{"delete", false}}}}}},
                {"chart_defaults",
                 {{"alpha",
                   {{"default_chart_defaults_id", "set-1"},
                    {"can_edit", true},
                    {"sets", {{{"id", "set-1"}, {"name", "House style"}, {"style", {{"palette", "warm"}}}}}},
                    {"organization_sets", Json::array()}}}}},
                {"spaces",
                 {{{"type", "project"},
                   {"id", "alpha"},
                   {"name", "Alpha"},
                   {"can_edit", true},
                   {"templates", Json::array()},
                   {"extra", "not cached"}}}}};
}

TEST(SharingBoot, a_silent_hub_mirrors_the_service_then_keeps_its_cache_when_the_list_is_no_list) {
    // Declared before the service, and so destroyed after it: the FIFO and the output files of the
    // fake lie in this home.
    hubtest::IsolatedHome home;
    const FakeServiceProcess service(home.home());
    // A constructor cannot end the test with ASSERT. Without this line a fake that did not start
    // would show up as a row of misleading failures.
    ASSERT_FALSE(::testing::Test::HasFailure());
    const Json seed = service_seed();
    // Seeded before the Hub starts, so that its first synchronisation already finds the projects.
    service.control("POST", "/__fake/sharing", seed);
    home.env()
        .set("PLOTWRIGHT_SESSION_TOKEN", kBootToken)
        .set("PLOTWRIGHT_URL", service.base_url())
        .unset("PLOTWRIGHT_HUB_URL");
    const fs::path cache = home.app_data() / "sharing.json";

    // First start: one synchronisation reads everything and writes the cache.
    const fs::path first_log = home.home() / "first.log";
    // Optional so that the second run can take the place of the first in the same variable.
    std::optional<hubtest::Child> hub;
    hub.emplace(std::vector<std::string>{QUENDA_BINARY, "--silent-boot"}, first_log);
    ASSERT_TRUE(hub->spawned());
    // The result is kept and checked only after the requests are fetched, so that the failure
    // message can list what the service saw.
    const bool written = wait_for_file(cache, 20s);
    const std::vector<Json> requests = service.requests();
    ASSERT_TRUE(written) << "no sharing.json within 20 s; the service saw:\n"
                         << summary(requests) << "the Hub said:\n"
                         << hubtest::read_file(first_log);

    // Two fixed routes and one for each project. The id "beta 2/b" needs its escapes: a bare slash
    // would split it into two path segments.
    std::vector<std::string> targets = {"/api/projects", "/api/document-templates"};
    for (const auto& project : seed["projects"]) {
        targets.push_back("/api/projects/" + http_client::url_encode(project["id"].get<std::string>()) +
                          "/chart-defaults");
    }
    for (const std::string& target : targets) {
        const auto sent = requests_to(requests, "GET", target);
        // Exactly one request each: none means a part was skipped, two mean a part was read again.
        // It has to be an ASSERT because sent[0] is read next.
        ASSERT_EQ(sent.size(), 1u) << target << " among:\n" << summary(requests);
        EXPECT_EQ(header_of(sent[0], "Authorization"), std::string("Bearer ") + kBootToken) << target;
        EXPECT_EQ(header_of(sent[0], "Accept"), "application/json") << target;
        EXPECT_EQ(header_of(sent[0], "X-Plotwright-Client"), "hub") << target;
        EXPECT_EQ(header_of(sent[0], "X-Hub-Brand"), "quenda") << target;
        // This header must be absent, as the Hub sends these requests on its own account and not
        // for an agent.
        EXPECT_EQ(header_of(sent[0], "X-Plotwright-Via-Agent"), std::nullopt) << target;
    }

    // Kept as raw text, because the second run is held to the very same bytes and not just to
    // equal JSON.
    const std::string bytes = hubtest::read_file(cache);
    const auto stored = core::read_json(bytes);
    ASSERT_TRUE(stored.ok()) << bytes;
    EXPECT_EQ((*stored)["projects"], seed["projects"]);
    const Json alpha_sets = seed["chart_defaults"]["alpha"];
    // The cache has one entry for each project, in the order of the list, and renames fields:
    // "default_chart_defaults_id" is stored as "default_id". For beta, without defaults of its
    // own, it holds a null default, no right to edit and two empty lists.
    EXPECT_EQ((*stored)["project_sets"], (Json{{{"project_id", "alpha"},
                                                {"default_id", "set-1"},
                                                {"can_edit", true},
                                                {"sets", alpha_sets["sets"]},
                                                {"organization_sets", Json::array()}},
                                               {{"project_id", "beta 2/b"},
                                                {"default_id", nullptr},
                                                {"can_edit", false},
                                                {"sets", Json::array()},
                                                {"organization_sets", Json::array()}}}));
    // Four fields are kept of each space; its templates are not cached.
    EXPECT_EQ((*stored)["spaces"],
              (Json{{{"type", "project"}, {"id", "alpha"}, {"name", "Alpha"}, {"can_edit", true}}}));

    // The first Hub must be gone before the fault is set, or its own next synchronisation could
    // run into it.
    hub->signal(SIGTERM);
    EXPECT_EQ(hub->wait(20s), 0) << hubtest::read_file(first_log);

    // Second start: the project list comes back as a web page. The run ends
    // there, says so, and leaves the cache as the first run wrote it.
    service.control("POST", "/__fake/fault",
                    Json{{"path", "/api/projects"},
                         {"method", "GET"},
                         {"count", 1000},
                         {"status", 200},
                         {"body", "<!doctype html><title>Down for maintenance</title>"}});
    const fs::path second_log = home.home() / "second.log";
    hub.emplace(std::vector<std::string>{QUENDA_BINARY, "--silent-boot"}, second_log);
    ASSERT_TRUE(hub->spawned());
    // The fault answers with status 200, so it is the body, not the status, that has to make the
    // run fail. The text comes from the same constant the Hub's code declares, and the trailing
    // newline makes the match cover the end of the line.
    const std::string failure =
        "[sharing] sync against " + service.base_url() + " failed: " + std::string(sharing::kNoProjectListText) + "\n";
    EXPECT_TRUE(hubtest::wait_for_text(second_log, failure, 20s)) << hubtest::read_file(second_log);
    // Compared once right after the failure and again after the exit, since stopping the Hub must
    // not rewrite the cache either.
    EXPECT_EQ(hubtest::read_file(cache), bytes);
    hub->signal(SIGTERM);
    EXPECT_EQ(hub->wait(20s), 0) << hubtest::read_file(second_log);
    EXPECT_EQ(hubtest::read_file(cache), bytes);
}

}  // namespace
