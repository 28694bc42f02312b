// The fake's Slides batch updates, checked the way the Hub sees their
// effect: requests sent over HTTP to the fixture deck, the deck read back
// and turned into the deck model.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "core/json.h"
#include "gslides/model.h"
#include "http_client/http_client.h"
#include "support/fake_google.h"

namespace {

using gslides::model::Deck;
using gslides::model::Element;
using gslides::model::Frame;

// The fixture deck's id goes into the grant in SetUp, into both request addresses and into the
// lookups of the stored deck, so the tests work on one presentation.
const std::string kSlidesDeck = hubtest::google_fixture::deck_id;
const std::string kSlidesToken = "slides-test-token";

// A body that does not parse becomes an empty JSON value instead of stopping the test here. The
// caller's own checks on status, replies or error then fail and print what was received.
core::Json parsed_reply(const http_client::Response& response) {
    auto parsed = core::read_json(response.body);
    return parsed.ok() ? *parsed : core::Json();
}

// The ids keep the deck's order, so comparing the lists checks positions as well as presence.
std::vector<std::string> page_ids(const Deck& deck) {
    std::vector<std::string> ids;
    for (const auto& page : deck.slides) ids.push_back(page.object_id);
    return ids;
}

// Only the given level is listed: a group contributes its own id and its children are left out.
// Tests that care about group members look into `children` themselves.
std::vector<std::string> element_ids(const std::vector<Element>& elements) {
    std::vector<std::string> ids;
    for (const auto& element : elements) ids.push_back(element.object_id);
    return ids;
}

// Text alone, in paragraph order and without the line feed that ends a paragraph; bullets, levels
// and sizes have to be checked on the paragraphs themselves.
std::vector<std::string> paragraph_texts(const Element& element) {
    std::vector<std::string> texts;
    for (const auto& paragraph : element.paragraphs) texts.push_back(paragraph.text);
    return texts;
}

// Searches the slides depth first, so an element inside a group is found too; layouts are not
// searched. The result points into `deck`, so the deck must outlive it. That is why callers keep
// read() in a named local before asking for an element.
const Element* element_named(const Deck& deck, std::string_view id) {
    // The lambda has to call itself for nested groups, which it can do through a std::function
    // variable captured by reference, but not through `auto`.
    std::function<const Element*(const std::vector<Element>&)> search = [&](const std::vector<Element>& elements) {
        for (const auto& element : elements) {
            if (element.object_id == id) return &element;
            if (const Element* child = search(element.children)) return child;
        }
        // The cast keeps the lambda's deduced return type the same in all its return statements; a
        // bare nullptr would have a type of its own and not compile.
        return static_cast<const Element*>(nullptr);
    };
    for (const auto& page : deck.slides) {
        if (const Element* found = search(page.elements)) return found;
    }
    return nullptr;
}

// Both sides are in EMU, the unit the frames in these tests are compared in: 914400 to the inch,
// 12700 to the point.
core::Json emu_size(std::int64_t width, std::int64_t height) {
    return {{"width", {{"magnitude", width}, {"unit", "EMU"}}}, {"height", {{"magnitude", height}, {"unit", "EMU"}}}};
}

// With both scales at 1 the size given is the size drawn, and the translation is the top left
// corner. An element placed at (914400, 457200) with size 1828800 by 914400 therefore reads back
// as exactly that Frame.
core::Json placed_at(const std::string& page, std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h) {
    return {{"pageObjectId", page},
            {"size", emu_size(w, h)},
            {"transform", {{"scaleX", 1}, {"scaleY", 1}, {"translateX", x}, {"translateY", y}, {"unit", "EMU"}}}};
}

// The range is half open and counted in UTF-16 units: fixed_range(1, 3) on "a😀b" covers the emoji
// and neither letter.
core::Json fixed_range(std::int64_t start, std::int64_t end) {
    return {{"type", "FIXED_RANGE"}, {"startIndex", start}, {"endIndex", end}};
}

class FakeSlidesTest : public testing::Test {
   protected:
    // Runs before each test. A fatal failure in here makes GoogleTest skip the test body, so no
    // test runs against a deck that did not load.
    void SetUp() override {
        const auto loaded = google.load_fixtures(hubtest::google_fixtures_dir());
        ASSERT_TRUE(loaded.ok()) << loaded.error();
        // The grant has to come before the read below, which sends this token and expects status
        // 200.
        google.grant(kSlidesDeck, kSlidesToken);
        before = read();
    }

    // Sends the whole array as one batch and leaves the status to the caller, because both
    // applied() and expect_refused() go through here. If nothing comes back at all, the failure is
    // recorded and an empty response is returned, so the caller's status check fails as well
    // instead of crashing.
    http_client::Response apply(const core::Json& requests) {
        http_client::Request request{.method = "POST",
                                     .url = google.base_url() + "/v1/presentations/" + kSlidesDeck + ":batchUpdate"};
        request.header("Authorization", "Bearer " + kSlidesToken);
        request.header("Content-Type", "application/json");
        request.body = core::to_compact_json(core::Json{{"requests", requests}});
        auto response = http_client::send(request);
        EXPECT_TRUE(response.ok()) << (response.ok() ? "" : response.error());
        return response.ok() ? *response : http_client::Response{};
    }

    // Applies requests that must all succeed; their replies.
    core::Json applied(const core::Json& requests) {
        // The check is not fatal: after a refused batch the test continues with whatever the body
        // held under "replies". On success there is one reply for each request, in the same order.
        const auto response = apply(requests);
        EXPECT_EQ(response.status, 200) << response.body;
        return parsed_reply(response)["replies"];
    }

    // The deck as the Hub reads it.
    Deck read() {
        http_client::Request request{.url = google.base_url() + "/v1/presentations/" + kSlidesDeck};
        request.header("Authorization", "Bearer " + kSlidesToken);
        const auto response = http_client::send(request);
        // A failed read is recorded here, and the model is then built from an empty JSON value.
        // Tests that index into the result guard themselves with ASSERT where it matters.
        EXPECT_TRUE(response.ok() && response->status == 200);
        return gslides::model::deck(response.ok() ? parsed_reply(*response) : core::Json());
    }

    // A refused batch: 400 INVALID_ARGUMENT whose message holds `named`,
    // and the stored deck as it was.
    void expect_refused(const core::Json& requests, const std::string& named) {
        // This must be a copy taken before the batch is sent, since it is compared with the stored
        // deck afterwards.
        const core::Json stored = *google.presentation(kSlidesDeck);
        const auto response = apply(requests);
        EXPECT_EQ(response.status, 400) << response.body;
        core::Json error = parsed_reply(response)["error"];
        // value() may only be called on an object. If the reply carries no error object, an empty
        // one stands in, and the two checks below fail with the body printed instead of throwing.
        if (!error.is_object()) error = core::Json::object();
        EXPECT_EQ(error.value("status", ""), "INVALID_ARGUMENT") << response.body;
        EXPECT_NE(error.value("message", "").find(named), std::string::npos) << response.body;
        // The whole stored document is compared, not the model, so a change to a property the
        // model does not carry would show too. This is what proves that a batch is applied
        // completely or not at all.
        EXPECT_EQ(*google.presentation(kSlidesDeck), stored);
    }

    // A picture in the bucket, as the Hub uploads one: its download address.
    std::string uploaded_picture(const std::string& bytes) {
        // Works in two steps: ask for a pair of addresses, then PUT the bytes to the upload
        // address. The download address returned is what the picture requests take as their "url";
        // its query part is checked when the picture is fetched.
        http_client::Request ask{.method = "POST", .url = google.base_url() + "/api/bucket/presigned-url"};
        ask.header("Authorization", "Bearer session-token");
        ask.header("Content-Type", "application/json");
        ask.body = "{}";
        const auto addresses = parsed_reply(*http_client::send(ask));
        const auto put = http_client::send({.method = "PUT", .url = addresses.value("uploadUrl", ""), .body = bytes});
        // The bytes have to be in the bucket before any request names the address, because the
        // fake fetches the picture while it applies the batch.
        EXPECT_TRUE(put.ok() && put->status == 200);
        return addresses.value("downloadUrl", "");
    }

    // GoogleTest builds a new fixture object for each test, so changes to the deck do not pass
    // from one test to the next. Cases that share a loop inside one test do share it, and reload
    // the deck file when they change it.
    hubtest::FakeGoogle google;
    // The model of the untouched fixture deck, for tests that show a page or the page order did
    // not change.
    Deck before;
};

TEST_F(FakeSlidesTest, create_slide_copies_the_layout_placeholders_under_the_mapped_ids) {
    // The two mappings name their layout placeholder in the two ways a request can: the first by
    // its object id, the second by its type. Index 1 puts the slide between s1 and s2.
    const core::Json replies = applied(
        core::Json::array({{{"createSlide",
                             {{"objectId", "pw_new_slide"},
                              {"insertionIndex", 1},
                              {"slideLayoutReference", {{"layoutId", "l_body"}}},
                              {"placeholderIdMappings",
                               {{{"layoutPlaceholderObjectId", "l_body_t"}, {"objectId", "pw_new_title"}},
                                {{"layoutPlaceholder", {{"type", "BODY"}}}, {"objectId", "pw_new_body"}}}}}}}}));
    EXPECT_EQ(replies, core::Json::parse(R"([{"createSlide": {"objectId": "pw_new_slide"}}])"));

    const Deck deck = read();
    EXPECT_EQ(page_ids(deck), (std::vector<std::string>{"s1", "pw_new_slide", "s2", "s3"}));
    const auto& page = deck.slides[1];
    EXPECT_EQ(page.layout_object_id, "l_body");
    EXPECT_EQ(element_ids(page.elements), (std::vector<std::string>{"pw_new_title", "pw_new_body"}));
    // Each placeholder stands where its layout placeholder stands.
    const auto& layout = deck.layouts[1];
    // Fatal because the loop below indexes the placeholders of this layout; comparing with another
    // layout would give misleading failures.
    ASSERT_EQ(layout.object_id, "l_body");
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(page.elements[i].kind, "placeholder");
        EXPECT_EQ(page.elements[i].placeholder_type, layout.placeholders[i].type);
        // Two missing frames would compare equal, so the layout's frame must be there for the
        // comparison below to mean anything.
        ASSERT_TRUE(layout.placeholders[i].frame);
        EXPECT_EQ(page.elements[i].frame, layout.placeholders[i].frame);
        // The placeholder takes type and place from the layout but none of its text.
        EXPECT_TRUE(page.elements[i].paragraphs.empty());
    }
    // A new slide comes with a notes page of its own, which starts out empty.
    EXPECT_TRUE(page.notes_object_id);
    EXPECT_EQ(page.notes, "");

    // Unmapped placeholders get ids of their own; without an index the
    // slide goes last.
    const core::Json second =
        applied(core::Json::array({{{"createSlide", {{"slideLayoutReference", {{"layoutId", "l_title"}}}}}}}));
    // No objectId was sent, so the id the fake chose is known only from the reply.
    const std::string made = second[0]["createSlide"].value("objectId", "");
    const Deck after = read();
    // Three fixture slides, the one made above and this one. The check is fatal because index 4 is
    // read next.
    ASSERT_EQ(after.slides.size(), 5u);
    EXPECT_EQ(after.slides[4].object_id, made);
    ASSERT_EQ(after.slides[4].elements.size(), 2u);
    std::set<std::string> ids{made, after.slides[4].elements[0].object_id, after.slides[4].elements[1].object_id};
    // Three distinct entries mean the slide and its two placeholders did not receive the same id
    // twice.
    EXPECT_EQ(ids.size(), 3u);
    // The copy must not keep the id of the layout placeholder it was made from, or two objects in
    // the deck would answer to it.
    EXPECT_FALSE(ids.contains("l_title_t"));
}

TEST_F(FakeSlidesTest, create_slide_refuses_what_google_refuses) {
    // `parameters` becomes the body of a createSlide request, and `named` is a piece of text the
    // refusal's message must contain, so a refusal for some other reason does not pass.
    struct Case {
        const char* name;
        core::Json parameters;
        const char* named;
    };
    // The taken id belongs to an element, not a slide, which shows that pages and elements share
    // one set of ids. Ids and indexes are looked for as "(pw)" and "(4)", since bare they could
    // match by chance. The deck has three slides, so index 4 lies beyond the end. In the last case
    // both mappings are valid alone and clash only with each other.
    const Case cases[] = {
        {"taken id", {{"objectId", "s2_body"}, {"slideLayoutReference", {{"layoutId", "l_body"}}}}, "s2_body"},
        {"id too short", {{"objectId", "pw"}, {"slideLayoutReference", {{"layoutId", "l_body"}}}}, "(pw)"},
        {"unknown layout", {{"slideLayoutReference", {{"layoutId", "l_none"}}}}, "l_none"},
        {"index past the end", {{"insertionIndex", 4}, {"slideLayoutReference", {{"layoutId", "l_body"}}}}, "(4)"},
        {"placeholder of another layout",
         {{"slideLayoutReference", {{"layoutId", "l_body"}}},
          {"placeholderIdMappings", {{{"layoutPlaceholderObjectId", "l_title_s"}, {"objectId", "pw_sub_00"}}}}},
         "l_title_s"},
        {"one id for two placeholders",
         {{"slideLayoutReference", {{"layoutId", "l_body"}}},
          {"placeholderIdMappings",
           {{{"layoutPlaceholderObjectId", "l_body_t"}, {"objectId", "pw_twice"}},
            {{"layoutPlaceholderObjectId", "l_body_b"}, {"objectId", "pw_twice"}}}}},
         "pw_twice"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No reload is needed between the cases: expect_refused() itself checks that the deck is
        // as it was.
        expect_refused(core::Json::array({{{"createSlide", c.parameters}}}), c.named);
    }
}

// The insertion index refers to the order as it stands before the slides are taken out, so moving
// a slide towards the end needs an index one higher than its final position.
TEST_F(FakeSlidesTest, slides_move_to_an_index_counted_before_the_move) {
    struct Case {
        std::vector<std::string> moved;
        int insertion_index;
        std::vector<std::string> order;
    };
    // Index 3 sends s1 behind s3, while index 2 puts it in front of s3, giving s2, s1, s3. Moving
    // s2 to 2 changes nothing, as it already stands there. With s1 and s3 moved to 2, the one
    // unmoved slide before that point, s2, stays in front and the pair follows it: s2, s1, s3.
    const Case cases[] = {
        {{"s1"}, 3, {"s2", "s3", "s1"}},       {{"s1"}, 2, {"s2", "s1", "s3"}}, {{"s3"}, 0, {"s3", "s1", "s2"}},
        {{"s3"}, 1, {"s1", "s3", "s2"}},       {{"s2"}, 2, {"s1", "s2", "s3"}}, {{"s1", "s3"}, 2, {"s2", "s1", "s3"}},
        {{"s2", "s3"}, 0, {"s2", "s3", "s1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.moved[0] << " to " << c.insertion_index);
        // The expected orders are worked out from s1, s2, s3, so the effect of the previous case
        // has to be undone first. The token granted in SetUp must go on working after the reload,
        // as read() depends on it.
        ASSERT_TRUE(google.load_fixture_file(hubtest::google_fixtures_dir() / "deck.slides_v1.Presentation.json").ok());
        applied(core::Json::array(
            {{{"updateSlidesPosition", {{"slideObjectIds", c.moved}, {"insertionIndex", c.insertion_index}}}}}));
        EXPECT_EQ(page_ids(read()), c.order);
    }
    ASSERT_TRUE(google.load_fixture_file(hubtest::google_fixtures_dir() / "deck.slides_v1.Presentation.json").ok());
    // The ids of slides moved together must be listed in the order they have in the deck; s3
    // before s1 is refused rather than sorted.
    expect_refused(
        core::Json::array({{{"updateSlidesPosition", {{"slideObjectIds", {"s3", "s1"}}, {"insertionIndex", 0}}}}}),
        "order");
    // An id that no slide has is refused by name.
    expect_refused(core::Json::array({{{"updateSlidesPosition", {{"slideObjectIds", {"s9"}}, {"insertionIndex", 0}}}}}),
                   "s9");
}

TEST_F(FakeSlidesTest, a_duplicated_slide_takes_the_mapped_ids_at_any_depth_and_leaves_its_source) {
    // The keys of "objectIds" are source ids and the values are the ids their copies get. The
    // three entries lie at three depths: the slide, a group on it and a shape inside that group.
    const core::Json replies = applied(core::Json::array(
        {{{"duplicateObject",
           {{"objectId", "s2"},
            {"objectIds",
             {{"s2", "pw_copy_slide"}, {"s2_group", "pw_copy_group"}, {"s2_badge", "pw_copy_badge"}}}}}}}));
    EXPECT_EQ(replies, core::Json::parse(R"([{"duplicateObject": {"objectId": "pw_copy_slide"}}])"));

    const Deck deck = read();
    // The copy goes directly behind its source, not to the end of the deck.
    EXPECT_EQ(page_ids(deck), (std::vector<std::string>{"s1", "s2", "pw_copy_slide", "s3"}));
    const auto& source = deck.slides[1];
    const auto& copy = deck.slides[2];
    auto unchanged = before.slides[1];
    // Duplicating must leave the source equal to the model read before any request, ids included.
    EXPECT_EQ(source, unchanged);

    ASSERT_EQ(copy.elements.size(), source.elements.size());
    // Element 3 is the group. Its mapped id and that of its first child show that the mapping is
    // followed into groups.
    EXPECT_EQ(copy.elements[3].object_id, "pw_copy_group");
    ASSERT_EQ(copy.elements[3].children.size(), 2u);
    EXPECT_EQ(copy.elements[3].children[0].object_id, "pw_copy_badge");
    // Unmapped objects, the notes shape among them, get new ids; everything
    // else is the source's.
    std::set<std::string> source_ids{source.object_id};
    // The set holds the slide, its direct elements and the group's children, so an unmapped copy
    // that kept its source id would be found in it.
    for (const auto& e : source.elements) source_ids.insert(e.object_id);
    for (const auto& c : source.elements[3].children) source_ids.insert(c.object_id);
    EXPECT_FALSE(source_ids.contains(copy.elements[0].object_id));
    EXPECT_FALSE(source_ids.contains(copy.elements[3].children[1].object_id));
    // Fatal because both optionals are dereferenced below.
    ASSERT_TRUE(copy.notes_object_id && source.notes_object_id);
    EXPECT_NE(*copy.notes_object_id, *source.notes_object_id);
    EXPECT_EQ(copy.notes, source.notes);
    for (std::size_t i = 0; i < copy.elements.size(); ++i) {
        // Frames and paragraphs are compared one by one, because whole elements would differ in
        // their ids.
        EXPECT_EQ(copy.elements[i].frame, source.elements[i].frame);
        EXPECT_EQ(copy.elements[i].paragraphs, source.elements[i].paragraphs);
    }
    // The copy's notes are its own.
    applied(core::Json::array({{{"insertText", {{"objectId", *copy.notes_object_id}, {"text", "Copy only. "}}}}}));
    const Deck after = read();
    // Without an insertion index the text goes to the start. If both slides shared one notes page,
    // the added words would appear on s2 as well, which the next check rules out.
    EXPECT_EQ(after.slides[2].notes, "Copy only. Mention the new region.");
    EXPECT_EQ(after.slides[1].notes, "Mention the new region.");

    // The id asked for the copy already belongs to an element on another slide, so the duplicate
    // is refused and nothing is added.
    expect_refused(
        core::Json::array({{{"duplicateObject", {{"objectId", "s3"}, {"objectIds", {{"s3_table", "s2_body"}}}}}}}),
        "s2_body");
}

TEST_F(FakeSlidesTest, text_edits_count_utf16_units_and_rebuild_the_paragraphs) {
    // The requests of a case run as one batch against a freshly loaded shape, so a later insert or
    // delete counts its indexes in the text the earlier one left.
    struct Case {
        const char* name;
        core::Json requests;  // on s3_rotated, a shape without text
        std::vector<std::string> paragraphs;
    };
    // `at` is a UTF-16 index, not a count of characters or bytes. In "a😀b" the letter b is at 3,
    // so "X" inserted at 3 lands between the emoji and b; counted in whole characters it would
    // land behind b.
    const auto insert = [](const std::string& text, int at) {
        return core::Json{{"insertText", {{"objectId", "s3_rotated"}, {"text", text}, {"insertionIndex", at}}}};
    };
    // Takes any kind of range. FROM_START_INDEX 4 on "ab\ncd\nef" starts at d and removes the
    // rest, which leaves "ab" and "c". Deleting 4 to 5 in "a😀b\nc" removes just the line feed and
    // joins the two paragraphs.
    const auto erase = [](core::Json range) {
        return core::Json{{"deleteText", {{"objectId", "s3_rotated"}, {"textRange", std::move(range)}}}};
    };
    // "a😀b" is four units long: the emoji counts two.
    const Case cases[] = {
        {"two paragraphs", {insert("a😀b\ncafé", 0)}, {"a😀b", "café"}},
        {"after the emoji", {insert("a😀b\nc", 0), insert("X", 3)}, {"a😀Xb", "c"}},
        {"before the second paragraph", {insert("a😀b\nc", 0), insert("Y", 5)}, {"a😀b", "Yc"}},
        {"flag and joiner sequences", {insert("🇫🇷👩‍💻z", 0), insert("!", 9)}, {"🇫🇷👩‍💻!z"}},
        {"decomposed accent", {insert("e\u0301t\u00e9", 0), insert("|", 2)}, {"e\u0301|t\u00e9"}},
        {"delete the emoji", {insert("a😀b\nc", 0), erase(fixed_range(1, 3))}, {"ab", "c"}},
        {"delete a line feed joins", {insert("a😀b\nc", 0), erase(fixed_range(4, 5))}, {"a😀bc"}},
        {"delete from an index",
         {insert("ab\ncd\nef", 0), erase({{"type", "FROM_START_INDEX"}, {"startIndex", 4}})},
         {"ab", "c"}},
        {"delete all", {insert("ab\ncd", 0), erase({{"type", "ALL"}})}, {}},
        {"tabs and line breaks inside runs", {insert("\tx\u000by", 0)}, {"\tx\u000by"}},
    };
    // Some counts behind the table: the flag is two surrogate pairs, 4 units, and the joined emoji
    // is 2 + 1 + 2, so 9 is the place just before z. An e with a combining accent is 2 units, so
    // index 2 falls behind the accent. The vertical tab breaks a line inside a paragraph and does
    // not start a new one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(google.load_fixture_file(hubtest::google_fixtures_dir() / "deck.slides_v1.Presentation.json").ok());
        applied(c.requests);
        const Deck read_back = read();
        const Element* shape = element_named(read_back, "s3_rotated");
        // Fatal, as the pointer is dereferenced on the next line.
        ASSERT_TRUE(shape);
        EXPECT_EQ(paragraph_texts(*shape), c.paragraphs);
    }
}

TEST_F(FakeSlidesTest, a_text_index_inside_a_surrogate_pair_or_past_the_text_is_refused) {
    // The stored text is a at 0, the emoji at 1 and 2, b at 3 and the closing line feed at 4.
    applied(core::Json::array({{{"insertText", {{"objectId", "s3_rotated"}, {"text", "a😀b"}}}}}));
    const auto insert_at = [](int at) {
        return core::Json::array(
            {{{"insertText", {{"objectId", "s3_rotated"}, {"text", "x"}, {"insertionIndex", at}}}}});
    };
    // Index 2 would separate the two halves of the emoji.
    expect_refused(insert_at(2), "surrogate");
    expect_refused(insert_at(5), "(5)");  // after the closing line feed
    // A range is held to the same rule as an insertion: this one starts well but ends between the
    // two halves.
    expect_refused(
        core::Json::array({{{"deleteText", {{"objectId", "s3_rotated"}, {"textRange", fixed_range(0, 2)}}}}}),
        "surrogate");
    // The end of the range lies past the text; it is refused, not shortened to fit.
    expect_refused(
        core::Json::array({{{"deleteText", {{"objectId", "s3_rotated"}, {"textRange", fixed_range(0, 9)}}}}}), "(9)");
    // The element exists but cannot hold text, so the refusal names the element and not an index.
    expect_refused(core::Json::array({{{"insertText", {{"objectId", "s3_rule"}, {"text", "x"}}}}}), "s3_rule");
}

TEST_F(FakeSlidesTest, bullets_take_their_level_from_leading_tabs_and_a_glyph_from_the_preset) {
    struct Case {
        const char* preset;
        std::vector<std::string> glyphs;
    };
    // The glyph lists follow the paragraphs One, Two, Three, Four, whose levels are 0, 1, 2, 0.
    // Each preset gives a glyph or a number style per level. A numbered list goes on counting when
    // it returns to a level, so Four gets "2." or "II."; the checkbox looks the same at all three
    // levels.
    const Case cases[] = {
        {"BULLET_DISC_CIRCLE_SQUARE", {"●", "○", "■", "●"}},
        {"NUMBERED_DIGIT_ALPHA_ROMAN", {"1.", "a.", "i.", "2."}},
        {"NUMBERED_UPPERROMAN_UPPERALPHA_DIGIT", {"I.", "A.", "1.", "II."}},
        {"BULLET_CHECKBOX", {"❑", "❑", "❑", "❑"}},
    };
    // "One\n\tTwo\n\t\tThree\nFour": 4 + 5 + 8 + 4 units.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preset);
        // The text is inserted afresh for each preset, so the shape must be without text again.
        ASSERT_TRUE(google.load_fixture_file(hubtest::google_fixtures_dir() / "deck.slides_v1.Presentation.json").ok());
        applied(core::Json::array(
            {{{"insertText", {{"objectId", "s3_rotated"}, {"text", "One\n\tTwo\n\t\tThree\nFour"}}}},
             {{"createParagraphBullets",
               {{"objectId", "s3_rotated"}, {"textRange", fixed_range(0, 21)}, {"bulletPreset", c.preset}}}}}));
        const Deck read_back = read();
        const Element* shape = element_named(read_back, "s3_rotated");
        ASSERT_TRUE(shape);
        // The leading tabs are used up when the bullets are made: they turn into the level and
        // disappear from the text.
        EXPECT_EQ(paragraph_texts(*shape), (std::vector<std::string>{"One", "Two", "Three", "Four"}));
        ASSERT_EQ(shape->paragraphs.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) {
            // The level is the number of tabs that stood before the text, so "\t\tThree" reads
            // back at level 2.
            EXPECT_EQ(shape->paragraphs[i].level, (std::vector<std::uint64_t>{0, 1, 2, 0})[i]);
            EXPECT_EQ(shape->paragraphs[i].bullet, c.glyphs[i]);
        }
    }
    // After the tabs went, "Two" starts at 4 and "Three" at 8: removing the
    // bullet of the second paragraph leaves the others.
    applied(core::Json::array(
        {{{"deleteParagraphBullets", {{"objectId", "s3_rotated"}, {"textRange", fixed_range(4, 5)}}}}}));
    // The deletion above worked on the deck the loop's last case left behind. Its range covers one
    // letter of "Two", yet the whole paragraph loses its bullet, since bullets belong to
    // paragraphs.
    const Deck read_back = read();
    const Element* shape = element_named(read_back, "s3_rotated");
    ASSERT_TRUE(shape);
    EXPECT_TRUE(shape->paragraphs[0].bullet);
    EXPECT_FALSE(shape->paragraphs[1].bullet);
    EXPECT_TRUE(shape->paragraphs[2].bullet);
    EXPECT_EQ(shape->paragraphs[2].text, "Three");
}

// The compiler sends its bullet ranges last to first, each counted in the
// text before any tab was removed.
TEST_F(FakeSlidesTest, bullet_ranges_sent_last_to_first_keep_their_indexes) {
    // "A\n\tB\nC\n\tD": paragraphs at 0, 2, 5 and 7.
    applied(core::Json::array({{{"insertText", {{"objectId", "s3_rotated"}, {"text", "A\n\tB\nC\n\tD"}}}},
                               {{"createParagraphBullets",
                                 {{"objectId", "s3_rotated"},
                                  {"textRange", fixed_range(7, 9)},
                                  {"bulletPreset", "NUMBERED_DIGIT_ALPHA_ROMAN"}}}},
                               {{"createParagraphBullets",
                                 {{"objectId", "s3_rotated"},
                                  {"textRange", fixed_range(0, 4)},
                                  {"bulletPreset", "BULLET_DISC_CIRCLE_SQUARE"}}}}}));
    // The range 7 to 9 is "\tD" and 0 to 4 is "A\n\tB". Handling the later one first removes the
    // tab at 7, which moves nothing before it, so 0 to 4 still fits. In the other order the tab at
    // 2 would go first and D's paragraph would start at 6 instead of 7.
    const Deck read_back = read();
    const Element* shape = element_named(read_back, "s3_rotated");
    ASSERT_TRUE(shape);
    EXPECT_EQ(paragraph_texts(*shape), (std::vector<std::string>{"A", "B", "C", "D"}));
    ASSERT_EQ(shape->paragraphs.size(), 4u);
    // C lies in neither range and has no bullet. D is the first item at level 1 of its own
    // numbered list, hence "a."; the disc list before it has no part in the count.
    const std::optional<std::string> glyphs[] = {"●", "○", std::nullopt, "a."};
    // C's level is 0 like that of an unindented bullet, so the glyph is what tells the two apart.
    const std::uint64_t levels[] = {0, 1, 0, 1};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(shape->paragraphs[i].bullet, glyphs[i]);
        EXPECT_EQ(shape->paragraphs[i].level, levels[i]);
    }
}

TEST_F(FakeSlidesTest, styles_apply_to_the_fields_named_over_the_range) {
    applied(
        core::Json::array({{{"deleteText", {{"objectId", "s2_body"}, {"textRange", {{"type", "ALL"}}}}}},
                           {{"insertText", {{"objectId", "s2_body"}, {"text", "Alpha\nBeta"}, {"insertionIndex", 0}}}},
                           {{"updateTextStyle",
                             {{"objectId", "s2_body"},
                              {"textRange", fixed_range(6, 10)},
                              {"style", {{"bold", true}, {"fontSize", {{"magnitude", 20.0}, {"unit", "PT"}}}}},
                              {"fields", "bold,fontSize"}}}},
                           {{"updateParagraphStyle",
                             {{"objectId", "s2_body"},
                              {"textRange", fixed_range(0, 3)},
                              {"style", {{"alignment", "CENTER"}}},
                              {"fields", "alignment"}}}}}));
    // "Alpha\nBeta" puts Beta at 6 to 9 and the closing line feed at 10, so the text range 6 to 10
    // covers Beta alone. The paragraph range 0 to 3 covers part of Alpha, but an alignment applies
    // to the paragraph as a whole.
    const Deck read_back = read();
    const Element* body = element_named(read_back, "s2_body");
    ASSERT_TRUE(body);
    EXPECT_EQ(paragraph_texts(*body), (std::vector<std::string>{"Alpha", "Beta"}));
    EXPECT_FALSE(body->paragraphs[0].bullet);  // the deleted text took its bullets along
    EXPECT_EQ(body->paragraphs[1].size_pt, 20.0);

    // The stored JSON is read here because the checks concern how the text is cut into runs and
    // what each run's style holds. Page element 1 of the second slide is s2_body.
    const core::Json elements =
        (*google.presentation(kSlidesDeck))["slides"][1]["pageElements"][1]["shape"]["text"]["textElements"];
    // The bold run ends before the paragraph's line feed, which stays plain.
    ASSERT_EQ(elements.size(), 5u) << elements.dump();
    // The five entries are a marker, the run "Alpha\n", a marker, the run "Beta" and the run "\n".
    // The two markers carry the paragraph styles.
    EXPECT_EQ(elements[0]["paragraphMarker"]["style"]["alignment"], "CENTER");
    // The second paragraph lies outside the range that was centred and must not pick up the
    // alignment.
    EXPECT_FALSE(elements[2]["paragraphMarker"]["style"].contains("alignment"));
    EXPECT_EQ(elements[3]["textRun"]["content"], "Beta");
    EXPECT_EQ(elements[3]["textRun"]["style"]["bold"], true);
    // The indexes are those of the request's range, which shows that the run was cut exactly at
    // its ends.
    EXPECT_EQ(elements[3]["startIndex"], 6);
    EXPECT_EQ(elements[3]["endIndex"], 10);
    EXPECT_EQ(elements[4]["textRun"]["content"], "\n");
    EXPECT_FALSE(elements[4]["textRun"]["style"].contains("bold"));

    // A field left out of the style is reset.
    applied(core::Json::array({{{"updateTextStyle",
                                 {{"objectId", "s2_body"},
                                  {"textRange", {{"type", "ALL"}}},
                                  {"style", core::Json::object()},
                                  {"fields", "fontSize"}}}}}));
    const Deck reset = read();
    // The mask names fontSize and the style does not give it, so the 20 points set above are gone.
    EXPECT_FALSE(element_named(reset, "s2_body")->paragraphs[1].size_pt);
    // Names in the field mask are checked against the known fields. The style itself is valid
    // here, so the refusal can come only from the mask.
    expect_refused(core::Json::array({{{"updateTextStyle",
                                        {{"objectId", "s2_body"},
                                         {"textRange", {{"type", "ALL"}}},
                                         {"style", {{"bold", true}}},
                                         {"fields", "boldness"}}}}}),
                   "boldness");
}

TEST_F(FakeSlidesTest, a_table_cell_is_reached_by_its_location_in_the_grid) {
    // Rows and columns count from 0, as in the model: cell(1, 2) is read back as cells[1][2].
    const auto cell = [](int row, int column) { return core::Json{{"rowIndex", row}, {"columnIndex", column}}; };
    applied(core::Json::array(
        {{{"deleteText", {{"objectId", "s3_table"}, {"cellLocation", cell(1, 2)}, {"textRange", {{"type", "ALL"}}}}}},
         {{"insertText", {{"objectId", "s3_table"}, {"cellLocation", cell(1, 2)}, {"text", "15😀"}}}},
         {{"insertText", {{"objectId", "s3_table"}, {"cellLocation", cell(0, 1)}, {"text", "Year "}}}}}));
    // In the first cell the old text was deleted before "15😀" went in. The other cell kept its
    // text, and "Year " was put in front of it.
    const Deck read_back = read();
    const Element* table = element_named(read_back, "s3_table");
    ASSERT_TRUE(table && table->table);
    EXPECT_EQ(table->table->cells[1][2].text, "15😀");
    EXPECT_EQ(table->table->cells[0][1].text, "Year 2025");
    // A neighbour in the same row shows that the edit stayed within the cell it named.
    EXPECT_EQ(table->table->cells[1][1].text, "12.5");

    // Row 0, column 2 lies under the merged "2025".
    expect_refused(
        core::Json::array({{{"insertText", {{"objectId", "s3_table"}, {"cellLocation", cell(0, 2)}, {"text", "x"}}}}}),
        "merged");
    // A row beyond the grid gets a different message from a cell that exists but is covered by a
    // merge.
    expect_refused(
        core::Json::array({{{"insertText", {{"objectId", "s3_table"}, {"cellLocation", cell(3, 0)}, {"text", "x"}}}}}),
        "outside");
}

TEST_F(FakeSlidesTest, new_elements_and_their_properties_read_back) {
    // The later requests refer to ids made by the earlier ones, so the order within the batch
    // matters: shapes and line first, then their properties.
    core::Json requests = core::Json::parse(R"([
        {"createShape": {"objectId": "pw_box_0001", "shapeType": "TEXT_BOX"}},
        {"createShape": {"objectId": "pw_star_001", "shapeType": "STAR_5"}},
        {"createLine": {"objectId": "pw_line_001", "lineCategory": "STRAIGHT"}},
        {"updatePageElementAltText": {"objectId": "pw_star_001", "title": "Star", "description": "A star"}},
        {"updatePageElementTransform": {"objectId": "pw_star_001", "applyMode": "ABSOLUTE",
            "transform": {"scaleX": 2, "scaleY": 1, "shearX": 0, "shearY": 0, "translateX": 95250,
                          "translateY": 190500, "unit": "EMU"}}},
        {"updateShapeProperties": {"objectId": "pw_star_001",
            "shapeProperties": {"shapeBackgroundFill": {"propertyState": "RENDERED",
                "solidFill": {"color": {"rgbColor": {"red": 1.0, "green": 0.5, "blue": 0.0}}}}},
            "fields": "shapeBackgroundFill.propertyState,shapeBackgroundFill.solidFill.color"}},
        {"updateLineProperties": {"objectId": "pw_line_001",
            "lineProperties": {"weight": {"magnitude": 3.0, "unit": "PT"}}, "fields": "weight"}}
    ])");
    // The placements are filled in by index, so requests 0 to 2 must stay the three creating ones
    // if the list above is changed.
    requests[0]["createShape"]["elementProperties"] = placed_at("s1", 914400, 457200, 1828800, 914400);
    requests[1]["createShape"]["elementProperties"] = placed_at("s1", 0, 0, 952500, 952500);
    requests[2]["createLine"]["elementProperties"] = placed_at("s1", 100, 200, 3000, 0);
    const core::Json replies = applied(requests);
    // A request with nothing to report still has its place in the replies, as an empty object:
    // three creations, then four updates.
    EXPECT_EQ(replies, core::Json::parse(R"([{"createShape": {"objectId": "pw_box_0001"}},
        {"createShape": {"objectId": "pw_star_001"}}, {"createLine": {"objectId": "pw_line_001"}}, {}, {}, {}, {}])"));

    const Deck deck = read();
    const auto& page = deck.slides[0];
    // New elements are appended behind those already on the page, in the order of their requests.
    EXPECT_EQ(element_ids(page.elements),
              (std::vector<std::string>{"s1_title", "s1_sub", "pw_box_0001", "pw_star_001", "pw_line_001"}));
    EXPECT_EQ(page.elements[2].kind, "text_box");
    EXPECT_EQ(page.elements[2].frame, (Frame{914400, 457200, 1828800, 914400}));
    EXPECT_EQ(page.elements[3].kind, "shape");
    EXPECT_EQ(page.elements[3].shape_type, "STAR_5");
    EXPECT_EQ(page.elements[3].title, "Star");
    EXPECT_EQ(page.elements[3].description, "A star");
    // ABSOLUTE replaces the transform from creation instead of adding to it. The size of 952500
    // stays and is scaled: 952500 × 2 = 1905000 wide and 952500 × 1 high, at the new corner.
    EXPECT_EQ(page.elements[3].frame, (Frame{95250, 190500, 1905000, 952500}));
    EXPECT_EQ(page.elements[4].kind, "line");

    // The fill colour and the line weight are checked in the stored deck, at the places the field
    // masks named.
    const core::Json stored = (*google.presentation(kSlidesDeck))["slides"][0]["pageElements"];
    EXPECT_EQ(stored[3]["shape"]["shapeProperties"]["shapeBackgroundFill"]["solidFill"]["color"]["rgbColor"]["green"],
              0.5);
    EXPECT_EQ(stored[4]["line"]["lineProperties"]["weight"]["magnitude"], 3.0);

    expect_refused(
        core::Json::array(
            {{{"createShape", {{"shapeType", "SPARKLE"}, {"elementProperties", placed_at("s1", 0, 0, 10, 10)}}}}}),
        "SPARKLE");
    // The shape type is fine here; the page to put it on does not exist.
    expect_refused(
        core::Json::array(
            {{{"createShape", {{"shapeType", "RECTANGLE"}, {"elementProperties", placed_at("s9", 0, 0, 10, 10)}}}}}),
        "s9");
    // The id exists but belongs to a star, and line properties can be set only on a line.
    expect_refused(
        core::Json::array(
            {{{"updateLineProperties",
               {{"objectId", "pw_star_001"}, {"lineProperties", core::Json::object()}, {"fields", "weight"}}}}}),
        "pw_star_001");
}

TEST_F(FakeSlidesTest, the_stacking_order_follows_the_operation) {
    // An order lists the elements from back to front, so BRING_TO_FRONT moves one to the end of
    // the list and SEND_TO_BACK to its start. The two single steps swap it with its neighbour:
    // SEND_BACKWARD on s3_rule trades places with s3_table. An element already at the end it is
    // sent towards stays there, and the request still succeeds.
    struct Case {
        const char* operation;
        const char* moved;
        std::vector<std::string> order;
    };
    // Slide 3 holds s3_title, s3_table, s3_rule, s3_rotated.
    const Case cases[] = {
        {"BRING_TO_FRONT", "s3_table", {"s3_title", "s3_rule", "s3_rotated", "s3_table"}},
        {"SEND_TO_BACK", "s3_rule", {"s3_rule", "s3_title", "s3_table", "s3_rotated"}},
        {"BRING_FORWARD", "s3_table", {"s3_title", "s3_rule", "s3_table", "s3_rotated"}},
        {"BRING_FORWARD", "s3_rotated", {"s3_title", "s3_table", "s3_rule", "s3_rotated"}},
        {"SEND_BACKWARD", "s3_rule", {"s3_title", "s3_rule", "s3_table", "s3_rotated"}},
        {"SEND_BACKWARD", "s3_title", {"s3_title", "s3_table", "s3_rule", "s3_rotated"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.operation << " " << c.moved);
        // Each order starts from the fixture's stacking, not from the one the case before
        // produced.
        ASSERT_TRUE(google.load_fixture_file(hubtest::google_fixtures_dir() / "deck.slides_v1.Presentation.json").ok());
        applied(core::Json::array(
            {{{"updatePageElementsZOrder", {{"pageElementObjectIds", {c.moved}}, {"operation", c.operation}}}}}));
        EXPECT_EQ(element_ids(read().slides[2].elements), c.order);
    }
    // s2_badge is inside a group, and this request is refused for an element that does not stand
    // directly on the page.
    expect_refused(core::Json::array({{{"updatePageElementsZOrder",
                                        {{"pageElementObjectIds", {"s2_badge"}}, {"operation", "BRING_TO_FRONT"}}}}}),
                   "s2_badge");
}

TEST_F(FakeSlidesTest, pictures_are_fetched_from_the_bucket_and_must_exist) {
    // The length is given so that the signature is taken as exactly 8 bytes. What follows is not
    // image data: the fake accepts the picture all the same, and its size on the slide comes from
    // the request.
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "picture bytes";
    const std::string url = uploaded_picture(png);
    const core::Json replies = applied(core::Json::array(
        {{{"createImage",
           {{"objectId", "pw_picture1"}, {"url", url}, {"elementProperties", placed_at("s3", 0, 0, 952500, 476250)}}}},
         {{"replaceImage", {{"imageObjectId", "s2_chart"}, {"url", url}, {"imageReplaceMethod", "CENTER_INSIDE"}}}}}));
    EXPECT_EQ(replies, core::Json::parse(R"([{"createImage": {"objectId": "pw_picture1"}}, {}])"));

    const Deck deck = read();
    const Element* picture = element_named(deck, "pw_picture1");
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->kind, "picture");
    EXPECT_EQ(picture->frame, (Frame{0, 0, 952500, 476250}));
    // Two addresses are kept apart: source_url is the one the request gave, and content_url is
    // where the deck serves the picture from.
    EXPECT_EQ(picture->source_url, url);
    ASSERT_TRUE(picture->content_url);
    const auto served = http_client::send({.url = *picture->content_url});
    ASSERT_TRUE(served.ok());
    // The served bytes must be the uploaded ones, which shows that the picture itself was fetched
    // and not just its address noted.
    EXPECT_EQ(served->body, png);
    EXPECT_EQ(served->header("Content-Type"), "image/png");
    const Element* chart = element_named(deck, "s2_chart");
    ASSERT_TRUE(chart && chart->content_url);
    EXPECT_EQ(chart->source_url, url);
    // The replaced picture must serve the new bytes under the element's old id.
    EXPECT_EQ(http_client::send({.url = *chart->content_url})->body, png);

    const auto create = [](const std::string& address) {
        return core::Json::array(
            {{{"createImage", {{"url", address}, {"elementProperties", placed_at("s3", 0, 0, 9525, 9525)}}}}});
    };
    // The refusals below have different causes but share this phrase, so a picture that cannot be
    // fetched can be told from a request that is malformed.
    const std::string retrieving = "problem retrieving the image";
    expect_refused(create(""), "url");
    // The host is the fake itself, but the bucket holds nothing under this name.
    expect_refused(create(google.base_url() + "/bucket/missing.png?sig=x"), retrieving);
    // Keeps the path of the picture that does exist and changes the query, so only the signature
    // can be the reason for the refusal.
    expect_refused(create(url.substr(0, url.find('?')) + "?sig=forged"), retrieving);
    expect_refused(create("https://elsewhere.example/p.png"), retrieving);
    // This address answers with content, but of type text/plain: being reachable is not enough, it
    // has to be a picture.
    google.add_content("notes.txt", "not a picture", "text/plain");
    expect_refused(create(google.content_url("notes.txt")), retrieving);
}

TEST_F(FakeSlidesTest, an_unknown_kind_or_member_is_refused_by_name_and_nothing_is_applied) {
    // `named` is the part of the message that tells the sender where the mistake is, down to the
    // member or list item.
    struct Case {
        const char* name;
        core::Json request;
        const char* named;
    };
    // The paths start with requests[1] because the loop puts each faulty request second. Members
    // are checked at any depth: in the request, in a nested object and in a list item, where the
    // path carries the index [0]. Values are checked for kind too, so a number for a text, a null
    // in a list and 1.5 for an index are refused.
    const Case cases[] = {
        {"misspelt createSlide member",
         {{"createSlide", {{"insertionIndx", 1}, {"slideLayoutReference", {{"layoutId", "l_body"}}}}}},
         "\"insertionIndx\" at 'requests[1].createSlide'"},
        {"nested member",
         {{"createSlide", {{"slideLayoutReference", {{"layoutID", "l_body"}}}}}},
         "\"layoutID\" at 'requests[1].createSlide.slideLayoutReference'"},
        {"member of a list item",
         {{"createSlide",
           {{"placeholderIdMappings", {{{"layoutPlaceholderId", "l_body_t"}, {"objectId", "pw_abcdef"}}}}}}},
         "\"layoutPlaceholderId\" at 'requests[1].createSlide.placeholderIdMappings[0]'"},
        {"style member",
         {{"updateTextStyle", {{"objectId", "s2_body"}, {"style", {{"weight", 700}}}, {"fields", "bold"}}}},
         "\"weight\""},
        {"unknown kind", {{"insertSparkles", {{"objectId", "s2"}}}}, "\"insertSparkles\""},
        {"null in a list",
         {{"updateSlidesPosition", {{"slideObjectIds", {nullptr}}, {"insertionIndex", 0}}}},
         "requests[1].updateSlidesPosition.slideObjectIds[0]"},
        {"wrong type", {{"insertText", {{"objectId", "s2_body"}, {"text", 42}}}}, "requests[1].insertText.text"},
        {"fractional index",
         {{"insertText", {{"objectId", "s2_body"}, {"text", "x"}, {"insertionIndex", 1.5}}}},
         "insertionIndex"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first request is valid and would delete s1. Since expect_refused() finds the deck
        // unchanged, the fault in the second request must have held back the first one as well.
        expect_refused(core::Json::array({{{"deleteObject", {{"objectId", "s1"}}}}, c.request}), c.named);
    }
    EXPECT_EQ(page_ids(read()), page_ids(before));
}

// A URL of exactly `bytes` bytes that the fake serves as the fixture chart.
std::string chart_url_of(const hubtest::FakeGoogle& google, std::size_t bytes) {
    // The padding goes into a query parameter, so the length grows while the address still leads
    // to the same chart.
    std::string url = google.content_url("chart-1.png") + "?pad=";
    // The guard prevents the unsigned subtraction from wrapping round when the address is already
    // longer than asked for. In that case nothing is added and the next check reports the wrong
    // length.
    if (url.size() < bytes) url.append(bytes - url.size(), 'x');
    EXPECT_EQ(url.size(), bytes);
    return url;
}

// The twelve theme colours a master's scheme must give, as the Hub sends them.
core::Json full_color_scheme() {
    core::Json colors = core::Json::array();
    // The order counts: the theme colour case further down changes the type of item 4, which is
    // ACCENT1.
    for (const char* type : {"DARK1", "LIGHT1", "DARK2", "LIGHT2", "ACCENT1", "ACCENT2", "ACCENT3", "ACCENT4",
                             "ACCENT5", "ACCENT6", "HYPERLINK", "FOLLOWED_HYPERLINK"}) {
        colors.push_back({{"type", type}, {"color", {{"red", 0.2}, {"green", 0.4}, {"blue", 0.6}}}});
    }
    // The result has the shape of "pageProperties", and the mask that goes with it is
    // "colorScheme.colors".
    return {{"colorScheme", {{"colors", colors}}}};
}

TEST_F(FakeSlidesTest, values_google_refuses_name_their_path_and_their_valid_twins_apply) {
    const core::Json all_text = {{"type", "ALL"}};
    // Each case holds a request that applies and the one value that turns it into a refused twin,
    // so a refusal can be laid to that value and not to some other slip in the request.
    struct Case {
        const char* name;
        core::Json request;   // applies as it stands
        const char* pointer;  // the member the refused twin changes
        core::Json refused_value;
        const char* path;  // where the refusal says it is, after "requests[1]."
    };
    // An accepted value depends on the field it is in: MIDDLE is valid for a shape's content
    // alignment and CENTER is not, while for a paragraph's alignment it is the other way round.
    // The two picture cases stand on either side of a limit: 2048 bytes apply, 2049 are refused.
    const Case cases[] = {
        {"content alignment",
         {{"updateShapeProperties",
           {{"objectId", "s2_body"},
            {"shapeProperties", {{"contentAlignment", "MIDDLE"}}},
            {"fields", "contentAlignment"}}}},
         "/updateShapeProperties/shapeProperties/contentAlignment",
         "CENTER",
         "updateShapeProperties.shapeProperties.contentAlignment' (TYPE_ENUM), "
         "\"CENTER\""},
        {"autofit Google reports but no request sets",
         {{"updateShapeProperties",
           {{"objectId", "s2_body"},
            {"shapeProperties", {{"autofit", {{"autofitType", "NONE"}}}}},
            {"fields", "autofit.autofitType"}}}},
         "/updateShapeProperties/shapeProperties/autofit/autofitType",
         "SHAPE_AUTOFIT",
         "updateShapeProperties.shapeProperties.autofit.autofitType', "
         "\"SHAPE_AUTOFIT\": a request can set only"},
        {"fill state",
         {{"updateShapeProperties",
           {{"objectId", "s2_body"},
            {"shapeProperties", {{"shapeBackgroundFill", {{"propertyState", "NOT_RENDERED"}}}}},
            {"fields", "shapeBackgroundFill.propertyState"}}}},
         "/updateShapeProperties/shapeProperties/shapeBackgroundFill/"
         "propertyState",
         "BOGUS",
         "updateShapeProperties.shapeProperties.shapeBackgroundFill."
         "propertyState' (TYPE_ENUM)"},
        {"outline weight unit",
         {{"updateShapeProperties",
           {{"objectId", "s2_body"},
            {"shapeProperties", {{"outline", {{"weight", {{"magnitude", 2.0}, {"unit", "PT"}}}}}}},
            {"fields", "outline.weight"}}}},
         "/updateShapeProperties/shapeProperties/outline/weight/unit",
         "INCH",
         "updateShapeProperties.shapeProperties.outline.weight.unit' "
         "(TYPE_ENUM), \"INCH\""},
        {"paragraph alignment",
         {{"updateParagraphStyle",
           {{"objectId", "s2_body"},
            {"textRange", all_text},
            {"style", {{"alignment", "CENTER"}}},
            {"fields", "alignment"}}}},
         "/updateParagraphStyle/style/alignment",
         "MIDDLE",
         "updateParagraphStyle.style.alignment' (TYPE_ENUM), \"MIDDLE\""},
        {"font size unit",
         {{"updateTextStyle",
           {{"objectId", "s2_body"},
            {"textRange", all_text},
            {"style", {{"fontSize", {{"magnitude", 14.0}, {"unit", "PT"}}}}},
            {"fields", "fontSize"}}}},
         "/updateTextStyle/style/fontSize/unit",
         "INCH",
         "updateTextStyle.style.fontSize.unit' (TYPE_ENUM)"},
        {"range type",
         {{"deleteParagraphBullets", {{"objectId", "s2_body"}, {"textRange", all_text}}}},
         "/deleteParagraphBullets/textRange/type",
         "EVERYTHING",
         "deleteParagraphBullets.textRange.type' (TYPE_ENUM)"},
        {"a Docs preset on a slide",
         {{"createParagraphBullets",
           {{"objectId", "s2_body"}, {"textRange", all_text}, {"bulletPreset", "NUMBERED_DIGIT_ALPHA_ROMAN"}}}},
         "/createParagraphBullets/bulletPreset",
         "NUMBERED_DECIMAL_ALPHA_ROMAN",
         "createParagraphBullets.bulletPreset' (TYPE_ENUM)"},
        {"apply mode",
         {{"updatePageElementTransform",
           {{"objectId", "s2_body"},
            {"applyMode", "RELATIVE"},
            {"transform", {{"scaleX", 1}, {"scaleY", 1}, {"translateX", 100}, {"unit", "EMU"}}}}}},
         "/updatePageElementTransform/applyMode",
         "ABSOLUTE_POSITION",
         "updatePageElementTransform.applyMode' (TYPE_ENUM)"},
        {"stacking operation",
         {{"updatePageElementsZOrder", {{"pageElementObjectIds", {"s3_rule"}}, {"operation", "SEND_TO_BACK"}}}},
         "/updatePageElementsZOrder/operation",
         "TO_BACK",
         "updatePageElementsZOrder.operation' (TYPE_ENUM)"},
        {"line category",
         {{"createLine", {{"lineCategory", "BENT"}, {"elementProperties", placed_at("s1", 0, 0, 9525, 9525)}}}},
         "/createLine/lineCategory",
         "ZIGZAG",
         "createLine.lineCategory' (TYPE_ENUM)"},
        {"a shape type Google has that the Hub does not draw",
         {{"createShape", {{"shapeType", "MOON"}, {"elementProperties", placed_at("s1", 0, 0, 9525, 9525)}}}},
         "/createShape/shapeType",
         "CRESCENT",
         "createShape.shapeType' (TYPE_ENUM)"},
        {"replace method",
         {{"replaceImage",
           {{"imageObjectId", "s2_chart"}, {"url", chart_url_of(google, 200)}, {"imageReplaceMethod", "CENTER_CROP"}}}},
         "/replaceImage/imageReplaceMethod",
         "STRETCH",
         "replaceImage.imageReplaceMethod' (TYPE_ENUM)"},
        {"theme colour type, in a list",
         {{"updatePageProperties",
           {{"objectId", "m1"}, {"pageProperties", full_color_scheme()}, {"fields", "colorScheme.colors"}}}},
         "/updatePageProperties/pageProperties/colorScheme/colors/4/type",
         "ACCENT7",
         "updatePageProperties.pageProperties.colorScheme.colors[4].type' "
         "(TYPE_ENUM), \"ACCENT7\""},
        {"a picture address of 2,049 bytes",
         {{"createImage",
           {{"url", chart_url_of(google, 2048)}, {"elementProperties", placed_at("s3", 0, 0, 9525, 9525)}}}},
         "/createImage/url",
         chart_url_of(google, 2049),
         "createImage.url': the address is 2049 bytes"},
        {"a replacement picture of 2,049 bytes",
         {{"replaceImage", {{"imageObjectId", "s2_chart"}, {"url", chart_url_of(google, 2048)}}}},
         "/replaceImage/url",
         chart_url_of(google, 2049),
         "replaceImage.url': the address is 2049 bytes"},
    };
    const auto fixture = hubtest::google_fixtures_dir() / "deck.slides_v1.Presentation.json";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The valid twin of the case before changed the deck and deleted s1_sub, which the batches
        // below delete again, so a reload has to come first.
        ASSERT_TRUE(google.load_fixture_file(fixture).ok());
        // This harmless deletion puts the request under test at index 1, and its absence after a
        // refusal shows that nothing was applied. None of the cases uses s1_sub.
        const core::Json first = {{"deleteObject", {{"objectId", "s1_sub"}}}};
        core::Json refused = c.request;
        // The pointer has to lead to a member the request already has, with list items given by
        // index as in colors/4/type, so that the twin differs in one value and gains no new
        // member.
        refused[core::Json::json_pointer(c.pointer)] = c.refused_value;
        // The refused twin goes first because it must leave the deck alone: s1_sub is then still
        // there for the valid batch to delete.
        expect_refused(core::Json::array({first, refused}), std::string("requests[1].") + c.path);
        applied(core::Json::array({first, c.request}));
    }
}

}  // namespace
