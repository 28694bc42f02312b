#include "layout_out.h"

#include "fonts/unicode.h"
#include "geom/preset.h"
#include "model/presentation.h"
#include "model/resolve.h"
#include "pptx/read/import.h"
#include "text/layout.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

namespace slide_editor {
namespace {

namespace m = sheetloom_model;
namespace t = sheetloom_text;
using Json = nlohmann::ordered_json;

// Points to a thousandth: finer digits say nothing a reader can see.
Json number(double v) {
  if (!std::isfinite(v)) return nullptr;
  return std::round(v * 1000) / 1000;
}

Json rect_json(const t::Rect& r) { return Json::array({number(r.x0), number(r.y0), number(r.x1), number(r.y1)}); }

std::string color_hex(m::Rgba c) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const std::uint8_t channels[] = {c.r, c.g, c.b, c.a};
  std::string out;
  for (const std::uint8_t v : channels) {
    out += kDigits[v >> 4];
    out += kDigits[v & 15];
  }
  return out;
}

std::string utf8(std::u32string_view chars) {
  std::string out;
  for (const char32_t c : chars) sheetloom_fonts::unicode::append_utf8(out, c);
  return out;
}

// A paragraph's characters as the layout numbers them: a line break is
// U+000B and a field shows what the field provider gives, else its own text.
std::u32string paragraph_chars(const m::text::Paragraph& p, const t::Fields& fields) {
  std::string text;
  for (const auto& run : p.runs) {
    if (run.kind.is<m::text::RunKind::Break>()) {
      text += '\v';
    } else if (const auto* field = run.kind.get_if<m::text::RunKind::Field>()) {
      const std::optional<std::string_view> lang =
          run.props.language ? std::optional<std::string_view>(*run.props.language) : std::nullopt;
      text += fields.field_in(field->type, lang).value_or(run.text);
    } else {
      text += run.text;
    }
  }
  const auto points = sheetloom_fonts::unicode::code_points(text);
  return {points.begin(), points.end()};
}

// A bullet's glyphs all stand for its first character; what each one
// shows is read back from the face's character map, printable ASCII first
// (numbers, letters and their punctuation), else that first character.
char32_t bullet_char(const t::GlyphRun& run, std::size_t i) {
  const char32_t first = i < run.char_map.size() ? run.char_map[i].c : 0;
  if (!run.face) return first;
  const std::uint32_t id = run.glyphs[i].id;
  if (first && run.face->glyph_for(first) == id) return first;
  for (char32_t c = 0x21; c < 0x7F; ++c)
    if (run.face->glyph_for(c) == id) return c;
  return first;
}

Json run_json(const t::GlyphRun& run, bool bullet) {
  Json glyphs = Json::array();
  std::u32string chars;
  for (std::size_t i = 0; i < run.glyphs.size(); ++i) {
    const auto& g = run.glyphs[i];
    const char32_t c = bullet ? bullet_char(run, i) : i < run.char_map.size() ? run.char_map[i].c : 0;
    glyphs.push_back(Json::array({number(g.x), number(g.y), g.id, static_cast<std::uint32_t>(c)}));
    // A cluster's later glyphs repeat its character; the text keeps one.
    const bool repeat = !bullet && i > 0 && i < run.char_map.size() &&
                        run.char_map[i].index == run.char_map[i - 1].index && run.char_map[i].c == run.char_map[i - 1].c;
    if (c && !repeat) chars += c;
  }
  Json j;
  j["para"] = run.para;
  j["chars"] = Json::array({run.chars.first, run.chars.end});
  j["bullet"] = bullet;
  j["text"] = utf8(chars);
  j["face"] = run.face ? Json{{"family", run.face->family}, {"style", run.face->style}} : Json(nullptr);
  j["size"] = number(run.size);
  j["color"] = color_hex(run.color);
  j["fill_factor"] = number(run.fill_factor);
  j["synthetic_bold"] = run.synthetic_bold;
  j["synthetic_italic"] = run.synthetic_italic;
  j["link"] = run.link;
  j["upright"] = run.upright;
  j["outline"] = run.paint.outline.has_value();
  j["glyphs"] = std::move(glyphs);
  return j;
}

Json deco_json(const t::Deco& d) {
  static constexpr std::string_view kinds[] = {"solid", "dashed", "wave"};
  Json j;
  j["kind"] = d.kind < 3 ? kinds[d.kind] : "solid";
  j["pattern"] = d.pattern;
  j["rect"] = rect_json(d.rect);
  j["para"] = d.para;
  j["color"] = color_hex(d.color);
  j["behind"] = d.behind;
  if (d.kind == t::Deco::kWave) {
    j["stroke_width"] = number(d.stroke_width);
    j["wave_length"] = number(d.wave_length);
  }
  return j;
}

bool has_bullet(const m::text::ParaProps& props) {
  return props.bullet && (props.bullet->is<m::text::Bullet::Char>() || props.bullet->is<m::text::Bullet::AutoNum>());
}

Json layout_to_json(const t::TextLayout& laid, const m::resolve::Ctx& ctx, const m::Shape& shape,
                    const m::text::TextBody& body, const t::Fields& fields) {
  const auto parents = m::resolve::parents(ctx, shape);
  std::vector<std::u32string> texts;
  std::vector<bool> bulleted;
  for (const auto& p : body.paragraphs) {
    texts.push_back(paragraph_chars(p, fields));
    bulleted.push_back(has_bullet(m::resolve::para(ctx, shape, parents, p)));
  }

  Json lines = Json::array();
  for (const auto& line : laid.lines) {
    std::u32string text;
    if (line.para < texts.size()) {
      const auto& chars = texts[line.para];
      for (std::size_t i = line.cell_range.first; i < line.cell_range.end && i < chars.size(); ++i) text += chars[i];
    }
    Json l;
    l["para"] = line.para;
    l["cells"] = Json::array({line.cell_range.first, line.cell_range.end});
    l["text"] = utf8(text);
    l["top"] = number(line.top);
    l["baseline"] = number(line.baseline);
    l["bottom"] = number(line.bottom);
    l["left"] = number(line.left);
    l["right"] = number(line.right);
    l["start"] = number(line.start);
    l["column"] = line.column;
    l["rtl"] = line.rtl;
    lines.push_back(std::move(l));
  }

  // Runs come paragraph by paragraph with a bullet first on its line, so a
  // bulleted paragraph's first run is its bullet (in `runs`, or in
  // `empty_bullets` for a paragraph without characters).
  auto runs_json = [&](const std::vector<t::GlyphRun>& runs) {
    Json out = Json::array();
    std::optional<std::size_t> last_para;
    for (const auto& run : runs) {
      const bool first = !last_para || *last_para != run.para;
      last_para = run.para;
      out.push_back(run_json(run, first && run.para < bulleted.size() && bulleted[run.para]));
    }
    return out;
  };

  Json para_lines = Json::array();
  for (const auto& span : laid.para_lines) para_lines.push_back(Json::array({span.first, span.count}));
  Json decos = Json::array();
  for (const auto& d : laid.decos) decos.push_back(deco_json(d));

  Json j;
  j["inner"] = rect_json(laid.inner);
  j["height"] = number(laid.height);
  j["width"] = number(laid.width);
  j["scale"] = number(laid.scale);
  j["spacing_reduction"] = number(laid.spacing_reduction);
  j["rotation"] = number(laid.rotation);
  j["overflow"] = laid.overflow;
  j["para_lines"] = std::move(para_lines);
  j["lines"] = std::move(lines);
  j["runs"] = runs_json(laid.runs);
  j["empty_bullets"] = runs_json(laid.empty_bullets);
  j["decos"] = std::move(decos);
  return j;
}

// The shape's text rectangle in its parent's space: the preset's (or a
// plain rectangle's, for custom and unknown geometry) built in its frame.
t::Rect text_box(const m::Xfrm& frame, const m::Geom& geometry) {
  std::optional<sheetloom_geom::Geometry> built;
  if (const auto* preset = geometry.get_if<m::Geom::Preset>())
    built = sheetloom_geom::preset::build(preset->name, preset->adjust, frame.ext.cx, frame.ext.cy);
  if (!built) built = sheetloom_geom::preset::build("rect", {}, frame.ext.cx, frame.ext.cy);
  const t::Rect r = built ? built->text : t::Rect{0, 0, frame.ext.cx, frame.ext.cy};
  return {frame.off.x + r.x0, frame.off.y + r.y0, frame.off.x + r.x1, frame.off.y + r.y1};
}

void collect(const m::resolve::Ctx& ctx, const std::vector<m::Shape>& shapes, bool top_level, unsigned depth,
             const t::Fields& fields, Json& out) {
  if (depth > m::kMaxWalkDepth) return;
  for (const auto& shape : shapes) {
    if (const auto* group = shape.kind.get_if<m::ShapeKind::Group>()) {
      collect(ctx, group->members, false, depth + 1, fields, out);
      continue;
    }
    if (!shape.text) continue;
    // Members of a group sit in its child space, where inheritance means nothing.
    std::optional<m::Xfrm> frame = top_level ? m::resolve::xfrm(ctx, shape) : shape.transform;
    if (!frame || !frame->is_finite()) continue;
    t::LayoutOptions options;
    options.box = text_box(*frame, shape.geometry);
    options.fields = &fields;
    const t::TextLayout laid = t::layout(ctx, shape, *shape.text, options);
    Json body;
    body["shape"] = shape.id;
    body["name"] = shape.name;
    body["box"] = rect_json(options.box);
    body["layout"] = layout_to_json(laid, ctx, shape, *shape.text, fields);
    out.push_back(std::move(body));
  }
}

}  // namespace

std::variant<std::string, DumpError> layout_json(std::span<const std::uint8_t> bytes, std::optional<std::size_t> slide) {
  auto imported = sheetloom_pptx::read::import_checked(bytes);
  if (!imported) return DumpError{imported.error().display()};
  const m::Presentation& deck = imported.value().presentation;
  if (slide && (*slide == 0 || *slide > deck.slides.size()))
    return DumpError{"the deck has no slide " + std::to_string(*slide) + " (it has " +
                     std::to_string(deck.slides.size()) + ")"};
  const t::NoFields fields;
  Json slides = Json::array();
  for (std::size_t i = 0; i < deck.slides.size(); ++i) {
    if (slide && *slide != i + 1) continue;
    const m::Slide& s = *deck.slides[i];
    Json bodies = Json::array();
    // A slide's bodies lay out what its picture lays out.
    const t::LayoutAllowance allowance(t::kMaxSlideLaidOutBytes);
    if (const auto ctx = m::resolve::Ctx::for_slide(deck, s)) collect(*ctx, s.shapes, true, 0, fields, bodies);
    slides.push_back({{"slide", i + 1}, {"bodies", std::move(bodies)}});
  }
  Json j;
  j["slides"] = std::move(slides);
  return j.dump(1, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace slide_editor
