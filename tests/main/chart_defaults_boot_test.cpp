// A silent Hub brings the user's chart defaults to the service on its own:
// the real `quenda`, signed in from the environment, with a
// "chart-templates.json" filled before any synchronisation (no owner).
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "core/json.h"
#include "support/child_process.h"
#include "support/env.h"
#include "support/eventually.h"
#include "support/fake_google.h"

namespace {

using namespace std::chrono_literals;
using core::Json;

// Three entries as a Hub without a signed-in synchronisation leaves them.
constexpr const char* kUnownedStore = R"({
  "version": 1,
  "default_id": "11111111-1111-4111-8111-111111111111",
  "seeded": true,
  "templates": [
    {"id": "11111111-1111-4111-8111-111111111111", "name": "Default 1", "builtin": false,
     "style": {"title.size": 20}, "shared": false, "version": 0},
    {"id": "22222222-2222-4222-8222-222222222222", "name": "Q3", "builtin": false,
     "style": {"legend.visible": true}, "thumbnail": "<svg/>", "shared": false, "version": 0},
    {"id": "33333333-3333-4333-8333-333333333333", "name": "Board", "builtin": false,
     "style": {}, "shared": false, "version": 0}
  ],
  "owner_id": null,
  "dirty_ids": [],
  "deleted_ids": []
}
)";

// Reads the file afresh on each call, so a polling caller sees the Hub's latest write. Text that
// does not parse gives a null value.
Json stored_store(const std::filesystem::path& path) {
    auto parsed = core::read_json(hubtest::read_file(path));
    return parsed.ok() ? std::move(*parsed) : Json();
}

// The store starts with three entries and no owner, the service with one set of its own. After one
// synchronisation both must hold the same four, and the user's default must be unchanged.
TEST(ChartDefaultsBoot, a_silent_hub_claims_an_unowned_store_and_takes_the_services_list) {
    hubtest::FakeGoogle google;
    hubtest::IsolatedHome home;
    home.env()
        .set("PLOTWRIGHT_SESSION_TOKEN", "session-token")
        .set("PLOTWRIGHT_URL", google.base_url())
        .unset("PLOTWRIGHT_HUB_URL");
    // Position 3 puts this set behind the three local ones, which are pushed as 0, 1 and 2.
    // Version 5 is unlike the local zeros, so it can be recognised in the file later.
    google.set_chart_default_sets({Json{{"id", "org-brand"},
                                        {"name", "Brand"},
                                        {"style", {{"title.size", 30}}},
                                        {"thumbnail", nullptr},
                                        {"position", 3},
                                        {"shared", true},
                                        {"version", 5}}});
    const auto store = home.app_data() / "chart-templates.json";
    std::filesystem::create_directories(home.app_data());
    // The temporary stream is closed at the end of this statement, so the whole text is on disk
    // before the Hub starts.
    std::ofstream(store) << kUnownedStore;

    const auto log = home.home() / "hub.log";
    hubtest::Child hub({QUENDA_BINARY, "--silent-boot"}, log);
    ASSERT_TRUE(hub.spawned());
    // Waits for the claim first, then for the merged list: 3 local entries and 1 from the service
    // make 4. If the owner never appears, the second wait is skipped.
    const bool merged = hubtest::eventually([&] { return stored_store(store).value("owner_id", Json()) == 42; }, 20s) &&
                        hubtest::eventually([&] { return stored_store(store)["templates"].size() == 4; }, 5s);
    EXPECT_TRUE(merged) << hubtest::read_file(log);

    std::vector<std::string> chart_calls;
    // Other requests of the Hub are left out, as their number and order do not matter here. Those
    // that remain must be exactly one user lookup followed by one sync.
    for (const auto& request : google.service_requests()) {
        if (request.target == "/api/user" || request.target.starts_with("/api/chart-defaults")) {
            chart_calls.push_back(request.method + " " + request.target);
        }
    }
    EXPECT_EQ(chart_calls, (std::vector<std::string>{"GET /api/user", "POST /api/chart-defaults/sync"}));
    const auto pushes = google.chart_default_pushes();
    // Must be fatal, because the first push is indexed below.
    ASSERT_EQ(pushes.size(), 1u);
    EXPECT_EQ(pushes[0]["deleted_ids"], Json::array());
    ASSERT_EQ(pushes[0]["sets"].size(), 3u);
    const char* ids[] = {"11111111-1111-4111-8111-111111111111", "22222222-2222-4222-8222-222222222222",
                         "33333333-3333-4333-8333-333333333333"};
    // The stored entries have no position; the one sent is the entry's place in the file.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pushes[0]["sets"][i]["id"], ids[i]);
        EXPECT_EQ(pushes[0]["sets"][i]["position"], i);
    }

    // The file holds the service's list, nothing left to send.
    const Json written = stored_store(store);
    EXPECT_EQ(written["owner_id"], 42);
    Json listed = Json::array();
    // Compares ids in order, so a list with the right members in another order fails too.
    for (const Json& set : google.chart_default_sets()) listed.push_back(set["id"]);
    Json kept = Json::array();
    for (const Json& entry : written["templates"]) kept.push_back(entry["id"]);
    EXPECT_EQ(kept, listed);
    EXPECT_EQ(kept.back(), "org-brand");
    EXPECT_EQ(written["templates"][3]["version"], 5);
    // The three pushed entries must not stay marked as unsent, or they would count as local
    // changes again.
    EXPECT_EQ(written["dirty_ids"], Json::array());
    EXPECT_EQ(written["default_id"], ids[0]);

    // Read while the Hub is still running, so these two checks cover the log up to this point and
    // not the shutdown.
    const std::string text = hubtest::read_file(log);
    EXPECT_EQ(text.find("not in this build yet"), std::string::npos) << text;
    EXPECT_EQ(text.find("[chart-defaults]"), std::string::npos) << text;
    hub.signal(SIGTERM);
    EXPECT_EQ(hub.wait(20s), 0) << hubtest::read_file(log);
}

}  // namespace
