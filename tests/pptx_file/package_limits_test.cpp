// The limits Package::read holds a file to, on archives that Python's
// zipfile writes at test time: 20,000 entries, 512 MiB a part, 2 GiB in all.
// The large parts are zeros, so the archives stay small on disk; reading
// them still unpacks every byte.
#include "pptx_file/package.h"

#include "pptx_file/package_support.h"
#include "support/env.h"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;
using package_test::kPresentationEntry;
using package_test::part_bytes;
using pptx_file::Package;

constexpr std::uint64_t kMiB = 1 << 20;

core::Result<Package> read_archive(const json& layout) {
    hubtest::TempDir dir;
    package_test::make_archive(dir / "deck.pptx", layout);
    return Package::read(hubtest::read_file(dir / "deck.pptx"));
}

json with_presentation(json entries) {
    entries.insert(entries.begin(), kPresentationEntry);
    return {{"entries", entries}};
}

TEST(PackageLimits, twenty_thousand_entries_that_each_declare_512_mib_cost_only_their_bytes) {
    json layout = with_presentation({{{"name", "ppt/slides/slide{}.xml"}, {"text", "<p:sld/>"}, {"count", 19'999}}});
    layout["declare_size"] = 512 * kMiB;
    hubtest::TempDir dir;
    package_test::make_archive(dir / "deck.pptx", layout);
    const std::string bytes = hubtest::read_file(dir / "deck.pptx");

    std::uint64_t peak = 0;
    auto package = [&] {
        const package_test::HeapPeak heap;
        auto read = Package::read(bytes);
        peak = heap.bytes();
        return read;
    }();
    ASSERT_TRUE(package.ok()) << package.error();
    // The archive's directory, the parts and one read buffer: a few MiB.
    // Trusting a single declared size would take 512 MiB at once.
    EXPECT_LT(peak, 64 * kMiB);

    ASSERT_EQ(package->parts().size(), 20'000u);
    std::uint64_t held = 0;
    for (const auto& part : package->parts()) held += part.bytes->capacity();
    EXPECT_LE(held, 20'000u * 32);
    EXPECT_EQ(part_bytes(*package, "ppt/slides/slide19999.xml"), "<p:sld/>");
}

TEST(PackageLimits, refuses_an_archive_of_20001_entries) {
    const auto package = read_archive(with_presentation({{{"name", "ppt/x/{}.xml"}, {"count", 20'000}}}));
    ASSERT_FALSE(package.ok());
    EXPECT_EQ(package.error(), "the package has 20001 entries; more than 20000 is not a presentation Hub opens.");
}

TEST(PackageLimits, reads_a_part_of_512_mib_and_refuses_one_byte_more) {
    const auto fits = read_archive(with_presentation({{{"name", "ppt/media/big.bin"}, {"zeros", 512 * kMiB}}}));
    ASSERT_TRUE(fits.ok()) << fits.error();
    const auto big = fits->part("ppt/media/big.bin");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->size(), 512 * kMiB);
    EXPECT_EQ(big->capacity(), 512 * kMiB);
    EXPECT_EQ(big->find_first_not_of('\0'), std::string::npos);

    const auto over = read_archive(with_presentation({{{"name", "ppt/media/big.bin"}, {"zeros", 512 * kMiB + 1}}}));
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error(), "ppt/media/big.bin unpacks to more than Hub opens (512 MB per part, 2048 MB in all).");
}

TEST(PackageLimits, after_1_8_gib_of_parts_the_next_may_hold_only_what_remains_of_2_gib) {
    // 3 x 512 MiB + 322,122,547 bytes = 1,932,735,283; 214,748,365 remain.
    // The presentation part comes last, so it does not count before.
    const json big_parts = {{"name", "ppt/media/big{}.bin"}, {"zeros", 512 * kMiB}, {"count", 3}};
    const json rest = {{"name", "ppt/media/rest.bin"}, {"zeros", 322'122'547}};
    const auto archive = [&](std::uint64_t last_size) {
        return json{{"entries", {big_parts, rest, {{"name", "ppt/media/last.bin"}, {"zeros", last_size}},
                                 {{"name", "ppt/presentation.xml"}, {"text", ""}}}}};
    };

    {
        const auto fits = read_archive(archive(214'748'365));
        ASSERT_TRUE(fits.ok()) << fits.error();
        const auto last = fits->part("ppt/media/last.bin");
        ASSERT_TRUE(last);
        EXPECT_EQ(last->size(), 214'748'365u);
    }  // 2 GiB given back before the next archive is read

    const auto over = read_archive(archive(214'748'366));
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error(), "ppt/media/last.bin unpacks to more than Hub opens (512 MB per part, 2048 MB in all).");
}

}  // namespace
