// Text properties read from decks the test writes: what a placeholder and a
// text box inherit from the master's text styles and the deck's default
// text style.
#include <gtest/gtest.h>

#include <string>

#include "model/resolve.h"
#include "xml_deck.h"

namespace {

namespace model = sheetloom_model;

// The deck's default text style asks for small italic text; the master's
// title and body styles set only a size. Decks converted from older files
// look like this: their text boxes are italic, their placeholders upright.
xml_deck::Deck italic_default_deck() {
  xml_deck::Deck deck;
  deck.default_text_style = "<a:lvl1pPr><a:defRPr sz=\"1000\" i=\"1\"/></a:lvl1pPr>";
  deck.master_text_styles =
      "<p:titleStyle><a:lvl1pPr><a:defRPr sz=\"4400\"/></a:lvl1pPr></p:titleStyle>"
      "<p:bodyStyle><a:lvl1pPr><a:defRPr sz=\"2000\"/></a:lvl1pPr></p:bodyStyle>"
      "<p:otherStyle><a:lvl1pPr><a:defRPr sz=\"1200\"/></a:lvl1pPr></p:otherStyle>";
  deck.slide_shapes = xml_deck::text_shape(2, "title", "Title") + xml_deck::text_shape(3, "body", "Body") +
                      xml_deck::text_shape(4, "sldNum", "7") + xml_deck::text_shape(5, "", "Box");
  return deck;
}

TEST(TextDeck, placeholders_stop_at_the_master_text_styles_and_text_boxes_take_the_default_style) {
  auto imported = sheetloom_pptx::import(xml_deck::bytes(italic_default_deck()));
  ASSERT_TRUE(imported.ok());
  const model::Presentation& deck = imported.value();
  ASSERT_EQ(deck.slides.size(), 1u);
  const model::Slide& slide = *deck.slides.front();
  const auto ctx = model::resolve::Ctx::for_slide(deck, slide);
  ASSERT_TRUE(ctx.has_value());
  struct Case {
    const char* name;
    double size;
    bool italic;
  };
  for (const Case& c : {Case{"t2", 44, false}, Case{"t3", 20, false}, Case{"t4", 12, false}, Case{"t5", 10, true}}) {
    const model::Shape* shape = nullptr;
    for (const model::Shape& s : slide.shapes) {
      if (s.name == c.name) shape = &s;
    }
    ASSERT_NE(shape, nullptr) << c.name;
    const model::text::LevelStyle style = model::resolve::level_style(*ctx, *shape, 0);
    EXPECT_EQ(style.run.size, c.size) << c.name;
    EXPECT_EQ(style.run.italic, c.italic) << c.name;
  }
}

}  // namespace
