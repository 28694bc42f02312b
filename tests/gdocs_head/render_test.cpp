// Charts rendered for documents: their size on the page, and the one-shot
// renderer windows that draw them.
#include "gdocs_head/render.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "chart_png/chart_png.h"
#include "chart_stand_in/chart_page.h"
#include "head_world.h"
#include "platform/page_driver.h"
#include "runtime/runtime.h"
#include "support/eventually.h"

namespace {

using core::Json;

// The canvas is 800 by 450, a ratio of 0.5625, while the fixture's picture size is twice as wide
// as it is high. A canvas of 480 by 240 read back after a render therefore comes from the
// requested size and not from this input.
Json stand_in_chart() {
    return Json{{"type", "clusteredBar"},
                {"title", "Sales"},
                {"categories", {"North", "South"}},
                {"series", Json::array({Json{{"name", "2025"}, {"values", {3, 5}}}})},
                {"canvas", {{"width", 800}, {"height", 450}}}};
}

// Sets the content width alone and leaves the other members at their defaults, so the sizes
// expected below vary with the page width, the edit and the chart and with nothing else in the
// document.
gdocs_head::Doc doc_of_width(double content_width_pt) {
    gdocs_head::Doc doc;
    doc.content_width_pt = content_width_pt;
    return doc;
}

// Pins the whole sizing rule by its results. Without width_pt the width is the smaller of the
// page's content width and 468; without height_pt the height is the final width times the chart's
// aspect. Widths are then held to 36..1200 and heights to 36..1600.
TEST(DocsChartSize, width_height_and_their_bounds) {
    const Json no_canvas = Json::object();
    const Json wide_canvas = Json{{"canvas", {{"width", 800}, {"height", 400}}}};
    struct Case {
        const char* name;
        Json edit;
        double content_width;
        // A reference to one of the two locals above, so those must be declared before the table
        // and outlive it; a temporary chart in a row would not do.
        const Json& chart;
        double width;
        double height;
    };
    // The height follows the width after clamping: width_pt 5000 becomes 1200, and 1200 * 0.6
    // gives 720. With width_pt 20 the width rises to 36, 36 * 0.6 is 21.6, and the height is
    // raised to 36 as well. The canvas of 800 by 400 has the aspect 0.5, so 468 wide gives 234
    // high. A given height_pt replaces the aspect entirely, and strings or booleans count as not
    // given.
    const std::vector<Case> cases = {
        {"wide page: at most 468 wide", Json::object(), 600, no_canvas, 468, 468 * 0.6},
        {"narrow page: the page's width", Json::object(), 400, no_canvas, 400, 240},
        {"height from the canvas aspect", Json::object(), 600, wide_canvas, 468, 234},
        {"width_pt below the bound", Json{{"width_pt", 20}}, 600, no_canvas, 36, 36},
        {"width_pt above the bound", Json{{"width_pt", 5000}}, 600, no_canvas, 1200, 720},
        {"height_pt above the bound", Json{{"height_pt", 2000}}, 600, no_canvas, 468, 1600},
        {"both given as floats", Json{{"width_pt", 300.5}, {"height_pt", 100.25}}, 600, wide_canvas, 300.5, 100.25},
        {"non-numbers are ignored", Json{{"width_pt", "300"}, {"height_pt", true}}, 500, no_canvas, 468, 468 * 0.6},
        {"a tiny page keeps the lower bound", Json::object(), 10, no_canvas, 36, 36},
    };
    for (const Case& c : cases) {
        const auto [width, height] = gdocs_head::chart_size(c.edit, doc_of_width(c.content_width), c.chart);
        EXPECT_DOUBLE_EQ(width, c.width) << c.name;
        EXPECT_DOUBLE_EQ(height, c.height) << c.name;
    }
}

// The aspect is height divided by width, held to 0.2..2: 900 / 100 is 9 and becomes 2, 100 / 1000
// is 0.1 and becomes 0.2. A canvas that is absent, not an object, lacks a side, or has a zero,
// negative or non-numeric width gives 0.6, and so does a chart that is an array.
TEST(DocsChartSize, aspect_of_the_canvas) {
    struct Case {
        Json chart;
        double aspect;
    };
    const std::vector<Case> cases = {
        {Json{{"canvas", {{"width", 800}, {"height", 400}}}}, 0.5},
        {Json{{"canvas", {{"width", 100}, {"height", 900}}}}, 2},
        {Json{{"canvas", {{"width", 1000}, {"height", 100}}}}, 0.2},
        {Json{{"canvas", {{"width", 640.0}, {"height", 480.0}}}}, 0.75},
        {Json::object(), 0.6},
        {Json{{"canvas", {{"width", 800}}}}, 0.6},
        {Json{{"canvas", {{"height", 400}}}}, 0.6},
        {Json{{"canvas", {{"width", 0}, {"height", 400}}}}, 0.6},
        {Json{{"canvas", {{"width", -800}, {"height", 400}}}}, 0.6},
        {Json{{"canvas", {{"width", "800"}, {"height", 400}}}}, 0.6},
        {Json{{"canvas", "800x400"}}, 0.6},
        {Json::array({1, 2}), 0.6},
    };
    // The rows have no names, so the chart itself is printed to tell which one failed.
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(gdocs_head::data_aspect(c.chart), c.aspect) << c.chart.dump();
}

// A point is 12,700 EMU, so 468 pt is 468 * 12,700 = 5,943,600. The inputs with 25,400 as divisor
// are there for the rounding, since n / 25,400 pt is n / 2 EMU.
TEST(DocsChartSize, points_become_whole_emu_halves_away_from_zero) {
    EXPECT_EQ(gdocs_head::pt_to_emu(468), 5'943'600);
    EXPECT_EQ(gdocs_head::pt_to_emu(36), 457'200);
    // Points whose EMU come out as exact halves.
    EXPECT_EQ(gdocs_head::pt_to_emu(1.0 / 25'400), 1);
    // This is 1.5 EMU, which rounding to even would also turn into 2; the 0.5 EMU above, expected
    // as 1, is what rules that mode out.
    EXPECT_EQ(gdocs_head::pt_to_emu(3.0 / 25'400), 2);
    // Here -1.5 must become -2. Adding a half and rounding down would give -1, so the negative
    // case needs its own line.
    EXPECT_EQ(gdocs_head::pt_to_emu(-3.0 / 25'400), -2);
    EXPECT_EQ(gdocs_head::pt_to_emu(100.25), 1'273'175);
}

// A renderer page that answers the operation named `refused_op` with a bare
// refusal (ok false, no error text) and records every operation it saw.
class BareRefusalPage final : public platform::PageDriver {
   public:
    // The list is shared with the test, which reads it once a render has returned, when the page
    // that filled it may already be gone.
    BareRefusalPage(std::shared_ptr<platform::PageDriver> inner, std::shared_ptr<std::vector<std::string>> seen)
        : inner_(std::move(inner)), seen_(std::move(seen)) {}

    // The context is kept because on_event answers refused operations through it, so the load has
    // to come before the first event. The wrapped page still gets the same context and does its
    // normal start.
    void on_load(const std::shared_ptr<platform::PageContext>& page) override {
        page_ = page;
        inner_->on_load(page);
    }
    // Operations are recorded before the decision to refuse, so the refused one appears in the
    // list too. Events other than the op event go straight to the wrapped page.
    void on_event(const std::string& event, const Json& payload) override {
        if (event == chart_stand_in::event_names::op) {
            const std::string op = payload.value("op", "");
            {
                // The inner block ends the lock right after the push, so it is not held while the
                // page is invoked or the wrapped driver runs.
                std::lock_guard lock(mutex_);
                seen_->push_back(op);
            }
            if (op == kRefusedOp) {
                // The answer repeats the request's own requestId, which ties it to the operation
                // being waited for. Leaving out the error member is the point: the render has to
                // supply a text of its own.
                platform::PageCall call{std::string(chart_stand_in::command_names::report_op_result),
                                        Json{{"requestId", payload.value("requestId", "")}, {"ok", false}}};
                page_->invoke(std::move(call), [](platform::InvokeResponse) {});
                // Without this return the wrapped page would receive the operation as well and
                // could answer the same request a second time.
                return;
            }
        }
        inner_->on_event(event, payload);
    }
    void on_eval(const std::string& script) override { inner_->on_eval(script); }
    void on_unload() override { inner_->on_unload(); }

    // Public because the table of failing operations uses it both as the operation to send and as
    // an entry in the expected record.
    static constexpr const char* kRefusedOp = "quietly_refused";

   private:
    std::shared_ptr<platform::PageDriver> inner_;
    std::shared_ptr<std::vector<std::string>> seen_;
    std::shared_ptr<platform::PageContext> page_;
    std::mutex mutex_;
};

// A renderer page that loads and never reports ready.
class NeverReadyPage final : public platform::PageDriver {
   public:
    void on_load(const std::shared_ptr<platform::PageContext>&) override {}
};

class DocsRender : public gslides_head_test::HeadWorld {
   protected:
    gdocs_head::App docs_app() { return app(); }

    // The render's own outcome: a task answering a Result keeps one level.
    core::Result<gdocs_head::Rendered> render(Json chart, Json ops, gdocs_head::EmuSize size) {
        // Blocks the test thread until the render task has finished, so the tests can look at the
        // outcome and the recorded operations straight afterwards.
        return hub.runtime.block_on(gdocs_head::render(docs_app(), std::move(chart), std::move(ops), size));
    }

    // Polls instead of checking once, so a window that disappears shortly after the render's
    // answer still counts as closed. False means that one was still open when the waiting ended.
    bool no_renderer_left() {
        return hubtest::eventually([&] { return hub.renderer_windows().empty(); });
    }

    // 360 x 180 pt.
    static constexpr gdocs_head::EmuSize kPictureSize{4'572'000, 2'286'000};
};

TEST_F(DocsRender, applies_the_operations_and_exports_a_chart_sized_to_the_picture) {
    // Two different operations, so that the applied list shows both the text for each one and that
    // their order is kept.
    const Json ops = Json::array({Json{{"op", "edit"}, {"args", {{"title", "Quarterly sales"}}}},
                                  Json{{"op", "set_layout"}, {"args", {{"backgroundColor", "#ffffff"}}}}});
    auto rendered = render(stand_in_chart(), ops, kPictureSize);
    ASSERT_TRUE(rendered.ok()) << rendered.error();
    EXPECT_EQ(rendered->applied, (std::vector<std::string>{"edit: applied", "set_layout: applied"}));
    // The streamed text is evaluated only when the expectation fails, which is when check holds a
    // value, so the dereference never meets an empty optional.
    EXPECT_FALSE(rendered->check.has_value()) << rendered->check->dump();

    // The assertions below read the chart data embedded in the exported PNG, so they show that the
    // edits reached the picture and not merely that they were accepted.
    auto carried = chart_png::extract_chart_data_from_png_bytes(rendered->png);
    ASSERT_TRUE(carried.ok()) << carried.error();
    // Two separate outcomes: the extraction can succeed and still find no chart in the picture,
    // which is an empty optional and not an error.
    ASSERT_TRUE(carried->has_value());
    const Json& chart = **carried;
    EXPECT_EQ(chart["title"], "Quarterly sales");
    EXPECT_EQ(chart["backgroundColor"], "#ffffff");
    // 360 x 180 pt is 480 x 240 px at 9525 EMU a pixel.
    EXPECT_EQ(chart["canvas"]["width"], 480.0);
    EXPECT_EQ(chart["canvas"]["height"], 240.0);
    EXPECT_TRUE(no_renderer_left());
}

// An empty plot is a finding, not a failure: the render succeeds, still delivers a PNG, and puts
// what it found into check.
TEST_F(DocsRender, without_operations_the_list_is_empty_and_an_empty_plot_is_reported) {
    Json empty = stand_in_chart();
    empty["categories"] = Json::array();
    empty["series"] = Json::array();
    auto rendered = render(empty, Json::array(), kPictureSize);
    ASSERT_TRUE(rendered.ok()) << rendered.error();
    EXPECT_TRUE(rendered->applied.empty());
    ASSERT_TRUE(rendered->check.has_value());
    EXPECT_EQ((*rendered->check)["ok"], false);
    EXPECT_EQ((*rendered->check)["found"], "empty plot");
    EXPECT_FALSE(rendered->png.empty());
    EXPECT_TRUE(no_renderer_left());
}

TEST_F(DocsRender, the_first_failing_operation_stops_the_render_and_closes_the_window) {
    // One list serves all cases. The page factory captures the shared pointer, so every wrapped
    // window writes to it.
    auto seen = std::make_shared<std::vector<std::string>>();
    hub.set_renderer_pages([seen](std::shared_ptr<platform::PageDriver> page) {
        return std::make_shared<BareRefusalPage>(std::move(page), seen);
    });
    const Json title = Json{{"op", "edit"}, {"args", {{"title", "T"}}}};
    // Placed after the failing operation in each case. If the render went on after a failure,
    // set_layout would show up in the recorded operations.
    const Json later = Json{{"op", "set_layout"}, {"args", {{"backgroundColor", "#000000"}}}};
    struct Case {
        const char* name;
        Json ops;
        std::string error;  // the whole text, or its beginning when `prefix`
        bool prefix;
        std::vector<std::string> ops_run;
    };
    // Errors name the operation by its zero-based position. An entry without a string op is
    // refused without being sent, so it is missing from ops_run, but only when its turn comes: in
    // the first case edit has already run before ops[1] is refused. An operation the window
    // refuses was sent and is therefore listed last.
    const std::vector<Case> cases = {
        {"no op member",
         Json::array({title, Json{{"args", Json::object()}}, later}),
         "ops[1] has no op",
         false,
         {"edit"}},
        {"op not a string", Json::array({Json{{"op", 7}}, later}), "ops[0] has no op", false, {}},
        {"an operation that is not an object", Json::array({"edit", later}), "ops[0] has no op", false, {}},
        {"a refusal without a reason",
         Json::array({title, Json{{"op", BareRefusalPage::kRefusedOp}}, later}),
         "ops[1] quietly_refused: failed",
         false,
         {"edit", BareRefusalPage::kRefusedOp}},
        {"the window's reason",
         Json::array({Json{{"op", "make_coffee"}}, later}),
         "ops[0] make_coffee: chart op \"make_coffee\" is not supported",
         true,
         {"make_coffee"}},
        {"bad arguments",
         Json::array({Json{{"op", "edit"}, {"args", {{"colour_of_sky", 1}}}}, later}),
         "ops[0] edit: edit does not take the argument colour_of_sky",
         false,
         {"edit"}},
    };
    for (const Case& c : cases) {
        // Drops what the previous case recorded; otherwise its operations would count towards this
        // one.
        seen->clear();
        auto rendered = render(stand_in_chart(), c.ops, kPictureSize);
        ASSERT_FALSE(rendered.ok()) << c.name;
        if (c.prefix) {
            EXPECT_TRUE(rendered.error().starts_with(c.error)) << c.name << ": " << rendered.error();
        } else {
            EXPECT_EQ(rendered.error(), c.error) << c.name;
        }
        // Warm-up and check do not run operations through the op event; the
        // render's own operations stop at the failing one.
        std::vector<std::string> ran;
        for (const std::string& op : *seen) {
            // These two names are filtered out of the record, so the comparison covers only the
            // operations given in the case.
            if (op != "get_chart_data" && op != "check_chart") ran.push_back(op);
        }
        EXPECT_EQ(ran, c.ops_run) << c.name;
        EXPECT_TRUE(no_renderer_left()) << c.name;
    }
}

TEST_F(DocsRender, a_renderer_that_never_starts_is_closed_and_its_text_returned) {
    // The factory ignores the working page it is handed and returns the silent one in its place.
    hub.set_renderer_pages([](std::shared_ptr<platform::PageDriver>) { return std::make_shared<NeverReadyPage>(); });
    auto rendered = render(stand_in_chart(), Json::array(), kPictureSize);
    ASSERT_FALSE(rendered.ok());
    // Only the beginning is compared; the detail inside the parentheses is left open.
    EXPECT_TRUE(rendered.error().starts_with("the chart renderer did not start (")) << rendered.error();
    EXPECT_TRUE(no_renderer_left());
    // The opening lock was let go: another render can start.
    hub.set_renderer_pages(nullptr);
    // With the replacement pages removed, this render gets a page that does start. It would not
    // succeed if the failed start had left the opening blocked.
    auto again = render(stand_in_chart(), Json::array(), kPictureSize);
    EXPECT_TRUE(again.ok()) << again.error();
}

}  // namespace
