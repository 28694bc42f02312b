// Chart sessions on a deck's chart pictures: one hidden renderer per chart,
// opened from the picture's PNG, found again, marked, rendered and closed.
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "chart_channel/chart_channel.h"
#include "chart_png/chart_png.h"
#include "chart_png/png_builder.h"
#include "chart_stand_in/chart_page.h"
#include "gslides_head/sessions.h"
#include "head_world.h"
#include "picture_decks.h"
#include "platform/page_driver.h"
#include "runtime/runtime.h"
#include "support/eventually.h"

namespace {

using namespace gslides_head_test;
using gslides::GSlidesRef;

// Opens chart sessions on one deck and watches three places together: the head's session map, the
// hub's renderer windows and the fake Google's request log. A GSlidesRef leads to a picture, the
// picture's PNG yields the chart, and the chart goes to a hidden window whose label identifies the
// session from then on. Later calls find that window through the map, so the two can drift apart
// when a window is closed from outside. Tests that swap the renderer page do so before opening a
// session, and closed windows are awaited by polling.
constexpr const char* kDeck = "deck-charts";

// A renderer page that loads and never reports ready.
class MuteRendererPage final : public platform::PageDriver {
   public:
    // Swallows the load, so the page behind it never starts and opening the session has to end by
    // itself.
    void on_load(const std::shared_ptr<platform::PageContext>&) override {}
};

// A renderer page whose chart exports after the warm-up are pointed at a
// folder that does not exist, so they fail.
class FailingExportPage final : public platform::PageDriver {
   public:
    // Shares ownership of the real page and forwards to it, which keeps start-up and editing
    // working while chosen exports fail.
    explicit FailingExportPage(std::shared_ptr<platform::PageDriver> inner) : inner_(std::move(inner)) {}
    void on_load(const std::shared_ptr<platform::PageContext>& page) override { inner_->on_load(page); }
    void on_event(const std::string& event, const core::Json& payload) override {
        // The target file's name picks out the exports to break; other events, and exports to
        // other paths, go through untouched. The empty default lets a payload without filePath
        // pass as well.
        if (event == chart_stand_in::event_names::export_png &&
            payload.value("filePath", "").find("plotwright-file-") != std::string::npos) {
            // The payload is const, so a copy is changed. Its other fields stay as sent, and the
            // real page still answers the request, only with a failure.
            core::Json redirected = payload;
            redirected["filePath"] = "/nonexistent-render-folder/render.png";
            inner_->on_event(event, redirected);
            // Without this return the original event would be forwarded too, and the export would
            // also run with its good path.
            return;
        }
        inner_->on_event(event, payload);
    }
    void on_eval(const std::string& script) override { inner_->on_eval(script); }
    void on_unload() override { inner_->on_unload(); }

   private:
    std::shared_ptr<platform::PageDriver> inner_;
};

class ChartSessions : public HeadWorld {
   protected:
    // Slide p1 has one picture for each outcome: a PNG with a chart, a JPEG, a PNG without a
    // chart, and an address on a foreign host. Two of them have no title, so that error messages
    // must fall back to the object id. Slide p2 has no picture at all.
    ChartSessions() {
        google.add_content("chart.png", hubtest::chart_png(hubtest::kSampleChart));
        google.add_content("photo.jpg", jpeg_bytes(), "image/jpeg");
        google.add_content("logo.png", hubtest::plain_png());
        google.add_presentation(
            deck_json(kDeck, {slide_json("p1", {picture_json("chart", google.content_url("chart.png"), "Revenue"),
                                                picture_json("photo", google.content_url("photo.jpg")),
                                                picture_json("logo", google.content_url("logo.png"), "Logo"),
                                                picture_json("elsewhere", "https://pictures.example.net/chart.png")}),
                              slide_json("p2", {shape_json("box")})}));
    }

    static GSlidesRef ref_to(std::string slide, std::string image) { return GSlidesRef{kDeck, slide, image}; }

    // Counts deck reads and picture downloads alike, so an equal count before and after a call
    // proves that it asked Google for nothing.
    std::size_t google_request_count() const { return google.google_requests().size(); }

    // Polls, because a window may leave the list some time after the call that closed it has
    // returned.
    bool no_renderer_left() {
        return hubtest::eventually([&] { return hub.renderer_windows().empty(); });
    }

    // Counts map entries under their mutex, including stale ones whose window is gone; it says
    // nothing about open windows.
    static std::size_t session_count() {
        gslides_head::Head& state = gslides_head::head();
        std::lock_guard guard(state.sessions_mutex);
        return state.sessions.size();
    }

    // Parses anew on each call, so a test may alter its copy without affecting another.
    static core::Json sample_chart() { return core::read_json(hubtest::kSampleChart).value(); }
};

TEST_F(ChartSessions, a_chart_opens_one_renderer_and_is_found_again_without_google) {
    const GSlidesRef chart = ref_to("p1", "chart");
    auto label = run(gslides_head::session_label(app(), chart));
    ASSERT_TRUE(label.ok()) << label.error().message;
    EXPECT_EQ(hub.renderer_windows(), std::vector<std::string>{*label});

    auto session = gslides_head::find_session(chart);
    ASSERT_TRUE(session.has_value());
    EXPECT_EQ(session->label, *label);
    EXPECT_FALSE(session->edited);
    ASSERT_TRUE(session->frame.has_value());
    // The frame holds x, y, width and height in EMU, taken from the picture's transform and size
    // at scale 1.
    EXPECT_EQ(*session->frame, (gslides::model::Frame{914400, 914400, 1828800, 914400}));
    EXPECT_TRUE(gslides_head::has_session(app(), chart));

    // Taken once the session is open, so the deck read and the download that opening needed are
    // already counted.
    const std::size_t requests = google_request_count();
    auto again = run(gslides_head::session_label(app(), chart));
    ASSERT_TRUE(again.ok()) << again.error().message;
    EXPECT_EQ(*again, *label);
    EXPECT_EQ(google_request_count(), requests);
    EXPECT_EQ(hub.renderer_windows().size(), 1u);

    // The renderer holds the picture's chart, its canvas sized to the
    // picture's 192 x 96 pixel frame.
    auto held = run(gslides_head::chart_data(app(), chart));
    ASSERT_TRUE(held.ok()) << held.error().message;
    EXPECT_EQ((*held)["source"], "session");
    EXPECT_EQ((*held)["chart_data"]["title"], sample_chart()["title"]);
    // A pixel is 9525 EMU at 96 dpi: 1828800 / 9525 = 192 and 914400 / 9525 = 96. The size comes
    // from the picture's frame on the slide.
    EXPECT_EQ((*held)["chart_data"]["canvas"]["width"], 192.0);
    EXPECT_EQ((*held)["chart_data"]["canvas"]["height"], 96.0);
}

TEST_F(ChartSessions, two_requests_at_once_share_one_renderer) {
    const GSlidesRef chart = ref_to("p1", "chart");
    // Result and mutex are held by shared pointers because the spawned task writes to them on its
    // own schedule; its copies keep them alive whatever the test does.
    auto first = std::make_shared<std::optional<chart_channel::Outcome<std::string>>>();
    auto done = std::make_shared<std::mutex>();
    // Everything is passed as a parameter and nothing captured: parameters are copied into the
    // coroutine's frame, while captures would stay in the lambda object and dangle if it went
    // first.
    auto opening = [](gslides_head::App context, GSlidesRef ref,
                      std::shared_ptr<std::optional<chart_channel::Outcome<std::string>>> into,
                      std::shared_ptr<std::mutex> lock) -> runtime::Task<void> {
        auto label = co_await gslides_head::session_label(std::move(context), std::move(ref));
        // Locked only after the await, so the mutex is not held while the coroutine is suspended.
        std::lock_guard guard(*lock);
        into->emplace(std::move(label));
    };
    // Spawned without waiting, so that the call below can arrive while this one is still opening.
    // Neither is assumed to come first; only equal labels and a single window are required.
    hub.runtime.spawn(opening(app(), chart, first, done));
    auto second = run(gslides_head::session_label(app(), chart));
    ASSERT_TRUE(second.ok()) << second.error().message;
    // The lock is taken anew for each look and released between looks; holding it throughout would
    // keep the task from storing its result.
    ASSERT_TRUE(hubtest::eventually([&] {
        std::lock_guard guard(*done);
        return first->has_value();
    }));
    std::lock_guard guard(*done);
    const chart_channel::Outcome<std::string>& first_label = first->value();
    ASSERT_TRUE(first_label.ok()) << first_label.error().message;
    EXPECT_EQ(*first_label, *second);
    EXPECT_EQ(hub.renderer_windows().size(), 1u);
}

TEST_F(ChartSessions, chart_data_loaded_by_a_caller_replaces_the_session_and_counts_as_unwritten) {
    const GSlidesRef chart = ref_to("p1", "chart");
    auto first = run(gslides_head::session_label(app(), chart));
    ASSERT_TRUE(first.ok()) << first.error().message;
    // The first session has to go before the new one opens, so that the single window checked at
    // the end can only belong to the loaded chart.
    run(gslides_head::close(app(), chart));

    const gslides::model::Frame frame{0, 0, 9144000, 952500};  // 960 x 100 px
    core::Json loaded = sample_chart();
    loaded["title"] = "Loaded";
    // The last argument marks the chart as unwritten and comes back as edited. A session opened
    // from its picture starts with false, since the slide already shows that chart.
    auto opened = run(gslides_head::open_session(app(), chart, frame, loaded, true));
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    EXPECT_NE(*opened, *first);
    auto session = gslides_head::find_session(chart);
    ASSERT_TRUE(session.has_value());
    EXPECT_EQ(session->label, *opened);
    EXPECT_TRUE(session->edited);
    EXPECT_EQ(session->frame, frame);

    auto held = run(gslides_head::chart_data(app(), chart));
    ASSERT_TRUE(held.ok()) << held.error().message;
    EXPECT_EQ((*held)["chart_data"]["title"], "Loaded");
    // Follows the frame passed in, not the picture on the slide: 9144000 / 9525 = 960 and 952500 /
    // 9525 = 100.
    EXPECT_EQ((*held)["chart_data"]["canvas"]["width"], 960.0);
    EXPECT_EQ((*held)["chart_data"]["canvas"]["height"], 100.0);
    EXPECT_EQ(hub.renderer_windows(), std::vector<std::string>{*opened});
}

TEST_F(ChartSessions, a_window_closed_elsewhere_is_reopened_under_the_same_key) {
    const GSlidesRef chart = ref_to("p1", "chart");
    auto label = run(gslides_head::session_label(app(), chart));
    ASSERT_TRUE(label.ok()) << label.error().message;
    // Destroys the window through the shell, past gslides_head::close, so the head's entry is left
    // behind.
    ASSERT_TRUE(hub.shell.destroy(*label).ok());
    // The checks below ask about open windows, so the window must really be gone first.
    ASSERT_TRUE(no_renderer_left());

    // has_session and session_label_if_open also require a living window, while find_session
    // reports the bare entry. Callers that mean to talk to the renderer need one of the first two.
    EXPECT_FALSE(gslides_head::has_session(app(), chart));
    EXPECT_EQ(gslides_head::session_label_if_open(app(), chart), std::nullopt);
    EXPECT_TRUE(gslides_head::find_session(chart).has_value()) << "a stale entry stays until replaced";

    auto reopened = run(gslides_head::session_label(app(), chart));
    ASSERT_TRUE(reopened.ok()) << reopened.error().message;
    EXPECT_NE(*reopened, *label);
    EXPECT_EQ(gslides_head::find_session(chart)->label, *reopened);
    // Still one entry: reopening overwrites the stale one under its key and does not add a second.
    EXPECT_EQ(session_count(), 1u);
    EXPECT_EQ(hub.renderer_windows(), std::vector<std::string>{*reopened});
}

TEST_F(ChartSessions, pictures_without_chart_data_are_refused) {
    const std::string rebuild = ". Rebuild it with update_presentation: insert_chart with replace set to this shape.";
    struct Case {
        const char* image;
        std::string message;
    };
    // Three causes, one ending: not a PNG, a PNG without chart data, and a picture that could not
    // be read. The name in brackets is the title, as with "Logo", or the object id where there is
    // no title.
    const std::vector<Case> cases = {
        {"photo",
         "gslides:deck-charts/p1/photo (\"photo\"): it is not a PNG, so it carries no Plotwright chart data" + rebuild},
        {"logo", "gslides:deck-charts/p1/logo (\"Logo\"): its image carries no Plotwright chart data" + rebuild},
        {"elsewhere",
         "gslides:deck-charts/p1/elsewhere (\"elsewhere\"): its image could not be read (Google Slides answered 400: "
         "refusing to fetch "
         "image bytes "
         "from a non-Google host: https://pictures.example.net/chart.png)" +
             rebuild},
    };
    for (const auto& c : cases) {
        auto opened = run(gslides_head::session_label(app(), ref_to("p1", c.image)));
        ASSERT_FALSE(opened.ok()) << c.image;
        // The answer is 422 in all three cases, even for the foreign host, whose inner status 400
        // appears only in the message text.
        EXPECT_EQ(opened.error().status, 422) << c.image;
        EXPECT_EQ(opened.error().message, c.message);

        // Reading the data must give the same status and words as opening a session, so both paths
        // have to share their refusals.
        auto data = run(gslides_head::chart_data(app(), ref_to("p1", c.image)));
        ASSERT_FALSE(data.ok()) << c.image;
        EXPECT_EQ(data.error().status, 422) << c.image;
        EXPECT_EQ(data.error().message, c.message);
    }
    // Refusals come before any window is opened, so this list can be checked at once without
    // polling.
    EXPECT_TRUE(hub.renderer_windows().empty());
    EXPECT_EQ(session_count(), 0u);
}

TEST_F(ChartSessions, a_renderer_that_never_starts_leaves_no_session_and_no_window) {
    // The factory is handed the real page and drops it, putting the mute one in its place.
    hub.set_renderer_pages([](std::shared_ptr<platform::PageDriver>) { return std::make_shared<MuteRendererPage>(); });
    const GSlidesRef chart = ref_to("p1", "chart");
    auto opened = run(gslides_head::session_label(app(), chart));
    ASSERT_FALSE(opened.ok());
    // Only the text up to the bracket is compared; the reason inside it is left open.
    EXPECT_TRUE(opened.error().message.starts_with("gslides:deck-charts/p1/chart: the chart renderer did not start ("))
        << opened.error().message;
    EXPECT_EQ(session_count(), 0u);
    EXPECT_TRUE(no_renderer_left());
}

TEST_F(ChartSessions, chart_data_reads_the_picture_until_a_session_holds_the_chart) {
    const GSlidesRef chart = ref_to("p1", "chart");
    auto from_picture = run(gslides_head::chart_data(app(), chart));
    ASSERT_TRUE(from_picture.ok()) << from_picture.error().message;
    // Compares the whole reply: read from the picture, the chart comes back exactly as embedded,
    // with no canvas fitted to the frame.
    EXPECT_EQ(*from_picture, (core::Json{{"chart_data", sample_chart()}, {"source", "png"}}));
    EXPECT_TRUE(hub.renderer_windows().empty());
    EXPECT_EQ(session_count(), 0u);

    auto label = run(gslides_head::session_label(app(), chart));
    ASSERT_TRUE(label.ok()) << label.error().message;
    // The edit goes straight to the window through the chart channel, past the head. Seeing
    // "Edited" afterwards proves that chart_data asks the renderer and does not repeat what the
    // session was opened with.
    auto edited = run(chart_channel::run_chart_op(app().channel, *label, "edit", core::Json{{"title", "Edited"}}));
    ASSERT_TRUE(edited.ok()) << edited.error().message;
    // Two checks are needed: the outcome can succeed while the operation inside it reports an
    // error of its own.
    ASSERT_TRUE(edited->ok) << edited->error.value_or("");

    auto from_session = run(gslides_head::chart_data(app(), chart));
    ASSERT_TRUE(from_session.ok()) << from_session.error().message;
    EXPECT_EQ((*from_session)["source"], "session");
    EXPECT_EQ((*from_session)["chart_data"]["title"], "Edited");
}

TEST_F(ChartSessions, marking_and_closing_touch_only_an_open_session) {
    const GSlidesRef chart = ref_to("p1", "chart");
    // Without a session, marking and closing do nothing: no entry is made and Google is not asked.
    gslides_head::mark_edited(chart);
    run(gslides_head::close(app(), chart));
    EXPECT_EQ(session_count(), 0u);
    EXPECT_TRUE(google.google_requests().empty());

    auto label = run(gslides_head::session_label(app(), chart));
    ASSERT_TRUE(label.ok()) << label.error().message;
    gslides_head::mark_edited(chart);
    EXPECT_TRUE(gslides_head::find_session(chart)->edited);
    // The logo is a real picture of the deck but has no session, and marking it must not create
    // one.
    gslides_head::mark_edited(ref_to("p1", "logo"));
    EXPECT_EQ(session_count(), 1u);

    run(gslides_head::close(app(), chart));
    EXPECT_FALSE(gslides_head::find_session(chart).has_value());
    EXPECT_TRUE(no_renderer_left());
}

TEST_F(ChartSessions, locating_a_picture_that_is_gone_answers_404) {
    // Registers the deck again under the same id with p2 gone, an empty p0 in front, and "chart"
    // now a shape. The id still exists on p1, so a lookup that ignored the element's kind would
    // wrongly succeed.
    google.add_presentation(deck_json(kDeck, {slide_json("p0", {}), slide_json("p1", {shape_json("chart")})}));
    struct Case {
        GSlidesRef ref;
        std::string message;
    };
    // Messages number slides by position from 1, not by id: p0 now stands first, so p1 is "slide
    // 2". A missing slide has no position and is named by its id.
    const std::vector<Case> cases = {
        {ref_to("p2", "box"), "gslides:deck-charts/p2/box: the presentation has no slide p2 any more."},
        {ref_to("p1", "chart"), "gslides:deck-charts/p1/chart: slide 2 has no image chart any more."},
        {ref_to("p0", "chart"), "gslides:deck-charts/p0/chart: slide 1 has no image chart any more."},
    };
    for (const auto& c : cases) {
        auto located = run(gslides_head::locate(app(), c.ref));
        ASSERT_FALSE(located.ok()) << c.message;
        EXPECT_EQ(located.error().status, 404);
        EXPECT_EQ(located.error().message, c.message);
    }
    // Opening a session passes on the 404 from locating and does not turn it into the 422 used for
    // pictures without a chart.
    auto opened = run(gslides_head::session_label(app(), ref_to("p1", "chart")));
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().status, 404);
    EXPECT_TRUE(hub.renderer_windows().empty());
}

TEST_F(ChartSessions, locating_reads_the_deck_fresh) {
    auto located = run(gslides_head::locate(app(), ref_to("p1", "logo")));
    ASSERT_TRUE(located.ok()) << located.error().message;
    EXPECT_EQ(located->picture.object_id, "logo");
    EXPECT_EQ(located->picture.kind, "picture");
    EXPECT_EQ(located->deck.id, kDeck);
    // Locating leaves the deck it read in the cache, so a caller may use either copy.
    EXPECT_EQ(gslides_head::cached_deck(kDeck), located->deck);
}

TEST_F(ChartSessions, a_reference_without_its_prefix_is_kept_and_reported_with_it) {
    auto bare = GSlidesRef::parse("deck-charts/p1/chart");
    ASSERT_TRUE(bare.ok()) << bare.error();
    auto label = run(gslides_head::session_label(app(), *bare));
    ASSERT_TRUE(label.ok()) << label.error().message;
    {
        gslides_head::Head& state = gslides_head::head();
        // The inner block ends this lock before more coroutines run; one that needs sessions_mutex
        // would otherwise wait for this thread, which is waiting for it.
        std::lock_guard guard(state.sessions_mutex);
        ASSERT_EQ(state.sessions.size(), 1u);
        // The map key carries the prefix although the reference was parsed without it, so both
        // spellings lead to one session.
        EXPECT_EQ(state.sessions.begin()->first, "gslides:deck-charts/p1/chart");
    }
    auto gone = GSlidesRef::parse("deck-charts/p7/chart");
    ASSERT_TRUE(gone.ok()) << gone.error();
    auto located = run(gslides_head::locate(app(), *gone));
    ASSERT_FALSE(located.ok());
    EXPECT_EQ(located.error().message, "gslides:deck-charts/p7/chart: the presentation has no slide p7 any more.");
}

TEST_F(ChartSessions, a_render_carries_the_chart_and_keeps_the_session) {
    const GSlidesRef chart = ref_to("p1", "chart");
    // No session is opened beforehand: render opens one when needed and leaves it open, as the
    // last check shows.
    auto rendered = run(gslides_head::render(app(), chart));
    ASSERT_TRUE(rendered.ok()) << rendered.error().message;
    EXPECT_GT(rendered->width, 0u);
    EXPECT_GT(rendered->height, 0u);
    auto carried = chart_png::extract_chart_data_from_png_bytes(rendered->bytes);
    ASSERT_TRUE(carried.ok()) << carried.error();
    // The outer result tells whether the PNG could be read, the inner optional whether it carries
    // a chart; hence the double dereference below.
    ASSERT_TRUE(carried->has_value());
    EXPECT_EQ((**carried)["title"], sample_chart()["title"]);
    EXPECT_TRUE(gslides_head::has_session(app(), chart));
}

TEST_F(ChartSessions, a_failed_render_names_the_chart_and_keeps_the_session) {
    // Has to be set before the session opens, because the wrapper goes around the page as it is
    // made.
    hub.set_renderer_pages([](std::shared_ptr<platform::PageDriver> page) {
        return std::make_shared<FailingExportPage>(std::move(page));
    });
    const GSlidesRef chart = ref_to("p1", "chart");
    // Opening succeeds even with the failing page, since the warm-up export goes to a path the
    // wrapper does not redirect.
    auto label = run(gslides_head::session_label(app(), chart));
    ASSERT_TRUE(label.ok()) << label.error().message;

    auto rendered = run(gslides_head::render(app(), chart));
    ASSERT_FALSE(rendered.ok());
    EXPECT_TRUE(rendered.error().message.starts_with("gslides:deck-charts/p1/chart: ")) << rendered.error().message;
    // The same label is still open: a failed export costs the caller the image but not the chart
    // or its unsaved edits.
    EXPECT_EQ(gslides_head::session_label_if_open(app(), chart), *label);
}

TEST_F(ChartSessions, an_upload_is_listed_for_deletion) {
    std::vector<gslides::client::Upload> uploads;
    const std::string png = hubtest::chart_png(hubtest::kSampleChart);
    auto url = run(gslides_head::upload(app(), png, &uploads));
    ASSERT_TRUE(url.ok()) << url.error().message;
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].url, *url);
    // The list entry holds the public address and the name in the bucket; the name is what finds
    // the object again when it has to be deleted.
    auto stored = google.bucket_object(uploads[0].filename);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->bytes, png);

    // Fails the request for an upload address, the step before any bytes are sent, so there is
    // nothing stored that would need deleting.
    google.fail({"/api/bucket/presigned-url"}, 1, 503, R"({"error":"bucket resting"})");
    auto refused = run(gslides_head::upload(app(), png, &uploads));
    ASSERT_FALSE(refused.ok());
    EXPECT_GE(refused.error().status, 400);
    // Still the one entry from the first upload: the refused one adds nothing, and the earlier one
    // is not lost.
    EXPECT_EQ(uploads.size(), 1u);
}

}  // namespace
