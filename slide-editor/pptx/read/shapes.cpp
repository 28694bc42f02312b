/*
 * Turns the children of a shape tree element into model shapes, in file order. sp_tree picks a
 * reader by the element's local name; a reader such as pic takes the id and non-visual properties
 * from base and the visible ones from sp_pr, then sets the shape's kind. A group calls back into
 * sp_tree one level deeper. IdCtx carries the id map and shape count across those levels, and Imp
 * carries the budget. Connector ends hold the file's ids until the outermost call has read the
 * whole tree and translates them in one pass.
 */
#include "pptx/read/shapes.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "geom/preset.h"
#include "pptx/custgeom.h"
#include "pptx/log.h"
#include "pptx/read/dml.h"
#include "pptx/read/dml_text.h"
#include "pptx/read/frames.h"
#include "pptx/read/tags.h"

namespace sheetloom_pptx::read::shapes {

using sheetloom_model::Connection;
using sheetloom_model::Fill;
using sheetloom_model::Geom;
using sheetloom_model::PhType;
using sheetloom_model::Placeholder;
using sheetloom_model::ShapeKind;
using sheetloom_model::Xfrm;
using sheetloom_model::style::ShapeStyle;
using sheetloom_model::style::StyleRef;

// Helpers live in a named namespace: the library is built as one unity
// translation unit and its other readers share read::shapes.
namespace tree_detail {

// An inch is 914400 EMU or 72 points, so a point is 914400 / 72 = 12700 EMU.
constexpr double kEmuPerPoint = 12700;

// Saturates instead of wrapping, so -1 becomes 0 and 2^32 + 5 becomes 4294967295. A plain cast
// would turn an out-of-range id into some other, plausible one.
std::uint32_t clamp_u32(std::int64_t v) {
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, std::numeric_limits<std::uint32_t>::max()));
}

bool flag(const xml::El& el, std::string_view name) { return el.boolean(name).value_or(false); }

std::uint32_t fresh_id(Imp& imp) { return imp.take_id(); }

// A millisecond attribute: truncated and held to 32 bits, 0 when absent or
// not finite.
std::uint32_t millis(const xml::El* el, std::string_view name) {
  if (el == nullptr) return 0;
  auto v = el->f64(name);
  // The finite test has to come before the clamp: std::clamp passes NaN through, and casting NaN
  // to an integer is undefined. In-range values lose their fraction (1500.9 gives 1500) and
  // negative ones become 0.
  if (!v || !std::isfinite(*v)) return 0;
  return static_cast<std::uint32_t>(std::clamp(*v, 0.0, 4294967295.0));
}

// The attributes a lock element must all set for the shape to count as
// locked: each kind of lock element has its own set.
bool locked_by(const xml::El& lock) {
  static constexpr std::string_view kFrame[] = {"noGrp", "noDrilldown", "noMove", "noResize"};
  static constexpr std::string_view kGroup[] = {"noGrp", "noUngrp", "noRot", "noMove", "noResize"};
  static constexpr std::string_view kOther[] = {"noGrp",          "noRot",           "noMove",
                                                "noResize",       "noEditPoints",    "noAdjustHandles",
                                                "noChangeArrowheads", "noChangeShapeType"};
  // A single lock that is absent or false makes the answer false: a graphicFrameLocks with just
  // noGrp set does not count as locked.
  auto all = [&](auto& names) {
    return std::all_of(std::begin(names), std::end(names), [&](std::string_view n) { return flag(lock, n); });
  };
  if (lock.is("graphicFrameLocks")) return all(kFrame);
  if (lock.is("grpSpLocks")) return all(kGroup);
  // Shape, picture and connector locks end up here, as does an element with an unfamiliar name
  // ending in Locks.
  return all(kOther);
}

// Matching on the suffix lets one lookup serve pictures, groups, connectors and graphic frames,
// whose lock elements are named differently.
const xml::El* first_locks_child(const xml::El& el) {
  for (const auto& node : el.children)
    if (const xml::El* c = node.element(); c && c->local().ends_with("Locks")) return c;
  return nullptr;
}

// The adjust index a guide name stands for: "adj" is 0, "adjN" or "adj+N"
// with N in 1..16 is N - 1.
std::optional<std::size_t> adjust_index(std::string_view name) {
  if (!name.starts_with("adj")) return std::nullopt;
  name.remove_prefix(3);
  if (name.empty()) return 0;
  // from_chars accepts no leading plus sign, so one is removed by hand. "adj+3" gives 2, while
  // "adj++3" still fails.
  if (name.front() == '+') name.remove_prefix(1);
  // Nine digits stay below 2^32, so the number cannot overflow before its range is tested.
  if (name.empty() || name.size() > 9) return std::nullopt;
  unsigned n = 0;
  auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), n);
  // The whole rest of the name must be digits, so "adj2x" is refused. "adj0" and "adj17" fall
  // outside 1..16, which also bounds how far preset_geom can grow its list.
  if (ec != std::errc{} || end != name.data() + name.size() || n < 1 || n > kMaxAdjustGuides) return std::nullopt;
  return n - 1;
}

// The value of a "val N" formula.
std::optional<double> val_formula(std::string_view fmla) {
  fmla = xml::trim_space(fmla);
  if (!fmla.starts_with("val")) return std::nullopt;
  // Trimming after the prefix makes "val 50000" and "val50000" both give 50000. A formula that
  // computes something has no constant here and yields nothing.
  auto v = xml::parse_decimal(xml::trim_space(fmla.substr(3)));
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

// Starts from the preset's default adjusts and overwrites those the file names, so a file that
// sets just adj2 keeps the default of adj1. With a preset that info does not know there are no
// defaults, and setting adj3 alone gives 0, 0 and the value.
Geom preset_geom(const xml::El& prst) {
  Geom::Preset out;
  out.name = std::string(prst.attr("prst").value_or("rect"));
  if (auto info = sheetloom_geom::preset::info(out.name))
    out.adjust.assign(info->adjust_defaults.begin(), info->adjust_defaults.end());
  bool usable = false;
  if (const xml::El* av = prst.child("avLst")) {
    std::size_t examined = 0;
    for (const auto& node : av->children) {
      const xml::El* gd = node.element();
      if (gd == nullptr || !gd->is("gd")) continue;
      // Counts the guides looked at, usable or not, so a long list of unusable ones ends the loop
      // too: the 17th gd stops it.
      if (examined++ == kMaxAdjustGuides) break;
      auto index = adjust_index(gd->attr("name").value_or(""));
      auto value = val_formula(gd->attr("fmla").value_or(""));
      if (!index || !value) continue;
      if (out.adjust.size() <= *index) out.adjust.resize(*index + 1, 0.0);
      // When two guides name the same index, as "adj" and "adj1" do, the later one wins.
      out.adjust[*index] = *value;
      usable = true;
    }
  }
  // Without a value of the file's own the renderer takes the defaults.
  if (!usable) out.adjust.clear();
  return out;
}

StyleRef style_ref(const xml::El* el) {
  StyleRef out;
  if (el == nullptr) return out;
  // An absent idx gives 0. Clamping in 64 bits before the cast keeps a negative idx at 0 rather
  // than a huge number.
  out.index = static_cast<std::uint32_t>(std::clamp<std::int64_t>(el->i64("idx").value_or(0), 0, 1003));
  if (auto c = dml::color(*el)) out.color = std::move(*c);
  return out;
}

// The order matters: base finds out whether this is a placeholder, which the geometry step below
// asks, and sp_pr sets a fill that useBgFill may then replace.
Shape plain(Imp& imp, const Part& part, IdCtx& ids, const xml::El& sp) {
  Shape shape = base(imp, part, ids, sp.child("nvSpPr"));
  const xml::El* pr = sp.child("spPr");
  if (pr != nullptr) sp_pr(imp, part, shape, *pr);
  // A placeholder that draws no outline of its own takes its parent's; an
  // empty custom geometry marks that until the fix-ups resolve it.
  if (shape.placeholder && (pr == nullptr || (!pr->child("prstGeom") && !pr->child("custGeom"))))
    shape.geometry = Geom::Custom{};
  if (flag(sp, "useBgFill")) shape.fill = Fill::SlideBackground{};
  if (const xml::El* st = sp.child("style")) shape.style = style(*st);
  if (const xml::El* tx = sp.child("txBody")) shape.text = dml::text_body(imp, part, *tx);
  return shape;
}

// The group's id is taken before its members are read, so when a member repeats the group's file
// id, the group keeps it and the member gets a fresh one.
Shape group(Imp& imp, const Part& part, IdCtx& ids, const xml::El& grp, int depth) {
  Shape shape = base(imp, part, ids, grp.child("nvGrpSpPr"));
  std::optional<Xfrm> child_frame;
  if (const xml::El* pr = grp.child("grpSpPr")) {
    if (const xml::El* x = pr->child("xfrm")) {
      auto read = dml::xfrm(*x);
      shape.transform = read.xfrm;
      child_frame = read.child;
    }
    shape.fill = dml::fill_of(imp, part.rels, *pr);
    if (const xml::El* fx = pr->child("effectLst")) shape.effects = dml::effects(*fx);
  }
  ShapeKind::Group kind;
  // The recursive call has a depth above 0, so it leaves the connector ends of the members
  // untranslated. They may name shapes outside this group that are still to be read.
  kind.members = sp_tree(imp, part, ids, grp, depth + 1);
  // Without a child frame of its own the group's box serves as one, so members are neither moved
  // nor scaled: a group at (10, 20) sized 100 by 50 gets a child frame with those same numbers.
  if (child_frame) {
    kind.child_frame = *child_frame;
  } else if (shape.transform) {
    kind.child_frame.off = shape.transform->off;
    kind.child_frame.ext = shape.transform->ext;
  }
  // The child frame is just a coordinate box. Rotation and flips stay on the group's transform,
  // and keeping them here as well would state them twice.
  kind.child_frame.rot = 0;
  kind.child_frame.flipH = false;
  kind.child_frame.flipV = false;
  shape.kind = std::move(kind);
  return shape;
}

// Counts what the geometry holds outside the Shape object: the preset's name and its 8-byte
// adjusts, or each custom path with its data. An empty custom geometry, the placeholder mark,
// costs 0.
std::uint64_t geometry_bytes(const Geom& geometry) {
  if (const auto* preset = geometry.get_if<Geom::Preset>())
    return preset->name.size() + preset->adjust.size() * sizeof(double);
  std::uint64_t bytes = 0;
  if (const auto* custom = geometry.get_if<Geom::Custom>())
    for (const auto& path : custom->paths) bytes += sizeof(path) + path.data.size();
  return bytes;
}

// What a diagram holds beyond its record (the record counts among the
// shape's out-of-line members).
std::uint64_t diagram_bytes(const sheetloom_model::Diagram& diagram) {
  std::uint64_t bytes = diagram.kind.size() + diagram.style.size() + diagram.colours.size() +
                        diagram.layout.size();
  for (const auto& node : diagram.nodes) bytes += sizeof(node) + node.text.size() + node.title.size();
  for (const auto* text : {&diagram.layout_definition, &diagram.quick_style_definition, &diagram.colour_definition})
    if (*text) bytes += (*text)->size();
  return bytes;
}

}  // namespace tree_detail

// An estimate from sizes, not allocator capacities. It starts with sizeof(Shape), which
// charge_record takes off again because sp_tree and controls have paid that part through
// take_shape. A new string or list in the shape model has to be added here, or it goes uncharged.
std::uint64_t record_bytes(const Shape& shape) {
  std::uint64_t bytes = sizeof(Shape) + shape.out_of_line_bytes() + shape.name.size() + shape.description.size() +
                        shape.title.size() + tree_detail::geometry_bytes(shape.geometry);
  if (shape.effects && shape.effects->scene_3d) bytes += shape.effects->scene_3d->size();
  if (shape.diagram) bytes += tree_detail::diagram_bytes(*shape.diagram);
  if (const auto* object = shape.kind.get_if<ShapeKind::Object>()) {
    bytes += object->markup.size() + object->label.size();
    for (const auto& part : object->parts)
      bytes += sizeof(part) + part.relationship_id.size() + part.relationship_type.size();
  } else if (const auto* media = shape.kind.get_if<ShapeKind::Media>()) {
    for (const auto& [name, time] : media->bookmarks) bytes += sizeof(std::pair<std::string, std::uint32_t>) + name.size();
  }
  return bytes;
}

namespace tree_detail {

// What the record holds beyond the shape itself, charged once it is read.
// The shape stays even when this spends the budget: it is read already, and
// what follows it is not.
void charge_record(Imp& imp, const Shape& shape) {
  if (const std::uint64_t extra = record_bytes(shape) - sizeof(Shape)) (void)imp.budget.take_bytes(extra);
}

}  // namespace tree_detail

std::vector<Shape> sp_tree(Imp& imp, const Part& part, IdCtx& ids, const xml::El& container, int depth) {
  std::vector<Shape> out;
  // Depth 0 is the tree itself, so groups 32 levels down are still read, and one level further
  // yields an empty member list. The group shape itself stays.
  if (depth > kMaxGroupDepth) {
    log::warn(log::kReadShapes, "pptx: group nesting too deep in {}", part.name);
    return out;
  }
  reserve_for_children(out, container, [](std::string_view name) {
    return name == "sp" || name == "grpSp" || name == "pic" || name == "cxnSp" || name == "graphicFrame" ||
           name == "contentPart" || name == "AlternateContent";
  });
  for (const auto& node : container.children) {
    const xml::El* el = node.element();
    if (el == nullptr) continue;
    // The count is shared through ids by all nested calls, so shapes inside groups use up the same
    // limit. Reaching it stops this loop and, on their next element, the loops of the enclosing
    // groups.
    if (ids.count >= kMaxShapes) {
      log::warn(log::kReadShapes, "pptx: too many shapes in {}", part.name);
      break;
    }
    // The shape is charged before it is read, so its text is read into
    // budget already paid for the shape; once spent, each tree after it
    // stops at its first shape.
    if (!imp.budget.take_shape(sizeof(Shape))) break;
    std::optional<Shape> shape;
    const std::string_view name = el->local();
    if (name == "sp") {
      shape = tree_detail::plain(imp, part, ids, *el);
    } else if (name == "grpSp") {
      shape = tree_detail::group(imp, part, ids, *el, depth);
    } else if (name == "pic") {
      shape = pic(imp, part, ids, *el);
    } else if (name == "cxnSp") {
      shape = cxn(imp, part, ids, *el);
    } else if (name == "graphicFrame") {
      shape = frame(imp, part, ids, *el, depth);
    } else if (name == "contentPart") {
      shape = content_part(imp, part, ids, *el);
      // content_part returns nothing for ink and for relationships that are not 3-D models, so
      // this warning also covers files that are quite in order.
      if (!shape) log::warn(log::kReadShapes, "pptx: content part in {} not imported", part.name);
    } else if (name == "AlternateContent") {
      shape = read_model_alternate(imp, part, ids, *el);
    }
    // An element that gave no shape does not raise ids.count, though take_shape has been called
    // for it.
    if (!shape) continue;
    tree_detail::charge_record(imp, *shape);
    out.push_back(std::move(*shape));
    ++ids.count;
  }
  give_back_unused(out);
  // Translation waits for the outermost call because a connector may precede its target or sit in
  // another group. It must run once: a second pass would look up ids already translated, and a
  // fresh id, which is not a key of the map, would drop the end.
  if (depth == 0) remap_connectors(out, ids, 0);
  return out;
}

// Decides the id first, then reads the properties. Even with no nv element the shape leaves with a
// fresh, registered id.
Shape base(Imp& imp, const Part& part, IdCtx& ids, const xml::El* nv) {
  Shape shape;
  const xml::El* c = nv != nullptr ? nv->child("cNvPr") : nullptr;
  std::optional<std::uint32_t> file_id;
  if (c != nullptr)
    if (auto raw = c->i64("id")) file_id = tree_detail::clamp_u32(*raw);
  // A file id is kept if it lies in 2..2^30 - 1 and no earlier shape of this context has it. Of
  // two shapes with id 7 the first stays 7 and the second gets a fresh id. An id of 0, 1 or below
  // 0, which clamps to 0, is replaced.
  if (file_id && !ids.renumber && *file_id >= kFirstKeptId && *file_id <= kLastKeptId && !ids.seen.contains(*file_id)) {
    shape.id = *file_id;
    ids.seen.insert(*file_id);
    ids.map[*file_id] = *file_id;
  } else {
    shape.id = tree_detail::fresh_id(imp);
    ids.seen.insert(shape.id);
    // try_emplace leaves an existing entry alone, so with a duplicated file id, connectors and
    // animations follow the first shape that had it. Plain assignment would move them to the last.
    if (file_id) ids.map.try_emplace(*file_id, shape.id);
  }

  if (c != nullptr) {
    shape.name = std::string(c->attr("name").value_or(""));
    shape.description = std::string(c->attr("descr").value_or(""));
    shape.title = std::string(c->attr("title").value_or(""));
    shape.hidden = tree_detail::flag(*c, "hidden");
    if (const xml::El* h = c->child("hlinkClick")) shape.click = dml::hyperlink(imp, part.rels, *h);
    if (const xml::El* h = c->child("hlinkHover")) shape.hover = dml::hyperlink(imp, part.rels, *h);
    // The decorative mark sits inside an extension list rather than directly under cNvPr, hence
    // find instead of child.
    if (const xml::El* d = c->find("decorative")) shape.decorative = tree_detail::flag(*d, "val");
  }
  if (nv == nullptr) return shape;

  nv->for_each_child([&](const xml::El& child) {
    const std::string_view name = child.local();
    if (name == "nvPr") {
      // The mere presence of ph makes the shape a placeholder. Without a type it keeps the model's
      // default type, and without an idx its index is 0.
      if (const xml::El* ph = child.child("ph")) {
        Placeholder p;
        if (auto type = ph->attr("type")) p.type = PhType::from_xml(*type);
        p.index = tree_detail::clamp_u32(ph->i64("idx").value_or(0));
        p.vertical = ph->attr("orient") == std::optional<std::string_view>("vert");
        if (auto sz = ph->attr("sz")) p.size = std::string(*sz);
        p.custom_prompt = tree_detail::flag(*ph, "hasCustomPrompt");
        shape.placeholder = std::move(p);
      }
      shape.tags = read::tags(imp, part, child);
    } else if (name == "cNvSpPr") {
      // The text box flag and spLocks occur for plain shapes; the branch below handles the lock
      // elements of the other kinds.
      shape.text_box = tree_detail::flag(child, "txBox");
      const xml::El* lock = child.child("spLocks");
      shape.locked = lock != nullptr && tree_detail::locked_by(*lock);
    } else if (name == "cNvPicPr" || name == "cNvGrpSpPr" || name == "cNvCxnSpPr" || name == "cNvGraphicFramePr") {
      const xml::El* lock = tree_detail::first_locks_child(child);
      shape.locked = lock != nullptr && tree_detail::locked_by(*lock);
    }
  });
  return shape;
}

void sp_pr(Imp& imp, const Part& part, Shape& shape, const xml::El& pr) {
  // Must come before the geometry, since custom paths are evaluated against the size read here.
  if (const xml::El* x = pr.child("xfrm")) shape.transform = dml::xfrm(*x).xfrm;

  if (const xml::El* prst = pr.child("prstGeom")) {
    shape.geometry = tree_detail::preset_geom(*prst);
  } else if (const xml::El* cust = pr.child("custGeom")) {
    // This size applies when the spPr has no xfrm, as with a placeholder that inherits its
    // position.
    double w = 21600;
    double h = 21600;
    if (shape.transform) {
      // The model holds sizes in points while custom geometry is evaluated in EMU: a width of 100
      // points becomes 1270000.
      w = std::round(shape.transform->ext.cx * tree_detail::kEmuPerPoint);
      h = std::round(shape.transform->ext.cy * tree_detail::kEmuPerPoint);
    }
    auto paths = custgeom::read_cust_geom(*cust, w, h);
    // If no path could be read, the geometry the shape already had stays in place.
    if (!paths.empty()) shape.geometry = Geom::Custom{std::move(paths)};
  }

  shape.fill = dml::fill_of(imp, part.rels, pr);
  if (const xml::El* ln = pr.child("ln")) shape.line = dml::line(imp, part.rels, *ln);
  if (const xml::El* fx = pr.child("effectLst")) shape.effects = dml::effects(*fx);

  // The 3-D elements are kept as XML text, joined in file order. keep_xml gets the root's
  // attributes as well, since a fragment cut from its part loses the namespace declarations made
  // there.
  std::string markup;
  pr.for_each_child([&](const xml::El& child) {
    if (child.is("scene3d") || child.is("sp3d")) markup += keep_xml(child, part.root_attrs);
  });
  if (markup.empty()) return;
  // This has to follow the effectLst step, which assigns the whole effects object and would wipe
  // out the markup stored here.
  if (!shape.effects) shape.effects.emplace();
  // Once there is 3-D markup, the bevel comes from its bevelT alone. A bevelT without prst means
  // "circle", the format's default, and markup without a bevelT leaves no preset.
  shape.effects->bevel_preset.reset();
  if (const xml::El* sp3d = pr.child("sp3d"))
    if (const xml::El* bevel = sp3d->child("bevelT"))
      shape.effects->bevel_preset = std::string(bevel->attr("prst").value_or("circle"));
  shape.effects->scene_3d = std::move(markup);
}

ShapeStyle style(const xml::El& st) {
  ShapeStyle out;
  out.line = tree_detail::style_ref(st.child("lnRef"));
  out.fill = tree_detail::style_ref(st.child("fillRef"));
  out.effect = tree_detail::style_ref(st.child("effectRef"));
  if (const xml::El* font = st.child("fontRef")) {
    // A fontRef without idx counts as "minor", whereas with no fontRef at all the model's own
    // default stands.
    out.font.index = std::string(font->attr("idx").value_or("minor"));
    out.font.color = dml::color(*font);
  }
  return out;
}

// Reads the image first and then looks for a clip, because the same blipFill is the picture itself
// without a clip and the clip's poster with one.
Shape pic(Imp& imp, const Part& part, IdCtx& ids, const xml::El& el) {
  const xml::El* nv = el.child("nvPicPr");
  Shape shape = base(imp, part, ids, nv);
  if (const xml::El* pr = el.child("spPr")) sp_pr(imp, part, shape, *pr);
  if (const xml::El* st = el.child("style")) shape.style = style(*st);

  std::optional<sheetloom_model::style::PictureFill> picture;
  if (const xml::El* bf = el.child("blipFill")) picture = dml::blip_fill(imp, part.rels, *bf);

  const xml::El* nv_pr = nv != nullptr ? nv->child("nvPr") : nullptr;
  const xml::El* video = nv_pr != nullptr ? nv_pr->child("videoFile") : nullptr;
  const xml::El* audio = nv_pr != nullptr ? nv_pr->child("audioFile") : nullptr;
  const xml::El* media = nullptr;
  if (nv_pr != nullptr)
    if (const xml::El* ext = nv_pr->child("extLst")) media = ext->find("media");

  std::optional<sheetloom_model::MediaId> clip;
  // The media extension is tried before videoFile or audioFile. If it does not resolve, the clip
  // comes from the plain file reference, yet the trim, fade and bookmarks below are still read
  // from the extension.
  if (media != nullptr) clip = dml::media_ref(imp, part.rels, *media);
  if (!clip) {
    if (const xml::El* file = video != nullptr ? video : audio) clip = dml::media_ref(imp, part.rels, *file);
  }

  if (clip) {
    ShapeKind::Media kind;
    kind.media = *clip;
    // A clip counts as sound just when audioFile stands alone. With both elements, or with the
    // extension and neither of them, it is video.
    kind.video = !(audio != nullptr && video == nullptr);
    // Only the image's media id survives as the poster; the other settings of the picture fill are
    // dropped.
    if (picture) kind.poster = picture->media;
    if (media != nullptr) {
      const xml::El* trim = media->child("trim");
      // An absent trim or fade element reaches millis as null and gives 0, so no separate test is
      // needed.
      kind.trim_start = tree_detail::millis(trim, "st");
      kind.trim_end = tree_detail::millis(trim, "end");
      const xml::El* fade = media->child("fade");
      kind.fade_in = tree_detail::millis(fade, "in");
      kind.fade_out = tree_detail::millis(fade, "out");
      if (const xml::El* list = media->child("bmkLst")) {
        for (const auto& node : list->children) {
          const xml::El* bmk = node.element();
          if (bmk == nullptr || !bmk->is("bmk")) continue;
          if (kind.bookmarks.size() == kMaxBookmarks) break;
          kind.bookmarks.emplace_back(std::string(bmk->attr("name").value_or("")), tree_detail::millis(bmk, "time"));
        }
      }
    }
    shape.kind = std::move(kind);
  } else if (picture) {
    shape.kind = ShapeKind::Picture{std::move(*picture)};
  } else {
    log::warn(log::kReadShapes, "pptx: picture {} in {} has no readable image", shape.name, part.name);
  }
  return shape;
}

Shape cxn(Imp& imp, const Part& part, IdCtx& ids, const xml::El& cxn_sp) {
  const xml::El* nv = cxn_sp.child("nvCxnSpPr");
  Shape shape = base(imp, part, ids, nv);
  if (const xml::El* pr = cxn_sp.child("spPr")) sp_pr(imp, part, shape, *pr);
  if (const xml::El* st = cxn_sp.child("style")) shape.style = style(*st);

  ShapeKind::Connector kind;
  if (const xml::El* c = nv != nullptr ? nv->child("cNvCxnSpPr") : nullptr) {
    // An end needs an id to exist, while an absent idx means connection site 0. The id stays the
    // file's own here, because its target may not have been read yet.
    auto end_of = [](const xml::El* e) -> std::optional<Connection> {
      if (e == nullptr) return std::nullopt;
      auto id = e->i64("id");
      if (!id) return std::nullopt;
      return Connection{tree_detail::clamp_u32(*id), tree_detail::clamp_u32(e->i64("idx").value_or(0))};
    };
    kind.start = end_of(c->child("stCxn"));
    kind.end = end_of(c->child("endCxn"));
  }
  shape.kind = std::move(kind);
  return shape;
}

// All the checks come before base, because base claims the file's id. A part that is turned down
// leaves that id free for the fallback picture, which read_model_alternate reads next.
std::optional<Shape> content_part(Imp& imp, const Part& part, IdCtx& ids, const xml::El& el) {
  auto rid = el.attr("r:id");
  if (!rid || rid->empty() || part.rels.items.empty()) return std::nullopt;
  const opc::Rel* rel = part.rels.get(*rid);
  if (rel == nullptr || !is_model3d(*rel)) return std::nullopt;
  auto model = imp.media_for(rel->target_part);
  if (!model) {
    log::warn(log::kReadShapes, "pptx: 3-D model part missing in {}", part.name);
    return std::nullopt;
  }
  Shape shape = base(imp, part, ids, el.child("nvContentPartPr"));
  if (const xml::El* x = el.child("xfrm")) shape.transform = dml::xfrm(*x).xfrm;
  shape.kind = ShapeKind::Model3d{*model, std::nullopt};
  return shape;
}

std::optional<Shape> read_model_alternate(Imp& imp, const Part& part, IdCtx& ids, const xml::El& alternate) {
  const xml::El* fallback = alternate.child("Fallback");
  for (const auto& node : alternate.children) {
    const xml::El* choice = node.element();
    if (choice == nullptr || !choice->is("Choice")) continue;
    const xml::El* cp = find_content_part::rec(*choice, 0);
    if (cp == nullptr) continue;
    if (auto shape = content_part(imp, part, ids, *cp)) {
      // The kind can be used without a null test, since each shape content_part returns is a
      // Model3d. The poster stays empty when no blip in the fallback resolves.
      if (fallback != nullptr) shape->kind.get_if<ShapeKind::Model3d>()->poster = first_blip(imp, part, *fallback);
      return shape;
    }
    // Just the first choice that contains a content part is tried. If it is unusable, the fallback
    // picture stands in for the whole block.
    break;
  }
  if (fallback == nullptr) return std::nullopt;
  // The pic must be a direct child of Fallback; one nested in a group there is not picked up.
  const xml::El* p = fallback->child("pic");
  if (p == nullptr) return std::nullopt;
  return pic(imp, part, ids, *p);
}

std::optional<sheetloom_model::MediaId> first_blip(Imp& imp, const Part& part, const xml::El& el) {
  for (const xml::El* blip : el.find_all("blip"))
    if (auto m = dml::media_ref(imp, part.rels, *blip)) return m;
  return std::nullopt;
}

// The element is tested before the depth, so a content part exactly 16 levels down is still found
// while its children are not searched.
const xml::El* find_content_part::rec(const xml::El& element, int depth) {
  if (element.is("contentPart")) return &element;
  if (depth >= kMaxContentPartDepth) return nullptr;
  for (const auto& node : element.children)
    if (const xml::El* child = node.element())
      if (const xml::El* found = rec(*child, depth + 1)) return found;
  return nullptr;
}

// Expects ends that still hold file ids. If the file's shape 1 received a fresh id, an end naming
// 1 now points at that id; an end naming an id no shape had is removed, leaving the connector
// loose on that side.
void remap_connectors(std::vector<Shape>& shapes, const IdCtx& ids, int depth) {
  if (depth > kMaxGroupDepth) return;
  for (Shape& shape : shapes) {
    if (auto* grp = shape.kind.get_if<ShapeKind::Group>()) {
      remap_connectors(grp->members, ids, depth + 1);
    } else if (auto* c = shape.kind.get_if<ShapeKind::Connector>()) {
      for (std::optional<Connection>* end : {&c->start, &c->end}) {
        if (!*end) continue;
        auto it = ids.map.find((*end)->shape);
        if (it == ids.map.end())
          end->reset();
        else
          (*end)->shape = it->second;
      }
    }
  }
}

// Uses the caller's IdCtx, so control pictures share the count and the id rules of whatever that
// context has already read. As in sp_tree, the shape is paid for before it is read.
std::vector<Shape> controls(Imp& imp, const Part& part, IdCtx& ids, const xml::El& list) {
  std::vector<Shape> out;
  for (const auto& node : list.children) {
    const xml::El* control = node.element();
    if (control == nullptr || !control->is("control")) continue;
    if (ids.count >= kMaxShapes) break;
    const xml::El* p = control->child("pic");
    if (p == nullptr) continue;
    if (!imp.budget.take_shape(sizeof(Shape))) break;
    ++ids.count;
    Shape shape = pic(imp, part, ids, *p);
    tree_detail::charge_record(imp, shape);
    out.push_back(std::move(shape));
  }
  return out;
}

// A custom geometry gets the whole box. A preset that cannot be built is treated as "rect", and
// the box is again the last resort. The preset gives edges, so its size is a difference: x0 = 10
// and x1 = 90 make a width of 80.
Area text_area(const Geom& geometry, double width, double height) {
  const Area whole{0, 0, width, height};
  const auto* preset = geometry.get_if<Geom::Preset>();
  if (preset == nullptr) return whole;
  auto built = sheetloom_geom::preset::build(preset->name, preset->adjust, width, height);
  if (!built) built = sheetloom_geom::preset::build("rect", {}, width, height);
  if (!built) return whole;
  const auto& r = built->text;
  return {r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0};
}

}  // namespace sheetloom_pptx::read::shapes

namespace sheetloom_pptx::read {

std::optional<sheetloom_model::Background> background(Imp& imp, const Part& part, const xml::El& c_sld) {
  using sheetloom_model::Background;
  const xml::El* bg = c_sld.child("bg");
  if (bg == nullptr) return std::nullopt;
  if (const xml::El* pr = bg->child("bgPr")) {
    auto fill = dml::fill_of(imp, part.rels, *pr);
    // A bgPr whose fill cannot be read still gives a background, one with no fill. Returning
    // nothing would mean the slide has no background of its own.
    return Background{fill ? std::move(*fill) : sheetloom_model::Fill{sheetloom_model::Fill::NoFill{}}};
  }
  if (const xml::El* ref = bg->child("bgRef")) {
    Background::ThemeRef theme_ref;
    theme_ref.index = shapes::tree_detail::clamp_u32(ref->i64("idx").value_or(1001));
    theme_ref.color = dml::color(*ref);
    return Background{std::move(theme_ref)};
  }
  return std::nullopt;
}

// Scans the kept XML as text instead of parsing it, narrowing from spDef to its first bodyPr tag
// and then to the anchor attribute. A step that finds nothing ends the search without an anchor.
std::optional<sheetloom_model::text::TextAnchor> theme_shape_anchor(const sheetloom_model::Theme& theme) {
  if (!theme.kept_xml) return std::nullopt;
  const std::string_view text = *theme.kept_xml;
  const auto start = text.find("spDef");
  if (start == std::string_view::npos) return std::nullopt;
  auto stop = text.find("/a:spDef", start);
  // With no closing spDef tag the section ends at the text box defaults or, failing that, at the
  // end of the text. Without this bound, a bodyPr belonging to txDef could be taken for the
  // shape's.
  if (stop == std::string_view::npos) stop = text.find("txDef", start);
  if (stop == std::string_view::npos) stop = text.size();
  // Cutting only the tail keeps positions the same in both views, so body, found in defaults, can
  // index text below.
  const std::string_view defaults = text.substr(0, stop);
  const auto body = defaults.find("bodyPr", start);
  if (body == std::string_view::npos) return std::nullopt;
  const auto tag_end = text.find('>', body);
  const std::string_view tag = text.substr(body, tag_end == std::string_view::npos ? tag_end : tag_end - body);
  // The equals sign and quote are part of the search so that anchorCtr does not match. Together
  // they make 8 characters, which is what the next offset skips: anchor="ctr" leaves ctr up to the
  // closing quote.
  const auto at = tag.find("anchor=\"");
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view rest = text.substr(body + at + 8);
  const auto close = rest.find('"');
  if (close == std::string_view::npos) return std::nullopt;
  return dml::anchor_from(rest.substr(0, close));
}

}  // namespace sheetloom_pptx::read
