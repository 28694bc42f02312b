// Every deck of the shared corpus (real files from other programs) through
// Package: read or refused with a sentence, written back so that unzip,
// zipinfo and a second read agree with what was read.
#include "pptx_file/package.h"

#include "pptx_file/package_support.h"
#include "support/env.h"
#include "support/peers.h"

#include <gtest/gtest.h>

#include <sstream>
#include <unordered_set>

namespace {

namespace fs = std::filesystem;
using package_test::corpus_decks;
using package_test::run;
using pptx_file::Package;
using pptx_file::Part;

// The corpus test compares only this opening of the refusal, so the reason that follows the colon
// may differ from file to file.
constexpr std::string_view kNotZip = "not a PowerPoint package (.pptx files are zip archives): ";

// Three of the corpus files are fuzzer cases that are no valid ZIP archive.
struct ReadDeck {
    // Names the deck in failure messages and gives the written copy its file name.
    fs::path path;
    Package package;
};

// Holds every readable deck in memory at once. A deck that should read but doesn't is reported and
// left out, so the callers still run on the others. The check is an EXPECT because gtest's ASSERT
// macros return without a value and can't be used in a function that returns one.
std::vector<ReadDeck> readable_decks() {
    std::vector<ReadDeck> decks;
    for (const fs::path& path : corpus_decks()) {
        if (peers::known_non_package(path)) continue;
        auto package = Package::read(hubtest::read_file(path));
        EXPECT_TRUE(package.ok()) << path.filename() << ": " << package.error();
        if (package.ok()) decks.push_back({path, std::move(package).value()});
    }
    return decks;
}

// What to_bytes writes, in its order: the content types first, and the
// first part of each name.
std::vector<const Part*> written_order(const Package& package) {
    // Both lists point into the package's own parts, so the result is good only while that package
    // lives and its parts stay unchanged.
    std::vector<const Part*> first;
    std::vector<const Part*> rest;
    // The views refer to the names inside the parts, which outlive this set.
    std::unordered_set<std::string_view> seen;
    for (const Part& part : package.parts()) {
        // insert reports false for a name already seen, so a later part of the same name is passed
        // over. Parts a, [Content_Types].xml, b, a come out as [Content_Types].xml, a, b.
        if (!seen.insert(part.name).second) continue;
        (part.name == "[Content_Types].xml" ? first : rest).push_back(&part);
    }
    first.insert(first.end(), rest.begin(), rest.end());
    return first;
}

// States on its own which extensions the writer should store without compression, so the listing
// is checked against a second source. Case is ignored: image1.PNG counts as media.
bool is_media(std::string_view name) {
    std::string lower(name);
    // A name may hold UTF-8 bytes above 0x7F, which are negative where char is signed;
    // std::tolower is undefined for those, hence the cast to unsigned char first.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* ext : {".png", ".jpg", ".jpeg", ".gif", ".mp4", ".m4a", ".mp3"}) {
        if (lower.ends_with(ext)) return true;
    }
    return false;
}

TEST(PackageCorpus, every_deck_is_read_or_refused_with_a_sentence) {
    HUB_NEED("corpus/pptx");
    const auto decks = corpus_decks();
    // Without this floor, an almost empty corpus folder would let the loop below pass while
    // testing next to nothing.
    ASSERT_GT(decks.size(), 100u);
    std::size_t read = 0;
    for (const fs::path& path : decks) {
        const auto package = Package::read(hubtest::read_file(path));
        if (peers::known_non_package(path)) {
            ASSERT_FALSE(package.ok()) << path.filename();
            EXPECT_TRUE(package.error().starts_with(kNotZip)) << path.filename() << ": " << package.error();
            continue;
        }
        EXPECT_TRUE(package.ok()) << path.filename() << ": " << package.error();
        if (!package.ok()) continue;
        ++read;
        EXPECT_TRUE(package->part("ppt/presentation.xml")) << path.filename();
    }
    // Ties the count to the corpus itself: each deck that isn't a known non-package must have been
    // read, whatever the size of the corpus.
    EXPECT_EQ(read, static_cast<std::size_t>(std::count_if(decks.begin(), decks.end(), [](const fs::path& deck) { return !peers::known_non_package(deck); })));
}

TEST(PackageCorpus, read_write_read_gives_the_same_parts_and_two_writes_the_same_bytes) {
    HUB_NEED("corpus/pptx");
    for (const ReadDeck& deck : readable_decks()) {
        const auto written = deck.package.to_bytes();
        ASSERT_TRUE(written.ok()) << deck.path.filename() << ": " << written.error();
        const auto again = Package::read(*written);
        ASSERT_TRUE(again.ok()) << deck.path.filename() << ": " << again.error();

        // The second read sees the parts in the order they were written, which can differ from the
        // order in the original file, so the comparison goes through written_order.
        const auto expected = written_order(deck.package);
        // This has to stop the test, because the loop indexes both lists with the same i.
        ASSERT_EQ(again->parts().size(), expected.size()) << deck.path.filename();
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(again->parts()[i].name, expected[i]->name) << deck.path.filename();
            // Compared with == inside EXPECT_TRUE so that a mismatch prints the part's name and
            // not the whole contents of two parts.
            EXPECT_TRUE(*again->parts()[i].bytes == *expected[i]->bytes) << deck.path.filename() << ": " << expected[i]->name;
        }
        // The parts of the second read already stand in written order, so writing them again has
        // nothing left to rearrange and must repeat the first bytes exactly.
        const auto rewritten = again->to_bytes();
        ASSERT_TRUE(rewritten.ok()) << rewritten.error();
        EXPECT_TRUE(*rewritten == *written) << deck.path.filename();
    }
}

// One line of zipinfo's listing: "-rw-rw-rw-  6.3 unx  3242 b- defN 80-Jan-01 00:00 name".
struct ListedEntry {
    std::string method;
    std::string date;
    std::string time;
    // May contain spaces, so it takes the whole rest of the line.
    std::string name;
};

// zipinfo's listings of several archives, by archive path.
std::map<std::string, std::vector<ListedEntry>> parse_zipinfo(const std::string& output) {
    std::map<std::string, std::vector<ListedEntry>> archives;
    // Stays null until the first archive heading; entry lines before one have nowhere to go and
    // are dropped.
    std::vector<ListedEntry>* current = nullptr;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("Archive:  ")) {
            // The heading's prefix is 10 characters long, so the rest is the path. The pointer
            // stays valid as more archives are added, because std::map doesn't move its elements.
            current = &archives[line.substr(10)];
            continue;
        }
        if (current == nullptr || line.empty() || (line[0] != '-' && line[0] != '?')) continue;
        std::istringstream fields(line);
        // Read only to step over the five columns in front of the method.
        std::string perms, version, os, size, kind;
        ListedEntry entry;
        fields >> perms >> version >> os >> size >> kind >> entry.method >> entry.date >> entry.time;
        // Skips the blanks before the name, then takes everything to the end of the line; reading
        // with >> would cut a name at its first space.
        std::getline(fields >> std::ws, entry.name);
        current->push_back(entry);
    }
    return archives;
}

TEST(PackageCorpus, written_decks_pass_unzip_and_zipinfo_lists_them_as_written) {
    HUB_NEED("corpus/pptx");
    hubtest::TempDir dir;
    // Leads from a path in zipinfo's output back to the deck it was written from. The pointers go
    // into decks, which isn't changed after they are taken.
    std::map<std::string, const ReadDeck*> by_output;
    const auto decks = readable_decks();
    for (const ReadDeck& deck : decks) {
        // One suffix for all (the corpus also has .pptm and .ppsx), so one pattern finds them.
        const fs::path out = dir / (deck.path.filename().string() + ".pptx");
        const auto written = deck.package.to_bytes();
        ASSERT_TRUE(written.ok()) << written.error();
        hubtest::write_file(out, *written);
        by_output[out.string()] = &deck;
    }

    // unzip and zipinfo expand the quoted pattern themselves: one run each.
    const std::string pattern = (dir.path() / "*.pptx").string();
    // The t option checks the data of each entry against its CRC without unpacking to disk.
    const auto tested = run({"unzip", "-tq", pattern});
    EXPECT_EQ(tested.status, 0) << tested.output;
    EXPECT_NE(tested.output.find(fmt::format("{} archives were successfully processed.", decks.size())), std::string::npos)
        << tested.output;

    const auto listed = run({"zipinfo", pattern});
    ASSERT_EQ(listed.status, 0) << listed.output;
    const auto archives = parse_zipinfo(listed.output);
    ASSERT_EQ(archives.size(), decks.size());
    for (const auto& [path, entries] : archives) {
        // The key must be spelled exactly as zipinfo prints it; at() throws for a path that this
        // test didn't write.
        const ReadDeck& deck = *by_output.at(path);
        const auto expected = written_order(deck.package);
        ASSERT_EQ(entries.size(), expected.size()) << path;
        EXPECT_EQ(entries.front().name, "[Content_Types].xml") << path;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const ListedEntry& entry = entries[i];
            EXPECT_EQ(entry.name, expected[i]->name) << path;
            EXPECT_EQ(entry.method, is_media(entry.name) ? "stor" : "defN") << path << ": " << entry.name;
            // 1 January 1980 is the earliest date a ZIP entry's DOS time field can hold; a fixed
            // date keeps the clock out of the written bytes.
            EXPECT_EQ(entry.date + " " + entry.time, "80-Jan-01 00:00") << path << ": " << entry.name;
        }
    }
}

}  // namespace
