/*
 * Checks the decks, masters and slides that the defaults builders make without any file: their
 * ids, their layouts and the placeholders in them. Ids come from one counter per deck, so several
 * expectations are exact numbers that shift if the builders create things in another order. The
 * last test changes a copied deck to show what copies share and what they do not.
 */
#include "model/defaults.h"

#include <gtest/gtest.h>

namespace sheetloom_model {
namespace {

TEST(Defaults, blank_presentation_ids_and_first_slide) {
  const Presentation deck = defaults::blank_presentation(theme::default_theme(), true, 960, 540);
  ASSERT_EQ(deck.masters.size(), 1u);
  const Master& master = *deck.masters.front();
  EXPECT_EQ(master.id, 76u);
  EXPECT_EQ(master.shapes.front().id, 2u);
  EXPECT_EQ(master.name, "Slide editor");
  EXPECT_EQ(master.layouts.size(), 11u);
  ASSERT_EQ(deck.slides.size(), 1u);
  const Slide& slide = *deck.slides.front();
  EXPECT_EQ(slide.id, SlideId{257});
  // Two above the slide's own id, and the slide has two shapes.
  EXPECT_EQ(deck.id_counter, 259u);
  EXPECT_EQ(slide.layout_id, master.layouts.front().id);
  EXPECT_EQ(master.layouts.front().name, "Title Slide");
  ASSERT_EQ(slide.shapes.size(), 2u);
  EXPECT_EQ(slide.shapes[0].placeholder->type, PhType::CtrTitle);
  EXPECT_EQ(slide.shapes[1].placeholder->type, PhType::SubTitle);
  EXPECT_EQ(slide.shapes[1].placeholder->index, 1u);
  // The slide's title stores neither a position nor any text of its own.
  EXPECT_FALSE(slide.shapes[0].transform);
  EXPECT_TRUE(slide.shapes[0].text->paragraphs.empty());
  EXPECT_EQ(deck.show, ShowSettings{});
}

TEST(Defaults, boxes_scale_and_layouts_end_with_the_footers) {
  const Master master = defaults::build_master(theme::default_theme(), 1, 720, 540);
  // The margins are equal: 45 + 630 + 45 fills the width of 720.
  EXPECT_EQ(master.shapes[0].transform, (Xfrm{{45, 29}, {630, 104}}));
  for (const Layout& layout : master.layouts) {
    // Stops the test before end() - 3 could point ahead of the first shape.
    ASSERT_GE(layout.shapes.size(), 3u) << layout.name;
    const auto tail = layout.shapes.end() - 3;
    EXPECT_EQ(tail[0].placeholder->type, PhType::Dt) << layout.name;
    EXPECT_EQ(tail[1].placeholder->type, PhType::Ftr) << layout.name;
    EXPECT_EQ(tail[2].placeholder->type, PhType::SldNum) << layout.name;
    // A layout's id is higher than that of its last shape, so the shapes are numbered first.
    EXPECT_GT(layout.id, tail[2].id) << layout.name;
  }
  // This layout holds nothing but the three footers.
  EXPECT_EQ(master.layouts[6].shapes.size(), 3u);
  const Shape& number = master.shapes[4];
  ASSERT_EQ(number.text->paragraphs.size(), 1u);
  ASSERT_EQ(number.text->paragraphs[0].runs.size(), 1u);
  EXPECT_EQ(number.text->paragraphs[0].runs[0].kind, text::RunKind(text::RunKind::Field{"slidenum"}));
  EXPECT_EQ(number.text->paragraphs[0].runs[0].text, "\u2039#\u203A");
  EXPECT_TRUE(master.shapes[2].text->paragraphs.empty());
  EXPECT_EQ(master.shapes[0].text->text(), "Click to edit Master title style");
}

TEST(Defaults, new_slide_stops_at_the_last_id) {
  Presentation deck = defaults::blank_presentation(theme::default_theme(), false, 960, 540);
  deck.id_counter = kLastId;
  EXPECT_FALSE(defaults::new_slide(deck, deck.masters.front()->layouts.front().id));
  // One id below the limit is still too few: a Title Slide has two shapes besides the slide
  // itself.
  deck.id_counter = kLastId - 1;
  EXPECT_FALSE(defaults::new_slide(deck, deck.masters.front()->layouts.front().id));
  deck.id_counter = 300;
  // An unknown layout is no failure: the slide is made, but without shapes.
  const auto unknown = defaults::new_slide(deck, 9999);
  ASSERT_TRUE(unknown);
  EXPECT_TRUE(unknown->shapes.empty());
}

TEST(Defaults, copies_share_media_and_slides_change_apart) {
  Presentation deck = defaults::blank_presentation(theme::default_theme(), true, 960, 540);
  deck.media_items.push_back(MediaItem{.bytes = SharedBytes::copy_of(std::string_view("picture")), .id = MediaId{5}});
  Presentation copy = deck;
  // The same address, not just equal bytes, shows that the media was not duplicated.
  EXPECT_EQ(copy.media_items[0].bytes.data(), deck.media_items[0].bytes.data());
  // Changes go through write(), which must detach this slide from the one the original deck still
  // reads.
  copy.slides[0].write().name = "changed";
  EXPECT_EQ(deck.slides[0]->name, "");
  EXPECT_EQ(copy.slides[0]->name, "changed");
}

}  // namespace
}  // namespace sheetloom_model
