// Which slides of a copied deck go, and the one batch update that trims the
// copy.
#include "workspaces/deck_copy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace deck_copy_test {
namespace {

using core::Json;

// Checks the functions that cut a copied deck down to chosen slides, working on plain ids and JSON
// without any network call. Slides to keep are given as positions counted from 1, and
// slides_to_delete turns them into the ids that must go. slide_ids pulls the ids out of the deck's
// JSON, and trim_requests produces the list of requests for one batch update, adding a blank slide
// when nothing is kept.
TEST(DeckCopy, kept_positions_decide_which_slides_go_in_deck_order) {
    const std::vector<std::string> five = {"a", "b", "c", "d", "e"};
    const struct {
        std::vector<std::uint32_t> keep;
        std::vector<std::string> going;
    } cases[] = {
        {{3, 1}, {"b", "d", "e"}},
        {{1, 1, 1}, {"b", "c", "d", "e"}},
        {{}, {"a", "b", "c", "d", "e"}},
        {{1, 2, 3, 4, 5}, {}},
    };
    // The order and repetition of kept positions do not matter: {3, 1} keeps a and c, and the rest
    // come out in deck order as b, d, e.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.keep));
        const auto going = workspaces::slides_to_delete(five, c.keep);
        ASSERT_TRUE(going.ok()) << going.error();
        EXPECT_EQ(*going, c.going);
    }
}

TEST(DeckCopy, the_first_position_the_deck_does_not_have_is_named) {
    const std::vector<std::string> five = {"a", "b", "c", "d", "e"};
    // Positions are checked in the order given, so {9, 0} names 9 although 0 is wrong too. Zero is
    // out of range because counting starts at 1.
    const struct {
        std::vector<std::uint32_t> keep;
        const char* error;
    } cases[] = {
        {{0}, "The deck has 5 slides; there is no slide 0."},
        {{2, 9}, "The deck has 5 slides; there is no slide 9."},
        {{9, 0}, "The deck has 5 slides; there is no slide 9."},
    };
    for (const auto& c : cases) {
        const auto going = workspaces::slides_to_delete(five, c.keep);
        ASSERT_FALSE(going.ok());
        EXPECT_EQ(going.error(), c.error);
    }
    EXPECT_EQ(workspaces::slides_to_delete({}, {1}).error(), "The deck has 0 slides; there is no slide 1.");
}

TEST(DeckCopy, slides_without_a_string_id_are_not_counted) {
    // The second slide's id is a number and the third has none; both are skipped without an error.
    const Json deck = {{"slides", Json::array({{{"objectId", "s1"}}, {{"objectId", 7}}, Json::object(), {{"objectId", "s4"}}})}};
    EXPECT_EQ(workspaces::slide_ids(deck), (std::vector<std::string>{"s1", "s4"}));
    EXPECT_TRUE(workspaces::slide_ids(Json::object()).empty());
}

TEST(DeckCopy, keeping_nothing_adds_one_blank_slide_from_the_copys_own_blank_layout_if_it_has_one) {
    const Json slides = Json::array({{{"objectId", "s1"}}, {{"objectId", "s2"}}});
    const auto layout = [](Json name, Json id) {
        return Json{{"objectId", std::move(id)}, {"layoutProperties", {{"name", std::move(name)}}}};
    };
    // The first match wins, so "Blank" is taken ahead of the later "BLANK", while "BLANKER" does
    // not match. Without a match that has a string id, the request falls back to the predefined
    // layout.
    const struct {
        const char* what;
        Json layouts;
        Json reference;
    } cases[] = {
        {"a layout named Blank", Json::array({layout("TITLE", "l1"), layout("Blank", "l2"), layout("BLANK", "l3")}),
         {{"layoutId", "l2"}}},
        {"no blank layout", Json::array({layout("TITLE", "l1"), layout("BLANKER", "l2")}),
         {{"predefinedLayout", "BLANK"}}},
        {"a blank layout without an id", Json::array({layout("blank", 5)}), {{"predefinedLayout", "BLANK"}}},
        {"no layouts", nullptr, {{"predefinedLayout", "BLANK"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Json copy = {{"slides", slides}, {"layouts", c.layouts}};
        const auto requests = workspaces::trim_requests(copy, {});
        ASSERT_TRUE(requests.ok()) << requests.error();
        // Requests in a batch apply in order, so the blank slide has to come first; with the
        // deletions first, the deck would be left without slides midway.
        EXPECT_EQ(*requests,
                  Json::array({{{"createSlide", {{"insertionIndex", 0}, {"slideLayoutReference", c.reference}}}},
                               {{"deleteObject", {{"objectId", "s1"}}}},
                               {{"deleteObject", {{"objectId", "s2"}}}}}));
    }
    const Json copy = {{"slides", slides}};
    // Once a slide is kept no blank one is added, and keeping them all gives an empty list.
    EXPECT_EQ(*workspaces::trim_requests(copy, {2}), Json::array({{{"deleteObject", {{"objectId", "s1"}}}}}));
    EXPECT_EQ(*workspaces::trim_requests(copy, {1, 2}), Json::array());
}

}  // namespace
}  // namespace deck_copy_test
