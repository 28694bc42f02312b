/*
 * Checks how a list of JSON slide edits becomes Google Slides requests while an in-memory deck
 * changes along with them. Cases start from five_slides() and look at both results: the plans, one
 * per edit and either Compiled or Failed, and the deck, which later edits in the same list read.
 * New objects get random ids, so expected texts carry "$name" marks; same_shape() matches them
 * against the real requests and records the ids, and with_ids() then puts these into the expected
 * lines and orders. The closing tests call the helpers for finding slides, moving them and making
 * ids directly.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "core/json.h"
#include "gslides/compile.h"
#include "gslides/model.h"
#include "request_dump.h"
#include "slide_ops/language.h"

namespace {

using core::Json;
using gslides::compile::CompiledEdit;
using gslides::compile::EditPlan;
using gslides::compile::Failed;
using gslides::model::Deck;
using gslides::model::Element;
using gslides::model::Frame;
using gslides::model::Layout;
using gslides::model::LayoutPlaceholder;
using gslides::model::Page;
namespace compile = gslides::compile;

// regex_match tests the whole string, so an id is "pw_" and exactly 20 lowercase hex digits, 23
// characters in all.
const std::regex kFreshId("pw_[0-9a-f]{20}");

Element shape(std::string id, std::vector<Element> children = {}) {
    Element element;
    element.object_id = std::move(id);
    // The kind must be settled before the next line moves `children` away; afterwards the vector
    // could be empty and a group would pass for a shape.
    element.kind = children.empty() ? "shape" : "group";
    element.children = std::move(children);
    return element;
}

// Five slides over three layouts; slide 2 holds a group with a nested group
// and speaker notes, slide 4 has no layout of its own.
Deck five_slides() {
    Deck deck;
    deck.layouts = {
        Layout{
            .object_id = "L1",
            .name = "TITLE_AND_BODY",
            .display_name = "Title and body",
            .placeholders = {LayoutPlaceholder{
                                 .object_id = "L1_t", .type = "TITLE", .index = 0, .frame = Frame{100, 200, 3000, 400}},
                             LayoutPlaceholder{
                                 .object_id = "L1_b", .type = "BODY", .index = 1, .frame = std::nullopt}}},
        Layout{.object_id = "L2", .name = "BLANK", .display_name = "", .placeholders = {}},
        Layout{.object_id = "L3",
               .name = "SECTION",
               .display_name = "Section header",
               .placeholders = {LayoutPlaceholder{
                   .object_id = "L3_t", .type = "TITLE", .index = 0, .frame = std::nullopt}}},
    };
    // One entry per slide. The null for slide 4 leaves layout_object_id unset, which the add_slide
    // case behind that slide relies on.
    const char* layouts[] = {"L1", "L3", "L2", nullptr, "L1"};
    for (int i = 0; i < 5; ++i) {
        Page page;
        page.object_id = "s" + std::to_string(i + 1);
        page.number = static_cast<std::uint64_t>(i + 1);
        if (layouts[i]) page.layout_object_id = layouts[i];
        page.elements.push_back(shape(page.object_id + "_title"));
        deck.slides.push_back(std::move(page));
    }
    // Index 1 is slide 2, as indexes count from 0 and slide numbers from 1. With its title the
    // slide ends up holding six objects in all, a number the duplicate test counts on.
    Page& second = deck.slides.edit(1);
    second.elements.push_back(shape("grp", {shape("inner", {shape("leaf_a"), shape("leaf_b")}), shape("leaf_c")}));
    second.notes = "Speak slowly.";
    second.has_notes = true;
    second.notes_object_id = "s2_notes";
    return deck;
}

std::vector<std::string> order(const Deck& deck) {
    std::vector<std::string> ids;
    for (const Page& page : deck.slides) ids.push_back(page.object_id);
    return ids;
}

// The rule that an operation must keep: a slide's number is its index plus one, so moving, adding
// or deleting means renumbering the slides it shifts.
void expect_numbered(const Deck& deck, const std::string& name) {
    for (std::size_t i = 0; i < deck.slides.size(); ++i) {
        EXPECT_EQ(deck.slides[i].number, i + 1) << name << ": slide " << deck.slides[i].object_id;
    }
}

// Whether `actual` is `expected` with each "$name" standing for a fresh id,
// the same one wherever the name recurs; keys must come in the same order.
bool same_shape(const Json& expected, const Json& actual, std::map<std::string, std::string>& ids, std::string& why) {
    if (expected.is_string() && expected.get_ref<const std::string&>().starts_with("$")) {
        if (!actual.is_string() || !std::regex_match(actual.get<std::string>(), kFreshId)) {
            why = "not a fresh id: " + actual.dump();
            return false;
        }
        // emplace() binds a name the first time it is seen and leaves an existing binding alone.
        // `added` tells the two apart: a new name fits as it is, a known one must meet the same id
        // again.
        const auto [at, added] = ids.emplace(expected.get<std::string>(), actual.get<std::string>());
        if (!added && at->second != actual.get<std::string>()) why = "id " + at->first + " changed";
        return added || at->second == actual.get<std::string>();
    }
    // Equal sizes let the walks below step through both values together without running off the
    // end of `actual`.
    if (expected.type() != actual.type() || expected.size() != actual.size()) {
        why = "expected " + expected.dump() + ", got " + actual.dump();
        return false;
    }
    if (expected.is_object()) {
        // Members are paired by position instead of being looked up, because a "$name" key stands
        // for an id that is not known beforehand.
        auto a = actual.begin();
        for (auto e = expected.begin(); e != expected.end(); ++e, ++a) {
            // Keys that are fresh ids themselves (objectIds) bind like values.
            if (!same_shape(Json(e.key()), Json(a.key()), ids, why) || !same_shape(*e, *a, ids, why)) return false;
        }
        return true;
    }
    if (expected.is_array()) {
        for (std::size_t i = 0; i < expected.size(); ++i) {
            if (!same_shape(expected[i], actual[i], ids, why)) return false;
        }
        return true;
    }
    if (expected != actual) why = "expected " + expected.dump() + ", got " + actual.dump();
    return expected == actual;
}

std::string with_ids(std::string text, const std::map<std::string, std::string>& ids) {
    for (const auto& [name, id] : ids) {
        // The search goes on behind the inserted id, so replaced text is not read again. The map
        // runs in sorted order, so no name may be the start of another one in the same text: "$p"
        // would eat the front of "$p1".
        for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + id.size())) {
            text.replace(at, name.size(), id);
        }
    }
    return text;
}

// ---------------------------------------------------------------- the slide operations

// The request that adds a slide at `index` on layout L1.
std::string create_on_l1(int index) {
    // insertionIndex counts from 0 while an edit's position counts from 1, so position 5 needs
    // index 4 here. The placeholder mappings follow the layout's own order, title then body.
    return R"([{"createSlide":{"insertionIndex":)" + std::to_string(index) +
           R"(,"objectId":"$slide","placeholderIdMappings":[{"layoutPlaceholderObjectId":"L1_t","objectId":"$p1"},
               {"layoutPlaceholderObjectId":"L1_b","objectId":"$p2"}],"slideLayoutReference":{"layoutId":"L1"}}}])";
}

// Covers what one edit sends, what it reports and how it leaves the deck. Positions count from 1
// and are pulled into range: with five slides a move to 0 becomes 1 and a move to 40 becomes 5,
// while an added or duplicated slide can reach 6. A move to the slide's own place sends nothing
// but still reports its line.
TEST(CompileSlideOps, give_the_requests_result_lines_and_slide_order_of_each_operation) {
    struct Case {
        const char* name;
        const char* edit;
        std::string requests;  // "$x": a fresh id
        const char* line;
        std::vector<std::string> order;  // "$slide": the new slide
        const char* slide_id;            // "" when absent
    };
    // Without a named layout a new slide takes that of the slide before it: position 3 follows
    // slide 2 and gets L3. At the front it takes the first slide's, and behind slide 4, which has
    // none, the deck's first layout. A copy lands right after its source, so a second request
    // follows only when another place is wanted: the copy of slide 4 lands as 5 and is moved to
    // the front with insertionIndex 0, while slide 3 copied to position 4 needs no move.
    const std::vector<Case> cases = {
        {"move later",
         R"({"op":"move_slide","slide":2,"position":5})",
         R"([{"updateSlidesPosition":{"insertionIndex":5,"slideObjectIds":["s2"]}}])",
         "moved slide 2 (id s2) to position 5",
         {"s1", "s3", "s4", "s5", "s2"},
         "s2"},
        {"move earlier",
         R"({"op":"move_slide","slide":5,"position":2})",
         R"([{"updateSlidesPosition":{"insertionIndex":1,"slideObjectIds":["s5"]}}])",
         "moved slide 5 (id s5) to position 2",
         {"s1", "s5", "s2", "s3", "s4"},
         "s5"},
        {"move in place",
         R"({"op":"move_slide","slide_id":"s3","position":3})",
         "[]",
         "moved slide 3 (id s3) to position 3",
         {"s1", "s2", "s3", "s4", "s5"},
         "s3"},
        {"move to position 0",
         R"({"op":"move_slide","slide":4,"position":0})",
         R"([{"updateSlidesPosition":{"insertionIndex":0,"slideObjectIds":["s4"]}}])",
         "moved slide 4 (id s4) to position 1",
         {"s4", "s1", "s2", "s3", "s5"},
         "s4"},
        {"move past the end",
         R"({"op":"move_slide","slide":1,"position":40})",
         R"([{"updateSlidesPosition":{"insertionIndex":5,"slideObjectIds":["s1"]}}])",
         "moved slide 1 (id s1) to position 5",
         {"s2", "s3", "s4", "s5", "s1"},
         "s1"},
        {"delete",
         R"({"op":"delete_slide","slide_id":"s4"})",
         R"([{"deleteObject":{"objectId":"s4"}}])",
         "deleted slide 4 (id s4)",
         {"s1", "s2", "s3", "s5"},
         ""},
        {"add at the end on the last slide's layout",
         R"({"op":"add_slide"})",
         create_on_l1(5),
         "added slide 6 (id $slide) on layout \"Title and body\"",
         {"s1", "s2", "s3", "s4", "s5", "$slide"},
         "$slide"},
        {"add at position 0 takes the first slide's layout",
         R"({"op":"add_slide","position":0})",
         create_on_l1(0),
         "added slide 1 (id $slide) on layout \"Title and body\"",
         {"$slide", "s1", "s2", "s3", "s4", "s5"},
         "$slide"},
        {"add after slide 2 takes its layout",
         R"({"op":"add_slide","position":3})",
         R"([{"createSlide":{"insertionIndex":2,"objectId":"$slide","placeholderIdMappings":[
              {"layoutPlaceholderObjectId":"L3_t","objectId":"$p1"}],
              "slideLayoutReference":{"layoutId":"L3"}}}])",
         "added slide 3 (id $slide) on layout \"Section header\"",
         {"s1", "s2", "$slide", "s3", "s4", "s5"},
         "$slide"},
        {"add after a slide without layout takes the first",
         R"({"op":"add_slide","position":5})",
         create_on_l1(4),
         "added slide 5 (id $slide) on layout \"Title and body\"",
         {"s1", "s2", "s3", "s4", "$slide", "s5"},
         "$slide"},
        {"a layout without placeholders maps none",
         R"({"op":"add_slide","layout":"blank","position":2})",
         R"([{"createSlide":{"insertionIndex":1,"objectId":"$slide","placeholderIdMappings":[],
              "slideLayoutReference":{"layoutId":"L2"}}}])",
         "added slide 2 (id $slide) on layout \"BLANK\"",
         {"s1", "$slide", "s2", "s3", "s4", "s5"},
         "$slide"},
        {"duplicate maps nested objects",
         R"({"op":"duplicate_slide","slide":2})",
         R"([{"duplicateObject":{"objectId":"s2","objectIds":{
              "grp":"$grp","inner":"$inner","leaf_a":"$a","leaf_b":"$b","leaf_c":"$c",
              "s2":"$slide","s2_title":"$title"}}}])",
         "duplicated slide 2 as slide 3 (id $slide)",
         {"s1", "s2", "$slide", "s3", "s4", "s5"},
         "$slide"},
        {"duplicate to the front",
         R"({"op":"duplicate_slide","slide":4,"position":1})",
         R"([{"duplicateObject":{"objectId":"s4","objectIds":{"s4":"$slide","s4_title":"$title"}}},
             {"updateSlidesPosition":{"insertionIndex":0,"slideObjectIds":["$slide"]}}])",
         "duplicated slide 4 as slide 1 (id $slide)",
         {"$slide", "s1", "s2", "s3", "s4", "s5"},
         "$slide"},
        {"duplicate past the end",
         R"({"op":"duplicate_slide","slide":1,"position":99})",
         R"([{"duplicateObject":{"objectId":"s1","objectIds":{"s1":"$slide","s1_title":"$title"}}},
             {"updateSlidesPosition":{"insertionIndex":6,"slideObjectIds":["$slide"]}}])",
         "duplicated slide 1 as slide 6 (id $slide)",
         {"s1", "s2", "s3", "s4", "s5", "$slide"},
         "$slide"},
        {"duplicate to where it lands anyway",
         R"({"op":"duplicate_slide","slide":3,"position":4})",
         R"([{"duplicateObject":{"objectId":"s3","objectIds":{"s3":"$slide","s3_title":"$title"}}}])",
         "duplicated slide 3 as slide 4 (id $slide)",
         {"s1", "s2", "s3", "$slide", "s4", "s5"},
         "$slide"},
    };
    for (const auto& c : cases) {
        Deck deck = five_slides();
        const auto plans = compile::compile(deck, Json::array({Json::parse(c.edit)}));
        ASSERT_EQ(plans.size(), 1u) << c.name;
        const auto* compiled = std::get_if<compile::Compiled>(&plans[0]);
        // The streamed std::get runs only when the assertion fails, that is when the plan holds a
        // Failed; otherwise it would throw.
        ASSERT_NE(compiled, nullptr) << c.name << ": " << std::get<Failed>(plans[0]).message;
        const CompiledEdit& edit = compiled->edit;
        hubtest::keep_requests("compile_driver", edit.requests);

        std::map<std::string, std::string> ids;
        std::string why;
        // Must come first: it fills `ids`, and the checks below need them to turn "$slide" in the
        // line, the id and the order into the real id.
        EXPECT_TRUE(same_shape(Json::parse(c.requests), Json(edit.requests), ids, why)) << c.name << ": " << why;
        ASSERT_EQ(edit.ops.size(), 1u) << c.name;
        EXPECT_EQ(edit.ops[0], with_ids(c.line, ids)) << c.name;
        EXPECT_EQ(edit.slide_id.value_or(""), with_ids(c.slide_id, ids)) << c.name;
        std::vector<std::string> expected_order;
        for (const auto& id : c.order) expected_order.push_back(with_ids(id, ids));
        EXPECT_EQ(order(deck), expected_order) << c.name;
        expect_numbered(deck, c.name);
        EXPECT_EQ(edit.op, Json(Json::parse(c.edit)["op"])) << c.name;
        EXPECT_EQ(edit.index, 0u) << c.name;
        EXPECT_TRUE(edit.images.empty() && edit.notes.empty()) << c.name;
    }
}

TEST(CompileSlideOps, refuse_with_their_messages_and_leave_the_deck_alone) {
    struct Case {
        const char* name;
        const char* edit;
        const char* message;
        // The flags reshape the deck before the edit runs, since the five-slide deck can show
        // neither a last slide nor a lack of layouts.
        bool one_slide = false;
        bool no_layouts = false;
    };
    // Layout numbers count from 1, so 0 and 4 miss the three there are. The message lists display
    // names, with the plain name where that is empty, as for BLANK. A given slide_id is not
    // rescued by a valid slide number beside it: "gone" with slide 1 is still refused.
    const std::vector<Case> cases = {
        {"layout 0", R"({"op":"add_slide","layout":0})",
         R"(no layout 0; this deck has "Title and body", "BLANK", "Section header".)"},
        {"layout past the end", R"({"op":"add_slide","layout":4})",
         R"(no layout 4; this deck has "Title and body", "BLANK", "Section header".)"},
        {"unknown layout name", R"({"op":"add_slide","layout":"Two columns"})",
         R"(no layout "Two columns"; this deck has "Title and body", "BLANK", "Section header".)"},
        {"layout of another type", R"({"op":"add_slide","layout":[1]})",
         R"(no layout [1]; this deck has "Title and body", "BLANK", "Section header".)"},
        {"no layouts at all", R"({"op":"add_slide"})", "the deck has no slide layouts.", false, true},
        {"named layout without layouts", R"({"op":"add_slide","layout":"x"})", R"(no layout "x"; this deck has .)",
         false, true},
        {"the last slide", R"({"op":"delete_slide","slide":1})", "a presentation keeps at least one slide.", true},
        {"slide past the end", R"({"op":"duplicate_slide","slide":6})",
         "the presentation has 5 slides; there is no slide 6."},
        {"slide 0", R"({"op":"move_slide","slide":0,"position":2})",
         "the presentation has 5 slides; there is no slide 0."},
        {"unknown id", R"({"op":"delete_slide","slide_id":"gone","slide":1})",
         "the presentation has no slide with id gone."},
        {"no target", R"({"op":"delete_slide"})", "name the slide: slide (its number) or slide_id."},
    };
    for (const auto& c : cases) {
        Deck deck = five_slides();
        if (c.one_slide) {
            while (deck.slides.size() > 1) deck.slides.erase(1);
        }
        if (c.no_layouts) deck.layouts.clear();
        // Taken after the deck was reshaped, so the comparison at the end sees only what compile()
        // did.
        const Deck before = deck;
        const auto plans = compile::compile(deck, Json::array({Json::parse(c.edit)}));
        ASSERT_EQ(plans.size(), 1u) << c.name;
        const auto* failed = std::get_if<Failed>(&plans[0]);
        ASSERT_NE(failed, nullptr) << c.name;
        EXPECT_EQ(failed->message, c.message) << c.name;
        EXPECT_TRUE(failed->ops.empty()) << c.name;
        EXPECT_EQ(deck, before) << c.name;
    }
}

TEST(CompileSlideOps, add_slide_finds_layouts_exactly_then_in_any_case_or_by_number) {
    struct Case {
        Json layout;
        const char* layout_id;
    };
    // Putting L0 in front moves the others up by one, so number 2 now means L1 and number 4 means
    // L3.
    Deck base = five_slides();
    // A layout whose display name another's name spells in other letter case:
    // the exact pass must win over the earlier layout's loose match.
    base.layouts.insert(base.layouts.begin(),
                        Layout{.object_id = "L0", .name = "section HEADER", .display_name = "", .placeholders = {}});
    const std::vector<Case> cases = {
        {"Section header", "L3"},  // exact display name, past a loose match on L0's name
        {"SECTION HEADER", "L0"},  // no exact hit: the first loose one, by name
        {"title AND body", "L1"},  // display name in another case
        {"title_and_body", "L1"},  // name in another case
        {"L2", "L2"},              // object id
        {2, "L1"},                 // number from 1
        {4.0, "L3"},               // a whole floating number
        {"l2", ""},                // ids match exactly only
        {2.5, ""},
    };
    for (const auto& c : cases) {
        Deck deck = base;
        // The key and value pairs form an object, and Json::array() keeps the one-element list
        // around it a list. compile() answers nothing for a bare object.
        const auto plans = compile::compile(deck, Json::array({{{"op", "add_slide"}, {"layout", c.layout}}}));
        if (*c.layout_id == '\0') {
            EXPECT_TRUE(std::holds_alternative<Failed>(plans.at(0))) << c.layout.dump();
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<compile::Compiled>(plans.at(0)))
            << c.layout.dump() << ": " << std::get<Failed>(plans.at(0)).message;
        EXPECT_EQ(deck.slides.back().layout_object_id, c.layout_id) << c.layout.dump();
    }
}

TEST(CompileSlideOps, an_added_slide_holds_its_layouts_placeholders_with_their_frames) {
    Deck deck = five_slides();
    CompiledEdit compiled;
    const auto edit = slide_ops::SlideEdit::parse(Json::parse(R"({"op":"add_slide","layout":1,"position":2})"));
    ASSERT_TRUE(edit.ok()) << edit.error();
    ASSERT_TRUE(compile::compile_one(deck, *edit, compiled).ok());

    const Page& added = deck.slides[1];
    expect_numbered(deck, "compile_one");
    EXPECT_EQ(compiled.slide_id, added.object_id);
    EXPECT_EQ(added.layout_object_id, "L1");
    EXPECT_TRUE(added.notes.empty());
    EXPECT_FALSE(added.notes_object_id.has_value());
    EXPECT_TRUE(added.master_elements.empty());
    ASSERT_EQ(added.elements.size(), 2u);
    // The model's placeholders carry the ids that the request hands to Google, in mapping order.
    // This lets a later edit in the same list address them before the slide has been created.
    const auto& mappings = compiled.requests.at(0)["createSlide"]["placeholderIdMappings"];
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(added.elements[i].object_id, mappings.at(i)["objectId"]);
        EXPECT_EQ(added.elements[i].kind, "placeholder");
    }
    const Element& title = added.elements[0];
    EXPECT_EQ(title.placeholder_type, "TITLE");
    EXPECT_EQ(title.frame, (Frame{100, 200, 3000, 400}));
    ASSERT_TRUE(title.size.has_value());
    EXPECT_EQ(title.size->width, 3000);
    EXPECT_EQ(title.size->height, 400);
    // A plain placement: scale 1, no shear, moved by the frame's 100 and 200. The frame's other
    // two numbers, 3000 and 400, become the size.
    EXPECT_EQ(title.affine, (gslides::model::Affine{1, 0, 0, 1, 100, 200}));
    const Element& body = added.elements[1];
    EXPECT_EQ(body.placeholder_type, "BODY");
    EXPECT_EQ(body.placeholder_index, 1u);
    // The layout's body has no frame, so the added one has neither frame nor size, instead of
    // zeros.
    EXPECT_FALSE(body.frame.has_value());
    EXPECT_FALSE(body.size.has_value());
}

// Google copies nested objects too: each gets an id in objectIds, and the
// model's copy carries those ids so that later operations reach the copy.
// Its notes shape is not known until the deck is read again.
TEST(CompileSlideOps, duplicate_gives_every_nested_object_its_new_id_and_forgets_the_notes_shape) {
    Deck deck = five_slides();
    // A copy, not a reference: compile() changes the deck, and the source is compared with its
    // former state below.
    const Page source = deck.slides[1];
    const auto plans = compile::compile(deck, Json::parse(R"([{"op":"duplicate_slide","slide_id":"s2"}])"));
    const auto& edit = std::get<compile::Compiled>(plans.at(0)).edit;
    const Json& object_ids = edit.requests.at(0)["duplicateObject"]["objectIds"];

    ASSERT_EQ(deck.slides.size(), 6u);
    EXPECT_EQ(deck.slides[1], source);  // the source as it was
    const Page& copy = deck.slides[2];
    EXPECT_EQ(object_ids["s2"], copy.object_id);
    EXPECT_FALSE(copy.notes_object_id.has_value());
    EXPECT_EQ(copy.notes, source.notes);
    ASSERT_EQ(copy.elements.size(), source.elements.size());

    std::set<std::string> seen;
    // A std::function, because the lambda has to call itself for nested children. An ASSERT inside
    // returns from the current call only, so the walk goes on with the next element.
    std::function<void(const Element&, const Element&)> compare = [&](const Element& original, const Element& copied) {
        ASSERT_TRUE(object_ids.contains(original.object_id)) << original.object_id;
        EXPECT_EQ(copied.object_id, object_ids[original.object_id]) << original.object_id;
        EXPECT_TRUE(std::regex_match(copied.object_id, kFreshId)) << copied.object_id;
        EXPECT_TRUE(seen.insert(copied.object_id).second) << "repeated " << copied.object_id;
        ASSERT_EQ(copied.children.size(), original.children.size());
        for (std::size_t i = 0; i < original.children.size(); ++i) compare(original.children[i], copied.children[i]);
    };
    for (std::size_t i = 0; i < source.elements.size(); ++i) compare(source.elements[i], copy.elements[i]);
    // Seven entries: the slide s2 and its six objects, s2_title, grp, inner, leaf_a, leaf_b and
    // leaf_c. An extra entry in objectIds would show here, since the walk only looks up ids that
    // the source has.
    EXPECT_EQ(object_ids.size(), seen.size() + 1);  // and the slide
    EXPECT_EQ(seen.size(), 6u);
}

// ---------------------------------------------------------------- the driver

std::size_t plan_index(const EditPlan& plan) {
    if (const auto* compiled = std::get_if<compile::Compiled>(&plan)) return compiled->edit.index;
    return std::get<Failed>(plan).index;
}

TEST(CompileEdits, later_edits_see_earlier_ones_and_never_a_failed_one) {
    Deck deck = five_slides();
    // With N for the added slide and C for its copy, the order goes N s1 s2 s3 s4 s5 after the
    // add, then N s2 s3 s4 s5 s1 after the move, whose position 7 is cut to 6. The copy of slide 1
    // makes it N s2 C s3 s4 s5 s1, and deleting slide 4 takes out s3. The two refused edits change
    // nothing.
    const Json edits = Json::parse(R"([
        {"op": "add_slide", "position": 1, "layout": "BLANK"},
        {"slide": 2},
        {"op": "move_slide", "slide": 2, "position": 7},
        {"op": "add_slide", "layout": "nope"},
        {"op": "duplicate_slide", "slide": 1, "position": 3},
        "not an edit",
        {"op": "delete_slide", "slide": 4}
    ])");
    const auto plans = compile::compile(deck, edits);
    ASSERT_EQ(plans.size(), 7u);
    // A refused edit keeps its place in the answer, so plan i belongs to edit i.
    for (std::size_t i = 0; i < plans.size(); ++i) EXPECT_EQ(plan_index(plans[i]), i);

    const auto& added = std::get<compile::Compiled>(plans[0]).edit;
    const std::string new_slide = added.slide_id.value();
    // Slide 2 is the slide that was first before the add.
    EXPECT_EQ(std::get<compile::Compiled>(plans[1]).edit.slide_id, "s1");
    EXPECT_TRUE(std::get<compile::Compiled>(plans[1]).edit.requests.empty());
    EXPECT_EQ(std::get<compile::Compiled>(plans[2]).edit.ops, std::vector<Json>{"moved slide 2 (id s1) to position 6"});
    EXPECT_EQ(std::get<Failed>(plans[3]).message,
              R"(no layout "nope"; this deck has "Title and body", "BLANK", "Section header".)");
    const auto& duplicated = std::get<compile::Compiled>(plans[4]).edit;
    // The copy's source is the slide that the first edit added; the request can name it because
    // its id was chosen here and not by Google.
    EXPECT_EQ(duplicated.requests.at(0)["duplicateObject"]["objectId"], new_slide);
    const std::string copy = duplicated.slide_id.value();
    const auto& unparsed = std::get<Failed>(plans[5]);
    EXPECT_EQ(unparsed.message, slide_ops::SlideEdit::parse(edits[5]).error());
    EXPECT_TRUE(unparsed.ops.empty());
    EXPECT_EQ(std::get<compile::Compiled>(plans[6]).edit.ops, std::vector<Json>{"deleted slide 4 (id s3)"});
    EXPECT_FALSE(std::get<compile::Compiled>(plans[6]).edit.slide_id.has_value());

    EXPECT_EQ(order(deck), (std::vector<std::string>{new_slide, "s2", copy, "s4", "s5", "s1"}));
    expect_numbered(deck, "after the edits");
}

TEST(CompileEdits, a_failing_shape_op_drops_the_whole_edit_and_names_its_place) {
    Deck deck = five_slides();
    const Json edits = Json::parse(R"([
        {"op": "duplicate_slide", "slide": 2, "ops": [{"op": "set_notes", "text": "Hello"}]},
        {"op": "move_slide", "slide": 1, "position": 2}
    ])");
    // What the operation answers on the copy as the model holds it.
    Page copy = deck.slides[1];
    // Mirrors what duplicating does to the model: the notes text stays, the id of the notes shape
    // goes, and set_notes has nowhere to write.
    copy.notes_object_id.reset();
    CompiledEdit scratch;
    const auto op = slide_ops::ShapeOp::parse(edits[0]["ops"][0]);
    ASSERT_TRUE(op.ok());
    const auto answer = compile::compile_op(copy, deck.width, deck.height, deck.brand, *op, scratch);
    ASSERT_FALSE(answer.ok()) << "notes written to a slide whose notes shape is unknown";

    const auto plans = compile::compile(deck, edits);
    const auto* failed = std::get_if<Failed>(&plans.at(0));
    ASSERT_NE(failed, nullptr);
    // Shape operations are counted from 1 in the message, edits from 0 in `index`. The answer of
    // the direct call above is quoted unchanged after the prefix.
    EXPECT_EQ(failed->message, "op 1 (set_notes): " + answer.error());
    EXPECT_EQ(failed->index, 0u);
    ASSERT_EQ(failed->ops.size(), 1u);
    // The line about the copy stays in the failed plan, although the copy itself is gone from the
    // deck.
    EXPECT_TRUE(std::regex_match(failed->ops[0].get<std::string>(),
                                 std::regex(R"(duplicated slide 2 as slide 3 \(id pw_[0-9a-f]{20}\))")))
        << failed->ops[0];

    // The next edit ran on the deck without the copy.
    EXPECT_EQ(std::get<compile::Compiled>(plans.at(1)).edit.requests,
              std::vector<Json>{compile::move_request("s1", 0, 1)});
    // The expected deck is built without compile(): s1 and s2 change places, and both get the
    // number of their new place.
    Deck expected = five_slides();
    expected.slides.move(0, 1);
    expected.slides.edit(0).number = 1;
    expected.slides.edit(1).number = 2;
    EXPECT_EQ(deck, expected);
}

TEST(CompileEdits, share_the_slides_an_edit_leaves_alone) {
    const Deck cached = five_slides();
    // The copy shares its slides with `cached`. An edit that changes a slide must first give the
    // deck its own version of it, which keeps `cached` as it was.
    Deck deck = cached;
    const auto plans = compile::compile(deck, Json::parse(R"([
        {"op": "move_slide", "slide": 5, "position": 4},
        {"slide": 1, "ops": [{"op": "delete", "shape": "no such shape"}]}
    ])"));
    ASSERT_TRUE(std::holds_alternative<compile::Compiled>(plans.at(0)));
    ASSERT_TRUE(std::holds_alternative<Failed>(plans.at(1)));
    EXPECT_EQ(order(deck), (std::vector<std::string>{"s1", "s2", "s3", "s5", "s4"}));
    // Only s4 and s5 got new numbers, 5 and 4, so the first three slides must still be the same
    // objects at the same addresses.
    expect_numbered(deck, "moved");
    // The failed edit's own copy of slide 1 went with it.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(&deck.slides[i], &cached.slides[i]) << i;
    EXPECT_EQ(cached, five_slides());
}

TEST(CompileEdits, copy_the_edits_op_member_and_answer_nothing_for_a_non_list) {
    Deck deck = five_slides();
    // The first edit fails for want of a position. The second names a slide and nothing to do,
    // which compiles, with `op` unset because the edit had no such member.
    const auto plans = compile::compile(deck, Json::parse(R"([{"op": "move_slide", "slide": 1}, {"slide": 1}])"));
    ASSERT_EQ(plans.size(), 2u);
    EXPECT_EQ(std::get<Failed>(plans[0]).message, "move_slide needs position: the slide number it should become.");
    EXPECT_FALSE(std::get<compile::Compiled>(plans[1]).edit.op.has_value());
    EXPECT_TRUE(compile::compile(deck, Json::parse(R"({"slide": 1})")).empty());
}

// ---------------------------------------------------------------- helpers

TEST(PageIndex, finds_slides_by_id_text_before_their_number) {
    struct Case {
        const char* target;
        std::variant<std::size_t, const char*> answer;
    };
    Deck deck = five_slides();
    // Makes slide 4 answer to the id "42", so the row with the number 42 shows that a numeric
    // slide_id is compared as text with the ids and not taken for a slide number.
    deck.slides.edit(3).object_id = "42";
    const std::vector<Case> cases = {
        {R"({"slide": 3})", std::size_t{2}},
        {R"({"slide_id": "s5"})", std::size_t{4}},
        {R"({"slide_id": 42})", std::size_t{3}},
        {R"({"slide_id": "s1", "slide": 4})", std::size_t{0}},
        {R"({"slide_id": "nope", "slide": 1})", "the presentation has no slide with id nope."},
        {R"({"slide_id": 7})", "the presentation has no slide with id 7."},
        {R"({"slide_id": null, "slide": 2})", std::size_t{1}},
        {R"({"slide_id": true, "slide": 2})", std::size_t{1}},
        {R"({"slide": 6})", "the presentation has 5 slides; there is no slide 6."},
        {R"({"slide": 0})", "the presentation has 5 slides; there is no slide 0."},
        {R"({})", "name the slide: slide (its number) or slide_id."},
    };
    for (const auto& c : cases) {
        const Json json = Json::parse(c.target);
        slide_ops::SlideTarget target;
        if (json.contains("slide")) target.slide = json["slide"].get<std::uint64_t>();
        // A null is treated as absent. The value true is handed on, and page_index() passes over
        // it and uses the slide number, while a string or number that matches no id is refused.
        if (json.contains("slide_id") && !json["slide_id"].is_null()) target.slide_id = json["slide_id"];
        const auto found = compile::page_index(deck, target);
        if (const auto* index = std::get_if<std::size_t>(&c.answer)) {
            ASSERT_TRUE(found.ok()) << c.target << ": " << found.error();
            EXPECT_EQ(*found, *index) << c.target;
        } else {
            ASSERT_FALSE(found.ok()) << c.target;
            EXPECT_EQ(found.error(), std::get<const char*>(c.answer)) << c.target;
        }
    }
}

TEST(MoveRequest, counts_the_insertion_index_in_the_order_before_the_move) {
    struct Case {
        std::size_t from, to, insertion;
    };
    // `from` and `to` count from 0. While the index is counted, the slide still stands at its old
    // place, so moving later needs one more: 1 to 4 gives 5. Moving earlier does not: 4 to 1 gives
    // 1. Staying put gives the index itself.
    for (const auto& c : {Case{1, 4, 5}, Case{4, 1, 1}, Case{0, 1, 2}, Case{3, 0, 0}, Case{2, 2, 2}}) {
        const Json request = compile::move_request("sX", c.from, c.to);
        EXPECT_EQ(core::to_compact_json(request), R"({"updateSlidesPosition":{"insertionIndex":)" +
                                                      std::to_string(c.insertion) + R"(,"slideObjectIds":["sX"]}})")
            << c.from << " to " << c.to;
    }
}

TEST(FreshId, is_pw_and_the_start_of_a_version_4_uuid_and_never_repeats) {
    std::set<std::string> ids;
    for (int i = 0; i < 2000; ++i) {
        const std::string id = compile::fresh_id();
        ASSERT_TRUE(std::regex_match(id, kFreshId)) << id;
        // Hex digit 13 of a UUID is its version; digit 17 its variant.
        EXPECT_EQ(id[3 + 12], '4') << id;
        // The 3 skips "pw_" and digits count from 1, so digit 13 is id[15] and digit 17 is id[19].
        // The variant fixes the top two bits as binary 10, which leaves 8, 9, a and b.
        EXPECT_NE(std::string("89ab").find(id[3 + 16]), std::string::npos) << id;
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 2000u);
}

}  // namespace
