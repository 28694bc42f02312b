#include "model/presentation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace sheetloom_model {
namespace {

TEST(LayoutType, reads_the_type_attribute_exactly) {
  struct Case {
    std::string_view xml;
    LayoutTypeValue kind;
  };
  for (const Case& c : std::initializer_list<Case>{{"title", LayoutType::Title},
                                                   {"tx", LayoutType::TitleAndContent},
                                                   {"obj", LayoutType::TitleAndContent},
                                                   {"twoColTx", LayoutType::TwoContent},
                                                   {"twoTxTwoObj", LayoutType::Comparison},
                                                   {"vertTitleAndTx", LayoutType::VerticalTitleAndText},
                                                   {"Title", LayoutType::Custom},
                                                   {"", LayoutType::Custom},
                                                   {"cust", LayoutType::Custom}}) {
    EXPECT_EQ(LayoutType::from_xml(c.xml), c.kind) << c.xml;
  }
}

Layout layout_with_id(std::uint32_t id) {
  Layout layout;
  layout.id = id;
  return layout;
}

Presentation two_masters() {
  Presentation deck;
  Master first;
  first.id = 1;
  first.layouts = {layout_with_id(10), layout_with_id(11)};
  Master second;
  second.id = 2;
  second.layouts = {layout_with_id(20), layout_with_id(11)};
  deck.masters = {Shared(std::move(first)), Shared(std::move(second))};
  return deck;
}

TEST(Presentation, master_for_finds_the_owner_of_the_layout_or_falls_back_to_the_first) {
  const Presentation deck = two_masters();
  struct Case {
    std::uint32_t layout_id;
    std::uint32_t master;
    std::uint32_t layout;
  };
  for (const Case& c : std::initializer_list<Case>{{20, 2, 20}, {11, 1, 11}, {99, 1, 10}}) {
    Slide slide;
    slide.layout_id = c.layout_id;
    const auto found = deck.master_for(slide);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->first->id, c.master) << c.layout_id;
    ASSERT_NE(found->second, nullptr);
    EXPECT_EQ(found->second->id, c.layout) << c.layout_id;
  }
  Presentation bare;
  bare.masters = {Shared(Master{})};
  const auto without_layouts = bare.master_for(Slide{});
  ASSERT_TRUE(without_layouts);
  EXPECT_EQ(without_layouts->second, nullptr);
  EXPECT_FALSE(Presentation{}.master_for(Slide{}));
}

TEST(Presentation, fix_next_id_raises_the_counter_to_every_id_in_use_and_never_lowers_it) {
  Presentation deck = two_masters();
  Shape group;
  group.id = 30;
  Shape deep;
  deep.id = 500;
  group.kind = ShapeKind::Group{{deep}, {}};
  Slide slide;
  slide.id = SlideId{40};
  slide.shapes = {group};
  deck.slides = {Shared(slide)};
  deck.fix_next_id();
  EXPECT_EQ(deck.id_counter, 500u);

  Master notes;
  notes.id = 700;
  Master handout;
  handout.id = 800;
  deck.notes_master = Shared(notes);
  deck.handout_master = Shared(handout);
  deck.media_items.push_back(MediaItem{.id = MediaId{600}});
  deck.fix_next_id();
  EXPECT_EQ(deck.id_counter, 800u);

  deck.id_counter = 5000;
  deck.fix_next_id();
  EXPECT_EQ(deck.id_counter, 5000u);
}

TEST(Presentation, media_gives_the_first_item_of_an_id) {
  Presentation deck;
  deck.media_items.push_back(MediaItem{.name = "a.png", .id = MediaId{3}});
  deck.media_items.push_back(MediaItem{.name = "b.png", .id = MediaId{4}});
  deck.media_items.push_back(MediaItem{.name = "c.png", .id = MediaId{3}});
  ASSERT_NE(deck.media(MediaId{3}), nullptr);
  EXPECT_EQ(deck.media(MediaId{3})->name, "a.png");
  EXPECT_EQ(deck.media(MediaId{4})->name, "b.png");
  EXPECT_EQ(deck.media(MediaId{5}), nullptr);
}

// The table is searched by halves when it is in id order, as the importer
// makes it, and item by item when it is not; the empty id is no item's.
TEST(Presentation, media_finds_items_in_and_out_of_id_order) {
  for (const std::vector<std::uint32_t>& ids : {std::vector<std::uint32_t>{2, 3, 9, 40, 41},
                                                std::vector<std::uint32_t>{41, 3, 9, 2, 40}}) {
    Presentation deck;
    for (const std::uint32_t id : ids) {
      deck.media_items.push_back(MediaItem{.name = std::to_string(id), .id = MediaId{id}});
    }
    for (const std::uint32_t id : ids) {
      ASSERT_NE(deck.media(MediaId{id}), nullptr) << id;
      EXPECT_EQ(deck.media(MediaId{id})->name, std::to_string(id));
    }
    EXPECT_EQ(deck.media(MediaId{4}), nullptr);
    EXPECT_EQ(deck.media(MediaId{42}), nullptr);
    EXPECT_EQ(deck.media(MediaId{}), nullptr);
  }
}

TEST(Master, scheme_with_applies_the_colour_map_reading_the_theme_as_it_was) {
  Master master;
  master.theme = theme::default_theme();
  const ColorScheme& theme = master.theme.colors;
  EXPECT_EQ(master.scheme_with({}), theme);

  const ColorScheme swapped = master.scheme_with({{"bg1", "dk1"}, {"tx1", "lt1"}, {"bg2", "dk2"}, {"tx2", "lt2"}});
  EXPECT_EQ(swapped.get(SchemeSlot::Lt1), theme.get(SchemeSlot::Dk1));
  EXPECT_EQ(swapped.get(SchemeSlot::Dk1), theme.get(SchemeSlot::Lt1));
  EXPECT_EQ(swapped.get(SchemeSlot::Lt2), theme.get(SchemeSlot::Dk2));
  EXPECT_EQ(swapped.get(SchemeSlot::Dk2), theme.get(SchemeSlot::Lt2));
  EXPECT_EQ(swapped.get(SchemeSlot::Accent2), theme.get(SchemeSlot::Accent2));

  // A value that names no slot keeps the default; phClr reads as accent1.
  const ColorScheme odd = master.scheme_with({{"bg1", ""}, {"tx1", "phClr"}, {"bg2", "accent3"}});
  EXPECT_EQ(odd.get(SchemeSlot::Lt1), theme.get(SchemeSlot::Lt1));
  EXPECT_EQ(odd.get(SchemeSlot::Dk1), theme.get(SchemeSlot::Accent1));
  EXPECT_EQ(odd.get(SchemeSlot::Lt2), theme.get(SchemeSlot::Accent3));
}

}  // namespace
}  // namespace sheetloom_model
