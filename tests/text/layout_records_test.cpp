// The layout records' own operations: dash pieces, wave polylines, the
// turning point of upright glyphs and the field provider without a slide.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "layout_fixture.h"
#include "text/layout.h"

namespace sheetloom_text::records_test {

using testing::face;

// Fields not passed in keep the defaults of Deco, so tests that depend on stroke_width or
// wave_length set them on the result.
Deco band(std::uint8_t kind, Rect rect, std::uint8_t pattern = 0) {
  Deco d;
  d.kind = kind;
  d.pattern = pattern;
  d.rect = rect;
  return d;
}

// Drops the vertical edges so that dash tables can list plain x ranges; the band height has its
// own test below.
std::vector<std::pair<double, double>> spans(const std::vector<Rect>& pieces) {
  std::vector<std::pair<double, double>> out;
  for (const Rect& r : pieces) out.emplace_back(r.x0, r.x1);
  return out;
}

TEST(LayoutRecords, dash_patterns_are_the_five_named_ones) {
  // Each row alternates on and off lengths in units of the band's thickness. The row is picked by
  // pattern number, so raising kDashPatternCount needs a further row here, or want[i] reads past
  // the end.
  const std::vector<std::vector<double>> want{{1, 1}, {3, 2}, {6, 2}, {3, 2, 1, 2}, {3, 2, 1, 2, 1, 2}};
  for (std::uint8_t i = 0; i < kDashPatternCount; ++i) {
    const auto got = dash_pattern(i);
    EXPECT_EQ(std::vector<double>(got.begin(), got.end()), want[i]) << int(i);
  }
  // A pattern number beyond the table is expected to fall back to pattern 0 instead of failing.
  const auto past = dash_pattern(200);
  EXPECT_EQ(std::vector<double>(past.begin(), past.end()), want[0]);
}

TEST(LayoutRecords, dashed_pieces_walk_the_pattern_and_clip_at_the_end) {
  struct Case {
    const char* what;
    Rect rect;
    std::uint8_t pattern;
    std::vector<std::pair<double, double>> want;
  };
  // Lengths are pattern entries times the thickness y1 - y0. For the long dash, 6 on and 2 off at
  // 2 pt give 12 and 4: from x = 1 the dashes are 1 to 13 and 17 to 29, and the next would start
  // at 33, past x1 = 30.
  const std::vector<Case> cases{
      {"dotted 1 pt thick over 5 pt", {0, 10, 5, 11}, 0, {{0, 1}, {2, 3}, {4, 5}}},
      // dash-dot, 1 pt thick: 3 on, 2 off, 1 on, 2 off, repeated; the last
      // dash is cut at x1 = 12.
      {"dash-dot cycles and clips", {0, 0, 12, 1}, 3, {{0, 3}, {5, 6}, {8, 11}}},
      {"dash-dot clipped inside a dash", {0, 0, 10, 1}, 3, {{0, 3}, {5, 6}, {8, 10}}},
      // A 2 pt thick band doubles every length.
      {"long dash scales with thickness", {1, 0, 30, 2}, 2, {{1, 13}, {17, 29}}},
      // Thinner than 0.1 counts as 0.1 thick.
      {"hairline counts as 0.1", {0, 0, 0.35, 0}, 0, {{0, 0.1}, {0.2, 0.30000000000000004}}},
      {"no extent gives nothing", {5, 0, 5, 1}, 1, {}},
      {"reversed band gives nothing", {6, 0, 5, 1}, 1, {}},
  };
  for (const Case& c : cases) {
    const auto got = spans(band(Deco::kDashed, c.rect, c.pattern).pieces());
    // The sizes must match before the loop indexes both lists; a mismatch ends the whole test, so
    // later cases do not run.
    ASSERT_EQ(got.size(), c.want.size()) << c.what;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].first, c.want[i].first, 1e-9) << c.what << " piece " << i;
      EXPECT_NEAR(got[i].second, c.want[i].second, 1e-9) << c.what << " piece " << i;
    }
  }
}

TEST(LayoutRecords, dashed_pieces_keep_the_band_height) {
  const auto pieces = band(Deco::kDashed, {0, 7, 10, 9}, 1).pieces();
  ASSERT_FALSE(pieces.empty());
  for (const Rect& r : pieces) {
    EXPECT_EQ(r.y0, 7);
    EXPECT_EQ(r.y1, 9);
  }
}

TEST(LayoutRecords, solid_and_wave_bands_give_one_piece) {
  EXPECT_EQ(band(Deco::kSolid, {1, 2, 30, 4}).pieces(), (std::vector<Rect>{{1, 2, 30, 4}}));
  Deco wave = band(Deco::kWave, {0, 10, 20, 14});
  wave.stroke_width = 1;
  // The single piece is a stroke_width-thick strip about the band's middle: 10 to 14 has its
  // middle at 12, and a stroke of 1 gives 11.5 to 12.5.
  EXPECT_EQ(wave.pieces(), (std::vector<Rect>{{0, 11.5, 20, 12.5}}));
}

TEST(LayoutRecords, degenerate_bands_stay_within_their_caps) {
  // A band a million times longer than its thickness.
  const auto dots = band(Deco::kDashed, {0, 0, 1e7, 0.5}, 0).pieces();
  // Dots of 0.5 with gaps of 0.5 would need ten million pieces over this length, so the walk has
  // to stop at the cap.
  EXPECT_EQ(dots.size(), kMaxDecoPieces);
  // Far from the origin a tiny step no longer moves x: still bounded.
  const auto stuck = band(Deco::kDashed, {1e20, 0, 2e20, 0.01}, 0).pieces();
  // Doubles near 1e20 are 16384 apart, so adding a dash of about 0.1 leaves x where it was; x
  // never reaches x1, and only the piece count can end the walk.
  EXPECT_EQ(stuck.size(), kMaxDecoPieces);

  Deco wave = band(Deco::kWave, {0, 0, 1e9, 1});
  wave.wave_length = 1;
  const auto w = wave.wave();
  ASSERT_TRUE(w);
  // One more point than steps, because the starting point is counted too.
  EXPECT_EQ(w->points.size(), kMaxWaveSteps + 1);
}

TEST(LayoutRecords, bands_with_non_finite_corners_draw_nothing) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const Rect r : {Rect{0, 0, inf, 1}, Rect{-inf, 0, 5, 1}, Rect{0, nan, 5, 1}, Rect{nan, 0, nan, 1}}) {
    for (std::uint8_t kind : {Deco::kSolid, Deco::kDashed, Deco::kWave}) {
      Deco d = band(kind, r);
      // A finite wave length leaves the corners as the only non-finite input.
      d.wave_length = 4;
      EXPECT_TRUE(d.pieces().empty()) << int(kind);
      if (kind == Deco::kWave) {
        // A wave band still returns a value here, with no points in it, unlike the other kinds,
        // which return no wave at all.
        ASSERT_TRUE(d.wave());
        EXPECT_TRUE(d.wave()->points.empty());
      }
    }
  }
}

TEST(LayoutRecords, wave_zig_zags_between_top_and_bottom) {
  struct Case {
    const char* what;
    Rect rect;
    double wave_length;
    std::vector<Point> want;
  };
  // Points are half a wave length apart and alternate between y0 and y1, starting at y0. With
  // length 4 over 0 to 5, x goes 0, 2, 4 and then 6, which is clipped to 5 but still takes its
  // turn at the bottom.
  const std::vector<Case> cases{
      {"0..10 with length 4", {0, 1, 10, 3}, 4, {{0, 1}, {2, 3}, {4, 1}, {6, 3}, {8, 1}, {10, 3}}},
      {"last step clipped at x1", {0, 1, 5, 3}, 4, {{0, 1}, {2, 3}, {4, 1}, {5, 3}}},
      {"zero width", {3, 1, 3, 3}, 4, {{3, 1}}},
      // Every x is clipped at x1, the first one too.
      {"reversed band", {5, 1, 3, 3}, 4, {{3, 1}}},
      // Half the length is below 0.1, so the step is 0.1.
      {"tiny length", {0, 0, 0.25, 1}, 0.05, {{0, 0}, {0.1, 1}, {0.2, 0}, {0.25, 1}}},
      {"not-a-number length steps at 0.1", {0, 0, 0.2, 1}, std::numeric_limits<double>::quiet_NaN(),
       {{0, 0}, {0.1, 1}, {0.2, 0}}},
  };
  for (const Case& c : cases) {
    Deco d = band(Deco::kWave, c.rect);
    d.wave_length = c.wave_length;
    d.stroke_width = 0.7;
    const auto w = d.wave();
    ASSERT_TRUE(w) << c.what;
    EXPECT_EQ(w->stroke_width, 0.7) << c.what;
    ASSERT_EQ(w->points.size(), c.want.size()) << c.what;
    for (std::size_t i = 0; i < c.want.size(); ++i) {
      // x is compared with a tolerance because steps such as 0.1 are not exact in binary; y must
      // equal an edge of the band exactly.
      EXPECT_NEAR(w->points[i].x, c.want[i].x, 1e-9) << c.what << " point " << i;
      EXPECT_EQ(w->points[i].y, c.want[i].y) << c.what << " point " << i;
    }
  }
}

TEST(LayoutRecords, only_waves_have_a_wave) {
  EXPECT_FALSE(band(Deco::kSolid, {0, 0, 10, 1}).wave());
  EXPECT_FALSE(band(Deco::kDashed, {0, 0, 10, 1}).wave());
}

TEST(LayoutRecords, upright_centre_is_half_the_advance_right_and_above_the_baseline) {
  const auto liberation = face("Liberation Sans");
  ASSERT_TRUE(liberation);
  // The advance used below belongs to this font, so a substituted face has to stop the test here.
  ASSERT_EQ(liberation->family, "Liberation Sans");
  GlyphRun run;
  run.face = liberation;
  run.size = 20;
  const std::uint32_t glyph = liberation->glyph_for(U'W');
  // Glyph 0 is the font's missing-glyph box, whose advance would not be that of "W".
  ASSERT_NE(glyph, 0u);
  EXPECT_FALSE(run.upright_centre(glyph, 100, 50)) << "not upright";

  run.upright = true;
  const auto centre = run.upright_centre(glyph, 100, 50);
  ASSERT_TRUE(centre);
  // Liberation Sans's "W" is 1933 of 2048 units wide.
  EXPECT_NEAR(centre->x, 100 + 1933.0 * 20 / 2048 * 0.5, 1e-9);
  // y grows downwards, so a point above the baseline is smaller: 50 - 7.6 = 42.4.
  EXPECT_NEAR(centre->y, 50 - 0.38 * 20, 1e-12);
}

TEST(LayoutRecords, no_fields_gives_one_for_the_slide_number_only) {
  const NoFields fields;
  const Fields& provider = fields;
  EXPECT_EQ(provider.field("slidenum"), "1");
  EXPECT_EQ(provider.field_in("slidenum", "de-DE"), "1");
  EXPECT_EQ(provider.field_in("slidenum", std::nullopt), "1");
  // The type is matched exactly: a change of case, a trailing space or an empty type gives no
  // text.
  for (const char* other : {"datetime1", "footer", "SLIDENUM", "slidenum ", "slideNum", ""}) {
    EXPECT_EQ(provider.field(other), std::nullopt) << other;
    EXPECT_EQ(provider.field_in(other, "en-US"), std::nullopt) << other;
  }
}

TEST(LayoutRecords, field_in_passes_the_type_to_field_unless_overridden) {
  // Overrides field alone, so field_in comes from the base, which forwards the type and leaves the
  // language unused: "fr-FR" still gives "plain".
  struct Dated final : Fields {
    std::optional<std::string> field(std::string_view type) const override {
      return type == "datetime1" ? std::optional<std::string>("plain") : std::nullopt;
    }
  };
  // Overrides both, with different answers, so a result of "plain" from field_in would show that
  // the override was bypassed.
  struct Localised final : Fields {
    std::optional<std::string> field(std::string_view) const override { return "plain"; }
    std::optional<std::string> field_in(std::string_view, std::optional<std::string_view> lang) const override {
      return lang ? std::string(*lang) : std::string("none");
    }
  };
  EXPECT_EQ(Dated{}.field_in("datetime1", "fr-FR"), "plain");
  EXPECT_EQ(Dated{}.field_in("footer", "fr-FR"), std::nullopt);
  EXPECT_EQ(Localised{}.field_in("datetime1", "fr-FR"), "fr-FR");
  EXPECT_EQ(Localised{}.field_in("datetime1", std::nullopt), "none");
}

}  // namespace sheetloom_text::records_test
