// DrawingML text into the text model: text bodies of shapes and table cells,
// list styles (a body's own, the masters' text styles, the deck's default
// style), paragraph and run properties, and hyperlinks of runs and shapes.
// Lenient and silent like the paint readers: nothing here fails or logs,
// unknown elements are skipped, unreadable numbers count as not given, and
// every list read from a file stops at a fixed ceiling.
#pragma once

#include <cstdint>
#include <optional>

#include "model/text.h"
#include "pptx/opc.h"
#include "pptx/xml.h"

namespace sheetloom_pptx::read {
struct Imp;
struct Part;
}  // namespace sheetloom_pptx::read

namespace sheetloom_pptx::read::dml {

using sheetloom_model::text::Hyperlink;
using sheetloom_model::text::ListStyle;
using sheetloom_model::text::Paragraph;
using sheetloom_model::text::ParaProps;
using sheetloom_model::text::RunProps;
using sheetloom_model::text::TextBody;

// Ceilings on what one element may add; the excess is dropped.
inline constexpr std::size_t kMaxParagraphs = 100'000;
inline constexpr std::size_t kMaxTabStops = 64;
inline constexpr std::size_t kMaxWarpGuides = 16;

// A txBody (or anything of its content model). Takes the part record, not
// only its relationships, because a math zone is kept as XML that must carry
// the namespace declarations of the part.
TextBody text_body(Imp& imp, const Part& part, const xml::El& el);
// A p element.
Paragraph paragraph(Imp& imp, const Part& part, const xml::El& el);

// An lstStyle, or a master's titleStyle/bodyStyle/otherStyle, or the deck's
// defaultTextStyle: the lvl1pPr .. lvl9pPr children.
ListStyle list_style(Imp& imp, const opc::Rels& rels, const xml::El& el);

// What a pPr or lvlNpPr says: the properties, the outline level when the
// element gives one (0..8), and the default run properties of its defRPr.
struct ParaRead {
  ParaProps props;
  std::optional<std::uint8_t> level;
  std::optional<RunProps> default_run;
};
ParaRead ppr(Imp& imp, const opc::Rels& rels, const xml::El& el);

// An rPr, defRPr or endParaRPr.
RunProps rpr(Imp& imp, const opc::Rels& rels, const xml::El& el);

// An hlinkClick, hlinkMouseOver or hlinkHover; nothing when its action
// cannot be carried out (a jump to a part that is not a slide of the deck,
// an unknown show jump, a file link without a target ...).
std::optional<Hyperlink> hyperlink(Imp& imp, const opc::Rels& rels, const xml::El& el);

// A body's anchor value ("t", "ctr", "b", "just", "dist"); nothing for any
// other text.
std::optional<sheetloom_model::text::TextAnchor> anchor_from(std::string_view value);

}  // namespace sheetloom_pptx::read::dml
