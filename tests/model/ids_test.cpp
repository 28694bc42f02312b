#include "model/ids.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "model/handles.h"

namespace sheetloom_model {
namespace {

TEST(Ids, next_id_counts_up_and_saturates) {
  std::uint32_t counter = 0;
  EXPECT_EQ(next_id(counter), 1u);
  EXPECT_EQ(next_id(counter), 2u);
  EXPECT_EQ(counter, 2u);
  counter = kLastId - 1;
  EXPECT_EQ(next_id(counter), kLastId);
  EXPECT_EQ(next_id(counter), kLastId);
  EXPECT_EQ(counter, kLastId);
}

TEST(SharedBytes, copies_share_one_buffer) {
  const SharedBytes bytes(std::vector<std::uint8_t>{1, 2, 3});
  const SharedBytes copy = bytes;
  EXPECT_EQ(copy.data(), bytes.data());
  EXPECT_TRUE(copy.shares_with(bytes));
  const SharedBytes same_bytes = SharedBytes::copy_of(std::string_view("\x01\x02\x03", 3));
  EXPECT_FALSE(same_bytes.shares_with(bytes));
  EXPECT_EQ(same_bytes, bytes);
  EXPECT_NE(SharedBytes::copy_of(std::string_view("\x01\x02", 2)), bytes);
  EXPECT_TRUE(SharedBytes().empty());
  EXPECT_EQ(SharedBytes(), SharedBytes::copy_of(std::string_view()));
}

// Bytes inside someone else's block: no copy, the block kept alive by the
// handles alone, and two windows on one block are not the same bytes.
TEST(SharedBytes, a_window_on_a_foreign_block_keeps_it_alive) {
  std::weak_ptr<const std::vector<std::uint8_t>> watch;
  SharedBytes window;
  SharedBytes shorter;
  {
    auto block = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{9, 1, 2, 3});
    watch = block;
    window = SharedBytes(std::shared_ptr<const std::uint8_t>(block, block->data() + 1), 3);
    shorter = SharedBytes(std::shared_ptr<const std::uint8_t>(block, block->data() + 1), 2);
    EXPECT_EQ(window.data(), block->data() + 1);
  }
  EXPECT_FALSE(watch.expired());
  EXPECT_EQ(window, SharedBytes(std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_TRUE(window.shares_with(SharedBytes(window)));
  EXPECT_FALSE(window.shares_with(shorter));
  window = {};
  shorter = {};
  EXPECT_TRUE(watch.expired());
  EXPECT_TRUE(SharedBytes(nullptr, 5).empty());
}

TEST(MediaItem, copies_of_a_media_table_share_bytes_but_not_the_list) {
  std::vector<MediaItem> table{
      {"image1.png", "image/png", std::nullopt, SharedBytes::copy_of(std::string_view("png")), MediaId{7}}};
  std::vector<MediaItem> copy = table;
  EXPECT_EQ(copy[0].bytes.data(), table[0].bytes.data());
  copy.push_back({"movie.mp4", "video/mp4", "https://example.com/movie.mp4", {}, MediaId{8}});
  EXPECT_EQ(table.size(), 1u);
}

TEST(SharedBytes, can_be_read_from_several_threads) {
  const SharedBytes bytes(std::vector<std::uint8_t>(1 << 16, 7));
  std::vector<std::thread> readers;
  std::vector<std::size_t> sums(4);
  for (std::size_t i = 0; i < sums.size(); ++i) {
    readers.emplace_back([&, i] {
      for (int round = 0; round < 50; ++round) {
        const SharedBytes mine = bytes;
        std::size_t sum = 0;
        for (std::uint8_t b : mine.span()) sum += b;
        sums[i] = sum;
      }
    });
  }
  for (auto& reader : readers) reader.join();
  for (std::size_t sum : sums) EXPECT_EQ(sum, 7u << 16);
}

TEST(Utf8, accepts_only_well_formed_text) {
  struct Case {
    std::string_view bytes;
    bool ok;
  };
  const Case cases[] = {
      {"", true},
      {"plain <xml/>", true},
      {"\xC3\xA9t\xC3\xA9 \xE2\x80\xB9#\xE2\x80\xBA \xF0\x9F\x98\x80", true},
      {"\xC3", false},              // cut short
      {"\xC0\xAF", false},          // overlong '/'
      {"\xE0\x80\xAF", false},      // overlong again
      {"\xED\xA0\x80", false},      // a surrogate
      {"\xF4\x90\x80\x80", false},  // past U+10FFFF
      {"\xFF", false},
      {"a\x80"
       "b",
       false},  // a stray continuation byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    EXPECT_EQ(is_utf8(c.bytes), c.ok);
  }
}

TEST(KeptPart, keeps_only_text_parts) {
  const auto kept =
      KeptPart::make("customXml/item1.xml", "application/xml", "<a>\xC3\xA9</a>",
                     "http://schemas.openxmlformats.org/officeDocument/2006/relationships/customXml", false);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->content, "<a>\xC3\xA9</a>");
  EXPECT_EQ(kept->name, "customXml/item1.xml");
  EXPECT_FALSE(KeptPart::make("docProps/thumbnail.jpeg", "image/jpeg", "\xFF\xD8\xFF\xE0", "", true));
}

struct SharedDeck {
  std::vector<int> shapes;
  friend bool operator==(const SharedDeck&, const SharedDeck&) = default;
};

TEST(Shared, a_change_through_one_holder_leaves_the_other_as_it_was) {
  Shared<SharedDeck> first(SharedDeck{{1, 2}});
  const Shared<SharedDeck> second = first;
  EXPECT_TRUE(first.shares_with(second));
  first.write().shapes.push_back(3);
  EXPECT_FALSE(first.shares_with(second));
  EXPECT_EQ(first->shapes, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(second->shapes, (std::vector<int>{1, 2}));
  // A holder that shares with nobody changes its value in place.
  const SharedDeck* before = &first.read();
  first.write().shapes.clear();
  EXPECT_EQ(&first.read(), before);
}

TEST(Shared, still_holds_its_value_after_a_move) {
  Shared<SharedDeck> first(SharedDeck{{1}});
  Shared<SharedDeck> second = std::move(first);
  EXPECT_EQ(first->shapes, (std::vector<int>{1}));  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(second, first);
}

TEST(Box, clones_its_value_with_the_holder) {
  Box<SharedDeck> first(SharedDeck{{1}});
  Box<SharedDeck> second = first;
  second->shapes.push_back(2);
  EXPECT_EQ(first->shapes.size(), 1u);
  EXPECT_NE(first, second);
  Box<SharedDeck> moved = std::move(second);
  Box<SharedDeck> copy_of_moved_from = second;  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(copy_of_moved_from, second);
  copy_of_moved_from = moved;
  EXPECT_EQ(copy_of_moved_from, moved);
}

}  // namespace
}  // namespace sheetloom_model
