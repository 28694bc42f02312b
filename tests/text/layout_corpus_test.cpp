// Every text body of every corpus deck laid out: the shapes and group
// members of its slides, layouts and masters in their text rectangles, and
// its table cells through `fit_height` and in their cell boxes. Nothing may
// crash (the suite runs under the sanitizers), no coordinate may come out
// not finite, and no body may take more than 14 layouts, also when it is
// made to shrink to fit: each body is laid out a second time with
// normAutofit at full size in a box a third of its height.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "geom/preset.h"
#include "layout_checks.h"
#include "layout_fixture.h"
#include "model/resolve.h"
#include "pptx/read/import.h"
#include "text/entry.h"
#include "support/peers.h"

namespace sheetloom_text::testing {
namespace corpus {
namespace {

namespace fs = std::filesystem;
namespace m = sheetloom_model;

fs::path corpus_dir() { return peers::shared("corpus/pptx"); }

std::vector<std::string> corpus_decks() {
  std::vector<std::string> names;
  for (const fs::path& deck : peers::corpus_decks()) names.push_back(deck.filename().string());
  return names;
}

constexpr std::uint64_t kMostLayouts = 14;

// The shape's text rectangle in its parent's space; "rect" for geometry the
// builder does not know.
Rect text_box(const m::Xfrm& frame, const m::Geom& geometry) {
  std::optional<sheetloom_geom::Geometry> built;
  if (const auto* preset = geometry.get_if<m::Geom::Preset>())
    built = sheetloom_geom::preset::build(preset->name, preset->adjust, frame.ext.cx, frame.ext.cy);
  if (!built) built = sheetloom_geom::preset::build("rect", {}, frame.ext.cx, frame.ext.cy);
  const Rect r = built ? built->text : Rect{0, 0, frame.ext.cx, frame.ext.cy};
  return {frame.off.x + r.x0, frame.off.y + r.y0, frame.off.x + r.x1, frame.off.y + r.y1};
}

class Walker {
 public:
  explicit Walker(std::string deck) : deck_(std::move(deck)) {}

  void shapes(const m::resolve::Ctx& ctx, const std::vector<m::Shape>& list, bool top_level, unsigned depth,
              const std::string& where) {
    if (depth > m::kMaxWalkDepth) return;
    for (const m::Shape& shape : list) {
      const std::string here = where + " shape " + std::to_string(shape.id);
      if (const auto* group = shape.kind.get_if<m::ShapeKind::Group>()) shapes(ctx, group->members, false, depth + 1, here);
      const std::optional<m::Xfrm> frame = top_level ? m::resolve::xfrm(ctx, shape) : shape.transform;
      const m::Xfrm f = frame && frame->is_finite() ? *frame : m::Xfrm{{0, 0}, {300, 200}};
      if (shape.text) body(ctx, shape, *shape.text, text_box(f, shape.geometry), here);
      if (const auto* table = shape.kind.get_if<m::ShapeKind::Table>()) cells(ctx, shape, table->table, here);
    }
  }

  std::size_t bodies() const { return bodies_; }

 private:
  void check(const TextLayout& laid, std::uint64_t layouts, const std::string& where) {
    EXPECT_EQ(first_non_finite(laid), "") << deck_ << where;
    EXPECT_LE(layouts, kMostLayouts) << deck_ << where;
    EXPECT_EQ(laid.para_lines.size(), laid.grapheme_starts.size()) << deck_ << where;
  }

  TextLayout lay_out(const m::resolve::Ctx& ctx, const m::Shape& shape, const m::text::TextBody& b, const Rect& box,
                     const std::string& where) {
    const std::uint64_t before = scaled_layouts_on_thread();
    TextLayout laid = layout(ctx, shape, b, options(box));
    check(laid, scaled_layouts_on_thread() - before, where);
    return laid;
  }

  void body(const m::resolve::Ctx& ctx, const m::Shape& shape, const m::text::TextBody& b, const Rect& box,
            const std::string& where) {
    ++bodies_;
    const TextLayout laid = lay_out(ctx, shape, b, box, where);
    EXPECT_EQ(laid.para_lines.size(), b.paragraphs.size()) << deck_ << where;
    // The same body made to shrink into a third of its box.
    m::Shape shrinking = shape;
    m::text::Autofit::Normal normal;
    normal.font_scale = 1.0;
    shrinking.text = b;
    shrinking.text->body.autofit = m::text::Autofit{normal};
    const Rect low{box.x0, box.y0, box.x1, box.y0 + (box.y1 - box.y0) / 3};
    lay_out(ctx, shrinking, *shrinking.text, low, where + " (shrinking)");
  }

  void cells(const m::resolve::Ctx& ctx, const m::Shape& shape, const m::table::Table& table, const std::string& where) {
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
      const auto& row = table.rows[r];
      double x = 0;
      for (std::size_t c = 0; c < row.cells.size(); ++c) {
        const auto& cell = row.cells[c];
        const double w = c < table.grid.size() ? table.grid[c] : 72;
        const Rect box{x, 0, x + w, std::max(row.height, 1.0)};
        x += w;
        const std::string here = where + " cell " + std::to_string(r) + "," + std::to_string(c);
        ++bodies_;
        const std::uint64_t before = scaled_layouts_on_thread();
        const double height = fit_height(ctx, shape, cell.text, box, &no_fields());
        EXPECT_TRUE(std::isfinite(height)) << deck_ << here;
        EXPECT_GE(height, 0) << deck_ << here;
        EXPECT_EQ(scaled_layouts_on_thread() - before, 1u) << deck_ << here;
        lay_out(ctx, shape, cell.text, box, here);
      }
    }
  }

  std::string deck_;
  std::size_t bodies_ = 0;
};

class LayoutCorpus : public ::testing::TestWithParam<std::string> {};

TEST_P(LayoutCorpus, every_text_body_lays_out_finite_within_fourteen_layouts) {
  use_layout_fonts();
  const fs::path path = corpus_dir() / GetParam();
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto imported = sheetloom_pptx::read::import_checked(bytes);
  if (peers::known_non_package(path)) {
    EXPECT_FALSE(imported) << "a deck that is not a package imported";
    return;
  }
  ASSERT_TRUE(imported) << "the deck does not import: " << imported.error().display();
  const m::Presentation& deck = imported.value().presentation;
  Walker walker(GetParam());
  for (std::size_t i = 0; i < deck.slides.size(); ++i) {
    if (const auto ctx = m::resolve::Ctx::for_slide(deck, *deck.slides[i]))
      walker.shapes(*ctx, deck.slides[i]->shapes, true, 0, " slide " + std::to_string(i + 1));
  }
  for (const auto& master : deck.masters) {
    walker.shapes(m::resolve::Ctx::for_master(deck, *master), master->shapes, true, 0,
                  " master " + std::to_string(master->id));
    for (const auto& l : master->layouts)
      walker.shapes(m::resolve::Ctx::for_layout(deck, *master, l), l.shapes, true, 0, " layout " + std::to_string(l.id));
  }
  RecordProperty("bodies", std::to_string(walker.bodies()));
}

std::string test_name(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = info.param.substr(0, info.param.size() - 5);
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name + "_" + std::to_string(info.index);
}

// The decks are listed when the program starts, so without them the
// parameterised suite has no cases at all; this is the check that says so.
TEST(LayoutCorpusDecks, are_there) {
  HUB_NEED("corpus/pptx");
  EXPECT_FALSE(corpus_decks().empty()) << "no decks in " << corpus_dir();
}

INSTANTIATE_TEST_SUITE_P(Decks, LayoutCorpus, ::testing::ValuesIn(corpus_decks()), test_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(LayoutCorpus);

}  // namespace
}  // namespace corpus
}  // namespace sheetloom_text::testing
