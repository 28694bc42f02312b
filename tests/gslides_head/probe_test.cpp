// Picture probes: which pictures of a deck are charts, each picture
// downloaded once per address, a deck's pictures a few at a time.
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "chart_png/png_builder.h"
#include "gslides/model.h"
#include "gslides_head/head.h"
#include "head_world.h"
#include "picture_decks.h"
#include "runtime/runtime.h"

namespace {

using namespace gslides_head_test;
using gslides::model::Element;
using gslides_head::Probe;

// Checks picture probes against a fake Google, judging both the answer and the request log, so
// that caching, refusals and the download limit are shown by counted requests. A typical test
// registers bytes under a name, wraps their address in an Element built here and drives the probe
// coroutine to its end with run. Kept answers sit in the head's shared state under a key made of
// deck, object and address, and the tests look them up there under its mutex. Deck tests must
// first read the deck through the head, because probe_pictures works on the model and not on the
// JSON reply.
Element picture_at(std::string object_id, std::optional<std::string> content_url,
                   std::optional<std::string> source_url = std::nullopt) {
    Element picture;
    picture.object_id = std::move(object_id);
    picture.kind = "picture";
    picture.content_url = std::move(content_url);
    picture.source_url = std::move(source_url);
    return picture;
}

// Compares the path without its query, so downloads signed ?sig=first and ?sig=second count
// towards the same picture.
std::size_t fetches_of(const hubtest::FakeGoogle& google, std::string_view path) {
    std::size_t count = 0;
    for (const auto& request : google.google_requests()) {
        if (request.path() == path) ++count;
    }
    return count;
}

// Looks straight into the shared map, so asking whether an answer was kept cannot itself start a
// download. The map is guarded by probes_mutex and must not be read without it.
bool probe_kept(const std::string& key) {
    gslides_head::Head& state = gslides_head::head();
    std::lock_guard guard(state.probes_mutex);
    return state.probes.contains(key);
}

TEST(ProbeKey, names_the_picture_by_its_most_stable_address) {
    struct Case {
        const char* what;
        std::optional<std::string> content_url;
        std::optional<std::string> source_url;
        std::string key;
    };
    // The source address is used whole, query included, while the content address loses everything
    // from its first '?'. For "a/b?sig=1&exp=2?z" that leaves "a/b"; cutting at the last '?' would
    // leave "a/b?sig=1&exp=2" and let the signature into the key. With neither address the key
    // ends after the object id, without a '#'.
    const std::vector<Case> cases = {
        {"source address wins over the content address", "https://c.example/a?sig=1", "https://s.example/pic.png?x=1",
         "deck-9/img_1#https://s.example/pic.png?x=1"},
        {"source address alone", std::nullopt, "https://s.example/pic.png", "deck-9/img_1#https://s.example/pic.png"},
        {"content address cut at its first '?'", "https://c.example/a/b?sig=1&exp=2?z", std::nullopt,
         "deck-9/img_1#https://c.example/a/b"},
        {"content address without a query", "https://c.example/a/b", std::nullopt,
         "deck-9/img_1#https://c.example/a/b"},
        {"neither address", std::nullopt, std::nullopt, "deck-9/img_1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gslides_head::probe_key("deck-9", picture_at("img_1", c.content_url, c.source_url)), c.key) << c.what;
    }
}

class PictureProbes : public HeadWorld {
   protected:
    // The object id is built from the name, so cases with different names have different keys and
    // cannot answer for one another. The content type stays image/png unless given, even for JPEG
    // or empty bytes, which means the verdict has to come from the bytes.
    Probe probe_content(std::string name, std::string bytes, std::string content_type = "image/png") {
        google.add_content(name, std::move(bytes), std::move(content_type));
        return run(gslides_head::probe(app(), deck_id, picture_at("pic_" + name, google.content_url(name))));
    }
};

TEST_F(PictureProbes, read_what_a_picture_is_from_its_bytes) {
    const core::Json chart = core::read_json(hubtest::kSampleChart).value();
    struct Case {
        const char* name;
        std::string bytes;
        Probe expected;
    };
    // The flag of no_chart tells whether the bytes are a PNG: false for the JPEG and the empty
    // body, true for plain.png. A chart chunk that cannot be decoded still gives no_chart(true),
    // not a failed probe.
    const std::vector<Case> cases = {
        {"zlib-chart.png", hubtest::chart_png(hubtest::v1_payload(hubtest::kSampleChart)), Probe::chart(chart)},
        {"plain-chart.png", hubtest::chart_png(hubtest::kSampleChart), Probe::chart(chart)},
        {"photo.jpg", jpeg_bytes(), Probe::no_chart(false)},
        {"plain.png", hubtest::plain_png(), Probe::no_chart(true)},
        {"damaged-chunk.png", hubtest::chart_png("\x01not a zlib stream"), Probe::no_chart(true)},
        {"unknown-codec.png", hubtest::chart_png("\x07payload"), Probe::no_chart(true)},
        {"broken.png", hubtest::png_signature() + "\x00\x00\x00\xffIHDR", Probe::no_chart(true)},
        {"empty", "", Probe::no_chart(false)},
    };
    for (const auto& c : cases) EXPECT_EQ(probe_content(c.name, c.bytes), c.expected) << c.name;
}

TEST_F(PictureProbes, downloads_a_picture_once_per_key) {
    google.add_content("chart.png", hubtest::chart_png(hubtest::kSampleChart));
    const Element picture = picture_at("img_1", google.content_url("chart.png") + "?sig=first");
    const Probe first = run(gslides_head::probe(app(), deck_id, picture));
    ASSERT_TRUE(first.has_chart()) << first.error;

    // Google signs content addresses afresh on every read: the same picture
    // under a new signature is the same key.
    const Element resigned = picture_at("img_1", google.content_url("chart.png") + "?sig=second");
    EXPECT_EQ(run(gslides_head::probe(app(), deck_id, resigned)), first);
    EXPECT_EQ(fetches_of(google, "/content/chart.png"), 1u);

    // Another picture, or the same picture in another deck, is a new key.
    EXPECT_EQ(run(gslides_head::probe(app(), deck_id, picture_at("img_2", google.content_url("chart.png")))), first);
    // The first Element is reused unchanged, so only the deck id can make this key new. Together
    // with img_2 above, the count goes from 1 to 3.
    EXPECT_EQ(run(gslides_head::probe(app(), "other-deck", picture)), first);
    EXPECT_EQ(fetches_of(google, "/content/chart.png"), 3u);
}

TEST_F(PictureProbes, a_failed_download_is_not_kept) {
    google.add_content("chart.png", hubtest::chart_png(hubtest::kSampleChart));
    // The failure is set for one request only; the second probe then reaches the bytes registered
    // above.
    google.fail({"/content/chart.png"}, 1, 500, "storage is down");
    const Element picture = picture_at("img_1", google.content_url("chart.png"));

    const Probe failed = run(gslides_head::probe(app(), deck_id, picture));
    ASSERT_EQ(failed.kind, Probe::Kind::failed);
    EXPECT_FALSE(failed.error.empty());
    EXPECT_FALSE(probe_kept(gslides_head::probe_key(deck_id, picture)));

    EXPECT_TRUE(run(gslides_head::probe(app(), deck_id, picture)).has_chart());
    // The failed request is in the log too: one failure and one successful retry make 2.
    EXPECT_EQ(fetches_of(google, "/content/chart.png"), 2u);
}

TEST_F(PictureProbes, a_picture_without_a_content_address_fails_without_a_request) {
    // A source address is enough to form a key but is not used for downloading, so the probe fails
    // although the picture has one.
    const Element picture = picture_at("img_1", std::nullopt, "https://s.example/pic.png");
    const Probe failed = run(gslides_head::probe(app(), deck_id, picture));
    EXPECT_EQ(failed, Probe::failed("Google reports no content URL for this image"));
    EXPECT_TRUE(google.google_requests().empty());
    EXPECT_FALSE(probe_kept(gslides_head::probe_key(deck_id, picture)));
}

TEST_F(PictureProbes, a_host_that_is_not_googles_is_refused) {
    const Element picture = picture_at("img_1", "https://pictures.example.net/chart.png");
    const Probe failed = run(gslides_head::probe(app(), deck_id, picture));
    // A refusal is a failed probe and not no_chart(false): nothing was learned about the picture,
    // so it must not pass for one without a chart.
    ASSERT_EQ(failed.kind, Probe::Kind::failed);
    EXPECT_NE(failed.error.find("non-Google host"), std::string::npos) << failed.error;
    EXPECT_FALSE(probe_kept(gslides_head::probe_key(deck_id, picture)));
}

TEST_F(PictureProbes, a_deck_probes_its_top_level_pictures_only) {
    google.add_content("chart.png", hubtest::chart_png(hubtest::kSampleChart));
    google.add_content("photo.jpg", jpeg_bytes(), "image/jpeg");
    // The grouped picture serves a real chart, so its absence from the map can only come from its
    // place inside a group.
    google.add_content("grouped.png", hubtest::chart_png(hubtest::kSampleChart));
    google.add_presentation(deck_json(
        "deck-pictures",
        {slide_json("p1", {picture_json("chart", google.content_url("chart.png")), shape_json("box"),
                           group_json("group", {picture_json("grouped", google.content_url("grouped.png"))})}),
         slide_json("p2", {picture_json("photo", google.content_url("photo.jpg"))})}));
    auto deck = run(gslides_head::read(app(), "deck-pictures"));
    ASSERT_TRUE(deck.ok()) << deck.error().message;

    const gslides_head::ProbeMap probes = run(gslides_head::probe_pictures(app(), *deck));
    // Two entries from two slides: the shape and the grouped picture add none, and the map is
    // keyed by object id alone.
    ASSERT_EQ(probes.size(), 2u);
    EXPECT_TRUE(probes.at("chart").has_chart());
    EXPECT_EQ(probes.at("photo"), Probe::no_chart(false));
    EXPECT_EQ(probes.count("grouped"), 0u);
    EXPECT_EQ(fetches_of(google, "/content/grouped.png"), 0u);
}

TEST_F(PictureProbes, a_deck_without_pictures_gives_an_empty_map) {
    google.add_presentation(deck_json("deck-plain", {slide_json("p1", {shape_json("box")})}));
    auto deck = run(gslides_head::read(app(), "deck-plain"));
    ASSERT_TRUE(deck.ok()) << deck.error().message;
    EXPECT_TRUE(run(gslides_head::probe_pictures(app(), *deck)).empty());
}

TEST_F(PictureProbes, at_most_six_downloads_are_in_flight) {
    std::vector<core::Json> slides;
    for (int i = 0; i < 20; ++i) {
        const std::string name = "chart-" + std::to_string(i) + ".png";
        google.add_content(name, hubtest::chart_png(hubtest::kSampleChart));
        // Two pictures a slide: the limit holds across slides.
        if (i % 2 == 0) slides.push_back(slide_json("p" + std::to_string(i / 2), {}));
        // Even numbers open a slide and odd ones join it, so pic0 and pic1 share p0 and pic19
        // lands on p9. Zero is even, which guarantees that back() has a slide to return on the
        // first pass.
        slides.back()["pageElements"].push_back(picture_json("pic" + std::to_string(i), google.content_url(name)));
    }
    google.add_presentation(deck_json("deck-twenty", std::move(slides)));
    auto deck = run(gslides_head::read(app(), "deck-twenty"));
    ASSERT_TRUE(deck.ok()) << deck.error().message;
    // Each download is held for 40 ms so that they overlap. Without the delay one could end before
    // the next begins, and the peak would say nothing about the limit.
    google.delay({"/content/", true}, 20, std::chrono::milliseconds(40));
    google.reset_in_flight();

    const gslides_head::ProbeMap probes = run(gslides_head::probe_pictures(app(), *deck));
    ASSERT_EQ(probes.size(), 20u);
    for (const auto& [id, found] : probes) EXPECT_TRUE(found.has_chart()) << id;
    EXPECT_LE(google.peak_in_flight("/content/"), 6u);
    // The lower bound matters as well: a probe that fetched one picture after another would also
    // stay within six.
    EXPECT_GT(google.peak_in_flight("/content/"), 1u);
    EXPECT_EQ(google.google_requests().size(), 21u);  // the deck and each picture once
}

}  // namespace
