/*
 * Checks the text model from the XML attribute values up to whole text bodies. Plain strings are
 * turned into paragraphs and runs and then read back with text(), so the tests show that nothing
 * is lost on the way. Line feeds divide a body into paragraphs, and vertical tabs become break
 * runs inside one paragraph. List styles and bullets are checked for their limits, nine levels and
 * four characters.
 */
#include "model/text.h"

#include <gtest/gtest.h>

namespace sheetloom_model::text {
namespace {

TEST(Align, reads_the_xml_values_exactly) {
  struct Case {
    const char* xml;
    std::optional<AlignValue> want;
  };
  // Both "just" and "thaiDist" read as Justify, so the original spelling cannot be recovered from
  // the value. Case matters, and unknown names give no value instead of a default alignment.
  const Case cases[] = {
      {"l", Align::Left},           {"ctr", Align::Center},       {"r", Align::Right},
      {"just", Align::Justify},     {"thaiDist", Align::Justify}, {"justLow", Align::JustifyLow},
      {"dist", Align::Distributed}, {"Ctr", std::nullopt},        {"", std::nullopt},
      {"center", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    const auto got = Align::from_xml(c.xml);
    // This has to be an ASSERT: when only one side has a value, the test stops here before c.want
    // could be dereferenced while empty.
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_EQ(got->value, *c.want);
    }
  }
}

TEST(TextDir, reads_the_xml_values_exactly) {
  const std::pair<const char*, TextDirValue> known[] = {
      {"horz", TextDir::Horz},
      {"vert", TextDir::Vert},
      {"vert270", TextDir::Vert270},
      {"wordArtVert", TextDir::WordArtVert},
      {"eaVert", TextDir::EaVert},
      {"mongolianVert", TextDir::MongolianVert},
      {"wordArtVertRtl", TextDir::WordArtVertRtl},
  };
  for (const auto& [xml, want] : known) {
    SCOPED_TRACE(xml);
    EXPECT_EQ(TextDir::from_xml(xml), want);
  }
  for (const char* xml : {"Vert270", "VERT270", "vert90", ""}) {
    SCOPED_TRACE(xml);
    EXPECT_FALSE(TextDir::from_xml(xml));
  }
}

LevelStyle sized(double size) {
  LevelStyle level;
  level.run.size = size;
  return level;
}

TEST(ListStyle, holds_slots_up_to_the_highest_level_set) {
  ListStyle list;
  // Levels are indexed from zero, so setting index 2 grows the list to three slots and leaves
  // slots 0 and 1 empty.
  list.set(2, sized(20));  // outline level 3
  ASSERT_EQ(list.levels.size(), 3u);
  EXPECT_FALSE(list.levels[0]);
  EXPECT_FALSE(list.levels[1]);
  EXPECT_EQ(list.level(2)->run.size, 20);
  EXPECT_EQ(list.level(1), nullptr);
  // An index past the end gives a null pointer just as an empty slot does, so callers need only
  // one check.
  EXPECT_EQ(list.level(7), nullptr);
  list.set(0, sized(30));
  // Setting a level that already exists replaces it in place, and setting a lower one does not
  // shrink the list.
  list.set(2, sized(24));
  EXPECT_EQ(list.levels.size(), 3u);
  EXPECT_EQ(list.level(0)->run.size, 30);
  EXPECT_EQ(list.level(2)->run.size, 24);
}

TEST(ListStyle, stores_levels_past_nine_at_level_nine) {
  ListStyle list;
  // Index 12 is clamped to 8, the ninth level, so the list stops at nine slots and the style is
  // kept, not dropped.
  list.set(12, sized(9));
  ASSERT_EQ(list.levels.size(), 9u);
  for (std::size_t i = 0; i < 8; ++i) EXPECT_FALSE(list.levels[i]);
  EXPECT_EQ(list.level(8)->run.size, 9);
}

TEST(Bullet, keeps_at_most_four_characters) {
  struct Case {
    std::string_view given;
    std::string_view kept;
  };
  // The limit counts code points, not bytes. Each arrow takes three bytes in UTF-8, so four of
  // them are twelve bytes and all are kept. In the last row the emoji, a, é and b make four, and
  // the bullet sign is cut; a byte limit could split a character in half.
  const Case cases[] = {
      {"abcdef", "abcd"},
      {"ab", "ab"},
      {"", ""},
      {"\u2192\u2192\u2192\u2192\u2192", "\u2192\u2192\u2192\u2192"},
      {"\U0001F600a\u00E9b\u2022", "\U0001F600a\u00E9b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.given));
    EXPECT_EQ(Bullet::character(c.given), (Bullet{Bullet::Char{std::string(c.kept)}}));
  }
  EXPECT_EQ(Bullet::Char{}.text, "\u2022");
  EXPECT_EQ(Bullet::AutoNum{}.scheme, "arabicPeriod");
  EXPECT_EQ(Bullet::AutoNum{}.start, 1u);
}

// The run's own text is empty: the break is carried by the kind, and text() supplies the "\v" for
// it.
Run line_break() { return Run{{}, RunKind::Break{}, ""}; }

TEST(Paragraph, with_text_has_one_run_or_none) {
  EXPECT_TRUE(Paragraph::with_text("").runs.empty());
  const Paragraph p = Paragraph::with_text("Click to edit");
  ASSERT_EQ(p.runs.size(), 1u);
  EXPECT_TRUE(p.runs[0].kind.is<RunKind::Text>());
  EXPECT_EQ(p.runs[0].text, "Click to edit");
  EXPECT_EQ(p.level, 0);
  EXPECT_EQ(p.props, ParaProps{});
}

TEST(Paragraph, with_text_turns_vertical_tabs_into_line_breaks) {
  const Paragraph p = Paragraph::with_text("a\vb\v\v");
  // The five runs are a, break, b, break, break. No empty text run is placed between the two
  // adjacent breaks or after the last one.
  ASSERT_EQ(p.runs.size(), 5u);
  EXPECT_EQ(p.runs[0].text, "a");
  EXPECT_TRUE(p.runs[1].kind.is<RunKind::Break>());
  EXPECT_EQ(p.runs[2].text, "b");
  EXPECT_TRUE(p.runs[3].kind.is<RunKind::Break>());
  EXPECT_TRUE(p.runs[4].kind.is<RunKind::Break>());
  EXPECT_EQ(p.text(), "a\vb\v\v");
  for (const auto& run : p.runs) EXPECT_EQ(run.text.find('\v'), std::string::npos);
}

TEST(Paragraph, is_empty_without_characters_and_a_break_is_one) {
  Paragraph p;
  EXPECT_TRUE(p.is_empty());
  // A field with no text adds no characters, so the paragraph still counts as empty although it
  // has a run. A break counts as a character even though its text is empty, so looking at run
  // texts alone would not be enough.
  p.runs.push_back(text::Run{{}, RunKind::Field{"slidenum"}, ""});
  EXPECT_TRUE(p.is_empty());
  p.runs.push_back(line_break());
  EXPECT_FALSE(p.is_empty());
  EXPECT_EQ(p.text(), "\v");
}

TEST(TextBody, from_text_splits_at_line_feeds_and_text_joins_them_back) {
  struct Case {
    std::string_view text;
    std::size_t paragraphs;
  };
  // Each "\n" separates two paragraphs, so n of them give n + 1: "a\n" makes two, the second
  // empty, and "" makes one. A "\r" is not a separator and stays at the end of its paragraph,
  // which is what lets "x\r\ny" come back unchanged.
  const Case cases[] = {{"a\n\nb", 3}, {"", 1}, {"a\n", 2}, {"x\r\ny", 2}, {"\n\n", 3}, {"a\vb\nc", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    const TextBody body = TextBody::from_text(c.text);
    EXPECT_EQ(body.paragraphs.size(), c.paragraphs);
    EXPECT_EQ(body.text(), c.text);
  }
  const TextBody body = TextBody::from_text("a\n\nb");
  EXPECT_TRUE(body.paragraphs[1].runs.empty());
  EXPECT_EQ(TextBody::from_text("x\r\ny").paragraphs[0].runs[0].text, "x\r");
}

TEST(TextBody, is_empty_when_every_paragraph_is) {
  EXPECT_TRUE(TextBody{}.is_empty());
  EXPECT_TRUE(TextBody::from_text("\n\n").is_empty());
  EXPECT_FALSE(TextBody::from_text("\n.").is_empty());
  TextBody with_break;
  // The added paragraph is the only one in the body. If a default body already held one, text()
  // would begin with a line feed.
  with_break.paragraphs.emplace_back().runs.push_back(line_break());
  EXPECT_FALSE(with_break.is_empty());
  EXPECT_EQ(with_break.text(), "\v");
}

}  // namespace
}  // namespace sheetloom_model::text
