// A deck's chart list and the sessions overview against the Google fake:
// pictures probed and summarised in deck order, with the head's sessions
// and the browser extension's charts on their slides.
#include <gtest/gtest.h>

#include "chart_png/png_builder.h"
#include "gslides_head/inspect.h"
#include "head_world.h"
#include "picture_decks.h"
#include "runtime/runtime.h"

namespace slides_chart_list_test {

using namespace gslides_head_test;

// The fake's deck, the refs and the extension's records all have to carry this one id, because the
// list joins them by it.
constexpr const char* kListedDeck = "1listDeck0123456789abcdefgh";
// The payload put inside list-chart.png. The "bar" and "Sales by month" expected of the first item
// are read back out of the picture, as nothing in the deck's JSON states them.
constexpr std::string_view kListedChart =
    R"({"chartType":"bar","title":"Sales by month","seriesData":[["","Jan","Feb"],["North",1,2]]})";

// One deck that covers the outcomes of a probe: a PNG with chart data, a PNG without, a JPEG, and
// a picture whose content cannot be fetched. A chart inside a group and a plain shape are there to
// be left out of the list.
class ChartList : public HeadWorld {
   protected:
    // list-missing.png is deliberately never added to the fake, which is what makes f1
    // "unreadable". Only c1 is given a name; p1 has none, so the list falls back to its object id.
    ChartList() {
        google.add_content("list-chart.png", hubtest::chart_png(kListedChart));
        google.add_content("list-plain.png", hubtest::plain_png());
        google.add_content("list-photo.jpg", jpeg_bytes(), "image/jpeg");
        google.add_presentation(deck_json(
            kListedDeck,
            {slide_json("ls1", {picture_json("c1", google.content_url("list-chart.png"), "Sales"),
                                picture_json("p1", google.content_url("list-plain.png")),
                                group_json("grp", {picture_json("g_pic", google.content_url("list-chart.png"))})}),
             slide_json("ls2", {shape_json("box"), picture_json("j1", google.content_url("list-photo.jpg")),
                                picture_json("f1", google.content_url("list-missing.png"))})}));
    }

    // Writes the session straight into the head's map, so no renderer window stands behind it. The
    // `edited` flag is what the answers report as unwritten_changes.
    void open_session(const std::string& ref, bool edited) {
        gslides_head::Head& state = gslides_head::head();
        std::lock_guard guard(state.sessions_mutex);
        state.sessions[ref] = gslides_head::Session{std::nullopt, "chart-file-x", edited};
    }

    // A settled extension connection with one chart session on `slide_id`
    // and one Slides tab of the deck.
    void extension_editing(const std::string& slide_id) {
        auto& bridge = hub.state->bridge;
        // The records below are stamped with the bridge's own clock, so by that clock they have
        // just been seen.
        const std::uint64_t now = bridge.now();
        bridge.extension_connected = true;
        {
            // Each table has its own mutex, taken in a block of its own, so two of them are never
            // held at once here.
            std::lock_guard lock(bridge.ce_connections.mutex);
            browser_bridge::CeConnectionRecord connection;
            connection.connection_id = "conn-1";
            connection.bridge_id = "bridge-1";
            connection.reconciling = false;
            bridge.ce_connections.value["bridge-1"] = connection;
        }
        {
            std::lock_guard lock(bridge.ce_sessions.mutex);
            browser_bridge::CeSessionRecord session;
            session.owner_id = "bridge-1";
            session.session_id = "sess-1";
            session.presentation_id = kListedDeck;
            session.slide_id = slide_id;
            session.last_seen_ms = now;
            bridge.ce_sessions.value.put(session);
            // The same record goes in a second time with only its session id and deck changed. It
            // must not show up on this deck's pictures, which proves that sessions are matched by
            // presentation as well as by slide.
            session.session_id = "sess-other-deck";
            session.presentation_id = "1someOtherDeck0123456789ab";
            bridge.ce_sessions.value.put(session);
        }
        {
            std::lock_guard lock(bridge.tabs.mutex);
            browser_bridge::BrowserTabRecord tab;
            tab.bridge_id = "bridge-1";
            tab.presentation_id = kListedDeck;
            tab.title = "Pictures";
            tab.url = std::string("https://docs.google.com/presentation/d/") + kListedDeck + "/edit";
            tab.tab_id = 7;
            tab.last_seen_ms = now;
            // The key is the bridge id, a slash and the tab id, matching the two fields set above.
            bridge.tabs.value["bridge-1/7"] = tab;
        }
    }

    std::string ref_of(const std::string& slide, const std::string& picture) const {
        return std::string("gslides:") + kListedDeck + "/" + slide + "/" + picture;
    }
};

// The session sits on a picture of ls1 and the extension's chart on slide ls2, so the two kinds of
// marks fall on different rows and cannot be mistaken for each other.
TEST_F(ChartList, lists_every_top_level_picture_with_what_its_probe_found) {
    open_session(ref_of("ls1", "c1"), true);
    extension_editing("ls2");
    const auto listed = run(gslides_head::list(app(), std::string("gslides:") + kListedDeck));
    ASSERT_TRUE(listed.ok()) << listed.error().message;
    const Json& out = *listed;
    // The compact dump keeps the order in which members were put in, so equality with the sorted
    // dump means the answer already has its keys in sorted order.
    EXPECT_EQ(core::to_compact_json(out), core::to_sorted_json(out));
    // Of the four pictures c1, p1, j1 and f1 only c1 carries chart data. The chart g_pic would
    // make it two charts and five pictures if groups were searched.
    EXPECT_EQ(out["charts"], 1);
    EXPECT_EQ(out["pictures"], 4);
    EXPECT_EQ(out["slides"], 2);
    EXPECT_EQ(out["title"], "Pictures");
    EXPECT_EQ(out["preview_ref"], std::string("gslides:") + kListedDeck);
    EXPECT_EQ(out["presentation_url"], access->endpoints().docs_host + "/presentation/d/" + kListedDeck + "/edit");

    const Json& items = out["items"];
    // Has to stop the test on a mismatch: the loop runs to items.size() and indexes `expected`
    // with the same counter.
    ASSERT_EQ(items.size(), 4u);
    const struct {
        const char* slide;
        const char* shape;
        const char* payload;
        bool editable;
        bool editing;
        bool in_chrome;
    } expected[] = {
        {"ls1", "c1", "png", true, true, false},
        {"ls1", "p1", "none", false, false, false},
        {"ls2", "j1", "none", false, false, true},
        {"ls2", "f1", "unreadable", false, false, true},
    };
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto& want = expected[i];
        const Json& item = items[i];
        EXPECT_EQ(item["chart_ref"], ref_of(want.slide, want.shape)) << i;
        EXPECT_EQ(item["payload"], want.payload) << i;
        EXPECT_EQ(item["editable"], want.editable) << i;
        // The marks are left out when they do not apply, not set to false, hence the checks for
        // presence; their values are looked at once, on the first item.
        EXPECT_EQ(item.contains("editing"), want.editing) << i;
        EXPECT_EQ(item.contains("unwritten_changes"), want.editing) << i;
        // The extension's session names a slide and no picture, so both pictures on ls2 point to
        // ce:sess-1, even the one that could not be read.
        if (want.in_chrome) {
            EXPECT_EQ(item["open_in_chrome_editor"], "ce:sess-1") << i;
        } else {
            EXPECT_FALSE(item.contains("open_in_chrome_editor")) << i;
        }
    }
    EXPECT_EQ(items[0]["editing"], true);
    EXPECT_EQ(items[0]["unwritten_changes"], true);
    EXPECT_EQ(items[0]["name"], "Sales");
    EXPECT_EQ(items[0]["chart_type"], "bar");
    EXPECT_EQ(items[0]["title"], "Sales by month");
    EXPECT_EQ(items[1]["name"], "p1");
    EXPECT_TRUE(items[3].contains("error"));
}

// The first text is refused by presentation_id, whose message is passed on unchanged as a 400. The
// second has the form of an id, so the deck is asked for and its absence becomes the 404.
TEST_F(ChartList, a_bad_reference_or_a_failed_read_is_the_answer) {
    const auto bad = run(gslides_head::list(app(), "not a deck"));
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), (gslides_head::Failure{400, gslides::presentation_id("not a deck").error()}));

    const auto missing = run(gslides_head::list(app(), "1noSuchDeck0123456789abcdef"));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().status, 404);
}

// With nothing open both lists are present and empty. Later one deck is listed although the bridge
// holds sessions for two, since only this deck has a tab.
TEST_F(ChartList, the_overview_shows_open_sessions_and_decks_open_in_the_browser) {
    EXPECT_EQ(gslides_head::overview(app()), Json::parse(R"({"open_in_chrome":[],"sessions":[]})"));
    open_session(ref_of("ls1", "c1"), false);
    extension_editing("ls1");
    const Json out = gslides_head::overview(app());
    EXPECT_EQ(out["sessions"], Json::parse(std::string(R"([{"chart_ref":")") + ref_of("ls1", "c1") +
                                           R"(","unwritten_changes":false}])"));
    ASSERT_EQ(out["open_in_chrome"].size(), 1u);
    EXPECT_EQ(out["open_in_chrome"][0]["title"], "Pictures");
    EXPECT_EQ(out["open_in_chrome"][0]["presentation_url"],
              access->endpoints().docs_host + "/presentation/d/" + kListedDeck + "/edit");
}

}  // namespace slides_chart_list_test
