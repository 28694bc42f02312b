// Loading decks: revisions, signatures and the deck JSON against Python's
// reading of the same files, loading once per content, the deck cache's
// order, and failed loads that leave the caches alone.
#include "deck_files.h"
#include "pptx_file/package.h"
#include "slide_render/slide_render.h"
#include "support/peers.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace slide_render_test;
using slide_render::cache_figures;
using slide_render::decks_read;
using slide_render::load;

// The peer's facts are worked out from the same file without the Hub's own reader, so a mistake in
// how that reader resolves relationships or hashes parts shows up as a difference.
TEST(DeckLoading, the_deck_json_agrees_with_pythons_reading_of_the_file) {
    REQUIRE_DECK(bytes, kThreeSlides);
    HUB_NEED("python3");
    const auto peer = nlohmann::json::parse(peer_facts(corpus_deck(kThreeSlides)));

    const auto deck = load(bytes);
    ASSERT_TRUE(deck.ok()) << deck.error();
    const auto json = (*deck)->to_json();
    std::vector<std::string> keys;
    for (const auto& item : json.items()) keys.push_back(item.key());
    // Comparing the whole key list makes an added, dropped or renamed field fail, which the value
    // checks below would not notice.
    EXPECT_EQ(keys, (std::vector<std::string>{"height_pt", "revision", "slides", "width_pt"}));

    EXPECT_EQ(json["revision"], peer["revision"]);
    // The peer divides the size in the file by 12700, so a width of 9144000 comes out as 720
    // points. The comparison is exact, so both sides must arrive at the same double.
    EXPECT_EQ(json["width_pt"].get<double>(), peer["width_pt"].get<double>());
    EXPECT_EQ(json["height_pt"].get<double>(), peer["height_pt"].get<double>());
    // Both lengths are settled before the loop because indexing a const JSON array past its end is
    // undefined in nlohmann::json.
    ASSERT_EQ(json["slides"].size(), 3u);
    ASSERT_EQ(peer["slides"].size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(json["slides"][i]["id"].get<std::uint32_t>(), peer["slides"][i]["id"].get<std::uint32_t>()) << i;
        EXPECT_EQ(json["slides"][i]["signature"].get<std::string>(), peer["slides"][i]["signature"].get<std::string>())
            << i;
        std::vector<std::string> slide_keys;
        for (const auto& item : json["slides"][i].items()) slide_keys.push_back(item.key());
        EXPECT_EQ(slide_keys, (std::vector<std::string>{"id", "signature"}));
    }
}

// Every corpus deck up to 400 kB either loads or says why; each that loads
// and that Python reads too has the slides, signatures and size Python finds.
TEST(DeckLoading, every_corpus_deck_agrees_with_python_where_both_read_it) {
    HUB_NEED("python3", "corpus/pptx");
    const auto folder = std::filesystem::path(HUB_CORPUS_DIR) / "pptx";
    // One Python for all decks: the facts of each on a line, "null" where it gives up.
    std::vector<std::string> args = {"python3", "-c",
                                     "import sys\nsource = sys.argv[1]\nfor path in sys.argv[2:]:\n"
                                     "    sys.argv = ['', path]\n    try:\n        exec(source, {})\n"
                                     "    except Exception:\n        print('null')\n",
                                     kPeerFacts};
    // Paths and arguments are filled in the same pass. Directory order is unspecified, but both
    // lists share it, so line n of the output belongs to decks[n].
    std::vector<std::filesystem::path> decks;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.file_size() > 400'000) continue;
        decks.push_back(entry.path());
        args.push_back(entry.path().string());
    }
    const auto run = hubtest::run_to_end(args, std::chrono::seconds(120));
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::istringstream lines(run.out);
    std::size_t compared = 0;
    for (const auto& path : decks) {
        std::string line;
        // The line is taken before any of the skips below. A deck the Hub refuses still uses up
        // its line; reading it later would pair the following decks with the wrong facts.
        ASSERT_TRUE(std::getline(lines, line)) << "Python answered for every deck";
        const std::string name = path.filename().string();
        const auto deck = load(deck_bytes(name));
        // A refusal counts as an acceptable answer here even if Python read the deck, as long as
        // it comes with a reason.
        if (!deck.ok()) {
            EXPECT_FALSE(deck.error().empty()) << name;
            continue;
        }
        const auto peer = nlohmann::json::parse(line);
        if (peer.is_null()) continue;
        const auto json = (*deck)->to_json();
        EXPECT_EQ(json["revision"], peer["revision"]) << name;
        // Both sides are written out by the same library, so the spacing of Python's output plays
        // no part, while the order of the slides does.
        EXPECT_EQ(json["slides"].dump(), peer["slides"].dump()) << name;
        // Unlike the exact check on the single deck, this allows the few units in the last place
        // that EXPECT_DOUBLE_EQ tolerates.
        EXPECT_DOUBLE_EQ(json["width_pt"].get<double>(), peer["width_pt"].get<double>()) << name;
        EXPECT_DOUBLE_EQ(json["height_pt"].get<double>(), peer["height_pt"].get<double>()) << name;
        ++compared;
    }
    // Without this floor the test would pass with nothing compared, for example if Python answered
    // "null" for each deck.
    EXPECT_GT(compared, 40u) << "most of the corpus is compared";
    std::cout << compared << " of " << decks.size() << " decks compared with Python\n";
}

TEST(DeckLoading, the_revision_is_the_start_of_sha256sum) {
    HUB_NEED("sha256sum", "corpus/pptx");
    const auto run = hubtest::run_to_end({"sha256sum", corpus_deck(kThreeSlides).string()}, std::chrono::seconds(30));
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // sha256sum prints the digest first and the file name after it. Sixteen hexadecimal digits are
    // the first 8 bytes of the hash.
    EXPECT_EQ(slide_render::revision_of(deck_bytes(kThreeSlides)), run.out.substr(0, 16));
    EXPECT_EQ(slide_render::revision_of(""), "e3b0c44298fc1c14");
}

// A package whose slide 1 is copied to slide 9 with its relationships.
pptx_file::Package with_copied_slide(const std::string& bytes) {
    auto package = pptx_file::Package::read(bytes);
    EXPECT_TRUE(package.ok()) << package.error();
    package->set_part("ppt/slides/slide9.xml", package->part("ppt/slides/slide1.xml"));
    package->set_part("ppt/slides/_rels/slide9.xml.rels", package->part("ppt/slides/_rels/slide1.xml.rels"));
    return std::move(package).value();
}

TEST(SlideSignatures, follow_the_slide_and_the_parts_it_points_at_and_nothing_else) {
    REQUIRE_DECK(bytes, kThreeSlides);
    const pptx_file::Package original = with_copied_slide(bytes);
    const std::string signature = slide_render::slide_signature(original, "ppt/slides/slide1.xml");
    ASSERT_EQ(signature.size(), 16u);
    EXPECT_EQ(signature.find_first_not_of("0123456789abcdef"), std::string::npos);
    // The copy sits in the same folder with the same relationships, so its relative targets
    // resolve to the same parts. Equal signatures therefore show that the slide's own part name is
    // not signed.
    EXPECT_EQ(slide_render::slide_signature(original, "ppt/slides/slide9.xml"), signature) << "identical slides";

    const auto rels = original.rels("ppt/slides/slide1.xml");
    ASSERT_TRUE(rels.ok() && !rels->empty());
    // This is whichever relationship comes first. Its target is used directly as a part name
    // below, so it has to be a resolved path to a part inside the package.
    const std::string layout = rels->front().target;

    // One edit to the package: the part to replace, its new bytes, and whether slide 1's signature
    // is expected to differ afterwards.
    struct Change {
        const char* what;
        std::string part;
        std::string bytes;
        bool changes;
    };
    // The new element goes in just before the closing tag, so the relationships stay well-formed.
    // The bytes of the relationships part change while its internal targets do not, which shows
    // that the signature follows the targets and not the text of that part.
    const std::string external_rel =
        std::string(*original.part("ppt/slides/_rels/slide1.xml.rels"))
            .insert(std::string(*original.part("ppt/slides/_rels/slide1.xml.rels")).rfind("</Relationships>"),
                    R"(<Relationship Id="rId99" Type="x" Target="https://example.com/" TargetMode="External"/>)");
    // A space after the root element leaves the XML well-formed and its content as it was, so the
    // two rows that expect a change show that raw bytes are signed, not parsed content.
    const Change changes[] = {
        {"the slide's own bytes", "ppt/slides/slide1.xml", std::string(*original.part("ppt/slides/slide1.xml")) + " ",
         true},
        {"a part the slide points at", layout, std::string(*original.part(layout)) + " ", true},
        {"an external relationship", "ppt/slides/_rels/slide1.xml.rels", external_rel, false},
        {"a part the slide does not point at", "ppt/slides/slide2.xml", "<changed/>", false},
    };
    for (const auto& change : changes) {
        // Each row starts from a fresh copy. If edits piled up, the last two rows would still
        // carry the earlier changes and could not match the original signature.
        pptx_file::Package changed = original;
        changed.set_part(change.part, change.bytes);
        EXPECT_EQ(slide_render::slide_signature(changed, "ppt/slides/slide1.xml") != signature, change.changes)
            << change.what;
    }
}

// A slide list that names one slide part again: each listing is a slide of
// its own with the part's signature, as Python works it out for each.
TEST(DeckLoading, a_slide_listed_again_signs_like_its_first_listing) {
    REQUIRE_DECK(bytes, kThreeSlides);
    HUB_NEED("python3");
    auto package = pptx_file::Package::read(bytes);
    ASSERT_TRUE(package.ok()) << package.error();
    std::string presentation(*package->part("ppt/presentation.xml"));
    const std::size_t end = presentation.find("</p:sldIdLst>");
    ASSERT_NE(end, std::string::npos);
    // Inserted before the closing tag, the entries come last and become slides 3 and 4, counted
    // from zero. They reuse relationship ids the presentation already has, so no part or
    // relationship needs adding.
    presentation.insert(end, R"(<p:sldId id="400" r:id="rId2"/><p:sldId id="401" r:id="rId3"/>)");
    package->set_part("ppt/presentation.xml", presentation);
    const auto relisted = package->to_bytes();
    ASSERT_TRUE(relisted.ok()) << relisted.error();
    // The folder has to outlive the peer's run, since Python opens the deck by path, whereas load
    // takes the bytes directly.
    const hubtest::TempDir folder;
    hubtest::write_file(folder / "relisted.pptx", *relisted);
    const auto peer = nlohmann::json::parse(peer_facts(folder / "relisted.pptx"));

    const auto deck = load(*relisted);
    ASSERT_TRUE(deck.ok()) << deck.error();
    const auto json = (*deck)->to_json();
    ASSERT_EQ(json["slides"].size(), 5u);
    EXPECT_EQ(nlohmann::json::parse(json["slides"].dump()), peer["slides"]);
    // Slide 3 is listed through rId2, the same part as slide 0. Slide 4 goes through rId3 to
    // another part, so its signature must differ; this catches a loader that gives any repeated
    // listing the first slide's signature.
    EXPECT_EQ(json["slides"][3]["signature"], json["slides"][0]["signature"]);
    EXPECT_NE(json["slides"][4]["signature"], json["slides"][0]["signature"]);
}

TEST(SlideSignatures, without_readable_relationships_only_the_slide_is_signed) {
    REQUIRE_DECK(bytes, kThreeSlides);
    pptx_file::Package package = with_copied_slide(bytes);
    const std::string slide(*package.part("ppt/slides/slide1.xml"));
    const std::string alone = slide_render::revision_of(slide);  // the first 8 bytes of its SHA-256
    package.set_part("ppt/slides/_rels/slide1.xml.rels", std::string("\xff\xfe not UTF-8"));
    // With the relationships unreadable, no targets are added to the hash, and the signature is
    // the same 16 digits as the revision of the slide's bytes. It falls back instead of failing.
    EXPECT_EQ(slide_render::slide_signature(package, "ppt/slides/slide1.xml"), alone);
    // A part the package does not hold signs like one with no bytes, as in the peer script.
    EXPECT_EQ(slide_render::slide_signature(package, "ppt/slides/none.xml"), slide_render::revision_of(""));
}

TEST(DeckLoading, the_same_bytes_are_read_once_even_when_loaded_together) {
    REQUIRE_DECK(bytes, kThreeSlides);
    // The counter is compared with a starting value because other tests in the same process load
    // decks too.
    const auto reads_before = decks_read();
    // The slots exist before any thread starts and the vector never grows afterwards, so the
    // captured references stay valid. Each thread writes just its own slot, and the slots are read
    // after the joins, so no lock is needed.
    std::vector<std::shared_ptr<const slide_render::Deck>> decks(6);
    std::vector<std::thread> loaders;
    for (auto& slot : decks) {
        loaders.emplace_back([&slot, &bytes] {
            auto deck = load(bytes);
            // A failed load leaves the slot null, and the main thread reports it after joining.
            if (deck.ok()) slot = *deck;
        });
    }
    for (auto& loader : loaders) loader.join();
    for (const auto& deck : decks) {
        ASSERT_TRUE(deck);
        // Pointers are compared, not contents: the six loads must share one Deck object, not hold
        // equal copies.
        EXPECT_EQ(deck.get(), decks.front().get());
    }
    EXPECT_EQ(decks_read(), reads_before + 1);
    EXPECT_EQ(slide_render::cached_deck(decks.front()->revision).get(), decks.front().get());
    // This load starts after the others have finished, so it covers a plain cache hit as well as
    // loads that overlap.
    const auto again = load(bytes);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->get(), decks.front().get());
    EXPECT_EQ(decks_read(), reads_before + 1);
}

TEST(DeckLoading, a_fifth_deck_pushes_out_the_least_recently_used) {
    std::vector<std::string> revisions;
    for (const char* name : kSmallDecks) {
        REQUIRE_DECK(bytes, name);
        revisions.push_back(slide_render::revision_of(bytes));
    }
    for (std::size_t i = 0; i < 4; ++i) ASSERT_TRUE(load(deck_bytes(kSmallDecks[i])).ok()) << kSmallDecks[i];
    ASSERT_TRUE(slide_render::cached_deck(revisions[0]));  // the first is used again; the second is oldest now
    ASSERT_TRUE(load(deck_bytes(kSmallDecks[4])).ok());
    // The list runs from most to least recently used. After four loads it is 3, 2, 1, 0; asking
    // for deck 0 makes it 0, 3, 2, 1; loading deck 4 puts that in front and drops deck 1, leaving
    // 4, 0, 3, 2.
    EXPECT_EQ(cache_figures().decks,
              (std::vector<std::string>{revisions[4], revisions[0], revisions[3], revisions[2]}));
    EXPECT_FALSE(slide_render::cached_deck(revisions[1]));

    const auto reads_before = decks_read();
    ASSERT_TRUE(load(deck_bytes(kSmallDecks[1])).ok());
    EXPECT_EQ(decks_read(), reads_before + 1) << "a deck pushed out is read again";
}

// A package the package reader takes whose main part the presentation
// reader refuses.
std::string package_the_reader_refuses() {
    pptx_file::Package package;
    package.set_part("[Content_Types].xml",
                     R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>)");
    package.set_part("ppt/presentation.xml", "this is not XML");
    // The archive itself has to be valid, so that load gets past the package reader and fails on
    // the presentation.
    auto bytes = package.to_bytes();
    EXPECT_TRUE(bytes.ok());
    // If writing failed, the empty string would be refused as "not a PowerPoint package", and the
    // caller's check of the message would fail too.
    return bytes.ok() ? *bytes : std::string();
}

TEST(DeckLoading, failed_loads_say_why_and_leave_the_caches_as_they_were) {
    // Filling the cache first matters: a failed load that stored anything would push a deck out
    // and change the list.
    for (const char* name : kSmallDecks) {
        REQUIRE_DECK(bytes, name);
        ASSERT_TRUE(load(bytes).ok());
    }
    const auto deck = slide_render::cached_deck(slide_render::revision_of(deck_bytes(kSmallDecks[0])));
    ASSERT_FALSE(deck) << "five loads keep four";
    // The last deck loaded is drawn so that the picture figures are in play. The snapshot has to
    // follow the drawing, or the drawing itself would count as a change.
    const auto drawn = slide_render::png(slide_render::revision_of(deck_bytes(kThreeSlides)), 0, 64);
    ASSERT_TRUE(drawn.ok()) << drawn.error();
    const auto before = cache_figures();

    struct Failure {
        const char* what;
        std::string bytes;
        std::string message_start;
    };
    // The first two rows must be refused as archives; the second opens with a ZIP entry's
    // signature, so a look at the first bytes is not enough. The third is a valid archive and
    // fails one stage later, with a different message.
    const Failure failures[] = {
        {"no bytes", "", "not a PowerPoint package (.pptx files are zip archives): "},
        {"not a ZIP archive", "PK\x03\x04 truncated", "not a PowerPoint package (.pptx files are zip archives): "},
        {"a main part that is not XML", package_the_reader_refuses(), "the presentation could not be read: "},
    };
    for (const auto& failure : failures) {
        const auto loaded = load(failure.bytes);
        ASSERT_FALSE(loaded.ok()) << failure.what;
        EXPECT_TRUE(loaded.error().starts_with(failure.message_start)) << failure.what << ": " << loaded.error();
        EXPECT_GT(loaded.error().size(), failure.message_start.size()) << "the reader's own text follows";
        const auto after = cache_figures();
        // The list is ordered by use, so this also fails if a refused load reorders the decks
        // without adding or dropping one.
        EXPECT_EQ(after.decks, before.decks) << failure.what;
        EXPECT_EQ(after.pictures, before.pictures) << failure.what;
        EXPECT_EQ(after.picture_bytes, before.picture_bytes) << failure.what;
    }
}

}  // namespace
