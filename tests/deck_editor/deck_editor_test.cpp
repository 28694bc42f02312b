// The native deck editor against the file head's world: a headless shell
// whose chart renderers are the chart page stand-in, and small decks written
// to a temporary folder. Every edit goes through the real commit.
#include "deck_editor/deck_editor.h"
#include "deck_editor/editor_page.h"
#include "editor_stand_in/editor_page.h"

#include "chart_stand_in/chart_document.h"
#include "core/json.h"
#include "crypto/crypto.h"
#include "slide_render/picture_pool.h"
#include "stand_in_hub.h"
#include "support/busy_pictures.h"
#include "support/env.h"
#include "support/eventually.h"
#include "pptx_file/package.h"
#include "test_decks.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using core::Json;
using namespace std::chrono_literals;

// Writes a test deck with the given number of slides and returns its canonical path, the form the
// tests expect back in file_path lines and in current(). It uses EXPECT because ASSERT cannot
// stand in a function that returns a value; when packing fails, an empty file is written.
std::string write_deck(const std::filesystem::path& file, std::size_t slides) {
    auto bytes = head_test::test_deck(slides, {}).to_bytes();
    EXPECT_TRUE(bytes.ok());
    hubtest::write_file(file, bytes.ok() ? *bytes : std::string());
    return std::filesystem::canonical(file).string();
}

// The width in a PNG's header; 0 when the bytes are no PNG.
std::uint32_t png_width(const std::string& base64) {
    auto bytes = crypto::base64_decode(base64);
    // The first 24 bytes hold the signature (8), the chunk length and type (4 each), the width at
    // 16 and the height at 20.
    if (!bytes.ok() || bytes->size() < 24 || bytes->compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return 0;
    // The step through unsigned char keeps bytes from 0x80 up from being sign-extended. The width
    // is stored high byte first: 960 is 00 00 03 C0, so 3 << 8 | 192.
    const auto byte = [&](std::size_t at) { return static_cast<std::uint32_t>(static_cast<unsigned char>((*bytes)[at])); };
    return byte(16) << 24 | byte(17) << 16 | byte(18) << 8 | byte(19);
}

class DeckEditor : public testing::Test {
protected:
    // The members are built before this body runs, so the hub and the temporary folder are ready
    // for use here. Each test gets its own three-slide deck and editor.
    DeckEditor() {
        deck = write_deck(dir / "deck.pptx", 3);
        deck_editor::Services services{hub.channel(), std::make_shared<slide_render::PicturePool>(2, 4)};
        editor = std::make_shared<deck_editor::Editor>(std::move(services));
    }

    // Sends one request as workspace "w1" and blocks until the editor has answered. A refusal
    // still arrives as a successful result whose JSON has ok false, so the EXPECT here fails only
    // when there is no reply at all; the tests judge refusals themselves.
    Json ask(const std::string& action, const std::string& path, std::optional<std::string> tool = std::nullopt,
             Json args = Json::object()) {
        deck_editor::Call call{"r", action, path, "w1", std::move(tool), std::move(args)};
        auto reply = hub.runtime.block_on(editor->answer(std::move(call)));
        EXPECT_TRUE(reply.ok());
        return reply.ok() ? *reply : Json();
    }
    Json call(const std::string& tool, Json args = Json::object()) { return ask("call", deck, tool, std::move(args)); }

    // The words of a reply stand under "text" or, in a refusal, under "error"; with neither the
    // result is empty.
    static std::string text(const Json& reply) { return reply.value("text", reply.value("error", std::string())); }

    // Members are destroyed in reverse order, so the fixture lets go of the editor before the
    // folder and the hub it works with.
    head_test::StandInHub hub;
    hubtest::TempDir dir;
    std::string deck;
    std::shared_ptr<deck_editor::Editor> editor;
};

TEST_F(DeckEditor, answers_documents_workbooks_markdown_and_other_files_at_once) {
    // None of these paths has to exist: the answer depends on the extension alone, in either case
    // of letters, and is the same for each action.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"/nowhere/report.docx", std::string(deck_editor::kDocumentRefusedText)},
        {"/nowhere/Report.DOCX", std::string(deck_editor::kDocumentRefusedText)},
        {"/nowhere/sheet.xlsx", std::string(deck_editor::kWorkbookRefusedText)},
        {"/nowhere/notes.md", "Hub's file tools don't work on Markdown files."},
        {"/nowhere/photo.png", "Hub's editor on Linux opens .pptx, .pptm and .potx decks; /nowhere/photo.png is none"},
    };
    for (const std::string action : {"open", "call", "tools"}) {
        for (const auto& [path, message] : cases) {
            const auto asked = std::chrono::steady_clock::now();
            const Json reply = ask(action, path, "inspect_presentation");
            EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
            // The default is the value that fails the check, so a reply without "ok" does not
            // pass. The tests below use the same pattern both ways round.
            EXPECT_EQ(reply.value("ok", true), false) << path;
            EXPECT_TRUE(text(reply).starts_with(message)) << path << ": " << text(reply);
        }
    }
}

TEST_F(DeckEditor, opens_a_deck_lists_its_tools_and_closes_it) {
    const Json opened = ask("open", deck);
    ASSERT_EQ(opened.value("ok", false), true) << opened.dump();
    EXPECT_EQ(opened["slide_count"], 3);
    EXPECT_EQ(opened["kind"], "deck");
    EXPECT_EQ(opened["created_workspace"], false);
    ASSERT_TRUE(editor->current("w1"));
    EXPECT_EQ(editor->current("w1")->file, deck);

    const Json tools = ask("tools", deck);
    ASSERT_EQ(tools.value("ok", false), true);
    std::vector<std::string> names;
    for (const Json& entry : tools["tools"]) {
        EXPECT_EQ(entry["type"], "function");
        EXPECT_EQ(entry["function"]["parameters"]["type"], "object");
        names.push_back(entry["function"]["name"]);
    }
    // Vector equality also fixes the order in which the tools are listed.
    EXPECT_EQ(names, std::vector<std::string>(std::begin(deck_editor::kToolNames), std::end(deck_editor::kToolNames)));
    // The text holds the same list as JSON, for a caller that reads only the text.
    EXPECT_EQ(Json::parse(text(tools)), tools["tools"]);

    EXPECT_EQ(ask("save", deck).value("ok", false), true);
    EXPECT_EQ(ask("close", deck).value("ok", false), true);
    EXPECT_FALSE(editor->current("w1"));

    // These are asked after the close, so a refusal of an unknown action, an unknown tool or wrong
    // args does not depend on an open deck.
    const std::vector<std::pair<Json, std::string>> refusals{
        {ask("office_call", deck, "list_files"), "The deck editor does not take the action office_call."},
        {call("draw_circle"), "The deck editor has no tool draw_circle; its tools are inspect_presentation, "},
        {call("inspect_slide", Json::array()), "args must be an object."},
    };
    for (const auto& [reply, message] : refusals) {
        EXPECT_EQ(reply.value("ok", true), false);
        EXPECT_TRUE(text(reply).starts_with(message)) << text(reply);
    }
}

// Four ways into the editor meet the same unreadable file. No exact wording is fixed: the message
// must not be empty and must not contain "did not". The file has to keep its bytes.
TEST_F(DeckEditor, a_deck_that_does_not_read_gets_the_readers_message) {
    hubtest::write_file(dir / "broken.pptx", "not a zip archive");
    const std::string broken = std::filesystem::canonical(dir / "broken.pptx").string();
    for (const Json& reply : {ask("open", broken), ask("call", broken, "inspect_presentation"),
                              ask("call", broken, "render_slide"), ask("call", broken, "go_to_slide", Json{{"index", 0}})}) {
        EXPECT_EQ(reply.value("ok", true), false);
        EXPECT_FALSE(text(reply).empty());
        EXPECT_EQ(text(reply).find("did not"), std::string::npos) << text(reply);
    }
    EXPECT_EQ(hubtest::read_file(broken), "not a zip archive");
}

TEST_F(DeckEditor, inspects_the_deck_or_the_slides_asked_for_and_one_slide_with_its_picture) {
    const std::string whole = text(call("inspect_presentation"));
    EXPECT_TRUE(whole.starts_with("file_path: " + deck)) << whole;
    for (const std::string head : {"slide 1 (id 256", "slide 2 (id 257", "slide 3 (id 258", "\"Label\"", "slide 2"}) {
        EXPECT_NE(whole.find(head), std::string::npos) << head;
    }
    // "slides" counts from 1, while "index" further down counts from 0: slides 2 and index 1 both
    // mean the slide with id 257. That is why 0 is refused here but is a valid index.
    const std::string second = text(call("inspect_presentation", Json{{"slides", {2}}}));
    EXPECT_NE(second.find("slide 2 (id 257"), std::string::npos);
    EXPECT_EQ(second.find("slide 1 (id 256"), std::string::npos);
    EXPECT_EQ(text(call("inspect_presentation", Json{{"slides", {0}}})), "slides must be a list of slide numbers from 1.");

    const Json slide = call("inspect_slide", Json{{"index", 1}});
    ASSERT_EQ(slide.value("ok", false), true) << slide.dump();
    EXPECT_TRUE(text(slide).starts_with("slide 2 (id 257")) << text(slide);
    // 960 px is the width when none is asked for.
    EXPECT_EQ(png_width(slide.value("image_png", "")), 960u);
    EXPECT_EQ(text(call("inspect_slide", Json{{"index", 3}})),
              "slide index 3 is outside the deck's 3 slides (index counts from 0).");
}

TEST_F(DeckEditor, renders_a_slide_at_a_width_within_bounds) {
    struct Case {
        Json width;
        std::uint32_t drawn;  // 0: refused
    };
    // A null width stands for leaving the argument out. 15 and 4001 lie just outside the bounds,
    // and text, negative and fractional numbers get the same message as those.
    const std::vector<Case> cases{{Json(), 960}, {16, 16}, {321, 321},   {15, 0},
                                  {4001, 0},     {"wide", 0}, {-5, 0}, {12.5, 0}};
    for (const Case& test : cases) {
        Json args{{"index", 0}};
        if (!test.width.is_null()) args["width"] = test.width;
        const Json reply = call("render_slide", args);
        if (test.drawn == 0) {
            EXPECT_EQ(text(reply), "width must be a whole number of px from 16 to 4000.") << test.width;
        } else {
            EXPECT_EQ(png_width(reply.value("image_png", "")), test.drawn) << test.width << text(reply);
        }
    }
}

TEST_F(DeckEditor, go_to_slide_sets_the_slide_later_calls_use_and_changes_no_file) {
    const std::string before = hubtest::read_file(deck);
    EXPECT_EQ(text(call("go_to_slide", Json{{"index", 2}})), "current slide: 3 of 3 (index 2)");
    EXPECT_EQ(hubtest::read_file(deck), before);
    // A refused move must leave the current slide alone; the inspection below, which names no
    // index, still finds the third slide.
    EXPECT_EQ(text(call("go_to_slide", Json{{"index", 3}})),
              "slide index 3 is outside the deck's 3 slides (index counts from 0).");
    EXPECT_EQ(text(call("go_to_slide")), "index is required: the slide counted from 0.");

    EXPECT_TRUE(text(call("inspect_slide")).starts_with("slide 3 (id 258"));
    // Without "slide" the edit goes to the current slide. The check then asks for index 2
    // explicitly, so it does not rely on the current slide itself.
    const Json written = call("set_text", Json{{"shape", "Label"}, {"text", "on the current slide"}});
    ASSERT_EQ(written.value("ok", false), true) << text(written);
    const std::string third = text(call("inspect_slide", Json{{"index", 2}}));
    EXPECT_NE(third.find("on the current slide"), std::string::npos) << third;
}

TEST_F(DeckEditor, set_text_writes_through_the_commit_and_a_failed_edit_leaves_every_byte) {
    const Json written = call("set_text", Json{{"slide", 1}, {"shape", "Label"}, {"text", "Hello\nWorld"}});
    ASSERT_EQ(written.value("ok", false), true) << text(written);
    EXPECT_TRUE(text(written).starts_with("status: written\nfile_path: " + deck + "\nslides_changed: [1]")) << text(written);
    // The line break in the text shows up as a second, indented line in the reply.
    EXPECT_NE(text(written).find("      World"), std::string::npos) << text(written);

    const std::string before = hubtest::read_file(deck);
    // The time stamp is compared as well as the bytes, since a rewrite with identical content
    // would pass a comparison of bytes alone.
    const auto stamp = std::filesystem::last_write_time(deck);
    // An unknown shape, a slide beyond the deck and a missing "text". A single tool call is
    // reported as edit 1, the same numbering a batch uses.
    const std::vector<std::pair<Json, std::string>> failures{
        {Json{{"slide", 1}, {"shape", "Nope"}, {"text", "x"}}, "edit 1 (set_text): "},
        {Json{{"slide", 9}, {"shape", "Label"}, {"text", "x"}}, "edit 1 (set_text): "},
        {Json{{"slide", 1}, {"shape", "Label"}}, "edit 1 (set_text): "},
    };
    for (const auto& [args, message] : failures) {
        const Json refused = call("set_text", args);
        EXPECT_EQ(refused.value("ok", true), false);
        EXPECT_TRUE(text(refused).starts_with("Nothing was written to " + deck + ": " + message)) << text(refused);
    }
    EXPECT_EQ(hubtest::read_file(deck), before);
    EXPECT_EQ(std::filesystem::last_write_time(deck), stamp);
}

TEST_F(DeckEditor, batch_writes_every_call_in_one_commit_or_none) {
    const std::string before = hubtest::read_file(deck);
    // The third call fails because slide 2 has no shape 99. The two before it are valid, so an
    // unchanged file shows that their work was not written either.
    const Json failing{{"calls",
                        {Json{{"tool", "set_text"}, {"args", {{"slide", 1}, {"shape", "Label"}, {"text", "first"}}}},
                         Json{{"tool", "add_slide"}, {"args", Json::object()}},
                         Json{{"tool", "set_text"}, {"args", {{"slide", 2}, {"shape", 99}, {"text", "missing"}}}}}}};
    const Json refused = call("batch", failing);
    EXPECT_EQ(refused.value("ok", true), false);
    EXPECT_TRUE(text(refused).starts_with("Nothing was written to " + deck + ": edit 3 (set_text): ")) << text(refused);
    EXPECT_EQ(hubtest::read_file(deck), before);

    // A reading tool is refused by its place in the list, as "call 1", instead of failing as an
    // edit.
    const Json reading{{"calls", {Json{{"tool", "inspect_slide"}}}}};
    EXPECT_EQ(text(call("batch", reading)), "Nothing was written to " + deck +
                                                ": call 1: batch takes set_text, add_slide, insert_chart and "
                                                "update_chart; call inspect_slide on its own.");
    EXPECT_EQ(hubtest::read_file(deck), before);

    Json good = failing;
    // Index 2 is the third, failing call. The remaining two set a text and add a slide, which
    // takes the deck from 3 to 4 slides.
    good["calls"].erase(2);
    // run_command wraps another tool's name and arguments, and must reach the same batch.
    const Json written = call("run_command", Json{{"command", "batch"}, {"args", good}});
    ASSERT_EQ(written.value("ok", false), true) << text(written);
    const std::string listing = text(call("inspect_presentation"));
    EXPECT_NE(listing.find("(4 slides)"), std::string::npos) << listing;
    EXPECT_NE(listing.find("first"), std::string::npos);
}

TEST_F(DeckEditor, inserts_and_updates_a_chart_that_list_charts_shows_with_its_values) {
    // Complete chart data, with the grid the chart windows keep.
    Json chart = head_test::sample_chart();
    chart_stand_in::keep_in_step(chart);
    // The position is given in plain numbers and the size as text with a unit, so both forms are
    // covered.
    const Json inserted = call("insert_chart", Json{{"slide", 2},
                                                    {"chart_data", chart},
                                                    {"x", 100},
                                                    {"y", 100},
                                                    {"width", "4in"},
                                                    {"height", "3in"},
                                                    {"name", "Revenue chart"}});
    ASSERT_EQ(inserted.value("ok", false), true) << text(inserted);
    EXPECT_NE(text(inserted).find("(inserted), verified true"), std::string::npos) << text(inserted);

    std::string listing = text(call("list_charts"));
    const auto at = listing.find("chart_ref: pptx-file:");
    ASSERT_NE(at, std::string::npos) << listing;
    // "chart_ref: " is 11 characters long, so the reference starts at + 11 and runs to the end of
    // its line.
    const std::string ref = listing.substr(at + 11, listing.find('\n', at) - at - 11);
    // The match ends after the 3, so further digits or a fraction may follow.
    EXPECT_NE(listing.find("\"Sales\":{\"Q1\":3"), std::string::npos) << listing;
    EXPECT_NE(text(call("get_chart", Json{{"chart_ref", ref}})).find("data (update_chart args): "), std::string::npos);

    // The reference from the listing is used again after the insert, and the new series must show
    // up in a fresh listing.
    const Json updated = call("update_chart", Json{{"chart_ref", ref},
                                                   {"categories", {"Q1", "Q2"}},
                                                   {"series", {Json{{"name", "Costs"}, {"values", {7, 9}}}}}});
    ASSERT_EQ(updated.value("ok", false), true) << text(updated);
    listing = text(call("list_charts"));
    EXPECT_NE(listing.find("\"Costs\":{\"Q1\":7"), std::string::npos) << listing;
    EXPECT_TRUE(hub.renderer_windows().empty());

    const std::string before = hubtest::read_file(deck);
    // A type that is refused must leave the file as the last good update wrote it.
    const Json refused = call("update_chart", Json{{"chart_ref", ref}, {"type", "noSuchType"}});
    EXPECT_EQ(refused.value("ok", true), false);
    EXPECT_EQ(hubtest::read_file(deck), before);
    // After a refusal the renderer window may take a moment to go, so this waits for it; after the
    // successful update above it must be gone by the time of the reply.
    EXPECT_TRUE(hubtest::eventually([&] { return hub.renderer_windows().empty(); }));
    // A reference carries the deck it belongs to, so one from elsewhere is refused instead of
    // being matched to a chart here.
    EXPECT_TRUE(text(call("update_chart", Json{{"chart_ref", "pptx-file:0000000000/256/3"}, {"title", "x"}}))
                    .ends_with("names a chart of another deck; list_charts gives this deck's charts."));
}

// The decks the editor keeps between calls, with a short settling time so
// that a file written by the test is vouched for by its stamp moments later.
class KeptDecks : public DeckEditor {
protected:
    // kSettled is the sleep that takes a freshly written file past the settling time; it has to
    // stay longer than kSettle, or the tests that expect no new read will fail.
    static constexpr auto kSettle = 30ms;
    static constexpr auto kSettled = 80ms;

    // The base constructor has already written the deck and made an editor with the default
    // settling time; this one takes its place.
    KeptDecks() {
        deck_editor::Services services{hub.channel(), std::make_shared<slide_render::PicturePool>(2, 4)};
        services.settle = kSettle;
        editor = std::make_shared<deck_editor::Editor>(std::move(services));
    }
    // The tests tell three figures apart: reads of the file, packages unpacked from it, and decks
    // held at the moment. A read whose bytes turn out unchanged raises the first but not the
    // second.
    deck_editor::LoadedDecks::Figures figures() const { return editor->kept_decks(); }

    // The deck with slide 1's text changed to "slide {mark}" for a mark
    // whose package is exactly `size` bytes long: a change that only the
    // bytes, not the size, can show.
    static std::string same_size_deck(std::size_t size) {
        // The package is compressed, so its size can vary with the mark. Marks are tried until one
        // gives the wanted size; "1" is left out, as it would change nothing. An empty result
        // means that none fitted.
        for (const char mark : std::string_view("23456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) {
            pptx_file::Package package = head_test::test_deck(3, {});
            std::string slide(*package.part("ppt/slides/slide1.xml"));
            const auto at = slide.find("slide 1<");
            if (at == std::string::npos) return {};
            // "slide " is six characters long, so this is the digit.
            slide[at + 6] = mark;
            package.set_part("ppt/slides/slide1.xml", std::move(slide));
            auto bytes = package.to_bytes();
            if (bytes.ok() && bytes->size() == size) return *bytes;
        }
        return {};
    }
};

TEST_F(KeptDecks, reads_a_deck_once_while_its_file_stays_the_same_and_again_after_each_change) {
    struct Change {
        std::string name;
        std::function<void()> apply;
        std::string shows;  // in the inspection after the change
        // When false, the file is read again but its bytes match those of the kept deck, which
        // stays in use.
        bool unpacks;       // a new deck, not the kept one
    };
    // The changes run in this order on one file, each starting from what the one before left: 3
    // slides, then 3, 4, 5 and 5.
    const std::vector<Change> changes{
        {"the same size with its modification time put back",
         [&] {
             // The time is taken before the write and put back after it, so neither the size nor
             // the modification time gives the change away.
             const auto time = std::filesystem::last_write_time(deck);
             const std::string bytes = same_size_deck(std::filesystem::file_size(deck));
             ASSERT_FALSE(bytes.empty());
             hubtest::write_file(deck, bytes);
             std::filesystem::last_write_time(deck, time);
         },
         "(3 slides)", true},
        {"rewritten with a fourth slide", [&] { write_deck(deck, 4); }, "(4 slides)", true},
        {"a new file renamed into place",
         [&] {
             write_deck(dir / "next.pptx", 5);
             std::filesystem::rename(dir / "next.pptx", deck);
         },
         "(5 slides)", true},
        {"touched, its bytes the same",
         [&] { std::filesystem::last_write_time(deck, std::filesystem::file_time_type::clock::now()); }, "(5 slides)",
         false},
    };
    write_deck(deck, 3);
    for (const Change& change : changes) {
        // Lets the file settle before the first inspection. Without this the second one would read
        // the file again, and the check on reads would fail.
        std::this_thread::sleep_for(kSettled);
        const std::string before = text(call("inspect_presentation"));
        const auto kept = figures();
        EXPECT_EQ(text(call("inspect_presentation")), before) << change.name;
        EXPECT_EQ(figures().reads, kept.reads) << change.name << ": the kept deck was not used";

        change.apply();
        const std::string after = text(call("inspect_presentation"));
        EXPECT_NE(after.find(change.shows), std::string::npos) << change.name << ": " << after;
        // For a touched file the text stays equal, and for the other changes it must differ. Each
        // change costs exactly one read, whether or not a new deck is unpacked.
        EXPECT_EQ(after != before, change.unpacks) << change.name;
        EXPECT_EQ(figures().reads, kept.reads + 1) << change.name;
        EXPECT_EQ(figures().unpacked, kept.unpacked + (change.unpacks ? 1 : 0)) << change.name;
    }
    // A changed deck replaces the old one under the same path and is not kept beside it.
    EXPECT_EQ(figures().kept, 1u);
}

// Runs on the plain fixture for its default settling time. The deck was written just before, so
// its stamp is not yet relied on: three calls make three reads, but the equal bytes are unpacked
// once.
TEST_F(DeckEditor, a_file_written_moments_ago_is_compared_on_every_call_and_unpacked_once) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(call("inspect_presentation").value("ok", false), true);
    EXPECT_EQ(editor->kept_decks().reads, 3u);
    EXPECT_EQ(editor->kept_decks().unpacked, 1u);
}

TEST_F(KeptDecks, pictures_charts_and_the_current_slide_come_from_the_kept_deck) {
    // The first picture loads the deck; the calls up to the next write must then manage without
    // another read.
    std::this_thread::sleep_for(kSettled);
    ASSERT_EQ(png_width(call("render_slide", Json{{"index", 0}}).value("image_png", "")), 960u);
    const auto kept = figures();
    EXPECT_EQ(png_width(call("render_slide", Json{{"index", 2}, {"width", 200}}).value("image_png", "")), 200u);
    EXPECT_TRUE(text(call("inspect_slide", Json{{"index", 1}})).starts_with("slide 2 (id 257"));
    EXPECT_TRUE(text(call("list_charts")).starts_with("file_path: " + deck));
    EXPECT_EQ(text(call("go_to_slide", Json{{"index", 2}})), "current slide: 3 of 3 (index 2)");
    EXPECT_EQ(figures().reads, kept.reads);
    EXPECT_EQ(figures().unpacked, kept.unpacked);

    // go_to_slide reads the slide list of a changed file, not the whole deck.
    write_deck(deck, 5);
    EXPECT_EQ(text(call("go_to_slide", Json{{"index", 4}})), "current slide: 5 of 5 (index 4)");
    EXPECT_EQ(figures().unpacked, kept.unpacked);
    // No index is given, so this draws the slide chosen just above. It needs the whole deck, which
    // is when the changed file is unpacked.
    const Json fifth = call("render_slide");
    EXPECT_EQ(png_width(fifth.value("image_png", "")), 960u) << text(fifth);
    EXPECT_EQ(figures().unpacked, kept.unpacked + 1);
    EXPECT_EQ(text(call("render_slide", Json{{"index", 5}})),
              "slide index 5 is outside the deck's 5 slides (index counts from 0).");
}

// A picture of a kept deck is looked for on an idle picture thread; with the
// only thread busy and its queue full, the call still answers as it did
// before: a cached picture at once, any other with the busy text.
TEST_F(KeptDecks, pictures_of_a_kept_deck_answer_alike_while_the_picture_thread_is_busy) {
    // The test keeps a handle on the pool so that it can occupy the editor's picture thread
    // further down.
    auto pool = std::make_shared<slide_render::PicturePool>(1, 1);
    deck_editor::Services services{hub.channel(), pool};
    services.settle = kSettle;
    editor = std::make_shared<deck_editor::Editor>(std::move(services));
    // Six slides: a deck no other test draws, so the picture cache, which is
    // the process's, holds none of its pictures yet.
    write_deck(deck, 6);
    std::this_thread::sleep_for(kSettled);
    // Draws slide 1 while the thread is free, which puts its picture in the cache for the check
    // under load.
    const std::string first = call("render_slide", Json{{"index", 0}}).value("image_png", "");
    ASSERT_EQ(png_width(first), 960u);
    const auto kept = figures();
    EXPECT_EQ(call("render_slide", Json{{"index", 0}}).value("image_png", ""), first);
    EXPECT_EQ(text(call("render_slide", Json{{"index", 6}})),
              "slide index 6 is outside the deck's 6 slides (index counts from 0).");
    EXPECT_EQ(figures().reads, kept.reads);

    // From here to release() the pool has no room for more work. taken() is asserted because
    // without it the answers below would prove nothing.
    hubtest::BusyPictures busy(*pool, 1, 1);
    ASSERT_TRUE(busy.taken());
    EXPECT_EQ(call("render_slide", Json{{"index", 0}}).value("image_png", ""), first);
    // Index 4 has not been drawn yet, so it cannot come from the cache.
    EXPECT_EQ(text(call("render_slide", Json{{"index", 4}})), deck_editor::kPicturesBusyText);
    // An index outside the deck gets its own message even now, not the busy text.
    EXPECT_EQ(text(call("render_slide", Json{{"index", 6}})),
              "slide index 6 is outside the deck's 6 slides (index counts from 0).");
    busy.release();
    // The busy answer must not stick: the same slide is drawn once the thread is free.
    EXPECT_EQ(png_width(call("render_slide", Json{{"index", 4}}).value("image_png", "")), 960u);
}

TEST_F(KeptDecks, close_and_an_unreadable_file_drop_the_deck_and_at_most_four_are_kept) {
    EXPECT_EQ(call("inspect_presentation").value("ok", false), true);
    EXPECT_EQ(figures().kept, 1u);
    EXPECT_EQ(ask("close", deck).value("ok", false), true);
    EXPECT_EQ(figures().kept, 0u);

    EXPECT_EQ(call("inspect_presentation").value("ok", false), true);
    // The kept deck is no fallback: once the file cannot be read as a deck, the call fails and the
    // old copy goes.
    hubtest::write_file(deck, "no longer a deck");
    EXPECT_EQ(call("inspect_presentation").value("ok", true), false);
    EXPECT_EQ(figures().kept, 0u);

    // Six different files go past the limit, so some of the earlier decks must have been dropped.
    for (int i = 0; i < 6; ++i) {
        const std::string other = write_deck(dir / fmt::format("deck{}.pptx", i), 1);
        EXPECT_EQ(ask("call", other, "inspect_presentation").value("ok", false), true);
    }
    EXPECT_EQ(figures().kept, deck_editor::kMaxKeptDecks);
}

// The page in a shell whose command handler notes what the page invokes.
class DeckEditorPage : public testing::Test {
protected:
    DeckEditorPage() {
        platform::HeadlessShellOptions options;
        // Keeps the shell running while no window is open, as at the start of each test.
        options.exit_when_last_window_closes = false;
        shell.emplace(options);
        shell->set_command_handler([this](platform::InvokeRequest request, platform::Responder respond) {
            {
                // Guards the list, which the handler fills while the test reads it through
                // calls(). The lock ends before respond, so nothing that respond sets off runs
                // with the mutex held.
                std::lock_guard lock(mutex);
                invoked.push_back(Json{{"command", request.command}, {"args", request.args}});
            }
            respond(platform::InvokeResponse::value(Json(nullptr)));
        });
        EXPECT_TRUE(shell->start());
        // No picture pool is given: the requests here name an .xlsx file, which is answered
        // without drawing.
        editor = std::make_shared<deck_editor::Editor>(
            deck_editor::Services{chart_channel::Channel{popup::App{*shell, state}}, nullptr});
    }
    // Stops the shell and waits for it before the members go, since its handler uses the mutex and
    // the list.
    ~DeckEditorPage() override {
        shell->request_exit(0);
        static_cast<void>(shell->wait_for_exit(10s));
    }
    // Returns a copy, so the caller can look through it without the lock while more commands
    // arrive.
    std::vector<Json> calls() {
        std::lock_guard lock(mutex);
        return invoked;
    }
    // Both tests call this after their install calls, so that the window opens with the page
    // already in place.
    void open_hub_window() {
        platform::WindowOptions window;
        window.label = "popover-control-panel-1";
        window.url = "hubwindow://localhost/control-panel.html";
        ASSERT_TRUE(shell->create_window(window).ok());
    }
    // Only the id varies. The path need not exist, since a workbook is refused by its extension.
    static Json payload(const std::string& id) {
        return Json{{"requestId", id}, {"action", "open"}, {"workspaceId", nullptr}, {"conversationId", ""},
                    {"path", "/p/notes.xlsx"}, {"tool", nullptr}, {"args", Json::object()}};
    }

    popup::AppState state;
    runtime::Runtime runtime{runtime::RuntimeOptions{2, 4}};
    std::mutex mutex;
    std::vector<Json> invoked;
    // Declared after the state, mutex and list that its handler and the editor use, so it is
    // destroyed before them; the editor, which refers to the shell, comes after it and is released
    // first.
    std::optional<platform::HeadlessShell> shell;
    std::shared_ptr<deck_editor::Editor> editor;
};

TEST_F(DeckEditorPage, takes_and_answers_each_request_once_as_the_hub_window) {
    deck_editor::install_deck_editor(*shell, runtime, editor);
    open_hub_window();
    // An event sent before the page listens may be lost, so the request is sent again until both
    // commands have come in. The id stays the same, so the repeats must not be answered a second
    // time.
    ASSERT_TRUE(hubtest::eventually([&] {
        shell->emit("mcp-editor-call", payload("r1"));
        return calls().size() >= 2;
    }));
    shell->emit("mcp-editor-call", payload("r1"));
    // Leaves time for a wrong second answer to the repeated request to arrive before the list is
    // compared.
    std::this_thread::sleep_for(100ms);
    // The acknowledgement must come before the reply, and nothing may follow.
    const std::vector<Json> expected{
        Json{{"command", "mcp_editor_ack"}, {"args", {{"requestId", "r1"}}}},
        Json{{"command", "mcp_editor_reply"},
             {"args", {{"requestId", "r1"}, {"reply", {{"ok", false}, {"error", deck_editor::kWorkbookRefusedText}}}}}}};
    EXPECT_EQ(calls(), expected);
}

TEST_F(DeckEditorPage, a_stand_in_script_installed_afterwards_takes_its_place) {
    deck_editor::install_deck_editor(*shell, runtime, editor);
    editor_stand_in::Script script;
    // The script has no other rule, so this one answers whatever request comes.
    script.otherwise = editor_stand_in::Rule{};
    script.otherwise->reply = Json{{"ok", true}, {"text", "scripted"}};
    editor_stand_in::install_editor_page(*shell, std::make_shared<const editor_stand_in::Script>(script));
    open_hub_window();
    ASSERT_TRUE(hubtest::eventually([&] {
        shell->emit("mcp-editor-call", payload("r1"));
        return calls().size() >= 2;
    }));
    // The editor itself would have refused this workbook, so the scripted text shows which of the
    // two pages answered. The last command is the reply, after the acknowledgement.
    EXPECT_EQ(calls().back()["args"]["reply"]["text"], "scripted");
}

}  // namespace
