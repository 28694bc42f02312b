// A deck's house style as chart defaults: which target names the deck, the
// deck cache before Google, and what counts as no style.
#include "gslides_head/head.h"
#include "head_world.h"

namespace slides_chart_style_test {

using namespace gslides_head_test;

// Both constants name the fixture's deck, one as a browser address and one as a ref, so that
// either parameter can be tried against the same cached deck.
const std::string kFixtureUrl = std::string("https://docs.google.com/presentation/d/") + deck_id + "/edit";
const std::string kFixtureRef = std::string("gslides:") + deck_id;

class DeckChartStyle : public HeadWorld {
   protected:
    // The result has three states: a failure, success with no value for a deck that has no style,
    // and success with the style as JSON.
    gslides_head::Outcome<std::optional<Json>> style_of(std::optional<std::string> url,
                                                        std::optional<std::string> ref) {
        return run(gslides_head::chart_style(app(), std::move(url), std::move(ref)));
    }

    // Counts the reads that reached the fake, which is how the tests tell a cached deck from a
    // fresh one. Every deck is counted, so reading the wrong one shows up too.
    std::size_t deck_reads() const {
        std::size_t count = 0;
        for (const auto& request : google.google_requests()) {
            if (request.method == "GET" && request.path().starts_with("/v1/presentations/")) ++count;
        }
        return count;
    }
};

// A blank address counts as none, and a ref needs the gslides: prefix, so the bare deck id is
// refused there. An address that is present but wrong is not rescued by a valid ref: the fifth
// case fails although kFixtureRef names a real deck.
TEST_F(DeckChartStyle, a_target_that_names_no_deck_is_a_400) {
    const std::string not_a_slides_url =
        "\"https://example.com/deck\" is not a Google Slides presentation: pass its URL "
        "(https://docs.google.com/presentation/d/\u2026) or a gslides: ref.";
    struct Case {
        std::optional<std::string> url, ref;
        std::string message;
    };
    const std::vector<Case> cases{
        {std::nullopt, std::nullopt, "Pass presentation_url (a Google Slides URL) or a gslides: ref."},
        {"   ", std::nullopt, "Pass presentation_url (a Google Slides URL) or a gslides: ref."},
        {std::nullopt, "pptx-file:0123456789", "Pass presentation_url (a Google Slides URL) or a gslides: ref."},
        {std::nullopt, std::string(deck_id), "Pass presentation_url (a Google Slides URL) or a gslides: ref."},
        {" https://example.com/deck ", kFixtureRef, not_a_slides_url},
        {std::nullopt, "gslides:", "\"gslides:\" names no presentation."},
    };
    for (const Case& c : cases) {
        const auto style = style_of(c.url, c.ref);
        ASSERT_FALSE(style.ok()) << c.url.value_or("-") << " " << c.ref.value_or("-");
        EXPECT_EQ(style.error().status, 400);
        EXPECT_EQ(style.error().message, c.message);
    }
    EXPECT_EQ(deck_reads(), 0u);
}

TEST_F(DeckChartStyle, the_deck_style_gives_fonts_colours_and_palette_read_once) {
    const auto style = style_of(std::nullopt, " " + kFixtureRef + " ");
    ASSERT_TRUE(style.ok()) << style.error().message;
    ASSERT_TRUE(style->has_value());
    // The first star unwraps the outcome and the second the optional; both were checked just
    // above.
    const Json& value = **style;
    ASSERT_TRUE(value.is_object());
    // The fixture's body text is set in Lato, its titles in Montserrat.
    EXPECT_EQ(value.value("fontFamily", ""), "Lato") << value.dump();
    ASSERT_TRUE(value.contains("palette")) << value.dump();
    EXPECT_FALSE(value["palette"].empty());
    EXPECT_EQ(value, gslides_head::cached_deck(deck_id)->brand.chart_style());
    EXPECT_EQ(deck_reads(), 1u);

    // The address wins over the reference, and the cached deck is used.
    const auto again = style_of(kFixtureUrl, "gslides:1someOtherDeckId0123456789");
    ASSERT_TRUE(again.ok()) << again.error().message;
    EXPECT_EQ(*again, *style);
    EXPECT_EQ(deck_reads(), 1u);
}

TEST_F(DeckChartStyle, a_deck_without_text_style_has_none_and_a_missing_deck_is_googles_error) {
    // The fixture is copied and stripped of slide elements, layouts and masters, the places a text
    // style could come from. The new id keeps it apart from the fixture in the deck cache.
    Json plain = *google.presentation(deck_id);
    plain["presentationId"] = "1hubPlainDeck000000000000000000";
    for (Json& slide : plain["slides"]) slide["pageElements"] = Json::array();
    plain["layouts"] = Json::array();
    plain["masters"] = Json::array();
    google.add_presentation(plain);
    // The ref is passed in the address parameter here, which accepts it as well. Having no style
    // is a success with an empty optional, not an error.
    const auto none = style_of("gslides:1hubPlainDeck000000000000000000", std::nullopt);
    ASSERT_TRUE(none.ok()) << none.error().message;
    EXPECT_EQ(*none, std::nullopt);

    const auto missing = style_of(std::nullopt, "gslides:1hubNoSuchDeck0000000000000000");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().status, 404);
    EXPECT_TRUE(missing.error().message.starts_with("Google Slides has no presentation 1hubNoSuchDeck"))
        << missing.error().message;
}

}  // namespace slides_chart_style_test
