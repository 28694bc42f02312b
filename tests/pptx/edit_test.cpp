// The edit runner on small decks written by hand: the reports agents read,
// line by line and key by key; each edit all or nothing, down to the bytes of
// the written package; what the caller is told to render.
#include "pptx/edit.h"

#include "core/text.h"
#include "editor_fixtures.h"
#include "pptx/opc.h"
#include "pptx/shapes.h"
#include "runner_fixtures.h"
#include "slide_ops/frames.h"
#include "support/env.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <new>

#include <sys/stat.h>
#include "support/peers.h"

namespace edit_test {
namespace {

using namespace runner_test;
using pptx::edit::EditOutcome;
using pptx_file::Package;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Edits the package in place and returns the outcome, so a test inspects both afterwards. The list
// is taken by value to let callers pass a braced list or a temporary vector straight in.
EditOutcome run(Package& package, std::vector<core::Json> edits) { return pptx::edit::apply(package, edits); }

// Takes the edits as the text of one JSON array and copies its elements into the vector the runner
// wants. An edit's place in the array, counted from 1, is the number its report carries under
// "edit", while the tests index the reports from 0.
EditOutcome run_list(Package& package, std::string_view edit_list) {
    const core::Json list = json(edit_list);
    return run(package, std::vector<core::Json>(list.begin(), list.end()));
}

// Slide 1: the title placeholder (its frame from the layout: 48, 24, 864, 96
// px), the text box "Box" (96, 96, 192, 96 px) and the picture "Photo" (480,
// 192, 200, 150 px); slide 2: "Frame" (100, 100, 500, 300 px), "Small" (100
// by 50 px) and "Wide" (600 by 100 px) at the top left corner; slide 3, on
// the blank layout: "Loose", a shape without any frame. The slide is 1280 by
// 720 px.
Package shapes_deck() {
    // Frames are written in EMU, 9525 to a pixel: 914400 is 96 px, 1828800 is 192 px and 1428750
    // is 150 px. The three slides get the ids 256, 257 and 258 in this order, and the shapes of
    // slide 1 the ids 2, 3 and 4, so 259 and 5 are the next ones free. The expected reports depend
    // on these numbers.
    DeckPlan plan;
    plan.slides.push_back(DeckSlide{
        .shapes = title_placeholder(2, "Agenda") + text_box(3, "Box", 914400, 914400, 1828800, 914400, "hello") +
                  picture(4, "Photo", 4572000, 1828800, 1905000, 1428750, "rId2"),
        .rels = {{"rId2", "image", "../media/image1.png"}}});
    // "Wide" is 600 px wide against the 500 px of "Frame", which lets the alignment tests centre a
    // shape that is larger than its box. "Small" and "Wide" both start at 0, 0, so a direction
    // that was left alone is easy to tell from one that was set.
    plan.slides.push_back(DeckSlide{.shapes = text_box(2, "Frame", 952500, 952500, 4762500, 2857500) +
                                              text_box(3, "Small", 0, 0, 952500, 476250) +
                                              text_box(4, "Wide", 0, 0, 5715000, 952500)});
    // The empty p:spPr gives the shape no a:xfrm, and the empty p:nvPr makes it no placeholder, so
    // it cannot take a frame from the layout either. Ops that need a starting position must refuse
    // it.
    plan.slides.push_back(DeckSlide{
        .shapes = "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"Loose\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr/></p:sp>",
        .layout_target = "../slideLayouts/slideLayout2.xml"});
    // The relationship rId2 of slide 1 points to ../media/image1.png, which from ppt/slides
    // resolves to this part name. The two have to change together.
    plan.parts = {{"ppt/media/image1.png", red_png()}};
    return deck(plan);
}

// The shape's frame in pixels as agents read it.
std::string frame_px(const Package& package, std::string_view part, std::string_view name) {
    // Loads the slide afresh from the package, so the frame comes from the bytes an edit left
    // behind and not from anything the runner still holds. EXPECT does not end a function, hence
    // the early return after each failed check, before the value is used.
    auto slide = pptx::shapes::SlideDoc::load(package, part);
    EXPECT_TRUE(slide.ok()) << slide.error();
    if (!slide.ok()) return "";
    auto index = slide->locate_name(name, {});
    EXPECT_TRUE(index.ok()) << index.error();
    if (!index.ok()) return "";
    const auto frame = slide->info_at(package, *index).frame;
    // "no frame" is kept apart from the empty string that the failed lookups above return, so a
    // mismatch tells which of the two happened.
    if (!frame) return "no frame";
    // The dump orders its keys alphabetically, height, width, x, y, and writes pixels with a
    // fraction, such as 96.0. Expected strings must be spelled the same way.
    return slide_ops::frame_json({frame->x, frame->y, frame->cx, frame->cy}).dump();
}

// A PNG file for add_picture, in a folder of its own.
struct PictureFile {
    // Must stay declared before path: members are initialised in the order of their declaration,
    // and path is built from dir.
    hubtest::TempDir dir;
    std::string path = (dir / "red.png").string();
    // The body runs after both members are initialised, so path is complete when the picture is
    // written to it.
    PictureFile() { hubtest::write_file(path, red_png()); }
};

// Fills in the {png} mark by plain replacement because the JSON around it is full of braces, which
// a format string would need doubled. The path goes in without JSON escaping, so it must hold no
// quote or backslash. Text without the mark passes through as it is.
std::string with_path(std::string_view text, const std::string& path) {
    return core::replace_all(text, "{png}", path);
}

// ---------------------------------------------------------------- reports

struct ReportCase {
    // Shown by SCOPED_TRACE when the case fails, as are the like fields of the other tables here.
    std::string_view what;
    // One edit as JSON. It may hold {png}, which becomes the path of the test's picture before the
    // text is parsed.
    std::string_view edit;
    std::string_view report;  // exactly as written, keys in their order
};

// Compares the dumped text of each report and not its JSON value, so a changed key order or number
// format, 90 for 90.0 say, fails the test as well. Agents read this text, so a wording changed in
// the runner has to be changed here too.
TEST(EditRunner, reports_each_edit_with_its_lines_in_key_order) {
    // The frames follow from the 1280 by 720 slide. A text box starts at 128, 72, a tenth of each
    // side. A shape of a quarter of each side, 320 by 180, is centred at (1280 - 320) / 2 = 480
    // and (720 - 180) / 2 = 270. A 4000 by 1000 chart is cut to 80 % of the width, 1024, and keeps
    // its 4 to 1 aspect, so it is 256 high and sits at 128, 232. Default names count one below the
    // shape id: "TextBox 4" has id 5.
    const ReportCase cases[] = {
        {"a text box takes the next free id, its default name and a frame a tenth in from the corner",
         R"j({"slide":1,"ops":[{"op":"add_text_box","text":"Note"}]})j",
         R"j({"edit":1,"ops":[{"added":"text_box","frame_px":{"height":90.0,"width":1024.0,"x":128.0,"y":72.0},)j"
         R"j("name":"TextBox 4","shape_id":5}],"slide":1,"slide_id":256,"status":"applied"})j"},
        {"a preset written in capitals is placed and reported in its own spelling, a quarter of the slide, centred",
         R"j({"slide":1,"ops":[{"op":"add_shape","geometry":"ROUNDRECT"}]})j",
         R"j({"edit":1,"ops":[{"added":"shape","frame_px":{"height":180.0,"width":320.0,"x":480.0,"y":270.0},)j"
         R"j("geometry":"roundRect","name":"roundRect 4","shape_id":5}],"slide":1,"slide_id":256,"status":"applied"})j"},
        {"a preset written in mixed case",
         R"j({"slide":1,"ops":[{"op":"add_shape","geometry":"RoundRect","name":"Pill","x":0,"y":0}]})j",
         R"j({"edit":1,"ops":[{"added":"shape","frame_px":{"height":180.0,"width":320.0,"x":0.0,"y":0.0},)j"
         R"j("geometry":"roundRect","name":"Pill","shape_id":5}],"slide":1,"slide_id":256,"status":"applied"})j"},
        {"a geometry outside the table is refused with all 35 names",
         R"j({"slide":1,"ops":[{"op":"add_shape","geometry":"star6"}]})j",
         R"j({"edit":1,"error":"op 1 (add_shape): geometry \"star6\" is not one of rect, roundRect, ellipse, )j"
         R"j(triangle, rtTriangle, diamond, parallelogram, trapezoid, pentagon, hexagon, octagon, chevron, homePlate, )j"
         R"j(rightArrow, leftArrow, upArrow, downArrow, leftRightArrow, star5, plus, donut, flowChartProcess, )j"
         R"j(flowChartDecision, wedgeRectCallout, wedgeRoundRectCallout, snip1Rect, round1Rect, round2SameRect, line, )j"
         R"j(arc, blockArc, can, cube, heart, cloud.","status":"failed"})j"},
        {"set_cell as the first op fails the edit without lines before it",
         R"j({"slide":1,"ops":[{"op":"set_cell","shape":"Box","row":0,"column":0,"text":"x"}]})j",
         R"j({"edit":1,"error":"op 1 (set_cell): set_cell works on Google Slides decks only for now.",)j"
         R"j("status":"failed"})j"},
        {"set_notes after an op that worked keeps that op's line and the note",
         R"j({"slide":1,"ops":[{"op":"set_text","shape":"Box","text":"hi"},{"op":"set_notes","text":"x"}]})j",
         R"j({"applied_before_failure":["set the text of \"Box\" (1 paragraphs)"],"edit":1,)j"
         R"j("error":"op 2 (set_notes): set_notes works on Google Slides decks only for now.",)j"
         R"j("note":"the edit was rolled back; the ops above are not in the file.","status":"failed"})j"},
        {"two paragraphs into the title placeholder named by its kind",
         R"j({"slide":1,"ops":[{"op":"set_text","shape":"title","text":"One\nTwo"}]})j",
         R"j({"edit":1,"ops":["set the text of \"Title 1\" (2 paragraphs)"],"slide":1,"slide_id":256,)j"
         R"j("status":"applied"})j"},
        {"rotate by a whole number prints no fraction",
         R"j({"slide":1,"ops":[{"op":"rotate","shape":"Box","degrees":90.0}]})j",
         R"j({"edit":1,"ops":["rotated \"Box\" to 90°"],"slide":1,"slide_id":256,"status":"applied"})j"},
        {"rotate by a fraction prints it",
         R"j({"slide":1,"ops":[{"op":"rotate","shape_id":3,"degrees":22.5}]})j",
         R"j({"edit":1,"ops":["rotated \"Box\" to 22.5°"],"slide":1,"slide_id":256,"status":"applied"})j"},
        {"rename with a description only names the shape once",
         R"j({"slide":1,"ops":[{"op":"rename","shape":"Box","description":"a greeting"}]})j",
         R"j({"edit":1,"ops":["renamed \"Box\""],"slide":1,"slide_id":256,"status":"applied"})j"},
        {"rename with a new name",
         R"j({"slide":1,"ops":[{"op":"rename","shape":"Box","name":"Greeting"}]})j",
         R"j({"edit":1,"ops":["renamed \"Box\" to \"Greeting\""],"slide":1,"slide_id":256,"status":"applied"})j"},
        {"move keeps what it is not given",
         R"j({"slide":1,"ops":[{"op":"move","shape":"Box","x":10}]})j",
         R"j({"edit":1,"ops":["moved \"Box\" to x 10.0 y 96.0 w 192.0 h 96.0 px"],"slide":1,"slide_id":256,)j"
         R"j("status":"applied"})j"},
        {"resize is move, with a share of the slide",
         R"j({"slide":1,"ops":[{"op":"resize","shape_id":3,"width":"50%"}]})j",
         R"j({"edit":1,"ops":["moved \"Box\" to x 96.0 y 96.0 w 640.0 h 96.0 px"],"slide":1,"slide_id":256,)j"
         R"j("status":"applied"})j"},
        {"move starts a placeholder from the frame its layout gives it",
         R"j({"slide":1,"ops":[{"op":"move","shape":"title","y":0}]})j",
         R"j({"edit":1,"ops":["moved \"Title 1\" to x 48.0 y 0.0 w 864.0 h 96.0 px"],"slide":1,"slide_id":256,)j"
         R"j("status":"applied"})j"},
        {"move of a shape without a frame",
         R"j({"slide":3,"ops":[{"op":"move","shape":"Loose","x":0}]})j",
         R"j({"edit":1,"error":"op 1 (move): the shape has no position to start from; give x, y, width and height.",)j"
         R"j("status":"failed"})j"},
        {"delete names the shape and its id",
         R"j({"slide":1,"ops":[{"op":"delete","shape":"Photo"}]})j",
         R"j({"edit":1,"ops":["deleted \"Photo\" (shape 4)"],"slide":1,"slide_id":256,"status":"applied"})j"},
        {"z_order", R"j({"slide":1,"ops":[{"op":"z_order","shape":"Box","to":"back"}]})j",
         R"j({"edit":1,"ops":["sent \"Box\" back"],"slide":1,"slide_id":256,"status":"applied"})j"},
        {"set_fill", R"j({"slide":1,"ops":[{"op":"set_fill","shape":"Box","fill":"#FF0000"}]})j",
         R"j({"edit":1,"ops":["styled \"Box\""],"slide":1,"slide_id":256,"status":"applied"})j"},
        {"align lists the shapes and the words given",
         R"j({"slide":2,"ops":[{"op":"align","shapes":["Small","Wide"],"relative_to":"Frame","horizontal":"center",)j"
         R"j("vertical":"middle"}]})j",
         R"j({"edit":1,"ops":["aligned \"Small\", \"Wide\" center middle"],"slide":2,"slide_id":257,)j"
         R"j("status":"applied"})j"},
        {"align of a shape without a frame",
         R"j({"slide":3,"ops":[{"op":"align","shape":"Loose","vertical":"top"}]})j",
         R"j({"edit":1,"error":"op 1 (align): \"Loose\" has no position.","status":"failed"})j"},
        {"align to a shape without a frame",
         R"j({"slide":3,"ops":[{"op":"align","shape":"Loose","relative_to":"Loose","vertical":"top"}]})j",
         R"j({"edit":1,"error":"op 1 (align): the shape to align to has no position.","status":"failed"})j"},
        {"a chart without a canvas on a 16:9 slide: 960 by 540 px, centred, named and described by its title",
         R"j({"slide":1,"ops":[{"op":"insert_chart","chart_data":{"title":{"text":"Sales"}}}]})j",
         R"j({"edit":1,"ops":[{"added":"chart","frame_px":{"height":540.0,"width":960.0,"x":160.0,"y":90.0},)j"
         R"j("name":"Plotwright Chart 4","shape_id":5,"title":"Sales"}],"slide":1,"slide_id":256,"status":"applied"})j"},
        {"a chart with its own canvas keeps it",
         R"j({"slide":1,"ops":[{"op":"insert_chart","name":"Revenue","chart_data":{"canvas":{"width":400,"height":300}}}]})j",
         R"j({"edit":1,"ops":[{"added":"chart","frame_px":{"height":300.0,"width":400.0,"x":440.0,"y":210.0},)j"
         R"j("name":"Revenue","shape_id":5}],"slide":1,"slide_id":256,"status":"applied"})j"},
        {"a chart wider than the slide is held to 80 % of it",
         R"j({"slide":1,"ops":[{"op":"insert_chart","chart_data":{"canvas":{"width":4000,"height":1000}}}]})j",
         R"j({"edit":1,"ops":[{"added":"chart","frame_px":{"height":256.0,"width":1024.0,"x":128.0,"y":232.0},)j"
         R"j("name":"Plotwright Chart 4","shape_id":5}],"slide":1,"slide_id":256,"status":"applied"})j"},
        {"a chart that replaces a picture takes its frame",
         R"j({"slide":1,"ops":[{"op":"insert_chart","replace":"Photo","chart_data":{}}]})j",
         R"j({"edit":1,"ops":[{"added":"chart","frame_px":{"height":150.0,"width":200.0,"x":480.0,"y":192.0},)j"
         R"j("name":"Plotwright Chart 4","replaced":"Photo","shape_id":5}],"slide":1,"slide_id":256,)j"
         R"j("status":"applied"})j"},
        {"a chart cannot replace a shape without a frame",
         R"j({"slide":3,"ops":[{"op":"insert_chart","replace":"Loose","chart_data":{}}]})j",
         R"j({"edit":1,"error":"op 1 (insert_chart): \"Loose\" has no position to take.","status":"failed"})j"},
        {"a picture at its own size, centred",
         R"j({"slide":1,"ops":[{"op":"add_picture","path":"{png}"}]})j",
         R"j({"edit":1,"ops":[{"added":"picture","frame_px":{"height":12.0,"width":16.0,"x":632.0,"y":354.0},)j"
         R"j("name":"Picture 4","shape_id":5}],"slide":1,"slide_id":256,"status":"applied"})j"},
        {"a picture given its width keeps its aspect",
         R"j({"slide":1,"ops":[{"op":"add_picture","path":"{png}","width":160,"name":"Red"}]})j",
         R"j({"edit":1,"ops":[{"added":"picture","frame_px":{"height":120.0,"width":160.0,"x":560.0,"y":300.0},)j"
         R"j("name":"Red","shape_id":5}],"slide":1,"slide_id":256,"status":"applied"})j"},
        {"delete_slide reports no slide",
         R"j({"op":"delete_slide","slide":2})j",
         R"j({"edit":1,"op":"delete_slide","ops":["deleted slide 2 (id 257)"],"status":"applied"})j"},
        {"duplicate_slide puts the copy after its source",
         R"j({"op":"duplicate_slide","slide_id":256})j",
         R"j({"edit":1,"op":"duplicate_slide","ops":["duplicated slide 1 as slide 2 (id 259)"],"slide":2,)j"
         R"j("slide_id":259,"status":"applied"})j"},
        {"add_slide runs its ops on the new slide",
         R"j({"op":"add_slide","layout":"Blank","position":1,"ops":[{"op":"add_text_box","name":"First"}]})j",
         R"j({"edit":1,"op":"add_slide","ops":["added slide 1 (id 259) on layout \"Blank\"",{"added":"text_box",)j"
         R"j("frame_px":{"height":90.0,"width":1024.0,"x":128.0,"y":72.0},"name":"First","shape_id":2}],"slide":1,)j"
         R"j("slide_id":259,"status":"applied"})j"},
        {"the edit's op is copied whatever its type",
         R"j({"op":5,"slide":3})j",
         R"j({"edit":1,"op":5,"ops":[],"slide":3,"slide_id":258,"status":"applied"})j"},
        {"a slide operation's message passes unchanged",
         R"j({"op":"move_slide","slide":1,"position":0})j",
         R"j({"edit":1,"error":"position must be between 1 and 3.","status":"failed"})j"},
    };
    // One picture serves all cases, since the edits only read it.
    const PictureFile png;
    for (const ReportCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new deck for each case, because the expected ids and default names count from the
        // shapes and slides the deck starts with.
        Package package = shapes_deck();
        // The edit goes in as a list of one, which is why the expected reports all say "edit":1.
        const EditOutcome outcome = run(package, std::vector{json(with_path(c.edit, png.path))});
        // Asserted, not expected, because the next lines index the first report.
        ASSERT_EQ(outcome.reports.size(), 1u);
        EXPECT_EQ(outcome.reports[0].dump(), c.report);
        // Derives the failure count from the report's own status, which the text comparison has
        // already checked, so the table needs no column for it.
        EXPECT_EQ(outcome.failed, outcome.reports[0]["status"] == "failed" ? 1u : 0u);
    }
}

// An agent reads its line as the truth about the file: a name loses what XML
// cannot carry, an angle is one turn at most, and the line says so.
TEST(EditRunner, answers_the_name_and_angle_the_file_holds) {
    // Each case is checked in two places: the line in the report and the slide's XML. They must
    // agree, or the agent would go on with a name or an angle the file does not have.
    struct Case {
        // Only the op itself; the loop wraps it into an edit of slide 1.
        std::string_view op;
        std::string_view line;
        std::string_view name;  // of the shape in the file afterwards
        std::string_view rot;   // the a:xfrm's rot attribute, "" when absent
    };
    const Case cases[] = {
        {R"j({"op":"rename","shape":"Box","name":"A\u0007B"})j", R"(renamed "Box" to "AB")", "AB", ""},
        {R"j({"op":"rotate","shape":"Box","degrees":1e308})j", R"(rotated "Box" to 296°)", "Box", "17760000"},
        {R"j({"op":"rotate","shape":"Box","degrees":-725})j", R"(rotated "Box" to 355°)", "Box", "21300000"},
        {R"j({"op":"rotate","shape":"Box","degrees":360})j", R"(rotated "Box" to 0°)", "Box", ""},
        {R"j({"op":"rotate","shape":"Box","degrees":-1e-20})j", R"(rotated "Box" to 0°)", "Box", ""},
        {R"j({"op":"rotate","shape":"Box","degrees":22.5})j", R"(rotated "Box" to 22.5°)", "Box", "1350000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        Package package = shapes_deck();
        // The outer braces are doubled for fmt. The op is an argument, so its own braces are left
        // as they are.
        const EditOutcome outcome =
            run(package, {json(fmt::format(R"j({{"slide":1,"ops":[{}]}})j", c.op))});
        ASSERT_EQ(outcome.failed, 0u) << outcome.reports[0].dump();
        // The whole ops array is compared, so a second line for the same op would fail too.
        EXPECT_EQ(outcome.reports[0]["ops"], core::Json::array({c.line}));

        // Copies the part's bytes into a string of its own to search and cut. The dereference
        // relies on slide 1 being in the package, which shapes_deck sees to.
        const std::string xml(*package.part("ppt/slides/slide1.xml"));
        // Searching for the attribute with both quotes finds the exact name and not a longer one
        // that begins alike. It also proves that the new name is in the file.
        const std::size_t shape = xml.find(fmt::format(R"(name="{}")", c.name));
        // The cut from the name to the shape's closing tag keeps the rot of any other shape on the
        // slide out of the check.
        const std::size_t end = xml.find("</p:sp>", shape);
        // Has to come before the cut: substr throws when it starts at npos.
        ASSERT_NE(shape, std::string::npos);
        const std::string written = xml.substr(shape, end - shape);
        // An angle of 0 is written by leaving the attribute out, so for these cases its mere
        // presence is an error, even as rot="0".
        if (c.rot.empty()) {
            EXPECT_THAT(written, ::testing::Not(::testing::HasSubstr("rot=")));
        } else {
            EXPECT_THAT(written, ::testing::HasSubstr(fmt::format(R"(rot="{}")", c.rot)));
        }
    }
}

// The expected message is fetched from SlideEdit::parse and not spelled out, so this test pins
// only that the runner hands it on unchanged and adds nothing around it.
TEST(EditRunner, passes_a_parse_failure_on_without_lines) {
    // Four ways to fail before any op runs: an unknown edit op, an unknown op on a slide, an edit
    // that names no slide, and an edit that is not an object.
    for (const std::string_view edit : {R"j({"op":"explode"})j", R"j({"slide":1,"ops":[{"op":"twirl"}]})j",
                                        R"j({"ops":[]})j", R"j([1,2])j"}) {
        SCOPED_TRACE(edit);
        Package package = shapes_deck();
        const EditOutcome outcome = run(package, std::vector{json(edit)});
        ASSERT_EQ(outcome.reports.size(), 1u);
        const auto parsed = slide_ops::SlideEdit::parse(json(edit));
        // If the parser accepted the edit, the failure would come from somewhere else and there
        // would be no message to compare with.
        ASSERT_FALSE(parsed.ok());
        // The comparison covers the whole object, so a stray "applied_before_failure" or "note"
        // fails it. Both belong only to edits that had applied ops before the failing one.
        core::Json expected = {{"edit", 1}, {"error", parsed.error()}, {"status", "failed"}};
        EXPECT_EQ(outcome.reports[0], expected);
    }
}

// ---------------------------------------------------------------- all or nothing

// The second edit places a picture and a chart (media, relationships, content
// types) before its third op fails.
constexpr std::string_view kFirstEdit = R"j({"slide":1,"ops":[{"op":"set_text","shape":"Label","text":"first"}]})j";
// Holds the {png} mark, so it has to go through with_path before it is parsed. No shape is called
// "Nobody", which makes the third op fail after two that worked.
constexpr std::string_view kFailingEdit =
    R"j({"slide":2,"ops":[{"op":"add_picture","path":"{png}"},)j"
    R"j({"op":"insert_chart","chart_data":{"title":"Sales"}},{"op":"set_text","shape":"Nobody","text":"x"}]})j";
// Without a position the slide goes to the end. On a deck of two slides it becomes the third, with
// id 258.
constexpr std::string_view kThirdEdit =
    R"j({"op":"add_slide","ops":[{"op":"add_shape","geometry":"ellipse","text":"third"}]})j";
// Both lines show what the ops did before the rollback. The picture took shape id 3 and the chart
// 4, their default names one less each, and these numbers are gone from the file again.
constexpr std::string_view kFailingReport =
    R"j({"applied_before_failure":[{"added":"picture","frame_px":{"height":12.0,"width":16.0,"x":632.0,"y":354.0},)j"
    R"j("name":"Picture 2","shape_id":3},{"added":"chart","frame_px":{"height":540.0,"width":960.0,"x":160.0,)j"
    R"j("y":90.0},"name":"Plotwright Chart 3","shape_id":4,"title":"Sales"}],"edit":2,)j"
    R"j("error":"op 3 (set_text): this slide has no top-level shape with name \"Nobody\"; inspect_presentation )j"
    R"j(lists them.","note":"the edit was rolled back; the ops above are not in the file.","status":"failed"})j";

// Runs the same deck twice, once with the failing edit between the other two and once without it,
// and wants identical packages. Anything the failed edit left behind, such as a media part, a
// relationship, a content type or a used-up number, would show in the bytes.
TEST(EditRunner, a_failed_edit_leaves_the_bytes_of_the_edits_around_it) {
    const PictureFile png;
    Package all = labelled_deck(2);
    const EditOutcome outcome =
        run(all, {json(kFirstEdit), json(with_path(kFailingEdit, png.path)), json(kThirdEdit)});
    Package without = labelled_deck(2);
    const EditOutcome expected = run(without, {json(kFirstEdit), json(kThirdEdit)});

    // Compares the complete written packages, which also covers parts that the checks below do not
    // name.
    EXPECT_EQ(bytes_of(all), bytes_of(without));
    ASSERT_EQ(outcome.reports.size(), 3u);
    EXPECT_EQ(outcome.failed, 1u);
    EXPECT_EQ(outcome.reports[1].dump(), kFailingReport);
    // The first edit has the same number in both runs, so its whole report must match.
    EXPECT_EQ(outcome.reports[0], expected.reports[0]);
    // The third edit is number 3 here but number 2 in the run without the failure: a failed edit
    // still takes its place in the count. Therefore only the ops are compared with the other run,
    // not the whole report.
    EXPECT_EQ(outcome.reports[2]["edit"], 3);
    EXPECT_EQ(outcome.reports[2]["ops"], expected.reports[1]["ops"]);
    // The failed edit had placed a chart, but the picture for it no longer exists, so nobody may
    // be told to render it.
    EXPECT_THAT(outcome.charts_to_render, IsEmpty());
    // 256 comes from the first edit and 258 is the added slide. Slide 257 was touched only by the
    // edit that was rolled back.
    EXPECT_THAT(outcome.slides_changed, ElementsAre(256u, 258u));
    // These are the names that the failed edit's picture and chart would have been stored under.
    EXPECT_EQ(all.part("ppt/media/image1.png"), nullptr);
    EXPECT_EQ(all.part("ppt/media/plotwright1.png"), nullptr);
}

// With no successful edit next to it, the failed one must leave the package exactly as it was
// before the call, while its report still lists the two ops that had worked.
TEST(EditRunner, a_list_whose_only_edit_fails_leaves_the_package_as_read) {
    const PictureFile png;
    Package package = labelled_deck(2);
    const std::string before = bytes_of(package);
    const EditOutcome outcome = run(package, std::vector{json(with_path(kFailingEdit, png.path))});
    EXPECT_EQ(bytes_of(package), before);
    ASSERT_EQ(outcome.reports.size(), 1u);
    EXPECT_EQ(outcome.reports[0]["applied_before_failure"].size(), 2u);
    EXPECT_EQ(outcome.reports[0]["note"], pptx::edit::kRolledBackNote);
    EXPECT_EQ(outcome.failed, 1u);
    EXPECT_THAT(outcome.slides_changed, IsEmpty());
}

// Calls the helper behind the runner directly, because a step that throws on demand cannot be
// written as an edit.
TEST(EditRunner, an_exception_inside_an_edit_fails_it_and_puts_the_package_back) {
    struct Case {
        std::string_view what;
        // Called in the middle of the step, after it has changed the package; in each case it
        // throws.
        std::function<void()> fault;
        std::string_view error;
    };
    // One case for each kind of exception that must be told apart: two derived from
    // std::exception, whose what() text ends up in the message, and a thrown int, which has no
    // text to add.
    const Case cases[] = {
        {"the JSON library", [] { (void)core::Json("text").get<int>(); },
         "the edit stopped on an internal error: [json.exception.type_error.302] type must be number, but is string"},
        {"an allocation", [] { throw std::bad_alloc(); }, "the edit stopped on an internal error: std::bad_alloc"},
        {"anything else", [] { throw 7; }, "the edit stopped on an internal error."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Package package = labelled_deck(1);
        const std::string before = bytes_of(package);
        // The step overwrites one part and adds another before the fault, so the rollback has to
        // restore old bytes and also remove a part that was not there. It works on the captured
        // package itself, not on a copy handed to it. The return type is spelled out because the
        // lambda returns a plain Json where a Result is wanted.
        const auto result = pptx::edit::detail::all_or_nothing(package, [&]() -> core::Result<core::Json> {
            package.set_part("ppt/slides/slide1.xml", "half written");
            package.set_part("ppt/media/new.png", red_png());
            // Control leaves the step here in all these cases; the return after it only completes
            // the lambda.
            c.fault();
            return core::Json("done");
        });
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), c.error);
        EXPECT_EQ(bytes_of(package), before);
    }
}

// The counterpart of the test above: a helper that rolled back every time would pass that one and
// fail here.
TEST(EditRunner, keeps_the_work_of_a_step_that_succeeds) {
    Package package = labelled_deck(1);
    const auto result = pptx::edit::detail::all_or_nothing(package, [&]() -> core::Result<core::Json> {
        package.set_part("ppt/media/new.png", red_png());
        // Returning a value, not an error, is what marks the step as successful and keeps its
        // changes.
        return core::Json("done");
    });
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_NE(package.part("ppt/media/new.png"), nullptr);
}

// Opening a FIFO to read blocks until someone opens the other end to write. Nobody does so here,
// so code that simply opened the path would hang this test instead of failing it.
TEST(EditRunner, refuses_a_picture_path_that_is_no_regular_file_without_waiting_on_it) {
    hubtest::TempDir dir;
    const std::string fifo = (dir / "pipe.png").string();
    // mkfifo returns 0 on success. Without the pipe the edit would fail for a missing file and the
    // test would prove nothing about waiting.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Package package = shapes_deck();
    const std::string before = bytes_of(package);
    // The pipe's path takes the place of the picture. The text box before it succeeds, so there is
    // work to roll back when the picture is refused.
    const EditOutcome outcome = run(package, std::vector{json(with_path(
        R"j({"slide":1,"ops":[{"op":"add_text_box","text":"x"},{"op":"add_picture","path":"{png}"}]})j", fifo))});
    const core::Json& report = outcome.reports.at(0);
    // Only the beginning is compared; what follows the path is the reason, which this test leaves
    // open.
    EXPECT_THAT(report["error"].get<std::string>(),
                ::testing::StartsWith(fmt::format("op 2 (add_picture): could not read {}: ", fifo)));
    EXPECT_EQ(report["applied_before_failure"].size(), 1u);
    EXPECT_EQ(bytes_of(package), before);
}

// ---------------------------------------------------------------- outcome

TEST(EditRunner, tells_only_what_applied_edits_left_to_render) {
    Package package = shapes_deck();
    // Only the second and third edits give "Photo" a new size that lasts. The first one just moves
    // it, the fourth is rolled back together with its chart and its resizes, and the last resizes
    // "Box", which is a text box and no picture.
    const EditOutcome outcome = run_list(package, R"j([
        {"slide":1,"ops":[{"op":"move","shape":"Photo","x":0}]},
        {"slide":1,"ops":[{"op":"move","shape":"Photo","width":300}]},
        {"slide":1,"ops":[{"op":"resize","shape":"Photo","width":310},{"op":"move","shape":"Photo","height":10}]},
        {"slide":1,"ops":[{"op":"insert_chart","chart_data":{"title":"Dropped"}},
                          {"op":"move","shape":"Box","width":20},{"op":"move","shape":"Photo","height":5},
                          {"op":"delete","shape":"Nobody"}]},
        {"slide":1,"ops":[{"op":"insert_chart","chart_data":{"title":"Kept"}}]},
        {"slide":1,"ops":[{"op":"move","shape":"Box","width":20}]}
    ])j");
    EXPECT_EQ(outcome.failed, 1u);
    EXPECT_EQ(outcome.reports[3]["status"], "failed");
    // Only pictures count, each once however often it is resized.
    EXPECT_THAT(outcome.resized_pictures, ElementsAre(pptx::edit::ShapeRef{256, 4}));
    // Asserted because the lines below index the first chart.
    ASSERT_EQ(outcome.charts_to_render.size(), 1u);
    EXPECT_EQ(outcome.charts_to_render[0].chart_data, json(R"j({"title":"Kept"})j"));
    EXPECT_EQ(outcome.charts_to_render[0].slide_id, 256u);
    // The dropped chart had taken id 5 too. After its rollback the id was free again, so the kept
    // chart gets the number it would have had without the failed edit.
    EXPECT_EQ(outcome.charts_to_render[0].shape_id, 5u);
    // All applied edits work on slide 1, which is listed once.
    EXPECT_THAT(outcome.slides_changed, ElementsAre(256u));
}

// The deck starts with the ids 256, 257 and 258. Slide 257 is edited twice and then moved, yet it
// appears once. The 258 in the expected list is the slide added last: deleting slide 3 freed that
// id, and the new slide takes it again.
TEST(EditRunner, lists_each_changed_slide_once_and_never_a_deleted_one) {
    Package package = labelled_deck(3);
    const EditOutcome outcome = run_list(package, R"j([
        {"slide":2,"ops":[{"op":"set_text","shape":"Label","text":"a"}]},
        {"op":"delete_slide","slide":3},
        {"slide_id":257,"ops":[{"op":"move","shape":"Label","x":0}]},
        {"op":"move_slide","slide":2,"position":1},
        {"op":"add_slide"}
    ])j");
    EXPECT_EQ(outcome.failed, 0u);
    EXPECT_THAT(outcome.slides_changed, ElementsAre(257u, 258u));
    // The report of a deletion carries neither "slide" nor "slide_id", as there is no slide left
    // that they could point to.
    EXPECT_EQ(outcome.reports[1].dump(),
              R"j({"edit":2,"op":"delete_slide","ops":["deleted slide 3 (id 258)"],"status":"applied"})j");
}

// The line tells the move from the old number, while "slide" holds the number to use in the next
// edit. The id 257 is the same before and after.
TEST(EditRunner, reports_a_moved_slide_at_its_new_number) {
    Package package = labelled_deck(5);
    const EditOutcome outcome = run_list(package, R"j([{"op":"move_slide","slide":2,"position":5}])j");
    EXPECT_EQ(outcome.reports[0].dump(), R"j({"edit":1,"op":"move_slide","ops":["moved slide 2 (id 257) to )j"
                                         R"j(position 5"],"slide":5,"slide_id":257,"status":"applied"})j");
}

// The second op runs on the tree the first one left, so the final order shows the work of both.
TEST(EditRunner, puts_a_replacing_chart_where_the_replaced_shape_stood) {
    Package package = shapes_deck();
    // The op gives no position or size, so the chart has to take the frame of the "Box" it
    // replaces.
    const EditOutcome outcome =
        run_list(package, R"j([{"slide":1,"ops":[{"op":"insert_chart","replace":"Box","chart_data":{"title":"T"}},
                                           {"op":"z_order","shape":"Photo","to":"back"}]}])j");
    ASSERT_EQ(outcome.failed, 0u) << outcome.reports[0].dump();
    auto slide = pptx::shapes::SlideDoc::load(package, "ppt/slides/slide1.xml");
    ASSERT_TRUE(slide.ok()) << slide.error();
    std::vector<std::string> order;
    // The children of the shape tree stand in drawing order, the rearmost first, so "Photo" must
    // come first after it was sent to the back.
    for (std::size_t i = 0; i < slide->tree().children.size(); ++i) {
        // element() is null for a child that is not an element, so the name is read only when
        // there is one. The tree also holds its own property elements; the filter below keeps just
        // shapes and pictures, and a chart counts as a picture.
        const auto* element = slide->tree().children[i].element();
        const std::string_view local = element ? pptx::xml::local_name(element->name) : "";
        if (local == "sp" || local == "pic") {
            order.push_back(slide->info_at(package, i).name);
        }
    }
    EXPECT_THAT(order, ElementsAre("Photo", "Title 1", "Plotwright Chart 4"));
    // The frame that shapes_deck gave to "Box": 96, 96, 192, 96 px.
    EXPECT_EQ(frame_px(package, "ppt/slides/slide1.xml", "Plotwright Chart 4"),
              R"j({"height":96.0,"width":192.0,"x":96.0,"y":96.0})j");
    // The picture shows the placeholder image until the chart is rendered,
    // and its description is the chart's title.
    EXPECT_EQ(editor_test::part_text(package, "ppt/media/plotwright1.png"), pptx::edit::placeholder_png());
    // The title is given as a plain string here, where other cases write {"text":"Sales"}. Either
    // form supplies the title.
    EXPECT_THAT(editor_test::part_text(package, "ppt/slides/slide1.xml"),
                ::testing::HasSubstr("name=\"Plotwright Chart 4\" descr=\"T\""));
}

// ---------------------------------------------------------------- slides

struct SlideIdCase {
    // Pasted into the edit as it stands, so a string case brings its own quotes and a number case
    // has none.
    std::string_view slide_id;  // JSON
    // One column serves both outcomes; the status of the report decides which of the two it is
    // compared with.
    std::string_view expected;  // the slide's number, or the message
};

// Numbers and strings follow different rules at the edges. A string may have blanks around it and
// one plus sign, but a minus, a letter or a value above 18446744073709551615 makes it no id at
// all. The number 1e30 is held to that largest value instead and then simply not found, while
// 257.0 counts as whole and 257.5 does not.
TEST(EditRunner, reads_a_slide_id_as_a_number_or_a_decimal_string) {
    const SlideIdCase cases[] = {
        {"257", "2"},
        {R"j("257")j", "2"},
        {R"j(" +257 ")j", "2"},
        {"257.0", "2"},
        {R"j("257a")j", R"j(slide_id "257a" is not a slide id of this presentation.)j"},
        {R"j("-257")j", R"j(slide_id "-257" is not a slide id of this presentation.)j"},
        {R"j("")j", R"j(slide_id "" is not a slide id of this presentation.)j"},
        {R"j("+")j", R"j(slide_id "+" is not a slide id of this presentation.)j"},
        {R"j("18446744073709551616")j", R"j(slide_id "18446744073709551616" is not a slide id of this presentation.)j"},
        {"-257", "slide_id must be a positive integer."},
        {"257.5", "slide_id must be a positive integer."},
        {"-0.5", "slide_id must be a positive integer."},
        {"true", "slide_id must be a number or a string."},
        {"[257]", "slide_id must be a number or a string."},
        {"0", "the presentation has no slide with id 0."},
        {"1e30", "the presentation has no slide with id 18446744073709551615."},
    };
    for (const SlideIdCase& c : cases) {
        SCOPED_TRACE(c.slide_id);
        // The ids are 256 to 258, so 257 is slide 2. The edit also says slide 3, which shows that
        // the id was used when the answer is 2.
        Package package = labelled_deck(3);
        // The id wins over the number.
        const EditOutcome outcome = run_list(package, fmt::format(R"j([{{"slide":3,"slide_id":{}}}])j", c.slide_id));
        const core::Json& report = outcome.reports.at(0);
        // A case that takes the wrong branch cannot pass by accident: a message never equals "2",
        // nor a slide number a message.
        if (report["status"] == "applied") {
            // The dump turns the number 2 into the text "2" to match the column.
            EXPECT_EQ(report["slide"].dump(), c.expected);
        } else {
            EXPECT_EQ(report["error"], c.expected);
        }
    }
}

// The new slide takes the layout of the slide before it, or of the one it pushes back when it goes
// first. At position 2 that is slide 1, on "Blank"; at position 3 it is slide 2. A position that
// is a string or lies past the end counts as none, and the slide goes last. A layout named in the
// edit wins over all this, by name in any case or by its number from 1.
TEST(EditRunner, adds_a_slide_on_the_layout_of_the_slide_it_joins) {
    struct Case {
        std::string_view edit;
        std::string_view line;
    };
    // Slide 1 is on "Blank", slide 2 on "Title and Content", the deck's first layout.
    const Case cases[] = {
        {R"j({"op":"add_slide"})j", R"j(added slide 3 (id 258) on layout "Title and Content")j"},
        {R"j({"op":"add_slide","position":1})j", R"j(added slide 1 (id 258) on layout "Blank")j"},
        {R"j({"op":"add_slide","position":2})j", R"j(added slide 2 (id 258) on layout "Blank")j"},
        {R"j({"op":"add_slide","position":3})j", R"j(added slide 3 (id 258) on layout "Title and Content")j"},
        {R"j({"op":"add_slide","position":"2"})j", R"j(added slide 3 (id 258) on layout "Title and Content")j"},
        {R"j({"op":"add_slide","position":9})j", R"j(added slide 3 (id 258) on layout "Title and Content")j"},
        {R"j({"op":"add_slide","layout":"blank"})j", R"j(added slide 3 (id 258) on layout "Blank")j"},
        {R"j({"op":"add_slide","layout":2,"position":3})j", R"j(added slide 3 (id 258) on layout "Blank")j"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edit);
        // The second slide is left at the defaults of DeckSlide, which put it on the first layout.
        Package package = deck(DeckPlan{.slides = {DeckSlide{.layout_target = "../slideLayouts/slideLayout2.xml"},
                                                   DeckSlide{}}});
        const EditOutcome outcome = run(package, std::vector{json(c.edit)});
        ASSERT_EQ(outcome.failed, 0u) << outcome.reports[0].dump();
        // Also checks that no second line appears, as the edits bring no ops of their own.
        EXPECT_THAT(outcome.reports[0]["ops"], ElementsAre(c.line));
    }
}

TEST(EditRunner, adds_a_slide_to_an_empty_deck_on_its_first_layout_and_refuses_a_deck_without_layouts) {
    // A deck without slides has no neighbour to take the layout from, so the first layout is used,
    // and the ids start at 256.
    Package empty = deck({});
    EXPECT_EQ(run_list(empty, R"j([{"op":"add_slide"}])j").reports[0]["ops"][0],
              R"j(added slide 1 (id 256) on layout "Title and Content")j");

    Package bare = deck({});
    // The master names its layouts twice, in its relationships and in the list inside its XML.
    // Both have to go for the deck to count as one without layouts.
    bare.set_part("ppt/slideMasters/_rels/slideMaster1.xml.rels", editor_test::rels({}));
    const std::string master = editor_test::part_text(bare, "ppt/slideMasters/slideMaster1.xml");
    // Cuts the master off where the layout list begins and closes the root element by hand.
    // Whatever followed the list is dropped with it. This relies on the tag being spelled exactly
    // so: if find missed it, the whole text would stay and get a second closing tag.
    bare.set_part("ppt/slideMasters/slideMaster1.xml",
                  master.substr(0, master.find("<p:sldLayoutIdLst>")) + "</p:sldMaster>");
    EXPECT_EQ(run_list(bare, R"j([{"op":"add_slide"}])j").reports[0].dump(),
              R"j({"edit":1,"error":"the deck has no slide layouts.","status":"failed"})j");
}

// ---------------------------------------------------------------- align

TEST(EditRunner, aligns_inside_a_reference_box_with_the_margin_only_at_its_edges) {
    // Both shapes are listed for every case, including those that align only one, so that a shape
    // the op did not name is shown to stay where it was.
    struct Case {
        std::string_view what;
        std::string_view op;
        std::string_view small;  // "Small" afterwards, in pixels
        std::string_view wide;   // "Wide" afterwards
    };
    // In the box at 100, 100 of 500 by 300 px, "Small" is centred at 100 + (500 - 100) / 2 = 300
    // and "Wide" at 100 + (500 - 600) / 2 = 50. On the right the margin comes off: 100 + 500 - 100
    // - 10 = 490. Against the slide "1in" is 96 px, which gives 1280 - 100 - 96 = 1084. The margin
    // may be a number of pixels or a string with a unit, and relative_to takes a shape id as well:
    // 2 is "Frame".
    const Case cases[] = {
        {"centre and middle ignore the margin; a wider shape starts left of the box",
         R"j({"op":"align","shapes":["Small","Wide"],"relative_to":"Frame","horizontal":"center","vertical":"middle",)j"
         R"j("margin":10})j",
         R"j({"height":50.0,"width":100.0,"x":300.0,"y":225.0})j", R"j({"height":100.0,"width":600.0,"x":50.0,"y":200.0})j"},
        {"left and top add the margin inside the box",
         R"j({"op":"align","shapes":["Small"],"relative_to":"Frame","horizontal":"left","vertical":"top","margin":10})j",
         R"j({"height":50.0,"width":100.0,"x":110.0,"y":110.0})j", R"j({"height":100.0,"width":600.0,"x":0.0,"y":0.0})j"},
        {"right and bottom take the margin off the far edges",
         R"j({"op":"align","shape":"Small","relative_to":2,"horizontal":"right","vertical":"bottom","margin":"10px"})j",
         R"j({"height":50.0,"width":100.0,"x":490.0,"y":340.0})j", R"j({"height":100.0,"width":600.0,"x":0.0,"y":0.0})j"},
        {"the slide is the box when no shape is named, and an unnamed direction stays",
         R"j({"op":"align","shapes":["Small","Wide"],"relative_to":"slide","horizontal":"right","margin":"1in"})j",
         R"j({"height":50.0,"width":100.0,"x":1084.0,"y":0.0})j", R"j({"height":100.0,"width":600.0,"x":584.0,"y":0.0})j"},
        {"bottom of the slide without a reference",
         R"j({"op":"align","shape":"Wide","vertical":"bottom"})j",
         R"j({"height":50.0,"width":100.0,"x":0.0,"y":0.0})j", R"j({"height":100.0,"width":600.0,"x":0.0,"y":620.0})j"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Package package = shapes_deck();
        const EditOutcome outcome = run(package, std::vector{json(fmt::format(R"j({{"slide":2,"ops":[{}]}})j", c.op))});
        ASSERT_EQ(outcome.failed, 0u) << outcome.reports[0].dump();
        EXPECT_EQ(frame_px(package, "ppt/slides/slide2.xml", "Small"), c.small);
        EXPECT_EQ(frame_px(package, "ppt/slides/slide2.xml", "Wide"), c.wide);
    }
}

// A margin of 1e30 px is near 1e34 EMU, far more than a 64-bit integer holds, so it has to be
// refused and not wrapped into some valid-looking position. The message gives the limits in EMU,
// not in pixels.
TEST(EditRunner, refuses_an_alignment_that_lands_outside_what_a_frame_holds) {
    Package package = shapes_deck();
    const std::string before = bytes_of(package);
    const EditOutcome outcome =
        run_list(package, R"j([{"slide":2,"ops":[{"op":"align","shape":"Small","horizontal":"left","margin":1e30}]}])j");
    EXPECT_EQ(outcome.reports[0]["error"],
              "op 1 (align): x is outside the range a frame can hold: -27273042329600 to 27273042316900 EMU.");
    EXPECT_EQ(bytes_of(package), before);
}

// ---------------------------------------------------------------- peers

TEST(EditRunner, writes_parts_that_xmllint_reads) {
    const PictureFile png;
    Package package = shapes_deck();
    // Taken before the edits, to tell later which parts they changed.
    const Package original = package;
    // The slide operations build on each other. The new slide goes first, so slide 3 is now the
    // one with "Frame"; its copy becomes slide 4, and that copy is what the last edit deletes. The
    // deck ends with four slides.
    const EditOutcome outcome = run_list(package, with_path(R"j([
        {"slide":1,"ops":[{"op":"set_text","shape":"title","text":"A & B <c>\u0001"},
                          {"op":"add_text_box","name":"Odd \u0002 name","text":["one","two"]},
                          {"op":"add_shape","geometry":"cloud","fill":"#00FF00","line":{"width":2,"color":"#000000"},
                           "text":"cloudy"},
                          {"op":"add_picture","path":"{png}","description":"red \ufffe square"},
                          {"op":"insert_chart","chart_data":{"title":"Chart & more"}},
                          {"op":"rotate","shape":"Box","degrees":-45},
                          {"op":"rename","shape":"Photo","name":"Photo \"one\"","description":"<tag>"}]},
        {"op":"add_slide","position":1,"ops":[{"op":"set_text","shape":"title","text":"New first"}]},
        {"op":"duplicate_slide","slide":3},
        {"op":"delete_slide","slide":4}
    ])j", png.path));
    ASSERT_EQ(outcome.failed, 0u) << core::Json(outcome.reports).dump();
    // Counts the parts that were really given to xmllint, since the loop skips some.
    std::size_t checked = 0;
    for (const pptx_file::Part& part : package.parts()) {
        // Pictures are parts of the package too but hold no XML.
        if (!part.name.ends_with(".xml") && !part.name.ends_with(".rels")) continue;
        // An untouched part says nothing about the writer. A part that is new has no old bytes, so
        // it is never skipped here.
        if (const auto old = original.part(part.name); old && *old == *part.bytes) continue;
        SCOPED_TRACE(part.name);
        EXPECT_EQ(editor_test::xmllint_errors(*part.bytes), "");
        ++checked;
    }
    // Keeps the test from passing because the loop skipped everything.
    EXPECT_GE(checked, 5u) << "the slides, their relationships, the presentation and the content types";
}

// Two independent readers look at the encoded picture: pngcheck judges the chunks and the header,
// and Python's zlib unpacks the pixel data.
TEST(EditRunner, encodes_a_placeholder_png_that_pngcheck_and_zlib_read_as_one_transparent_pixel) {
    HUB_NEED("pngcheck");
    hubtest::TempDir dir;
    const std::string file = (dir / "placeholder.png").string();
    hubtest::write_file(file, pptx::edit::placeholder_png());
    // With -v pngcheck prints what it read from the header, which the check of the text below
    // needs.
    const Ran checked = run_program({"pngcheck", "-v", file});
    EXPECT_EQ(checked.exit_code, 0) << checked.out << checked.err;
    EXPECT_THAT(checked.out, ::testing::HasSubstr("1 x 1 image, 32-bit RGB+alpha, non-interlaced"));

    // The image data: one scan line, its filter byte and four zero bytes.
    const Ran pixel = run_program({"python3", "-c",
                                   "import sys, zlib\n"
                                   "data = open(sys.argv[1], 'rb').read()\n"
                                   "at, idat = 8, b''\n"
                                   "while at < len(data):\n"
                                   "    n = int.from_bytes(data[at:at + 4], 'big')\n"
                                   "    if data[at + 4:at + 8] == b'IDAT': idat += data[at + 8:at + 8 + n]\n"
                                   "    at += 12 + n\n"
                                   "print(zlib.decompress(idat).hex())\n",
                                   file});
    // The script skips the 8 bytes of the PNG signature and then walks the chunks. Each has 4
    // bytes of length, 4 of type, its data and 4 of checksum, so the next one starts 12 + n bytes
    // on. The data of all IDAT chunks is joined before it is unpacked, because they form a single
    // zlib stream.
    ASSERT_EQ(pixel.exit_code, 0) << pixel.err;
    // Five zero bytes are ten hex digits, and print adds the newline. An alpha of zero makes the
    // pixel transparent.
    EXPECT_EQ(pixel.out, "0000000000\n");
}

}  // namespace
}  // namespace edit_test
