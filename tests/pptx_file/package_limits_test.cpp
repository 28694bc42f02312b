// The limits Package::read holds a file to, on archives that Python's
// zipfile writes at test time: 20,000 entries, 512 MiB a part, the file's
// size and 512 MiB more in all, entry names inside the archive's root.
// The large parts are zeros, so the archives stay small on disk; reading
// them still unpacks every byte.
#include "pptx_file/package.h"

#include "pptx_file/package_support.h"
#include "support/env.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using nlohmann::json;
using package_test::kPresentationEntry;
using package_test::archive_bytes;
using package_test::part_bytes;
using pptx_file::Package;

constexpr std::uint64_t kMiB = 1 << 20;

core::Result<Package> read_archive(const json& layout) { return Package::read(archive_bytes(layout)); }

// What a call gives, and the most heap it held at once.
template <typename Call>
auto with_peak(std::uint64_t& peak, Call call) {
    const package_test::HeapPeak heap;
    auto result = call();
    peak = heap.bytes();
    return result;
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

// The cap in MB that the refusal names for an archive.
std::uint64_t cap_mb(const std::string& archive) { return (archive.size() + 512 * kMiB) >> 20; }

std::string too_large(std::string_view name, std::uint64_t cap) {
    return fmt::format("{} unpacks to more than Hub opens (512 MB per part, {} MB in all for this file).", name, cap);
}

TEST(PackageLimits, reads_a_part_of_512_mib_and_refuses_one_byte_more) {
    const auto fits = read_archive(with_presentation({{{"name", "ppt/media/big.bin"}, {"zeros", 512 * kMiB}}}));
    ASSERT_TRUE(fits.ok()) << fits.error();
    const auto big = fits->part("ppt/media/big.bin");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->size(), 512 * kMiB);
    EXPECT_EQ(big->capacity(), 512 * kMiB);
    EXPECT_EQ(big->find_first_not_of('\0'), std::string::npos);

    const std::string bytes = archive_bytes(with_presentation({{{"name", "ppt/media/big.bin"}, {"zeros", 512 * kMiB + 1}}}));
    const auto over = Package::read(bytes);
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error(), too_large("ppt/media/big.bin", cap_mb(bytes)));
}

TEST(PackageLimits, a_part_past_512_mib_is_refused_before_its_buffer_grows_again) {
    const std::string bytes = archive_bytes(with_presentation({{{"name", "ppt/media/big.bin"}, {"zeros", 600 * kMiB}}}));
    std::uint64_t peak = 0;
    const auto over = with_peak(peak, [&] { return Package::read(bytes); });
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error(), too_large("ppt/media/big.bin", cap_mb(bytes)));
    // The last doubling holds 256 and 512 MiB at once; growing once more for
    // the byte past the limit would hold 512 MiB twice.
    EXPECT_LT(peak, 800 * kMiB);
}

TEST(PackageLimits, a_large_part_grows_its_buffer_once_to_its_declared_size) {
    const std::string bytes = archive_bytes(with_presentation({{{"name", "ppt/media/big.bin"}, {"zeros", 384 * kMiB}}}));
    std::uint64_t peak = 0;
    const auto read = with_peak(peak, [&] { return Package::read(bytes); });
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read->part("ppt/media/big.bin")->capacity(), 384 * kMiB);
    // The first buffer and the declared size; doubling on the way would hold
    // two large buffers at once.
    EXPECT_LT(peak, 420 * kMiB);
}

// Eight parts of 384 MiB zeros in a file of about 3 MB.
const json kBomb = with_presentation({{{"name", "ppt/media/zero{}.bin"}, {"zeros", 384 * kMiB}, {"count", 8}}});

TEST(PackageLimits, all_parts_together_hold_at_most_the_file_size_and_512_mib) {
    // The first part fits, the second passes the file's cap part-way.
    const std::string bytes = archive_bytes(kBomb);
    std::uint64_t peak = 0;
    const auto over = with_peak(peak, [&] { return Package::read(bytes); });
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error(), too_large("ppt/media/zero2.bin", cap_mb(bytes)));
    EXPECT_LT(peak, 900 * kMiB);

    // Checking the file finds the same, holding no part.
    std::uint64_t check_peak = 0;
    const auto checked = with_peak(check_peak, [&] { return Package::check(bytes); });
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(checked.error(), over.error());
    EXPECT_LT(check_peak, 16 * kMiB);
}

TEST(PackageLimits, large_reads_at_once_wait_for_one_another) {
    const std::string bytes = archive_bytes(kBomb);
    std::vector<std::string> errors(3);
    std::uint64_t peak = 0;
    {
        const package_test::HeapPeak heap;
        std::vector<std::thread> readers;
        for (std::string& error : errors) {
            readers.emplace_back([&bytes, &error] {
                auto read = Package::read(bytes);
                error = read.ok() ? "read" : read.error();
            });
        }
        for (std::thread& reader : readers) reader.join();
        peak = heap.bytes();
    }
    for (const std::string& error : errors) EXPECT_EQ(error, too_large("ppt/media/zero2.bin", cap_mb(bytes)));
    // One read's worth at a time: three side by side would hold 1.5 GiB.
    EXPECT_LT(peak, 900 * kMiB);
}

TEST(PackageLimits, refuses_entries_named_outside_the_root) {
    struct Case {
        std::vector<std::string> names;
        std::string error;  // empty: the package reads
    };
    const std::vector<Case> cases = {
        {{"../../x"}, "the package has an entry named \"../../x\" outside its root."},
        {{"/x"}, "the package has an entry named \"/x\" outside its root."},
        {{"ppt/../../x"}, "the package has an entry named \"ppt/../../x\" outside its root."},
        {{"ppt\\..\\..\\x"}, "the package has an entry named \"ppt\\..\\..\\x\" outside its root."},
        {{"C:/x"}, "the package has an entry named \"C:/x\" outside its root."},
        // Inside the root, however it is spelled; names differing in case are two parts.
        {{"ppt/slides/../media/a.png", "./ppt/x.xml", "ppt/X.xml", "ppt/x.xml"}, ""},
    };
    for (const Case& c : cases) {
        json entries = json::array();
        for (const std::string& name : c.names) entries.push_back({{"name", name}, {"text", "x"}});
        const std::string bytes = archive_bytes(with_presentation(entries));
        const auto package = Package::read(bytes);
        const auto checked = Package::check(bytes);
        if (c.error.empty()) {
            EXPECT_TRUE(package.ok()) << c.names.front() << ": " << package.error();
            if (package.ok()) {
                EXPECT_EQ(package->parts().size(), c.names.size() + 1);
            }
            EXPECT_TRUE(checked.ok()) << c.names.front();
        } else {
            ASSERT_FALSE(package.ok()) << c.names.front();
            EXPECT_EQ(package.error(), c.error);
            ASSERT_FALSE(checked.ok()) << c.names.front();
            EXPECT_EQ(checked.error(), c.error);
        }
    }
}

}  // namespace
