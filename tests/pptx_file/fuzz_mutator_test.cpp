// The deck fuzz targets' structure-aware mutator (tests/support): the
// archives it writes read back entry for entry, and each hostile change it
// makes reaches Package::read as that change, so a fuzzing run spends its
// time on parts listed again, bombs and bad names rather than on archives
// refused at their first byte.
#include "pptx_file/package.h"
#include "support/pptx_fuzz_mutator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using pptx_file::Package;
using pptx_fuzz::Change;

std::size_t occurrences(std::string_view text, std::string_view of) {
    std::size_t n = 0;
    for (auto at = text.find(of); at != std::string_view::npos; at = text.find(of, at + of.size())) ++n;
    return n;
}

std::string part(const Package& package, std::string_view name) {
    const auto bytes = package.part(name);
    return bytes ? *bytes : std::string();
}

TEST(FuzzMutator, archives_it_writes_read_back_entry_for_entry) {
    const auto deck = pptx_fuzz::base_deck();
    const std::string bytes = pptx_fuzz::write_archive(deck);
    auto package = Package::read(bytes);
    ASSERT_TRUE(package.ok()) << package.error();
    ASSERT_EQ(package->parts().size(), deck.size());
    const auto again = pptx_fuzz::read_archive(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    ASSERT_EQ(again.size(), deck.size());
    for (std::size_t i = 0; i < deck.size(); ++i) {
        EXPECT_EQ(package->parts()[i].name, deck[i].name);
        EXPECT_EQ(*package->parts()[i].bytes, deck[i].data);
        EXPECT_EQ(again[i].name, deck[i].name);
        EXPECT_EQ(again[i].data, deck[i].data);
    }
}

TEST(FuzzMutator, each_change_reaches_the_reader) {
    struct Case {
        Change change;
        std::uint32_t amount;
        std::string part;     // read: this part holds `count` of `text`
        std::string text;
        std::size_t count;
        std::string refusal;  // else the reader's message
    };
    const Case cases[] = {
        {Change::relist_slides, 3, "ppt/presentation.xml", "<p:sldId ", 4, ""},
        {Change::relist_masters, 2, "ppt/presentation.xml", "<p:sldMasterId ", 3, ""},
        // The listing once more as it was, and twice under new ids.
        {Change::relist_relationship, 2, "_rels/.rels", "Target=\"ppt/presentation.xml\"", 4, ""},
        {Change::deep_group, 40, "ppt/slides/slide1.xml", "<p:grpSp>", 40, ""},
        {Change::paragraph_flood, 1000, "ppt/slides/slide1.xml", "<a:p/>", 1000, ""},
        {Change::deflate_bomb, 600, "", "", 0, "ppt/media/zeros10.bin unpacks to more than Hub opens"},
        {Change::bad_name, 0, "", "", 0, "the package has an entry named \"../../x\" outside its root."},
        {Change::bad_name, 1, "", "", 0, "the package has an entry named \"/x\" outside its root."},
        {Change::bad_name, 2, "", "", 0, "the package has an entry named \"ppt/../../x\" outside its root."},
        {Change::twice_named, 0, "", "", 0, "the package has two entries named \"[Content_Types].xml\"."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.change));
        auto deck = pptx_fuzz::base_deck();
        pptx_fuzz::apply(deck, c.change, c.amount);
        auto package = Package::read(pptx_fuzz::write_archive(deck));
        if (!c.refusal.empty()) {
            ASSERT_FALSE(package.ok());
            EXPECT_EQ(package.error().substr(0, c.refusal.size()), c.refusal);
            continue;
        }
        ASSERT_TRUE(package.ok()) << package.error();
        EXPECT_EQ(occurrences(part(*package, c.part), c.text), c.count);
    }
}

// Whatever the seed, the result is an archive again (the replay build has
// no byte mutation to fall back on), within the size it was given.
TEST(FuzzMutator, every_mutation_writes_an_archive_that_reads_back) {
    const std::string start = pptx_fuzz::write_archive(pptx_fuzz::base_deck());
    for (unsigned seed = 0; seed < 64; ++seed) {
        SCOPED_TRACE(seed);
        std::vector<std::uint8_t> buffer(4u << 20);
        std::copy(start.begin(), start.end(), buffer.begin());
        const std::size_t size = pptx_fuzz::mutate(buffer.data(), start.size(), buffer.size(), seed);
        ASSERT_LE(size, buffer.size());
        EXPECT_FALSE(pptx_fuzz::read_archive(buffer.data(), size).empty());
    }
}

}  // namespace
