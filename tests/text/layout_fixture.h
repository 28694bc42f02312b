// What the layout tests share: a small deck to resolve text against, a
// plain text box on its slide, builders for bodies, paragraphs and runs of
// the slide model, and the fixed font folder the tests' process-wide font
// database reads (PLOTWRIGHT_FONT_DIRS, set by CTest; set here too when the
// test binary runs on its own).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fonts/fontdb.h"
#include "model/defaults.h"
#include "model/presentation.h"
#include "model/resolve.h"
#include "model/shape.h"
#include "model/text.h"
#include "model/theme.h"
#include "text/layout.h"

#ifndef LAYOUT_FONT_DIR
#error "LAYOUT_FONT_DIR must name the layout tests' font folder"
#endif

namespace sheetloom_text::testing {

namespace model = sheetloom_model;
namespace mtext = sheetloom_model::text;

// Points the process-wide font database at the fixed folder. Call before
// the first FontDb::global (every helper below that needs a face does).
inline void use_layout_fonts() { ::setenv("PLOTWRIGHT_FONT_DIRS", LAYOUT_FONT_DIR, 0); }

inline sheetloom_fonts::FontDb& fonts() {
  use_layout_fonts();
  return sheetloom_fonts::FontDb::global();
}

// The face the database matches for a family and style.
inline sheetloom_fonts::FacePtr face(std::string_view family, std::string_view style = "Regular") {
  return fonts().face(family, style);
}

// UTF-8 to code points (invalid bytes as U+FFFD).
inline std::u32string utf32(std::string_view text) {
  std::u32string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    char32_t cp = 0xFFFD;
    std::size_t n = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0 && i + 1 < text.size()) {
      cp = (c & 0x1F) << 6 | (text[i + 1] & 0x3F);
      n = 2;
    } else if ((c & 0xF0) == 0xE0 && i + 2 < text.size()) {
      cp = (c & 0x0F) << 12 | (text[i + 1] & 0x3F) << 6 | (text[i + 2] & 0x3F);
      n = 3;
    } else if ((c & 0xF8) == 0xF0 && i + 3 < text.size()) {
      cp = (c & 0x07) << 18 | (text[i + 1] & 0x3F) << 12 | (text[i + 2] & 0x3F) << 6 | (text[i + 3] & 0x3F);
      n = 4;
    }
    out.push_back(cp);
    i += n;
  }
  return out;
}

// Run properties naming a typeface and a size; everything else inherited.
inline mtext::RunProps font(std::string family, double size) {
  mtext::RunProps props;
  props.latin = std::move(family);
  props.size = size;
  return props;
}

inline mtext::RunProps sans(double size) { return font("Liberation Sans", size); }

inline mtext::Run run(std::string_view text, mtext::RunProps props = sans(18)) {
  mtext::Run r;
  r.props = std::move(props);
  r.kind = mtext::RunKind::Text{};
  r.text = std::string(text);
  return r;
}

inline mtext::Run line_break(mtext::RunProps props = sans(18)) {
  mtext::Run r;
  r.props = std::move(props);
  r.kind = mtext::RunKind::Break{};
  return r;
}

// A field run of `type` whose stored text is `stored`.
inline mtext::Run field(std::string type, std::string_view stored, mtext::RunProps props = sans(18)) {
  mtext::Run r;
  r.props = std::move(props);
  r.kind = mtext::RunKind::Field{std::move(type)};
  r.text = std::string(stored);
  return r;
}

inline mtext::Paragraph para(std::vector<mtext::Run> runs, mtext::ParaProps props = {}) {
  mtext::Paragraph p;
  p.props = std::move(props);
  p.runs = std::move(runs);
  if (!p.runs.empty()) p.end_run = p.runs.back().props;
  return p;
}

// A paragraph of one run of `text` in Liberation Sans at `size`.
inline mtext::Paragraph para(std::string_view text, double size = 18, mtext::ParaProps props = {}) {
  return para(std::vector<mtext::Run>{run(text, sans(size))}, std::move(props));
}

// Body properties with every inset 0, wrapping on and the anchor at the top,
// so that positions in the tests read from the box's corner.
inline mtext::BodyProps flush_body() {
  mtext::BodyProps props;
  props.inset_left = 0;
  props.inset_top = 0;
  props.inset_right = 0;
  props.inset_bottom = 0;
  props.anchor = mtext::TextAnchor::Top;
  props.wrap = true;
  props.autofit = mtext::Autofit{mtext::Autofit::No{}};
  return props;
}

inline mtext::TextBody body(std::vector<mtext::Paragraph> paragraphs, mtext::BodyProps props = flush_body()) {
  mtext::TextBody b;
  b.body = std::move(props);
  b.paragraphs = std::move(paragraphs);
  return b;
}

inline const NoFields& no_fields() {
  static const NoFields provider;
  return provider;
}

inline LayoutOptions options(Rect box, const Fields* fields = &no_fields()) {
  LayoutOptions o;
  o.box = box;
  o.fields = fields;
  return o;
}

// A deck with the default master and layouts, one slide, and a plain text
// box on it that tests give a body. The theme's heading and body typefaces
// are Liberation Sans, so that runs without a typeface of their own land on
// a face of the fixed folder. Not copyable: the context borrows the deck.
class LayoutDeck {
 public:
  LayoutDeck() : presentation_(model::defaults::blank_presentation(model::theme::default_theme(), true, 960, 540)) {
    use_layout_fonts();
    auto& theme = presentation_.masters.front().write().theme;
    theme.fonts.minor.latin = "Liberation Sans";
    theme.fonts.major.latin = "Liberation Sans";
    shape_.id = 900;
    shape_.name = "Text box";
    shape_.text_box = true;
    shape_.transform = sheetloom_geom::Xfrm{{0, 0}, {400, 300}};
    refresh();
  }
  LayoutDeck(const LayoutDeck&) = delete;
  LayoutDeck& operator=(const LayoutDeck&) = delete;

  // The theme, to change its fonts or colours; call refresh() afterwards.
  model::Theme& theme() { return presentation_.masters.front().write().theme; }
  model::Presentation& presentation() { return presentation_; }
  // Takes the deck's current master and theme into the context.
  void refresh() {
    const model::Slide& slide = *presentation_.slides.front();
    ctx_ = model::resolve::Ctx::for_slide(presentation_, slide);
  }

  const model::resolve::Ctx& ctx() const { return *ctx_; }
  model::Shape& shape() { return shape_; }
  const model::Shape& shape() const { return shape_; }

  // The shape's body set to `b`, laid out in `box`.
  TextLayout lay_out(mtext::TextBody b, Rect box, const Fields* fields = &no_fields()) {
    shape_.text = b;
    return layout(ctx(), shape_, *shape_.text, options(box, fields));
  }

 private:
  model::Presentation presentation_;
  model::Shape shape_;
  std::optional<model::resolve::Ctx> ctx_;
};

}  // namespace sheetloom_text::testing
