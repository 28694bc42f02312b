// The DrawingML paint readers every part reader shares: colour elements,
// fills, gradients, pictures, outlines, effects and transforms become the
// style model's values. Lenient and silent: nothing here fails or logs; an
// element of the wrong kind gives nothing, an unreadable number counts as
// not given, and out-of-range values are clamped.
#pragma once

#include <optional>
#include <utility>

#include "geom/xfrm.h"
#include "model/ids.h"
#include "model/style.h"
#include "pptx/opc.h"
#include "pptx/xml.h"

namespace sheetloom_pptx::read {
struct Imp;
}

namespace sheetloom_pptx::read::dml {

using sheetloom_model::MediaId;
using sheetloom_model::style::ColorRef;
using sheetloom_model::style::Effects;
using sheetloom_model::style::Fill;
using sheetloom_model::style::Gradient;
using sheetloom_model::style::Line;
using sheetloom_model::style::LineEnd;
using sheetloom_model::style::PictureFill;
using sheetloom_model::style::Shadow;

// One colour element (srgbClr, schemeClr, prstClr, sysClr, hslClr,
// scrgbClr) with the transforms among its first 32 child elements.
std::optional<ColorRef> color_el(const xml::El& el);
// The first child element that color_el accepts (fgClr, bgClr ...).
std::optional<ColorRef> color(const xml::El& el);

// One fill element (noFill, solidFill, gradFill, blipFill, pattFill,
// grpFill); a blipFill without a usable picture is NoFill.
std::optional<Fill> fill_el(Imp& imp, const opc::Rels& rels, const xml::El& el);
// The first child that is one of the six fill elements, read by fill_el.
std::optional<Fill> fill_of(Imp& imp, const opc::Rels& rels, const xml::El& el);

// A gradFill element: up to 256 stops, ordered by position (ties keep file
// order).
Gradient gradient(const xml::El& el);
// A blipFill element with its mode as written (a picture shape stretches
// when neither stretch nor tile is given); nothing without a usable picture.
std::optional<PictureFill> blip_fill(Imp& imp, const opc::Rels& rels, const xml::El& el);
// The media an element points to: r:embed first, then r:link.
std::optional<MediaId> media_ref(Imp& imp, const opc::Rels& rels, const xml::El& el);

// An ln element or anything of its content model.
Line line(Imp& imp, const opc::Rels& rels, const xml::El& el);
// headEnd or tailEnd.
LineEnd line_end(const xml::El& el);

// outerShdw, innerShdw or prstShdw.
Shadow shadow(const xml::El& el, bool inner);
// An effectLst; the 3-D members stay unset.
Effects effects(const xml::El& el);

struct XfrmRead {
  sheetloom_geom::Xfrm xfrm;
  // The group's child space; present only when both chOff and chExt are.
  std::optional<sheetloom_geom::Xfrm> child;
};
XfrmRead xfrm(const xml::El& el);

}  // namespace sheetloom_pptx::read::dml
