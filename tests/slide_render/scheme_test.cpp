// The front end's way to slide pictures, played by a page on the headless
// shell: the real command dispatcher behind the Hub's gate answers
// presentation_deck and template_deck, and the "pwslide" scheme, registered
// as start-up registers it, serves every slide; pngcheck judges the PNGs.
#include "app_config/permissions.h"
#include "deck_files.h"
#include "dispatch_fixture.h"
#include "pptx_preview/file_facts.h"
#include "pptx_preview/presentations.h"
#include "support/recent_listing.h"
#include "slide_render/deck_commands.h"
#include "slide_render/scheme.h"
#include "slide_render/slide_render.h"
#include "support/peers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <regex>

namespace {

using namespace commands_test;
using namespace slide_render_test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Headers = std::vector<std::pair<std::string, std::string>>;

// The tests compare the whole list, so the order of the headers counts as well. Letting a picture
// be kept for 31536000 seconds (365 days) works because the address names the revision, which is
// computed from the deck's bytes: a changed deck gets other addresses.
const Headers kPictureHeaders = {
    {"Content-Type", "image/png"},
    {"Cache-Control", "max-age=31536000, immutable"},
    {"Access-Control-Allow-Origin", "*"},
};
// Errors carry no Cache-Control. The same address can succeed later, for example once a full pool
// has room again, so a refusal must not be marked as lasting like a picture.
const Headers kErrorHeaders = {
    {"Content-Type", "text/plain; charset=utf-8"},
    {"Access-Control-Allow-Origin", "*"},
};

// Joins the command dispatcher, a page and a record of recent files. The scheme is not registered
// here, since tests choose the pool that serves it.
class SlideScheme : public DispatchTest {
protected:
    SlideScheme() {
        states->manage(services);
        page = open("chart-hub");
    }
    // The template look-up is set for the whole process, not for one fixture. Without this reset,
    // a look-up left by one test would answer in the next, and the check that template_deck is not
    // available yet would depend on the order of the tests.
    ~SlideScheme() override { slide_render::set_template_lookup(nullptr); }

    // As start-up does, with the pool given.
    void register_scheme(std::shared_ptr<slide_render::PicturePool> pool) {
        // The handler takes over this shared pointer. A test that wants to fill the pool itself
        // passes a copy and keeps its own.
        shell.register_scheme(app_config::kSlideScheme, slide_render::scheme_handler(std::move(pool)));
    }

    // Copies a corpus deck into the test's folder under a new name and returns the reference under
    // which the record lists it. copy_file throws if the name is already there, so use each name
    // once per test.
    std::string listed(const std::string& deck_name, const std::string& file_name) {
        const fs::path file = dir / file_name;
        fs::copy_file(corpus_deck(deck_name), file);
        return hubtest::list_recent(record, file);
    }

    // A failed fetch is recorded and comes back as status 0, which matches no expected status. The
    // caller's own check then fails too, and nobody reads the value of an error.
    platform::SchemeResponse fetch(const std::string& url) {
        auto answer = page->fetch(url, 60s);
        EXPECT_TRUE(answer.ok()) << url << ": " << (answer.ok() ? "" : answer.error());
        return answer.ok() ? std::move(answer).value() : platform::SchemeResponse{0, {}, {}};
    }

    // pngcheck's verdict on the bytes: "WIDTHxHEIGHT" when it finds nothing wrong.
    std::string checked_size(const std::string& png, const std::string& name) {
        const fs::path file = dir / name;
        hubtest::write_file(file, png);
        const auto run = hubtest::run_to_end({"pngcheck", file.string()}, 30s);
        EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
        std::smatch found;
        // Takes the numbers between the bracket and the comma: "OK: slide0.png (320x240, ..."
        // gives "320x240". Output of another form is returned as text, so the caller's comparison
        // with a size fails and shows what pngcheck said.
        if (!std::regex_search(run.out, found, std::regex(R"(^OK: .*\((\d+)x(\d+),)"))) return "pngcheck: " + run.out;
        return found[1].str() + "x" + found[2].str();
    }

    // Must stay above services, whose initializer uses it: members are built in the order they are
    // declared.
    pptx_preview::Presentations record;
    std::shared_ptr<pptx_preview::Services> services = std::make_shared<pptx_preview::Services>(record);
    std::shared_ptr<platform::RecordingDriver> page;
    hubtest::TempDir dir;
};

TEST_F(SlideScheme, a_page_loads_a_recent_deck_and_gets_every_slide_as_a_valid_png) {
    REQUIRE_DECK(bytes, kThreeSlides);
    HUB_NEED("pngcheck");
    register_scheme(std::make_shared<slide_render::PicturePool>());
    // The extension in capitals is part of the test: the command must accept it as a .pptx file.
    const std::string reference = listed(kThreeSlides, "Quarterly.PPTX");

    const auto answer = page->invoke("presentation_deck", {{"previewRef", reference}}, 60s);
    ASSERT_TRUE(answer.ok()) << *answer.error;
    const Json& deck = *answer.json;
    const auto expected = slide_render::load(bytes);
    ASSERT_TRUE(expected.ok());
    // The page must receive just what loading the same bytes directly gives, so the command may
    // neither add nor drop a field.
    EXPECT_EQ(deck, Json((*expected)->to_json()));
    ASSERT_EQ(deck["slides"].size(), 3u);
    const std::string revision = deck["revision"];

    // A different width for each slide means that a picture mixed up between slides shows in its
    // size.
    const std::uint32_t widths[] = {320, 640, 1000};
    for (std::size_t index = 0; index < 3; ++index) {
        const std::uint32_t width = widths[index];
        const std::string url =
            "pwslide://localhost/" + revision + "/" + std::to_string(index) + ".png?w=" + std::to_string(width);
        const auto picture = fetch(url);
        ASSERT_EQ(picture.status, 200) << url << ": " << picture.body;
        EXPECT_EQ(picture.headers, kPictureHeaders);
        const double height = std::round(width * deck["height_pt"].get<double>() / deck["width_pt"].get<double>());
        EXPECT_EQ(checked_size(picture.body, "slide" + std::to_string(index) + ".png"),
                  std::to_string(width) + "x" + std::to_string(static_cast<int>(height)))
            << url;
    }
    // The bare id finds the entry too, and the same bytes give the same deck.
    const auto bare = page->invoke("presentation_deck", {{"previewRef", pptx_preview::strip_reference(reference)}}, 60s);
    ASSERT_TRUE(bare.ok()) << *bare.error;
    EXPECT_EQ(*bare.json, deck);
}

TEST_F(SlideScheme, pictures_asked_for_all_at_once_are_drawn_side_by_side) {
    REQUIRE_DECK(bytes, kThreeSlides);
    register_scheme(std::make_shared<slide_render::PicturePool>());
    const auto deck = slide_render::load(bytes);
    ASSERT_TRUE(deck.ok());
    struct Asked {
        std::string url;
        std::uint32_t width;
        std::future<core::Result<platform::SchemeResponse>> answer;
    };
    // Four widths of three slides make twelve requests. All of them must answer 200, so the
    // default pool needs room for twelve pictures at once and may not turn one away with 503.
    std::vector<Asked> asked;
    for (std::uint32_t width : {96u, 200u, 333u, 512u}) {
        for (int index = 0; index < 3; ++index) {
            const std::string url = "pwslide://localhost/" + (*deck)->revision + "/" + std::to_string(index) +
                                    ".png?w=" + std::to_string(width);
            // The async policy gives each fetch its own thread. The default policy could put a
            // fetch off until get() is called, and the pictures would then be asked for one after
            // another. The address is captured by value because it ends with the loop round.
            asked.push_back({url, width, std::async(std::launch::async, [this, url] { return page->fetch(url, 60s); })});
        }
    }
    for (auto& one : asked) {
        const auto answer = one.answer.get();
        ASSERT_TRUE(answer.ok()) << one.url << ": " << answer.error();
        ASSERT_EQ(answer->status, 200) << one.url << ": " << answer->body;
        // The width fills bytes 16 to 19 and the height 20 to 23, so a longer body surely holds
        // both.
        ASSERT_GT(answer->body.size(), 24u);
        // The body is made of char, which may be signed. Read as unsigned char, a byte of 128 or
        // more stays positive: 333 arrives as 0, 0, 1, 77.
        const auto* ihdr = reinterpret_cast<const unsigned char*>(answer->body.data()) + 16;
        const std::uint32_t width = (std::uint32_t{ihdr[0]} << 24) | (std::uint32_t{ihdr[1]} << 16) |
                                    (std::uint32_t{ihdr[2]} << 8) | std::uint32_t{ihdr[3]};
        EXPECT_EQ(width, one.width) << one.url;
        // stoull stops at the first character that is no digit, so "2.png?w=96" gives slide index
        // 2.
        const auto kept = slide_render::cached_png((*deck)->revision, std::stoull(one.url.substr(one.url.rfind('/') + 1)),
                                                   one.width);
        ASSERT_TRUE(kept) << one.url;
        EXPECT_EQ(std::string((*kept)->begin(), (*kept)->end()), answer->body) << one.url;
    }
}

TEST_F(SlideScheme, malformed_addresses_answer_400_and_unknown_pictures_404) {
    REQUIRE_DECK(bytes, kThreeSlides);
    register_scheme(std::make_shared<slide_render::PicturePool>());
    const auto deck = slide_render::load(bytes);
    ASSERT_TRUE(deck.ok());
    const std::string revision = (*deck)->revision;
    std::string upper = revision;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    struct Case {
        std::string url;
        int status;
        std::string body;
    };
    const std::string bad = "expected /<revision>/<index>.png?w=<pixels>";
    // An address that parse_request refuses answers 400. One that reads well but names no picture
    // answers 404. The revision in capitals belongs to the second kind, since capital hex digits
    // are read but match no loaded deck; a "g" is no hex digit and belongs to the first.
    const Case cases[] = {
        {"pwslide://localhost/" + revision + "/0.png/", 400, bad},
        {"pwslide://localhost/" + revision + "/0", 400, bad},
        {"pwslide://localhost/" + revision + "g/0.png", 400, bad},
        {"pwslide://localhost/" + revision + "/-1.png", 400, bad},
        {"pwslide://localhost/" + upper + "/0.png", 404, "that revision of the presentation is no longer loaded"},
        {"pwslide://localhost/" + revision + "/3.png?w=50", 404, "the presentation has no slide 4"},
    };
    for (const auto& c : cases) {
        const auto answer = fetch(c.url);
        EXPECT_EQ(answer.status, c.status) << c.url;
        EXPECT_EQ(answer.body, c.body) << c.url;
        EXPECT_EQ(answer.headers, kErrorHeaders) << c.url;
    }
}

// The Hub makes its pool at start-up; the drawing threads wait for the
// first picture, and then all of them start, once.
TEST(PicturePool, starts_its_threads_with_the_first_picture_asked_for) {
    slide_render::PicturePool pool(3, 4);
    EXPECT_EQ(pool.started_threads(), 0u);
    for (int round = 0; round < 2; ++round) {
        std::promise<void> ran;
        std::function<void()> job = [&ran] { ran.set_value(); };
        ASSERT_TRUE(pool.try_run(job));
        ran.get_future().wait();
        // The first round shows that a single job starts all three threads, the second that
        // another job adds none.
        EXPECT_EQ(pool.started_threads(), 3u) << round;
    }
}

TEST_F(SlideScheme, a_full_pool_answers_503_at_once_and_cached_pictures_still_come) {
    REQUIRE_DECK(bytes, kThreeSlides);
    const auto deck = slide_render::load(bytes);
    ASSERT_TRUE(deck.ok());
    const std::string base = "pwslide://localhost/" + (*deck)->revision + "/";
    auto pool = std::make_shared<slide_render::PicturePool>(1, 1);
    register_scheme(pool);
    // Drawn while the pool is still free, so that the same address can be asked for again when no
    // thread is to be had.
    const auto drawn = fetch(base + "0.png?w=200");
    ASSERT_EQ(drawn.status, 200) << drawn.body;

    // The one thread busy, the one place in the queue taken.
    std::promise<void> release;
    // Both jobs wait for the same release, and std::function needs captures it can copy; a
    // shared_future allows both. If a check fails early, destroying the promise also ends these
    // waits, so the pool's thread is not held for good.
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> running;
    std::function<void()> busy = [released, &running] {
        running.set_value();
        released.wait();
    };
    // Shared with the job, which may outlive this test's locals if a check fails.
    auto left_the_queue = std::make_shared<std::promise<void>>();
    std::function<void()> waiting = [released, left_the_queue] {
        released.wait();
        left_the_queue->set_value();
    };
    ASSERT_TRUE(pool->try_run(busy));
    // The second job may be offered only after the thread has begun the first. Until then the
    // first could still take up the queue's one place, and try_run would refuse the second.
    running.get_future().wait();
    ASSERT_TRUE(pool->try_run(waiting));

    // A size no other test of the program draws: the pictures drawn stay
    // cached for the life of the process, and this one must need a thread.
    const auto refused = fetch(base + "1.png?w=211");
    // The answer has to come while both jobs are still held, so the handler can't be waiting for a
    // place in the queue.
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.body, "too many slide pictures are being drawn; try again");
    EXPECT_EQ(refused.headers, kErrorHeaders);
    const auto cached = fetch(base + "0.png?w=200");
    EXPECT_EQ(cached.status, 200) << "a drawn picture needs no thread";
    EXPECT_EQ(cached.body, drawn.body);

    release.set_value();
    // The promise is kept from inside the second job, which means that job has been taken off the
    // queue. The thread may still be finishing it, but the free place is enough for the next
    // picture.
    left_the_queue->get_future().wait();  // the queue has room again
    const auto later = fetch(base + "1.png?w=200");
    EXPECT_EQ(later.status, 200) << later.body;
}

TEST_F(SlideScheme, presentation_deck_takes_only_pptx_files_it_can_read) {
    REQUIRE_DECK(bytes, kThreeSlides);
    // The content is a good presentation and the file is listed, so it is the name alone that gets
    // it refused, with the same message as an unknown reference.
    hubtest::write_file(dir / "Notes.docx", bytes);
    const std::string docx = hubtest::list_recent(record, dir / "Notes.docx");
    const std::string gone = listed(kThreeSlides, "Gone.pptx");
    // The path is worked out before the file is removed, because canonical() fails on a path that
    // does not exist.
    const std::string gone_path = pptx_preview::path_text(fs::canonical(dir / "Gone.pptx"));
    fs::remove(dir / "Gone.pptx");
    // This one has the right extension and can be read, so it gets as far as loading and fails on
    // its content.
    hubtest::write_file(dir / "Broken.pptx", "not a zip");
    const std::string broken = hubtest::list_recent(record, dir / "Broken.pptx");

    struct Case {
        std::string reference;
        std::string error_start;
    };
    const Case cases[] = {
        {docx, "That file is not in Recent files."},
        {"pptx-file:0000000000", "That file is not in Recent files."},
        {"", "That file is not in Recent files."},
        {gone, "Could not read " + gone_path + ": "},
        {broken, "not a PowerPoint package (.pptx files are zip archives): "},
    };
    for (const auto& c : cases) {
        const auto answer = page->invoke("presentation_deck", {{"previewRef", c.reference}}, 60s);
        ASSERT_FALSE(answer.ok()) << c.reference;
        EXPECT_TRUE(answer.error->starts_with(c.error_start)) << c.reference << ": " << *answer.error;
        // A start that ends in ": " is followed by a reason whose wording is not fixed here. The
        // check asks only that there is one.
        if (c.error_start.ends_with(": ")) {
            EXPECT_GT(answer.error->size(), c.error_start.size()) << c.reference << ": the reason follows";
        }
    }
}

TEST_F(SlideScheme, template_deck_waits_for_the_template_store_then_loads_its_bytes) {
    REQUIRE_DECK(bytes, kThreeSlides);
    const auto before = page->invoke("template_deck", {{"id", "t1"}});
    EXPECT_EQ(before.error, "template_deck is not available in this build yet");

    // Three ids give three outcomes: t1 returns bytes, t3 throws, and any other id, such as t2,
    // gets an ordinary error. The bytes are captured by value, so the look-up does not depend on a
    // local of the test.
    slide_render::set_template_lookup([bytes](const std::string& id) -> core::Result<std::string> {
        if (id == "t1") return bytes;
        if (id == "t3") throw std::runtime_error("the template folder went away");
        return core::fail("That template is no longer saved.");
    });
    const auto found = page->invoke("template_deck", {{"id", "t1"}}, 60s);
    ASSERT_TRUE(found.ok()) << *found.error;
    EXPECT_EQ((*found.json)["revision"], slide_render::revision_of(bytes));
    EXPECT_EQ((*found.json)["slides"].size(), 3u);
    EXPECT_EQ(page->invoke("template_deck", {{"id", "t2"}}).error, "That template is no longer saved.");
    // An exception from the look-up must reach the page as an error answer with a prefix, whereas
    // the ordinary error above is passed on word for word.
    EXPECT_EQ(page->invoke("template_deck", {{"id", "t3"}}).error,
              "the slide renderer stopped: the template folder went away");
    EXPECT_EQ(page->invoke("template_deck", Json::object()).error,
              "invalid args `id` for command `template_deck`: command template_deck missing required key id");
}

}  // namespace
