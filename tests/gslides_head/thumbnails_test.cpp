// Slide thumbnails against the Google fake: fetched once per slide
// signature, found on disk after a restart, older pictures pruned; the slide
// PNG task, the slide map and the deck preview.
#include "gslides_head/thumbnails.h"

#include <filesystem>

#include "core/files.h"
#include "gslides/operations.h"
#include "head_world.h"
#include "runtime/runtime.h"
#include "support/child_process.h"

namespace slides_thumbnails_test {

using namespace gslides_head_test;
namespace fs = std::filesystem;

const std::string kPngSignature("\x89PNG\r\n\x1a\n", 8);
// The fixture deck's request path, shared by the two counters below and by the failures that the
// tests script.
const std::string kFixtureDeckPath = std::string("/v1/presentations/") + deck_id;

// An empty slide_id counts the thumbnail requests for all slides of the fixture deck. Otherwise
// the whole path must be equal, so a count for "s1" leaves out "s10".
std::size_t thumbnail_requests(const hubtest::FakeGoogle& google, std::string_view slide_id = {}) {
    std::size_t count = 0;
    for (const auto& request : google.google_requests()) {
        const std::string path = request.path();
        if (!path.starts_with(kFixtureDeckPath + "/pages/") || !path.ends_with("/thumbnail")) continue;
        if (slide_id.empty() || path == kFixtureDeckPath + "/pages/" + std::string(slide_id) + "/thumbnail") ++count;
    }
    return count;
}

std::size_t fixture_deck_reads(const hubtest::FakeGoogle& google) {
    std::size_t count = 0;
    for (const auto& request : google.google_requests()) {
        // The path must match exactly, which keeps out the thumbnail requests that lie below it,
        // and the method check keeps out anything but a GET.
        if (request.method == "GET" && request.path() == kFixtureDeckPath) ++count;
    }
    return count;
}

// The dash in the prefix keeps the files of "s10" out of a search for "s1". The names come in
// directory order, which is not fixed, so a list of more than one should not be compared as it
// stands.
std::vector<std::string> files_of_slide(const fs::path& folder, const std::string& slide_id) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(slide_id + "-")) names.push_back(name);
    }
    return names;
}

// Tests take a Deck from fresh_deck(), hand it to thumbnail() and look for the outcome under
// deck_folder(). Because the deck is passed in, a test can hold two readings of one presentation,
// before and after an edit, and ask for pictures of either.
class SlideThumbnails : public HeadWorld {
   protected:
    gslides_head::Deck fresh_deck() {
        auto deck = run(gslides_head::read(app(), deck_id));
        // This is EXPECT and not ASSERT because GoogleTest's fatal assertions return without a
        // value, which a function returning a Deck cannot do.
        EXPECT_TRUE(deck.ok()) << deck.error().message;
        return std::move(deck).value();
    }

    gslides::client::GResult<fs::path> thumbnail(const gslides_head::Deck& deck, const std::string& slide_id) {
        return run(gslides_head::thumbnail_png(app(), deck_id, deck, slide_id));
    }

    // Uses deck_id unchanged as the folder name, which matches the cache only while the ID is made
    // of characters that safe_name() leaves alone.
    fs::path deck_folder() const { return home.app_data() / "google-thumbs" / "decks" / deck_id; }
};

TEST_F(SlideThumbnails, a_slide_is_fetched_once_per_signature_and_found_on_disk_after_a_restart) {
    const auto deck = fresh_deck();
    const auto first = thumbnail(deck, "s1");
    ASSERT_TRUE(first.ok()) << first.error().message();
    // Slide ID and signature together form the file name, so the right picture can be found from
    // the deck alone, without an index kept in memory.
    EXPECT_EQ(*first, deck_folder() / ("s1-" + deck.page("s1")->signature + ".png"));
    const auto bytes = core::read_file_bytes(*first);
    ASSERT_TRUE(bytes.ok()) << bytes.error();
    EXPECT_TRUE(bytes->starts_with(kPngSignature));
    // The signature check covers just the first eight bytes, while pngcheck examines the file's
    // structure. A missing tool fails the test instead of skipping that part.
    ASSERT_TRUE(hubtest::on_path("pngcheck")) << "pngcheck is missing: run scripts/install-deps.sh";
    const auto checked = hubtest::run_to_end({"pngcheck", "-q", first->string()}, std::chrono::seconds(20));
    EXPECT_EQ(checked.exit_code, 0) << checked.out << checked.err;
    EXPECT_EQ(thumbnail_requests(google, "s1"), 1u);
    // Counts requests of every kind, so the comparisons below show that a repeated call sends
    // nothing at all, not merely no thumbnail request.
    const std::size_t after_first = google.requests().size();

    const auto again = thumbnail(deck, "s1");
    ASSERT_TRUE(again.ok()) << again.error().message();
    EXPECT_EQ(*again, *first);
    EXPECT_EQ(google.requests().size(), after_first);

    forget_head_state();  // as a restart leaves it
    // The same Deck value is passed again, so the signature is still known. Only the remembered
    // state is gone, and the file on disk has to answer.
    const auto restarted = thumbnail(deck, "s1");
    ASSERT_TRUE(restarted.ok()) << restarted.error().message();
    EXPECT_EQ(*restarted, *first);
    EXPECT_EQ(google.requests().size(), after_first);

    // A file that is gone is fetched again, remembered or not.
    fs::remove(*first);
    // The signature has not changed, but a remembered path is of no use once its file is gone. The
    // call fetches again and brings the count for s1 from 1 to 2.
    const auto rebuilt = thumbnail(deck, "s1");
    ASSERT_TRUE(rebuilt.ok()) << rebuilt.error().message();
    EXPECT_TRUE(fs::is_regular_file(*rebuilt));
    EXPECT_EQ(thumbnail_requests(google, "s1"), 2u);
}

TEST_F(SlideThumbnails, a_changed_slide_gets_a_new_file_and_its_old_one_goes) {
    const auto before = fresh_deck();
    const auto old_file = thumbnail(before, "s1");
    // The picture of s2 is the control: pruning for s1 must leave it in place.
    const auto other_slide = thumbnail(before, "s2");
    ASSERT_TRUE(old_file.ok() && other_slide.ok());

    // Inserting text into the title of s1 is enough to change that slide's signature, while s2 is
    // untouched and keeps its own.
    const Json insert = Json::parse(R"([{"insertText":{"objectId":"s1_title","insertionIndex":0,"text":"New "}}])");
    auto edited = run(gslides::client::batch_update(app().google, deck_id, insert));
    ASSERT_TRUE(edited.ok()) << edited.error().message();
    const auto after = fresh_deck();
    // A fatal check, because with an equal signature both calls would name the same file and the
    // rest of the test would mean nothing.
    ASSERT_NE(after.page("s1")->signature, before.page("s1")->signature);
    EXPECT_EQ(after.page("s2")->signature, before.page("s2")->signature);

    const auto new_file = thumbnail(after, "s1");
    ASSERT_TRUE(new_file.ok()) << new_file.error().message();
    EXPECT_NE(*new_file, *old_file);
    EXPECT_TRUE(fs::is_regular_file(*new_file));
    EXPECT_FALSE(fs::exists(*old_file));
    // Exactly one name may be left, which also rules out a leftover working file whose name starts
    // with "s1-".
    EXPECT_EQ(files_of_slide(deck_folder(), "s1"), std::vector<std::string>{new_file->filename().string()});
    EXPECT_TRUE(fs::is_regular_file(*other_slide));
    EXPECT_EQ(thumbnail_requests(google, "s1"), 2u);
}

TEST_F(SlideThumbnails, a_reply_without_an_address_is_a_502_and_nothing_is_kept) {
    // The scripted answer has status 200, so the exchange itself succeeds and the 502 must come
    // from finding no address in the body.
    google.fail({kFixtureDeckPath + "/pages/s1/thumbnail"}, 1, 200, R"({"width":1600,"height":900})");
    const auto failed = run(gslides_head::slide_png(app(), deck_id, "s1"));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().status, 502);
    EXPECT_EQ(failed.error().message, "Google Slides answered 502: Google sent a thumbnail without a URL");
    {
        // The guard's block ends before the next slide_png() call, which would otherwise run while
        // this thread still holds thumbnails_mutex.
        std::lock_guard guard(gslides_head::head().thumbnails_mutex);
        EXPECT_TRUE(gslides_head::head().thumbnails.empty());
    }
    // Whether the folder was made before the failure is left open, but it must hold no file under
    // any name, a partial one included.
    EXPECT_TRUE(!fs::exists(deck_folder()) || fs::is_empty(deck_folder()));

    // A failed download is Google's error, passed on.
    google.fail({"/content/", true}, 1, 500, "broken");
    const auto download = run(gslides_head::slide_png(app(), deck_id, "s1"));
    ASSERT_FALSE(download.ok());
    // Google's own 500 reaches the caller as a 502, and the original status survives only in the
    // message.
    EXPECT_EQ(download.error().status, 502);
    EXPECT_TRUE(download.error().message.starts_with("Google Slides answered 500: fetching image bytes from "))
        << download.error().message;
    EXPECT_TRUE(!fs::exists(deck_folder()) || fs::is_empty(deck_folder()));
}

TEST_F(SlideThumbnails, slide_png_uses_the_cached_deck_and_reads_again_for_a_slide_it_lacks) {
    // The ID is given here with the "gslides:" prefix and below without it. The deck read count
    // stays at 1, so both forms lead to the same cached deck.
    const auto bytes = run(gslides_head::slide_png(app(), std::string("gslides:") + deck_id, "s2"));
    ASSERT_TRUE(bytes.ok()) << bytes.error().message;
    EXPECT_TRUE(bytes->starts_with(kPngSignature));
    EXPECT_EQ(fixture_deck_reads(google), 1u);

    // The cached deck has s3: no read, and no thumbnail request for s2 again.
    const auto s2_again = run(gslides_head::slide_png(app(), deck_id, "s2"));
    const auto s3 = run(gslides_head::slide_png(app(), deck_id, "s3"));
    ASSERT_TRUE(s2_again.ok() && s3.ok());
    EXPECT_EQ(*s2_again, *bytes);
    EXPECT_EQ(fixture_deck_reads(google), 1u);
    // One request for s2 and one for s3. The second call for s2 added none.
    EXPECT_EQ(thumbnail_requests(google), 2u);

    // A slide missing from the cached deck may have been added since, so the deck is read once
    // more, from 1 read to 2, before the answer is 404.
    const auto unknown = run(gslides_head::slide_png(app(), deck_id, "s99"));
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error(), (gslides_head::Failure{404, "the presentation has no slide s99."}));
    EXPECT_EQ(fixture_deck_reads(google), 2u);

    const auto not_a_deck = run(gslides_head::slide_png(app(), "not a deck", "s1"));
    ASSERT_FALSE(not_a_deck.ok());
    EXPECT_EQ(not_a_deck.error().status, 400);
}

// A deck of its own for the slide map's choices of title and text boxes.
Json map_deck() {
    // Builds one text box. Without a placeholder the key is left out altogether, not set to null.
    // The text gets a closing "\n", as a paragraph has in Slides, and the map is expected to give
    // it back without that.
    auto box = [](std::string id, std::optional<std::string> placeholder, std::string text) {
        Json shape = {{"shapeType", "TEXT_BOX"},
                      {"text", {{"textElements", Json::array({{{"textRun", {{"content", text + "\n"}}}}})}}}};
        if (placeholder) shape["placeholder"] = {{"type", *placeholder}};
        return Json{{"objectId", std::move(id)}, {"shape", std::move(shape)}};
    };
    Json many = Json::array();
    // Fifteen boxes exceed the map's limit of twelve, so "Box 13" to "Box 15" must be dropped.
    for (int i = 1; i <= 15; ++i)
        many.push_back(box("b" + std::to_string(i), std::nullopt, "Box " + std::to_string(i)));
    Json slides = Json::array();
    // The subtitle stands before the title on purpose: taking the first text box would give
    // "Subtitle first", and only a choice by placeholder type gives "The title".
    slides.push_back(
        {{"objectId", "titled"},
         {"slideProperties", {{"layoutObjectId", "l_plain"}}},
         {"pageElements", Json::array({box("sub", "SUBTITLE", "Subtitle first"), box("ttl", "TITLE", "The title")})}});
    slides.push_back({{"objectId", "crowded"}, {"pageElements", many}});
    // Names a layout that the deck does not define and has no pageElements key. The map must
    // answer with an empty layout, an empty title and no boxes instead of failing.
    slides.push_back({{"objectId", "bare"}, {"slideProperties", {{"layoutObjectId", "l_missing"}}}});
    // The layout's name and displayName differ, so the "Plain" expected in the map shows that
    // displayName is the one used.
    return Json{{"presentationId", "1slideMapDeck0123456789abcd"},
                {"title", "Map me"},
                {"slides", slides},
                {"layouts", Json::array({{{"objectId", "l_plain"},
                                          {"layoutProperties", {{"name", "BLANK"}, {"displayName", "Plain"}}}}})}};
}

TEST_F(SlideThumbnails, the_slide_map_names_titles_layouts_and_at_most_twelve_boxes) {
    google.add_presentation(map_deck());
    const auto map = run(gslides_head::slide_map(app(), "1slideMapDeck0123456789abcd"));
    ASSERT_TRUE(map.ok()) << map.error().message;
    EXPECT_EQ((*map)["presentation_id"], "1slideMapDeck0123456789abcd");
    EXPECT_EQ((*map)["title"], "Map me");
    const Json& slides = (*map)["slides"];
    ASSERT_EQ(slides.size(), 3u);

    EXPECT_EQ(slides[0]["key"], "titled");
    EXPECT_EQ(slides[0]["number"], 1);
    EXPECT_EQ(slides[0]["layout"], "Plain");
    EXPECT_EQ(slides[0]["title"], "The title");
    EXPECT_EQ(slides[0]["text_boxes"][0],
              Json::parse(R"({"name":"\u201cSubtitle first\u201d","placeholder":"SUBTITLE","text":"Subtitle first"})"));

    EXPECT_EQ(slides[1]["title"], "Box 1");  // no title placeholder: the first box
    ASSERT_EQ(slides[1]["text_boxes"].size(), 12u);
    EXPECT_EQ(slides[1]["text_boxes"][11]["text"], "Box 12");
    EXPECT_EQ(slides[1]["layout"], "");

    EXPECT_EQ(slides[2]["title"], "");
    EXPECT_EQ(slides[2]["layout"], "");
    // The value must be an empty array; a null would not compare equal to it.
    EXPECT_EQ(slides[2]["text_boxes"], Json::array());
    EXPECT_EQ(slides[2]["images_and_charts"], 0);

    // The fixture deck's chart picture counts; the group holds none.
    const auto fixture = run(gslides_head::slide_map(app(), deck_id));
    ASSERT_TRUE(fixture.ok()) << fixture.error().message;
    EXPECT_EQ((*fixture)["slides"][1]["images_and_charts"], 1);
    EXPECT_EQ((*fixture)["slides"][0]["title"], "Quarterly review");
}

TEST_F(SlideThumbnails, the_deck_preview_lists_slides_with_their_signatures) {
    const auto preview = run(gslides_head::preview_deck(app(), deck_id));
    ASSERT_TRUE(preview.ok()) << preview.error().message;
    // The preview leaves its deck in the cache, and the expected slides are built from that
    // reading, so no signature has to be written into the test.
    const auto cached = gslides_head::cached_deck(deck_id);
    ASSERT_TRUE(cached.has_value());
    Json slides = Json::array();
    for (const auto& slide : cached->slides)
        slides.push_back({{"signature", slide.signature}, {"slide_id", slide.object_id}});
    EXPECT_EQ((*preview)["slides"], slides);
    EXPECT_EQ((*preview)["slides"].size(), 3u);
    EXPECT_EQ((*preview)["revision_id"], "ALm37BWq1kfixtureRev01");
    EXPECT_EQ((*preview)["title"], cached->title);
    EXPECT_EQ((*preview)["slide_size_px"], Json::parse(R"({"height":540.0,"width":960.0})"));
    EXPECT_EQ((*preview)["presentation_url"], access->endpoints().docs_host + "/presentation/d/" + deck_id + "/edit");

    // A reply without a revision id.
    Json reply = *google.presentation(deck_id);
    reply.erase("revisionId");
    google.fail({kFixtureDeckPath, false, "GET"}, 1, 200, reply.dump());
    // The deck is already cached with a revision ID. Getting null here shows that a preview reads
    // the deck anew and does not answer from the cache.
    const auto unrevised = run(gslides_head::preview_deck(app(), deck_id));
    ASSERT_TRUE(unrevised.ok()) << unrevised.error().message;
    EXPECT_EQ((*unrevised)["revision_id"], Json());
}

}  // namespace slides_thumbnails_test
