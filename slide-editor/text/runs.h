// The last step of a layout: placed lines become what the rasteriser
// draws. Every line's cells, visited left to right, are gathered into glyph
// runs with absolute glyph positions (tatweels filling kashida extras, a
// hyphen for a soft hyphen that ends a line), the first line of a bulleted
// paragraph gets its bullet run, and highlights, underlines and
// strike-through become decoration bands, merged where they touch.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "model/text.h"
#include "text/layout.h"
#include "text/para.h"

namespace sheetloom_text {

// Fills `layout.runs`, `layout.empty_bullets` and `layout.decos` from
// `layout.lines` (final coordinates) and their `places` (parallel to the
// lines). `shaped` and `paragraphs` are indexed by `LineInfo::para`; lines
// whose paragraph or cells lie outside them are skipped.
void build_runs(std::span<const ParaShaped> shaped, std::span<const sheetloom_model::text::Paragraph> paragraphs,
                std::span<const LinePlace> places, const LayoutOptions& options, TextLayout& layout);

// The pieces, exposed for tests and for callers that build runs line by line.

// Whether a cell's character is drawn lowered (small capitals): a–z, or any
// other character with the Unicode Lowercase property.
bool is_lowered(const Style& style, char32_t c);

// The decoration bands of one cell spanning [left, right] on a line whose
// top, baseline and bottom are given, appended to `bands` in the order
// highlight, underline, strike-through. `face` is the cell's face.
void cell_decos(const Style& style, const sheetloom_fonts::FontFace& face, char32_t c, double left, double right,
                double top, double baseline, double bottom, std::size_t para, std::vector<Deco>& bands);

// Adds `band` to `out`, merging it into one of the last four bands when
// they have the same paint and kind, the same vertical extent (within 0.01)
// and the earlier one ends within 0.5 of where the new one starts.
void merge_deco(std::vector<Deco>& out, const Deco& band);

// The x of the bullet in its column, before the line's horizontal offset.
double bullet_x(const ParaShaped& para, const LinePlace& place, double bullet_width);

}  // namespace sheetloom_text
