// Metafile text runs: the logical font matched to a face of the font
// database, one face per character, the characters shaped run by run of
// one face on a single pen, the record's advances or average width applied,
// and the glyph outlines filled through the rasteriser with the run's
// alignment, background, synthetic slant and bold, underline and
// strike-out.
#include "render/metafile_text.h"

#include <hb.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "fonts/shape.h"
#include "fonts/unicode.h"
#include "metafile/raw.h"
#include "raster/context.h"
#include "render/metafile_canvas.h"
#include "render/metafile_raster.h"
#include "text/symbol.h"

namespace sheetloom_render::metafile {

namespace mf = sheetloom_metafile;
using sheetloom_fonts::FontDb;
using sheetloom_fonts::FontFace;
using sheetloom_geom::Affine;
using sheetloom_geom::Point;

namespace {

// Used twice: face_request asks for a bold style from this weight up, and draw_text_with thickens
// glyphs whose face is lighter than it.
constexpr std::uint16_t kBoldWeight = 600;
// The size of a logical font whose height is left at 0.
constexpr double kDefaultSize = 12;
// The slant that stands in for an italic face, as a share of the height.
constexpr double kSyntheticSlant = -0.2;
// The outline stroke of synthetic bold, as a share of the size.
constexpr double kSyntheticBold = 0.025;
// How far an average-width request may stretch or squeeze a run.
constexpr double kMinStretch = 0.05;
constexpr double kMaxStretch = 20;
// The OS/2 table is long enough for the Windows metrics at 78 bytes.
constexpr unsigned kOs2WinMetricsEnd = 78;

// Big-endian read. Each byte goes through uint8_t first because a signed char of 0x80 would
// otherwise sign-extend and spoil the other byte.
std::uint16_t be16(const char* p) {
  return std::uint16_t((std::uint16_t(std::uint8_t(p[0])) << 8) | std::uint8_t(p[1]));
}

// The result is a view into the caller's storage, so it must be copied before that storage goes
// away.
std::string_view trimmed(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// The face per character along the run, with the cascade asked once per
// distinct character while the picture's budget lasts.
class FaceChooser {
 public:
  FaceChooser(FontDb& db, FacePtr primary, std::string_view style, FallbackBudget& budget)
      : db_(db), primary_(std::move(primary)), style_(style), budget_(budget) {}

  // The cache lasts for one chooser, while the budget is held by reference and outlives it, so the
  // same uncovered character in a second run spends another search. Whatever is found, a miss
  // included, is stored, so repeats within the run cost nothing.
  FacePtr of(char32_t c) {
    if (stays_with_primary(c) || primary_->covers(c)) return primary_;
    auto [it, fresh] = found_.try_emplace(c);
    if (fresh) {
      if (budget_.searches > 0) {
        --budget_.searches;
        const FacePtr candidates[] = {primary_};
        it->second = db_.cascade(std::span(&c, 1), candidates, style_);
      } else {
        it->second = db_.loaded_fallback(c, primary_->id);
      }
      // With a non-null primary the result is never null, which shape_runs relies on when it
      // dereferences each face.
      if (!it->second) it->second = primary_;
    }
    return it->second;
  }

 private:
  FontDb& db_;
  FacePtr primary_;
  std::string_view style_;
  FallbackBudget& budget_;
  std::unordered_map<char32_t, FacePtr> found_;
};

// Shapes the characters run by run of one face on one pen. Gives the glyphs
// and the start of each character on the pen, made non-decreasing.
void shape_runs(const std::vector<char32_t>& chars, const std::vector<FacePtr>& faces, double size,
                TextPlan& plan, std::vector<double>& starts) {
  // `faces` must hold one non-null face for each entry of `chars`. `starts` gets n + 1 entries, so
  // that starts[i + 1] is the pen after character i.
  const std::size_t n = chars.size();
  starts.assign(n + 1, 0);
  double pen = 0;
  std::size_t begin = 0;
  while (begin < n) {
    std::size_t end = begin + 1;
    while (end < n && faces[end]->id == faces[begin]->id) ++end;
    const FontFace& face = *faces[begin];
    std::string run;
    // Byte offset of each character in the UTF-8 run. Glyph clusters are byte positions, and this
    // table turns them back into character indices: for "éa" it holds 0 and 2, so cluster 2 is the
    // second character.
    std::vector<std::size_t> offsets;
    offsets.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i) {
      offsets.push_back(run.size());
      sheetloom_fonts::unicode::append_utf8(run, chars[i]);
    }
    // Taken from this run's own face, so that faces with different units per em come out at the
    // same text size.
    const double qf = size / std::max(face.units_per_em, 1.0);
    for (const sheetloom_fonts::ShapedGlyph& g : sheetloom_fonts::shape(face, run, {})) {
      const auto at = std::lower_bound(offsets.begin(), offsets.end(), std::size_t{g.cluster});
      const std::size_t in_run = at == offsets.end() ? offsets.size() - 1 : std::size_t(at - offsets.begin());
      const std::size_t character = begin + in_run;
      // The y offset is negated because text space runs downwards.
      plan.glyphs.push_back({faces[begin], pen + qf * g.x_offset, -qf * g.y_offset, g.glyph, character});
      pen += qf * g.x_advance;
      starts[character + 1] = pen;
    }
    begin = end;
  }
  // A character that got no glyph of its own still has 0 here and takes the previous value. For
  // two characters joined in one glyph of advance 10, starts goes from 0, 10, 0 to 0, 10, 10.
  for (std::size_t i = 1; i <= n; ++i) starts[i] = std::max(starts[i], starts[i - 1]);
  plan.width = pen;
}

// The record's own widths: its per-character advances when there is one
// for every character, else its average character width.
void fit_width(const mf::Text& text, double average_width, std::size_t chars, const std::vector<double>& starts,
               TextPlan& plan) {
  // Each glyph moves with its character but keeps its offset inside it. With advances 10 and 12
  // the positions are 0, 10, 22; a glyph of the second character at x 9, where that character
  // started at 8, lands at 11, and the width becomes 22. The early return leaves stretch at 1, so
  // the average width has no effect on such a run.
  if (!text.advances.empty() && text.advances.size() == chars) {
    std::vector<double> positions(chars + 1, 0);
    for (std::size_t i = 0; i < chars; ++i) positions[i + 1] = positions[i] + double(text.advances[i]);
    for (Glyph& g : plan.glyphs) g.x = positions[g.character] + (g.x - starts[g.character]);
    plan.width = positions[chars];
    return;
  }
  if (!(average_width > 0)) return;
  const std::optional<Os2Values> os2 = os2_values(*plan.face);
  // Half an em stands in when the table is missing or its signed average is not above 0.
  const double face_average = os2 && os2->avg_char_width > 0 ? os2->avg_char_width
                                                              : std::max(plan.face->units_per_em, 1.0) * 0.5;
  const double scaled = plan.scale * face_average;
  if (!(scaled > 0) || !std::isfinite(scaled)) return;
  // For example, scale 0.01 and a face average of 500 give 5; a requested width of 8 then gives a
  // stretch of 1.6. Positions and width are multiplied here, while the outlines are widened by the
  // same factor in draw_text_with.
  plan.stretch = std::clamp(average_width / scaled, kMinStretch, kMaxStretch);
  for (Glyph& g : plan.glyphs) g.x *= plan.stretch;
  plan.width *= plan.stretch;
}

// Keeps the axes of `transform` and replaces its translation, so that (0, 0) is the aligned run's
// left end on the baseline.
Affine run_frame(const Affine& transform, Point origin) {
  return {transform.a, transform.b, transform.c, transform.d, origin.x, origin.y};
}

// A band across the run from x 0 to `width` at y `centre` (text space, y
// down), `thickness` high.
void fill_band(sheetloom_raster::Context& context, const Affine& frame, double width, double centre,
               double thickness) {
  // The frame is set only around the fill. The identity must be back afterwards, because glyph
  // paths are already in device pixels when they are filled.
  context.set_transform(frame);
  context.fill_rect({0, centre - thickness / 2, width, centre + thickness / 2});
  context.set_transform({});
}

}  // namespace

// The table blob is a reference owned here and released on both outcomes; the values are copied
// out first, since `data` belongs to the blob. The average width is read as signed and can be
// negative, so users must test it.
std::optional<Os2Values> os2_values(const FontFace& face) {
  hb_face_t* hb = face.font_ref();
  if (!hb) return std::nullopt;
  hb_blob_t* blob = hb_face_reference_table(hb, HB_TAG('O', 'S', '/', '2'));
  unsigned size = 0;
  const char* data = hb_blob_get_data(blob, &size);
  std::optional<Os2Values> out;
  if (data && size >= kOs2WinMetricsEnd) {
    out = Os2Values{double(be16(data + 74)), double(be16(data + 76)), double(std::int16_t(be16(data + 2)))};
  }
  hb_blob_destroy(blob);
  return out;
}

VerticalMetrics vertical_metrics(const FontFace& face) {
  // The two values are used as a pair: if only one of them is 0, the table still wins over the
  // face's own metrics.
  if (const std::optional<Os2Values> os2 = os2_values(face); os2 && os2->win_ascent + os2->win_descent > 0) {
    return {os2->win_ascent, os2->win_descent};
  }
  return {std::max(face.ascent, 0.0), std::max(face.descent, 0.0)};
}

// A name that is empty or only white space asks for Arial. Weight 700 with italic gives "Bold
// Italic"; weight 500 without it gives "Regular".
FaceRequest face_request(std::string_view face_name, std::uint16_t weight, bool italic) {
  std::string_view family = trimmed(face_name);
  const bool bold = weight >= kBoldWeight;
  const char* style = bold ? (italic ? "Bold Italic" : "Bold") : (italic ? "Italic" : "Regular");
  return {family.empty() ? std::string("Arial") : std::string(family), style};
}

// With ascent 900, descent 300 and 1000 units per em, height 24 gives 1000 × 24 ÷ 1200 = 20, while
// height -24 gives 24. The floor of 1 avoids dividing by zero for a face with no vertical metrics.
double text_size(double height, const VerticalMetrics& metrics, double units_per_em) {
  if (height < 0) return -height;
  if (height == 0) return kDefaultSize;
  return units_per_em * height / std::max(metrics.ascent + metrics.descent, 1.0);
}

// Checked before coverage in FaceChooser, so these characters neither split a run between faces
// nor spend the search budget.
bool stays_with_primary(char32_t c) {
  if (c <= 0x20 || c == 0x1680 || c == 0x3000) return true;
  if (c >= 0x7F && c <= 0x9F) return true;  // DEL and the C1 controls
  if (c == 0xA0) return true;               // the white space of U+0080..U+00FF beside U+0085
  if (c >= 0x2000 && c <= 0x200A) return true;
  return c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F;
}

std::vector<FacePtr> character_faces(FontDb& db, const FacePtr& primary, std::span<const char32_t> chars,
                                     std::string_view style, FallbackBudget& budget) {
  FaceChooser chooser(db, primary, style, budget);
  std::vector<FacePtr> faces;
  faces.reserve(chars.size());
  for (char32_t c : chars) faces.push_back(chooser.of(c));
  return faces;
}

// The order matters: the face supplies the metrics that a positive height needs, symbol mapping
// precedes the choice of faces, and the width is fitted only once the glyphs and starts exist.
std::optional<TextPlan> plan_text(FontDb& db, const mf::Text& text, FallbackBudget& budget) {
  static const mf::Font kDefaultFont;
  const mf::Font& font = text.font ? *text.font : kDefaultFont;
  const FaceRequest request = face_request(font.face, font.weight, font.italic != 0);
  TextPlan plan;
  plan.face = db.document_face(request.family, request.style);
  if (!plan.face) return std::nullopt;
  const double units = std::max(plan.face->units_per_em, 1.0);
  plan.metrics = vertical_metrics(*plan.face);
  plan.size = text_size(font.height, plan.metrics, units);
  plan.scale = plan.size / units;
  // Rejects a size that is infinite, NaN or zero before it reaches any glyph position.
  if (!std::isfinite(plan.scale) || plan.scale == 0) return std::nullopt;

  std::vector<char32_t> chars = sheetloom_fonts::unicode::code_points(text.text);
  // Replacement is one for one, so the character count that fit_width compares with the advances
  // is unchanged, and coverage is asked of the character that will really be shaped.
  for (char32_t& c : chars) {
    const char32_t mapped = sheetloom_text::symbol_char(*plan.face, request.family, c);
    if (mapped != sheetloom_text::NO_SYMBOL_CHAR) c = mapped;
  }
  const std::vector<FacePtr> faces = character_faces(db, plan.face, chars, request.style, budget);
  std::vector<double> starts;
  shape_runs(chars, faces, plan.size, plan, starts);
  fit_width(text, font.width, chars.size(), starts, plan);
  return plan;
}

// Gives this single run a fresh budget; a caller drawing a whole picture should pass one shared
// budget to draw_text_with.
void draw_text(sheetloom_raster::Context& context, const mf::Text& text, const Affine& transform) {
  FallbackBudget budget;
  draw_text_with(FontDb::global(), context, text, transform, budget);
}

void draw_text_with(FontDb& db, sheetloom_raster::Context& context, const mf::Text& text, const Affine& transform,
                    FallbackBudget& budget) {
  const std::optional<TextPlan> plan = plan_text(db, text, budget);
  if (!plan) return;
  static const mf::Font kDefaultFont;
  const mf::Font& font = text.font ? *text.font : kDefaultFont;
  const double q = plan->scale;
  const double width = plan->width;

  // Offsets in text space from the reference point to the run's left end and baseline. A centred
  // run 100 wide starts at -50; top alignment moves the baseline down by the ascent, bottom
  // alignment moves it up by the descent.
  const double dx = text.h_align == mf::HAlign::Centre ? -width / 2 : text.h_align == mf::HAlign::Right ? -width : 0;
  const double dy = text.v_align == mf::VAlign::Top      ? plan->metrics.ascent * q
                    : text.v_align == mf::VAlign::Bottom ? -plan->metrics.descent * q
                                                         : 0;
  // The offset passes through the transform, so a rotated run is aligned along its own axes and
  // not the canvas's.
  const Point origin = transform.apply({dx, dy});
  const Affine frame = run_frame(transform, origin);
  context.set_transform({});

  // Drawn before the glyphs so that it lies behind them; the text colour is set afterwards because
  // this replaces the paint.
  if (text.background && width > 0) {
    context.set_paint(colour_of(*text.background));
    context.set_transform(frame);
    context.fill_rect({0, -plan->metrics.ascent * q, width, plan->metrics.descent * q});
    context.set_transform({});
  }

  const Point x_axis{transform.a, transform.b};
  const Point y_axis{transform.c, transform.d};
  const bool bold = font.weight >= kBoldWeight;
  // Outlines are stroked in device pixels under the identity, so the width is scaled here by the
  // transform's mean scale. Size 20 under a uniform scale of 2 gives 20 × 0.025 × 2 = 1 pixel.
  const double bold_width = plan->size * kSyntheticBold * std::sqrt(std::fabs(transform.determinant()));
  context.set_paint(colour_of(text.colour));
  context.set_fill_rule(sheetloom_raster::FillRule::nonzero);
  if (bold) {
    sheetloom_raster::Stroke stroke;
    stroke.width = bold_width;
    stroke.join = sheetloom_raster::LineJoin::round;
    stroke.start_cap = sheetloom_raster::LineCap::round;
    stroke.end_cap = sheetloom_raster::LineCap::round;
    stroke.miter_limit = 4;
    context.set_stroke(std::move(stroke));
  }
  for (const Glyph& g : plan->glyphs) {
    const std::shared_ptr<const sheetloom_geom::Path> outline = db.outline(*g.face, g.id);
    // A glyph without an outline draws nothing, but its advance is already in the positions of the
    // later glyphs.
    if (!outline || outline->empty()) continue;
    const double qf = plan->size / std::max(g.face->units_per_em, 1.0);
    // Decided per glyph, since a fallback face may be italic when the run's face is not, or the
    // reverse.
    const double slant = font.italic && !g.face->italic ? kSyntheticSlant : 0;
    const Point along = x_axis * (plan->stretch * qf);
    // The slant adds a share of the x axis to the y axis: at stretch 1, an outline point at y -100
    // moves 20 units to the right.
    const Point across = (y_axis + x_axis * (slant * plan->stretch)) * qf;
    // g.x already includes the stretch from fit_width, so it must not be applied again here.
    const Point at = origin + x_axis * g.x + y_axis * g.y;
    // The outline is shared and const, so a copy is transformed.
    sheetloom_geom::Path path = *outline;
    path.transform({along.x, along.y, across.x, across.y, at.x, at.y});
    context.fill_path(path);
    if (bold && g.face->weight < kBoldWeight) context.stroke_path(path);
  }

  // The bands use the scale and measures of the run's own face, even where fallback faces drew
  // glyphs, and they take the text colour that is still set as the paint.
  if (width > 0 && font.underline) {
    // The face's underline position is its distance below the baseline.
    double thickness = q * plan->face->underline_thickness;
    // One twentieth of the size when the face gives no positive thickness: 1 for size 20.
    if (!(thickness > 0)) thickness = plan->size / 20;
    fill_band(context, frame, width, q * plan->face->underline_position, thickness);
  }
  if (width > 0 && font.strike_out) {
    double thickness = q * plan->face->strikeout_thickness;
    if (!(thickness > 0)) thickness = plan->size / 20;
    // Negated because the position is measured upwards from the baseline while text space runs
    // downwards.
    fill_band(context, frame, width, -q * plan->face->strikeout_position, thickness);
  }
}

}  // namespace sheetloom_render::metafile
