/*
 * Packs small front ends in memory and checks how the reading side finds, decodes and refuses
 * them. Most tests take the index and blob that the packer made, damage a copy and hand both to
 * AssetTable::from_bytes. Damage to the index, or a blob too short for it, must stop the table
 * from being made. Damage inside a stream passes that step and shows up when the one file is
 * decoded. brotli_decode is also tested directly, because it compares each stream with the size
 * recorded for it.
 */
#include "assets/asset_table.h"
#include "assets/index_format.h"
#include "assets/support.h"

#include <gtest/gtest.h>

namespace {

namespace layout = assets::index_format;

// Overwrites one number of an index in place. The value is encoded by the format's own put_u32, so
// the byte order agrees with what the reader expects, and the four bytes replaced keep every later
// offset where it was.
void set_u32(std::string& bytes, std::size_t at, std::uint32_t value) {
    std::string encoded;
    layout::put_u32(encoded, value);
    bytes.replace(at, 4, encoded);
}

TEST(AssetTable, finds_exact_keys_only_and_decodes_each_call_anew) {
    const auto front_end = assets_test::pack_files({{"index.html", "<p>chart</p>"}, {"js/app.js", "go()"}});
    ASSERT_TRUE(front_end->table);
    const auto& table = *front_end->table;

    EXPECT_EQ(table.size(), 2u);
    EXPECT_EQ(table.get("/js/app.js"), "go()");
    EXPECT_EQ(table.get("/index.html"), "<p>chart</p>");
    // The table does not normalise what it is asked for: case, doubled slashes, a closing slash
    // and a missing first slash each make a different key. Turning a loose request into an exact
    // key is the work of PageServer.
    for (const char* near_miss : {"js/app.js", "/JS/app.js", "/js//app.js", "/js/app.js/", "/js", "/", ""}) {
        EXPECT_FALSE(table.get(near_miss)) << near_miss;
    }
    // decode explains a failure in words, where get merely comes back empty.
    EXPECT_EQ(table.decode("/js").error(), "no such file: /js");
    // No page list for a script: its hashes are the global ones alone.
    EXPECT_EQ(table.script_hashes("/js/app.js"), table.global_script_hashes());
    EXPECT_EQ(table.global_script_hashes().size(), 1u);
}

TEST(AssetTable, a_stream_that_does_not_decode_counts_as_missing) {
    const auto front_end = assets_test::pack_files({{"index.html", "<p>chart</p>"}, {"about.html", "<p>about</p>"}});
    ASSERT_TRUE(front_end->table);
    const auto entry = front_end->table->find("/about.html");
    ASSERT_TRUE(entry);

    std::string blob = front_end->packed.blob;
    // The entry's stream is a view into the packed blob, so subtracting the start of that same
    // blob gives its offset. The offset then applies to the copy, which has the same layout.
    const std::size_t at = static_cast<std::size_t>(entry->stored.data() - front_end->packed.blob.data());
    // The filler is exactly as long as the stream, so the ranges in the index still fit and
    // from_bytes accepts the pair.
    blob.replace(at, entry->stored.size(), std::string(entry->stored.size(), '\xFF'));
    const auto corrupt = assets::AssetTable::from_bytes(front_end->packed.index, blob);
    ASSERT_TRUE(corrupt.ok()) << corrupt.error();

    EXPECT_FALSE(corrupt->get("/about.html"));
    const auto failure = corrupt->decode("/about.html");
    ASSERT_FALSE(failure.ok());
    EXPECT_TRUE(failure.error().starts_with("could not decode /about.html: ")) << failure.error();
    // The damage stays with its own file; a neighbour in the same blob still decodes.
    EXPECT_EQ(corrupt->get("/index.html"), "<p>chart</p>");
}

TEST(BrotliDecode, refuses_streams_that_do_not_match_their_record) {
    const std::string content = "a front-end file, a front-end file, a front-end file";
    const std::string stream = asset_pack::brotli_encode(content).value();
    ASSERT_EQ(assets::brotli_decode(stream, content.size()).value(), content);
    // An empty file still has a stream, and a recorded size of 0 is valid for it.
    ASSERT_EQ(assets::brotli_decode(asset_pack::brotli_encode("").value(), 0).value(), "");

    struct Case {
        std::string stream;
        std::uint64_t size;
        std::string error;
    };
    // The content is 52 bytes long, so the first two cases record 51 and 57. Too small a record is
    // reported as more than recorded and too large a one with both numbers. Half a stream is
    // truncated, and three added bytes are counted as following its end.
    const Case cases[] = {
        {stream, content.size() - 1,
         fmt::format("the stream holds more than the recorded {} bytes", content.size() - 1)},
        {stream, content.size() + 5,
         fmt::format("the stream holds {} bytes, not the recorded {}", content.size(), content.size() + 5)},
        {stream.substr(0, stream.size() / 2), content.size(), "the stream is truncated"},
        {stream + "xyz", content.size(), "3 bytes follow the end of the stream"},
    };
    for (const Case& c : cases) EXPECT_EQ(assets::brotli_decode(c.stream, c.size).error(), c.error);
    // Only the start of the message is compared, because the detail in the parentheses varies with
    // the kind of corruption.
    EXPECT_TRUE(assets::brotli_decode(std::string(16, '\xFF'), 4).error().starts_with("corrupt brotli stream ("));
}

// Every range of the index is checked once, when the table is made, so that
// lookups can trust it; each damage below must be caught there.
TEST(AssetTable, from_bytes_refuses_a_damaged_index) {
    const auto front_end = assets_test::pack_files(
        {{"b.html", "<script>one()</script>"}, {"a.js", "two()"}, {"c.css", "p{}"}});
    ASSERT_TRUE(front_end->table);
    const std::string& index = front_end->packed.index;
    const std::string& blob = front_end->packed.blob;
    const std::size_t assets_at = layout::kHeaderSize;
    // The records of the three files follow the header, and the page records follow those. A
    // fixture with another number of files needs another factor here.
    const std::size_t pages_at = assets_at + 3 * layout::kAssetRecordSize;
    // The texts come last in the index and the header holds their total size at byte 28, so their
    // start is found by counting back from the end.
    const std::size_t texts_at = index.size() - layout::get_u32(index, 28);

    struct Case {
        const char* damage;
        std::string index;
        std::string blob;
        std::string error;
    };
    std::vector<Case> cases;
    // Each case starts from a fresh copy of the good index, so damages do not add up. An empty
    // blob argument stands for the undamaged blob, which means that a case with a truly empty blob
    // cannot be written this way.
    const auto damaged = [&](const char* what, auto change, std::string error, std::string blob_bytes = {}) {
        std::string copy = index;
        change(copy);
        cases.push_back({what, copy, blob_bytes.empty() ? blob : blob_bytes, std::move(error)});
    };
    damaged("not an index", [](std::string& i) { i[0] = 'X'; }, "front-end index: not an index made by asset_pack");
    damaged("too short", [](std::string& i) { i.resize(10); }, "front-end index: not an index made by asset_pack");
    damaged("another version", [](std::string& i) { set_u32(i, 8, 2); },
            "front-end index: version 2, this program reads version 1");
    damaged("cut short", [](std::string& i) { i.pop_back(); },
            fmt::format("front-end index: {} bytes where its header describes {}", index.size() - 1, index.size()));
    // The two hashes are the global one of a.js and the inline one of b.html, so a claim of 9
    // global ones cannot hold.
    damaged("more global hashes than hashes", [](std::string& i) { set_u32(i, 24, 9); },
            "front-end index: 9 global hashes of 2 in all");
    // A record begins with the offset of its path within the texts; 1u << 30 lies far beyond an
    // index of this size.
    damaged("a path outside the texts", [&](std::string& i) { set_u32(i, assets_at, 1u << 30); },
            "front-end index: the path of entry 0 lies outside the index");
    // Records are sorted by path, so the first one belongs to /a.js. Its offset counts from the
    // start of the texts, hence the sum; overwriting the slash there turns the path into xa.js.
    damaged("a path without its slash", [&](std::string& i) { i[texts_at + layout::get_u32(index, assets_at)] = 'x'; },
            "front-end index: path \"xa.js\" does not begin with \"/\"");
    damaged("paths out of order",
            [&](std::string& i) {
                // Point the second record at the first one's path.
                i.replace(assets_at + layout::kAssetRecordSize, 8, index.substr(assets_at, 8));
            },
            "front-end index: path \"/a.js\" is out of order or repeated");
    // Twelve bytes into the page record is the number that places its hashes in the page lists.
    damaged("a page's hashes outside the lists", [&](std::string& i) { set_u32(i, pages_at + 12, 5); },
            "front-end index: the hashes of page \"/b.html\" lie outside its page lists");
    // The index is left alone here. The stream of /c.css ends the blob, so dropping a single byte
    // is enough to push it outside.
    damaged("a blob that is too short", [](std::string&) {},
            "front-end index: the stream of \"/c.css\" lies outside the blob",
            blob.substr(0, blob.size() - 1));

    for (const Case& c : cases) {
        const auto table = assets::AssetTable::from_bytes(c.index, c.blob);
        ASSERT_FALSE(table.ok()) << c.damage;
        // Comparing the full message shows that the intended check refused the index and not
        // another one that happened to fire earlier.
        EXPECT_EQ(table.error(), c.error) << c.damage;
    }
}

}  // namespace
