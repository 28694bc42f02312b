// The chart defaults of a presentation through the layers: the store file
// and the saved chart templates written here by hand, Google played by the
// loopback fake. Whatever cannot be answered is null; only a body that is no
// JSON is refused.
#include <filesystem>

#include "gslides_head/head.h"
#include "hub_fixture.h"
#include "support/fake_google.h"

namespace chart_defaults_routes_test {

using namespace mcp_http_test;
using hubtest::google_fixture::deck_id;

// Posts a target to one route and compares the answer, mostly as exact text, with what two store
// files and a fake Google deck imply. The fixture writes the stores before a request is sent. An
// id is found by a chain: an origin names a template, the template names its chart defaults, and
// these must still exist among the saved chart templates. The house style comes from the deck that
// the request itself loads, so the tests work out the expected style after the call.
constexpr const char* kRoute = "/mcp/chart_defaults/for_target";
// This deck has a complete chain: t-q3, then c-q3. The tests put it in bodies of the wrong shape,
// so a null answer there comes from the shape and not from a failed lookup.
const std::string kCopiedDeck = "1copiedDeckFromTemplate0000004";
// Its chain breaks at the last step: t-gone names c-gone, which the chart templates do not hold.
const std::string kGoneDeck = "1copyWhoseDefaultsAreGone0005";

Json chart_template(const std::string& id, const std::string& name) {
    return {{"id", id},        {"name", name}, {"builtin", false}, {"style", Json::object()},
            {"shared", false}, {"version", 0}};
}

Json slides_template(const std::string& id, const std::string& presentation_id, const std::string& chart_defaults) {
    return {{"id", id},
            {"name", "Template " + id},
            {"url", "https://docs.google.com/presentation/d/" + presentation_id + "/edit"},
            {"presentation_id", presentation_id},
            {"chart_defaults_id", chart_defaults},
            {"can_edit", true},
            {"version", 0},
            {"guide_version", 0}};
}

// An origin is looked up by kind and target together; the target is a presentation id for "slides"
// and a file path for "pptx".
Json origin_of(const std::string& kind, const std::string& target, const std::string& template_id) {
    return {{"kind", kind}, {"target", target}, {"template_id", template_id}, {"guide_version", 0}, {"at", 1}};
}

class ChartDefaultsRoute : public HubFixture {
   protected:
    ChartDefaultsRoute() {
        const auto loaded = google.load_fixtures(hubtest::google_fixtures_dir());
        // EXPECT and not ASSERT, because a fatal assertion returns from its function and cannot be
        // used in a constructor.
        EXPECT_TRUE(loaded.ok()) << loaded.error();
        states->manage(fake_google_access(google));
        made_from_blank = dir / "from-blank.pptx";
        // The file must exist before the store is built below, since canonical() throws for a
        // missing path. Its content need not be a presentation, as the origin is matched by path.
        hubtest::write_file(made_from_blank, "a deck");

        // The default c-default is present, yet no test expects it: a broken chain ends in null
        // and does not fall back to it.
        const Json charts{
            {"version", 1},
            {"default_id", "c-default"},
            {"seeded", true},
            {"templates", Json::array({chart_template("c-default", "Default 1"), chart_template("c-q3", "Q3")})},
            {"owner_id", nullptr},
            {"dirty_ids", Json::array()},
            {"deleted_ids", Json::array()}};
        hubtest::write_file(home.app_data() / "chart-templates.json", charts.dump(2));
        // The fixture deck has no entry in the origins. Its c-q3 comes through the third row,
        // reached by a tag read from Drive, so a failed Drive read leaves the id null.
        const Json store{
            {"google_slides",
             Json::array({slides_template("t-q3", "1templateDeckOwnDefaults000001", "c-q3"),
                          slides_template("t-gone", "1templateWithGoneDefaults0009", "c-gone"),
                          slides_template("1hubTemplateFixtureQwErTy0987", "1theTemplateDeckItself00000", "c-q3")})},
            {"powerpoint", Json::array()},
            {"google_docs", Json::array()},
            {"excel", Json::array()},
            {"word", Json::array()},
            {"blank_chart_defaults_id", "c-q3"},
            {"origins",
             Json::array({origin_of("slides", kCopiedDeck, "t-q3"), origin_of("slides", kGoneDeck, "t-gone"),
                          origin_of("pptx", std::filesystem::canonical(made_from_blank).string(), "blank")})}};
        hubtest::write_file(home.app_data() / "slide-templates.json", store.dump(2));
    }

    // Reads the cache and fetches nothing, so call it after a request has loaded the deck. Before
    // that it gives a text that is no JSON and makes the comparison fail visibly.
    std::string fixture_style() const {
        const auto deck = gslides_head::cached_deck(deck_id);
        return deck ? deck->brand.chart_style().dump() : std::string("(deck not read)");
    }

    // Counts the recorded Drive file requests by path prefix; other Google requests, such as reads
    // of the slides, do not count.
    std::size_t drive_reads() const {
        std::size_t count = 0;
        for (const auto& request : google.google_requests()) {
            if (request.path().starts_with("/drive/v3/files/")) ++count;
        }
        return count;
    }

    hubtest::FakeGoogle google;
    std::filesystem::path made_from_blank;
};

TEST_F(ChartDefaultsRoute, targets_without_an_answer_are_null_members) {
    // Both members stay in the answer as nulls rather than being left out, and the comparison is
    // by text, so their order matters too.
    const std::string nulls = R"({"brand_style":null,"chart_defaults_id":null})";
    const std::vector<std::pair<Json, std::string>> cases{
        {Json::object(), "an empty object"},
        {Json::array({"gslides:" + kCopiedDeck}), "an array"},
        {Json("gslides:" + kCopiedDeck), "a text"},
        {Json{{"preview_ref", 5}, {"presentation_url", nullptr}, {"file_path", false}}, "members of other types"},
        {Json{{"presentation_url", "https://example.com/deck"}}, "an address that names no deck"},
        {Json{{"preview_ref", "gslides:" + kGoneDeck}}, "a deck whose chart template was deleted (unknown to Google)"},
        {Json{{"file_path", (dir / "other.pptx").string()}}, "a file made from no template"},
    };
    for (const auto& [body, what] : cases) {
        const Reply reply = call("POST", kRoute, body);
        EXPECT_EQ(reply.status, 200) << what;
        EXPECT_EQ(reply.body, nulls) << what;
        EXPECT_EQ(reply.header("Content-Type"), "application/json") << what;
    }
}

TEST_F(ChartDefaultsRoute, a_local_file_gets_its_defaults_and_no_brand_style) {
    // The path goes in as the test built it while the store holds the canonical form, so the route
    // must resolve links before comparing. The origin "blank" is no template row; it leads to
    // blank_chart_defaults_id, c-q3.
    const Reply reply = call("POST", kRoute, Json{{"file_path", made_from_blank.string()}, {"preview_ref", nullptr}});
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, R"({"brand_style":null,"chart_defaults_id":"c-q3"})");
}

TEST_F(ChartDefaultsRoute, a_tagged_deck_answers_its_templates_defaults_and_its_house_style_with_one_drive_read) {
    const Json body{{"presentation_url", nullptr},
                    {"preview_ref", std::string("gslides:") + deck_id},
                    {"file_path", nullptr},
                    {"document_url", nullptr}};
    const Reply first = call("POST", kRoute, body);
    ASSERT_EQ(first.status, 200) << first.body;
    const std::string expected = R"({"brand_style":)" + fixture_style() + R"(,"chart_defaults_id":"c-q3"})";
    EXPECT_EQ(first.body, expected);
    // Without this an empty style on both sides would pass the comparison above.
    EXPECT_NE(fixture_style(), "{}");
    EXPECT_EQ(drive_reads(), 1u);

    // The same question again must give the same text while the Drive count stays at 1, so the tag
    // is remembered between requests.
    const Reply second = call("POST", kRoute, body);
    EXPECT_EQ(second.body, expected);
    EXPECT_EQ(drive_reads(), 1u);
}

TEST_F(ChartDefaultsRoute, a_deck_without_a_tag_still_gets_its_house_style) {
    // With the tag read failing, the id is lost but the style is not: the two halves of the answer
    // fail independently.
    google.fail({std::string("/drive/v3/files/") + deck_id, false, "GET"}, 1, 404, R"({"error":{"code":404}})");
    const Reply reply =
        call("POST", kRoute,
             Json{{"presentation_url", std::string("https://docs.google.com/presentation/d/") + deck_id + "/edit"}});
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, R"({"brand_style":)" + fixture_style() + R"(,"chart_defaults_id":null})");
}

TEST_F(ChartDefaultsRoute, a_body_that_is_no_json_is_refused_by_the_reader) {
    // A JSON content type without a body gives 400, no content type gives 415, and an empty token
    // gives 401 even though that body is valid JSON.
    const Reply no_json = call("POST", kRoute, std::nullopt, {{"Content-Type", "application/json"}});
    EXPECT_EQ(no_json.status, 400) << no_json.body;
    const Reply no_type = call("POST", kRoute);
    EXPECT_EQ(no_type.status, 415) << no_type.body;
    const Reply no_token = call("POST", kRoute, Json::object(), {{"X-Plotwright-Token", ""}});
    EXPECT_EQ(no_token.status, 401) << no_token.body;
}

}  // namespace chart_defaults_routes_test
