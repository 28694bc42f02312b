// An agent asks a running Hub which chart defaults apply to a Google deck
// copied from a saved template elsewhere: `quenda --silent-boot` in an
// isolated home holding the two store files, Google and the service played
// by the loopback fake.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <optional>
#include <string>

#include "core/json.h"
#include "gslides/brand.h"
#include "http_client/http_client.h"
#include "support/child_process.h"
#include "support/env.h"
#include "support/fake_google.h"

namespace {

using namespace std::chrono_literals;
using core::Json;
using hubtest::google_fixture::deck_id;

// The template the fixture deck's Drive tag names.
constexpr const char* kTaggedTemplate = "1hubTemplateFixtureQwErTy0987";
// The same id stands in the local chart store, in the slide template and in the service's project,
// which ties the three together.
constexpr const char* kQ3Id = "6f1c2a4e-3b5d-4c7e-9f80-1a2b3c4d5e6f";

// The fake plays both Google and the service. The test itself starts the Hub and fills in port and
// token, since the store files have to be in place first.
class DeckChartDefaults : public testing::Test {
   protected:
    DeckChartDefaults() {
        const auto loaded = google.load_fixtures(hubtest::google_fixtures_dir());
        // A constructor cannot use the ASSERT macros, so a failed load is only recorded here; the
        // test later stops when the fixture deck is absent.
        EXPECT_TRUE(loaded.ok()) << loaded.error();
        home.env()
            .set("PLOTWRIGHT_SESSION_TOKEN", "session-token")
            .set("PLOTWRIGHT_URL", google.base_url())
            .set("PLOTWRIGHT_EVAL_GOOGLE_URL", google.base_url())
            .unset("PLOTWRIGHT_HUB_URL")
            .unset("PLOTWRIGHT_MCP_REQUIRE_AUTH");
    }

    // Posts one question to the single endpoint under test. The raw answer is kept in last_body as
    // well, for the failure messages and for the check on which key comes first.
    Json call(const Json& body) {
        http_client::Request request;
        request.method = "POST";
        request.url = "http://127.0.0.1:" + port + "/mcp/chart_defaults/for_target";
        request.header("X-Plotwright-Token", token);
        request.header("Content-Type", "application/json");
        request.body = core::to_compact_json(body);
        request.timeout = 30s;
        const auto response = http_client::send(request);
        EXPECT_TRUE(response.ok()) << response.error();
        if (!response.ok()) return nullptr;
        EXPECT_EQ(response->status, 200) << response->body;
        last_body = response->body;
        auto parsed = core::read_json(response->body);
        return parsed.ok() ? std::move(parsed).value() : Json(response->body);
    }

    // Counts every request so far whose path names a single Drive file. The slash at the end of
    // the prefix leaves out a plain listing of "/drive/v3/files". The count is never reset, so a
    // second read would show as 2.
    std::size_t drive_reads() const {
        std::size_t count = 0;
        for (const auto& request : google.google_requests()) {
            if (request.path().starts_with("/drive/v3/files/")) ++count;
        }
        return count;
    }

    hubtest::FakeGoogle google;
    hubtest::IsolatedHome home;
    std::string port;
    std::string token;
    std::string last_body;
};

TEST_F(DeckChartDefaults, a_tagged_deck_answers_its_templates_chart_defaults_with_one_drive_read) {
    // The store's default is "Default 1", not "Q3". An answer of Q3 therefore cannot come from
    // falling back to the default; it has to come through the template.
    const std::string charts = R"({
  "version": 1,
  "default_id": "0d9e8f7a-6b5c-4d3e-8f21-0a1b2c3d4e5f",
  "seeded": true,
  "templates": [
    {
      "id": "0d9e8f7a-6b5c-4d3e-8f21-0a1b2c3d4e5f",
      "name": "Default 1",
      "builtin": false,
      "style": {},
      "shared": false,
      "version": 0
    },
    {
      "id": ")" + std::string(kQ3Id) +
                               R"(",
      "name": "Q3",
      "builtin": false,
      "style": {},
      "shared": false,
      "version": 0
    }
  ],
  "owner_id": null,
  "dirty_ids": [],
  "deleted_ids": []
})";
    // The template's id is the one in the deck's tag, while its own presentation is a different
    // deck. The asked deck can thus be matched by the tag but not by presentation id.
    const std::string templates = R"({
  "google_slides": [
    {
      "id": ")" + std::string(kTaggedTemplate) +
                                  R"(",
      "name": "Quarterly",
      "url": "https://docs.google.com/presentation/d/1quarterlyTemplateDeck00000/edit",
      "presentation_id": "1quarterlyTemplateDeck00000",
      "chart_defaults_id": ")" + std::string(kQ3Id) +
                                  R"(",
      "can_edit": true,
      "version": 0,
      "guide_version": 0
    }
  ],
  "powerpoint": [],
  "google_docs": [],
  "excel": [],
  "word": []
})";
    // The sharing loop may publish the local template while the agent asks:
    // the service knows its chart defaults, so they stay the template's
    // whichever comes first.
    google.add_project(
        Json{{"id", "p-q3"}, {"name", "Q3 deck"}, {"members", Json::array()}, {"can", {{"delete", false}}}});
    google.set_chart_defaults("p-q3", Json{{"default_chart_defaults_id", kQ3Id},
                                           {"can_edit", true},
                                           {"sets", {{{"id", kQ3Id}, {"name", "Q3"}, {"style", Json::object()}}}},
                                           {"organization_sets", Json::array()}});
    // Both files are written before the Hub starts, so it never runs without them.
    hubtest::write_file(home.app_data() / "chart-templates.json", charts);
    hubtest::write_file(home.app_data() / "slide-templates.json", templates);

    const auto log = home.home() / "hub.log";
    hubtest::Child hub({QUENDA_BINARY, "--silent-boot"}, log);
    ASSERT_TRUE(hub.spawned());
    ASSERT_TRUE(hubtest::wait_for_text(log, "started, silently", 20s)) << hubtest::read_file(log);
    port = hubtest::read_file(home.home() / "mcp-port");
    // Drops the line feed at the end; the check keeps pop_back away from an empty string.
    if (!port.empty()) port.pop_back();
    token = hubtest::read_file(home.home() / "mcp-token");
    if (!token.empty()) token.pop_back();

    const auto fixture = google.presentation(deck_id);
    ASSERT_TRUE(fixture.has_value());
    // The expected style is worked out from the same fixture the fake serves, so it follows the
    // fixture if that changes.
    const Json house_style = gslides::brand::read(*fixture).chart_style();
    // With an empty expected style the comparison below would prove nothing about the brand being
    // read.
    ASSERT_FALSE(house_style.empty());

    const Json body{{"preview_ref", std::string("gslides:") + deck_id}};
    const Json first = call(body);
    EXPECT_EQ(first["chart_defaults_id"], kQ3Id) << last_body;
    EXPECT_EQ(first["brand_style"], house_style) << last_body;
    // Checked on the raw text, since comparing parsed values says nothing about the order of keys.
    EXPECT_TRUE(last_body.starts_with(R"({"brand_style":{)")) << last_body;
    EXPECT_EQ(drive_reads(), 1u);

    // The same question again: the answer must be equal and the count of Drive reads must stay at
    // 1.
    const Json second = call(body);
    EXPECT_EQ(second, first);
    EXPECT_EQ(drive_reads(), 1u) << "the second answer comes from the recorded origin";

    const std::string store = hubtest::read_file(home.app_data() / "slide-templates.json");
    // The origin is kept in the template store on disk. The search includes the blank after the
    // colon, so it depends on the file being written in indented form.
    EXPECT_NE(store.find(std::string("\"target\": \"") + deck_id + "\""), std::string::npos) << store;

    // The store is read before this, so the origin must have been saved while the Hub was running,
    // not on its way out.
    hub.signal(SIGTERM);
    EXPECT_EQ(hub.wait(20s), 0) << hubtest::read_file(log);
}

}  // namespace
