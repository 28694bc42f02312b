// The compiler's requests applied by the fake of Google and read back: the
// deck Google then holds is the deck the compiler kept in its model (slide
// order and ids, element ids, kinds, titles, frames, texts and bullets).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "google_harness.h"
#include "gslides/client.h"
#include "gslides/compile.h"
#include "gslides/model.h"
#include "gslides/operations.h"
#include "support/fake_google.h"

namespace {

using core::Json;
using gslides_test::VirtualClock;
using hubtest::google_fixture::deck_id;
namespace gc = gslides::client;
namespace gm = gslides::model;
namespace compile = gslides::compile;

// Frames go to Google as transforms and sizes and come back through them:
// a whole EMU of rounding either way is the same place.
bool same_frame(const std::optional<gm::Frame>& kept, const std::optional<gm::Frame>& read) {
    // Once both sides are known to agree on having a frame, testing kept alone is enough before
    // reading either.
    if (kept.has_value() != read.has_value()) return false;
    if (!kept) return true;
    // Each of the four numbers has its own tolerance: a kept x of 914400 matches 914399 and
    // 914401, but not 914402.
    return std::llabs(kept->x - read->x) <= 1 && std::llabs(kept->y - read->y) <= 1 &&
           std::llabs(kept->width - read->width) <= 1 && std::llabs(kept->height - read->height) <= 1;
}

// Used for failure messages only, in the form "x,y widthxheight".
std::string frame_text(const std::optional<gm::Frame>& frame) {
    if (!frame) return "none";
    return std::to_string(frame->x) + "," + std::to_string(frame->y) + " " + std::to_string(frame->width) + "x" +
           std::to_string(frame->height);
}

// Applied to both sides of a comparison, so it does not matter which of the two spellings either
// model uses. The vertical tab is a single byte that never occurs inside a longer UTF-8 sequence,
// so replacing by char leaves other characters whole.
std::string breaks_as_line_feeds(std::string text) {
    std::replace(text.begin(), text.end(), '\v', '\n');
    return text;
}

// Compares an element and, by recursion, everything nested in it. The label grows with the depth,
// as in slide/group/child, so a failure names the exact element. A failed ASSERT leaves only the
// current call; the caller goes on with the next sibling.
void expect_same_element(const gm::Element& kept, const gm::Element& read, const std::string& where) {
    const std::string at = where + "/" + kept.object_id;
    EXPECT_EQ(read.object_id, kept.object_id) << at;
    EXPECT_EQ(read.kind, kept.kind) << at;
    EXPECT_EQ(read.title, kept.title) << at;
    // Google reads an angle back between -180 and 180; whole turns apart are the same angle.
    EXPECT_NEAR(std::remainder(read.rotation - kept.rotation, 360.0), 0.0, 1e-6)
        << at << ": kept " << kept.rotation << "°, Google has " << read.rotation << "°";
    EXPECT_TRUE(same_frame(kept.frame, read.frame))
        << at << ": kept " << frame_text(kept.frame) << ", Google has " << frame_text(read.frame);
    // Fatal, because the loop below indexes both lists with the same number.
    ASSERT_EQ(read.paragraphs.size(), kept.paragraphs.size()) << at;
    for (std::size_t i = 0; i < kept.paragraphs.size(); ++i) {
        // A line break inside a paragraph travels as U+000B; Google's glyph
        // for a bullet is its own: the bullet's presence and level count.
        EXPECT_EQ(breaks_as_line_feeds(read.paragraphs[i].text), breaks_as_line_feeds(kept.paragraphs[i].text))
            << at << " paragraph " << i;
        EXPECT_EQ(read.paragraphs[i].level, kept.paragraphs[i].level) << at << " paragraph " << i;
        EXPECT_EQ(read.paragraphs[i].bullet.has_value(), kept.paragraphs[i].bullet.has_value())
            << at << " paragraph " << i;
    }
    if (kept.table) {
        ASSERT_TRUE(read.table) << at;
        ASSERT_EQ(read.table->cells.size(), kept.table->cells.size()) << at;
        // Row and cell counts are asserted before indexing, as rows are separate lists. Cell text
        // is compared as it stands, without the line-break mapping used for paragraphs.
        for (std::size_t r = 0; r < kept.table->cells.size(); ++r) {
            ASSERT_EQ(read.table->cells[r].size(), kept.table->cells[r].size()) << at;
            for (std::size_t c = 0; c < kept.table->cells[r].size(); ++c) {
                EXPECT_EQ(read.table->cells[r][c].text, kept.table->cells[r][c].text) << at << " cell " << r << "," << c;
            }
        }
    }
    // Children are matched by position, so a changed stacking order inside a group fails as well.
    ASSERT_EQ(read.children.size(), kept.children.size()) << at;
    for (std::size_t i = 0; i < kept.children.size(); ++i) expect_same_element(kept.children[i], read.children[i], at);
}

// The ids are compared first as ordered lists, so a slide moved to the wrong place fails before
// any content is looked at. After that, pages are paired by id and their elements by position,
// which also checks the z-order.
void expect_same_deck(const gm::Deck& kept, const gm::Deck& read) {
    std::vector<std::string> kept_ids, read_ids;
    for (const auto& page : kept.slides) kept_ids.push_back(page.object_id);
    for (const auto& page : read.slides) read_ids.push_back(page.object_id);
    ASSERT_EQ(read_ids, kept_ids) << "slide order";
    for (const auto& page : kept.slides) {
        const gm::Page* other = read.page(page.object_id);
        ASSERT_NE(other, nullptr);
        ASSERT_EQ(other->elements.size(), page.elements.size()) << page.object_id;
        for (std::size_t i = 0; i < page.elements.size(); ++i) {
            expect_same_element(page.elements[i], other->elements[i], page.object_id);
        }
    }
}

// Runs the real compiler and client against a fake Google. A test reads the deck, compiles edits
// against that model, sends the requests and then reads the deck again to compare it with the
// model.
class FakeGoogleDeck : public testing::Test {
   protected:
    FakeGoogleDeck() {
        const auto loaded = google.load_fixtures(hubtest::google_fixtures_dir());
        // EXPECT, because the fatal assertions return from a function and cannot be used in a
        // constructor.
        EXPECT_TRUE(loaded.ok()) << loaded.error();
        gc::AccessOptions options;
        options.session_token = [] { return std::optional<std::string>("session-token"); };
        // The service base and the Google endpoints both lead to the fake's address, so both kinds
        // of request stay on it.
        options.service_base = [this]() -> core::Result<std::string> { return google.base_url(); };
        options.endpoints = gc::GoogleEndpoints::loopback(google.base_url());
        options.clock = std::make_shared<VirtualClock>();
        access = std::make_unique<gc::Access>(std::move(options));
    }

    // Asks the fake directly instead of going through access, so the answer does not depend on the
    // client under test. A missing presentation is recorded as a failure, and an empty object is
    // parsed so that a deck can still be returned.
    gm::Deck read_deck() {
        const auto reply = google.presentation(deck_id);
        EXPECT_TRUE(reply.has_value());
        return gm::deck(reply.value_or(Json::object()));
    }

    // Compiles the edits against the deck as Google holds it, sends what
    // compiled in one batch and answers the model the compiler kept.
    gm::Deck compile_and_send(const Json& edits, std::vector<compile::EditPlan>& plans) {
        // This model is both input and result: compile works the edits into it, and it is returned
        // at the end for comparison with what Google holds.
        gm::Deck deck = read_deck();
        plans = compile::compile(deck, edits);
        Json requests = Json::array();
        for (auto& plan : plans) {
            // Plans that did not compile add no requests. They stay in plans, where the caller can
            // find the failure.
            auto* compiled = std::get_if<compile::Compiled>(&plan);
            if (!compiled) continue;
            // request_index counts within this edit's own requests, so the address must be filled
            // in before they are appended to the common batch, where positions shift. With three
            // requests already in the batch, an edit's request 0 lands at position 3.
            for (const auto& image : compiled->edit.images) {
                // Naming the content after the object id gives each image an address of its own,
                // though all serve the same bytes.
                const std::string name = image.object_id + ".png";
                google.add_content(name, picture_bytes(), "image/png");
                compiled->edit.requests[image.request_index]["createImage"]["url"] = google.content_url(name);
            }
            for (const auto& request : compiled->edit.requests) requests.push_back(request);
        }
        if (!requests.empty()) {
            // There are two results, one inside the other: the outer must be ok before the inner,
            // with Google's answer to the batch, can be read.
            auto sent = runtime.block_on(gc::batch_update(gc::Google{*access}, deck_id, requests, std::nullopt));
            EXPECT_TRUE(sent.ok()) << sent.error();
            if (sent.ok()) {
                EXPECT_TRUE(sent->ok()) << sent->error().debug() << "\n" << requests.dump(1);
            }
        }
        return deck;
    }

    static std::string picture_bytes() {
        // A 1 x 1 PNG.
        static const unsigned char png[] = {
            0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
            0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4,
            0x89, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0,
            0x1f, 0x00, 0x05, 0x00, 0x01, 0xff, 0x89, 0x99, 0x3d, 0x1d, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45,
            0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
        // The size is passed because the ninth byte is zero; read as a C string, the picture would
        // end after its 8-byte signature.
        return std::string(reinterpret_cast<const char*>(png), sizeof png);
    }

    // Members are destroyed in reverse order, so google outlives access, whose service_base
    // callback still refers to it.
    hubtest::FakeGoogle google;
    // A pointer, because Access can only be built in the constructor body, once the fake's address
    // is known.
    std::unique_ptr<gc::Access> access;
    runtime::Runtime runtime{runtime::RuntimeOptions{2, 8}};
};

struct RoundTrip {
    // Becomes part of the GoogleTest name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    const char* edits;
};

class CompiledAgainstFakeGoogle : public FakeGoogleDeck, public testing::WithParamInterface<RoundTrip> {};

const RoundTrip kRoundTrips[] = {
    {"text_with_runs_bullets_and_levels",
     R"([{"slide": 2, "ops": [{"op": "set_text", "shape": "body", "paragraphs": [
          "Plain first",
          {"text": "Bulleted 🇩🇪 flag", "bullet": "•"},
          {"runs": ["Two ", {"text": "runs\nwith a break", "bold": true}], "bullet": "•", "level": 1},
          {"text": "Numbered", "bullet": "1."}]}]}])"},
    {"text_in_a_nested_shape_and_a_table_cell",
     R"([{"slide": 2, "ops": [{"op": "set_text", "shape": "s2_badge", "text": "New\nbadge"}]},
         {"slide": 3, "ops": [{"op": "set_cell", "shape": "s3_table", "row": 1, "column": 1, "text": "Café 👩‍👩‍👧"}]}])"},
    {"added_slide_with_text",
     R"([{"op": "add_slide", "layout": "Title and body", "position": 2,
          "ops": [{"op": "set_text", "shape": "title", "text": "A new slide"},
                  {"op": "add_text_box", "name": "Aside", "text": "Beside the body", "x": 60, "y": 400,
                   "width": 300, "height": 60}]}])"},
    {"duplicated_moved_and_deleted_slides",
     R"([{"op": "duplicate_slide", "slide": 2, "position": 1},
         {"op": "move_slide", "slide": 4, "position": 2},
         {"op": "delete_slide", "slide_id": "s1"}])"},
    {"shapes_moved_rotated_renamed_and_reordered",
     R"([{"slide": 3, "ops": [
          {"op": "add_shape", "geometry": "ellipse", "name": "Dot", "x": 100, "y": 100, "width": 80, "height": 80,
           "fill": "#1B7A6E"},
          {"op": "move", "shape": "s3_rotated", "x": 200, "y": 150},
          {"op": "rotate", "shape": "Dot", "degrees": 30},
          {"op": "rename", "shape": "s3_title", "name": "Heading"},
          {"op": "z_order", "shape": "Dot", "to": "back"},
          {"op": "delete", "shape": "s3_rule"}]}])"},
    // Angles far beyond a turn and names with characters XML cannot carry are
    // taken by Google as sent.
    {"huge_and_negative_turns_and_a_control_character_in_a_name",
     R"([{"slide": 3, "ops": [
          {"op": "rotate", "shape": "s3_rotated", "degrees": 1e308},
          {"op": "rotate", "shape": "s3_title", "degrees": -725},
          {"op": "rotate", "shape": "s3_rule", "degrees": 360},
          {"op": "rename", "shape": "s3_title", "name": "A\u0007B"}]}])"},
    {"a_chart_beside_the_text",
     R"([{"slide": 1, "ops": [{"op": "insert_chart", "name": "Sales", "x": 480, "y": 120, "width": 400,
          "height": 240, "chart_data": {"chartType": "bar", "title": "Sales", "categories": ["a", "b"],
          "seriesData": [[1, 2]]}}]}])"},
};

TEST_P(CompiledAgainstFakeGoogle, google_then_holds_the_deck_the_compiler_kept) {
    std::vector<compile::EditPlan> plans;
    const gm::Deck kept = compile_and_send(Json::parse(GetParam().edits), plans);
    // Failed edits are reported one by one without stopping, so the decks are still compared for
    // those that compiled.
    for (const auto& plan : plans) {
        if (const auto* failed = std::get_if<compile::Failed>(&plan)) {
            ADD_FAILURE() << "edit " << failed->index << ": " << failed->message;
        }
    }
    expect_same_deck(kept, read_deck());
}

// The lambda names each test after its case; without it they would only be numbered.
INSTANTIATE_TEST_SUITE_P(Edits, CompiledAgainstFakeGoogle, testing::ValuesIn(kRoundTrips),
                         [](const testing::TestParamInfo<RoundTrip>& info) { return std::string(info.param.name); });

// A copy takes new ids at every depth; writing to it leaves its source as it was.
TEST_F(FakeGoogleDeck, a_duplicated_slide_leaves_its_source_untouched) {
    // Read before anything is sent, as the later check needs the source slide in its first state.
    const gm::Deck before = read_deck();
    std::vector<compile::EditPlan> plans;
    const gm::Deck kept = compile_and_send(Json::parse(R"([{"op": "duplicate_slide", "slide": 2,
        "ops": [{"op": "set_text", "shape": "title", "text": "The copy"}]}])"),
                                           plans);
    ASSERT_EQ(plans.size(), 1u);
    // Points into plans, so plans must stay unchanged while compiled is used below. The message in
    // the next assertion is built only when it fails, so std::get does not throw for a plan that
    // compiled.
    const auto* compiled = std::get_if<compile::Compiled>(&plans[0]);
    ASSERT_NE(compiled, nullptr) << std::get<compile::Failed>(plans[0]).message;
    const gm::Deck after = read_deck();
    expect_same_deck(kept, after);
    // The source slide is the one read before.
    const gm::Page* source = after.page("s2");
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(source->elements.size(), before.page("s2")->elements.size());
    // The comparison runs through expect_same_element, so nested shapes of the source are covered
    // too.
    for (std::size_t i = 0; i < source->elements.size(); ++i) {
        expect_same_element(before.page("s2")->elements[i], source->elements[i], "s2");
    }
    // The copy's shapes, nested ones too, have ids of their own: the badge
    // inside the group is no longer found by its source's id.
    gm::Deck copy_of_kept = kept;
    const std::string badge_on_the_copy = R"([{"slide_id": ")" + *compiled->edit.slide_id +
                                          R"(", "ops": [{"op": "set_text", "shape": "s2_badge", "text": "x"}]}])";
    // Compiled but never sent: the edit is expected to fail because the copied slide has no shape
    // with the id s2_badge.
    const auto again = compile::compile(copy_of_kept, Json::parse(badge_on_the_copy));
    ASSERT_EQ(again.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<compile::Failed>(again[0]));
    const gm::Page* copy = after.page(*compiled->edit.slide_id);
    ASSERT_NE(copy, nullptr);
    for (const auto& element : copy->elements) {
        // rfind with position 0 looks only at the start of the string: "s2_badge" gives 0 and
        // fails, while an id without that prefix gives npos. The inner loop makes the same check
        // on direct children.
        EXPECT_NE(element.object_id.rfind("s2", 0), 0u) << element.object_id;
        for (const auto& child : element.children) EXPECT_NE(child.object_id.rfind("s2", 0), 0u) << child.object_id;
    }
}

}  // namespace
