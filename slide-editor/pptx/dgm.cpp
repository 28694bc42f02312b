/*
 * Reads a SmartArt data model into an outline of nodes, classifies its layout, quick style and
 * colours, and fits drawing text to the rectangles given for it. Points and connections are
 * collected first and then walked from the document point, which gives the node order that the
 * picture indexes refer to. data_model_facts gathers what the data part says, and diagram_outline
 * joins it with the related layout, style and colour parts. Separately, smartart_text_rects pairs
 * a shape tree's elements with the shapes read from them, and diagram_data stores a copy of the
 * data part without its drawing references.
 */
#include "pptx/dgm.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "pptx/opc.h"
#include "pptx/read/context.h"
#include "pptx/read/dml.h"
#include "pptx/read/shapes.h"

namespace sheetloom_pptx::dgm {
namespace dgm_detail {

using sheetloom_model::DiagramNode;

// Changes A to Z alone, whatever the locale, so the bytes of multi-byte UTF-8 characters stay
// intact.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view after_last_slash(std::string_view id) {
  auto slash = id.rfind('/');
  return slash == std::string_view::npos ? id : id.substr(slash + 1);
}

// An optional '+' then decimal digits, at most `max`; nothing else.
std::optional<unsigned> small_number(std::string_view text, unsigned max) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Testing after each digit keeps the value at or below max before the next multiplication, so
    // for the small limits used here a long digit string cannot overflow.
    if (value > max) return std::nullopt;
  }
  return value;
}

struct KindRow {
  std::string_view kind;
  std::string_view layout;  // after the URN prefix
};

// Order matters: an identifier takes the first row that names it.
constexpr std::array<KindRow, 45> kKinds{{
    {"blockList", "2005/8/layout/default"},
    {"hBulletList", "2005/8/layout/hList1"},
    {"process", "2005/8/layout/process1"},
    {"chevron", "2005/8/layout/chevron1"},
    {"verticalProcess", "2005/8/layout/process2"},
    {"stepUp", "2009/3/layout/StepUpProcess"},
    {"cycle", "2005/8/layout/cycle2"},
    {"blockCycle", "2005/8/layout/cycle5"},
    {"radial", "2005/8/layout/radial1"},
    {"hierarchy", "2005/8/layout/hierarchy1"},
    {"pyramid", "2005/8/layout/pyramid1"},
    {"invertedPyramid", "2005/8/layout/pyramid3"},
    {"matrix", "2005/8/layout/matrix3"},
    {"titledMatrix", "2005/8/layout/matrix1"},
    {"pictureList", "2005/8/layout/vList4"},
    {"pictureCaption", "2005/8/layout/pList1"},
    {"pictureProcess", "2005/8/layout/hProcess10"},
    {"pictureHList", "2005/8/layout/pList2"},
    {"timeline", "2005/8/layout/hProcess11"},
    {"venn", "2005/8/layout/venn1"},
    {"target", "2005/8/layout/target1"},
    {"textCycle", "2005/8/layout/cycle1"},
    {"continuousCycle", "2005/8/layout/cycle3"},
    {"horizontalHierarchy", "2005/8/layout/hierarchy2"},
    {"gridMatrix", "2005/8/layout/matrix2"},
    {"gear", "2005/8/layout/gear1"},
    {"funnel", "2005/8/layout/funnel1"},
    {"segmentedCycle", "2005/8/layout/cycle8"},
    {"multidirectionalCycle", "2005/8/layout/cycle7"},
    {"orgChart", "2005/8/layout/orgChart1"},
    {"halfCircleOrgChart", "2008/layout/HalfCircleOrganizationChart"},
    {"nameTitleOrgChart", "2008/layout/NameandTitleOrganizationalChart"},
    {"verticalBoxList", "2005/8/layout/list1"},
    {"trapezoidList", "2005/8/layout/hList6"},
    {"tableList", "2005/8/layout/hList3"},
    {"accentProcess", "2005/8/layout/process3"},
    {"continuousBlockProcess", "2005/8/layout/hProcess9"},
    {"bendingProcess", "2005/8/layout/process5"},
    {"linearVenn", "2005/8/layout/venn3"},
    {"stackedVenn", "2005/8/layout/venn2"},
    {"nestedTarget", "2005/8/layout/target2"},
    {"cycleMatrix", "2005/8/layout/cycle4"},
    {"segmentedPyramid", "2005/8/layout/pyramid4"},
    {"pie", "2005/8/layout/chart3"},
    {"list", "2005/8/layout/vList2"},
}};

// Layouts outside the table, classed by words of their name and category.
constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kKindWords{{
    {"gear", "gear"},
    {"funnel", "funnel"},
    {"venn", "venn"},
    {"target", "target"},
    {"timeline", "timeline"},
    {"nameandtitle", "nameTitleOrgChart"},
    {"orgchart", "orgChart"},
    {"organizationchart", "orgChart"},
    {"organizationalchart", "orgChart"},
    {"hierarchy", "hierarchy"},
    {"radial", "radial"},
    {"cycle", "cycle"},
    {"pyramid", "pyramid"},
    {"matrix", "matrix"},
    {"chevron", "chevron"},
    {"process", "process"},
    {"arrow", "process"},
}};

// With the length fixed, a matching start and end add up to equality, without building the joined
// string. An identifier with something extra between prefix and tail fails on length.
bool is_full_layout_id(std::string_view id, std::string_view tail) {
  return id.size() == kLayoutUrnPrefix.size() + tail.size() && id.starts_with(kLayoutUrnPrefix) &&
         id.ends_with(tail);
}

// The text of every `t` element below a paragraph, in document order.
void collect_t_text(const xml::El& el, std::string& out, int depth) {
  // Bounds the recursion; text nested deeper than this is left out.
  if (depth > xml::kMaxWalkDepth) return;
  el.for_each_child([&](const xml::El& child) {
    if (child.is("t"))
      out += child.text();
    else
      collect_t_text(child, out, depth + 1);
  });
}

std::string point_text(const xml::El& pt) {
  const xml::El* t = pt.child("t");
  return t ? paragraphs(t->children) : std::string();
}

// A point without a type counts as an ordinary node.
std::string_view point_type(const xml::El& pt) { return pt.attr("type").value_or("node"); }

// What the points of a data model say about its nodes.
struct Points {
  // The id of the first "doc" point, where the outline starts; it is not listed as a node itself.
  std::optional<std::string> root;
  std::unordered_map<std::string, DiagramNode> nodes;
  // Keyed by the id of the node a presentation point belongs to, not by that point's own id.
  std::unordered_map<std::string, std::string> titles;
};

void read_title(const xml::El& pt, Points& points) {
  const xml::El* pr_set = pt.child("prSet");
  if (!pr_set) return;
  std::string_view name = pr_set->attr("presName").value_or("");
  auto assoc = pr_set->attr("presAssocID");
  if (name.size() <= 8 || !name.starts_with("titleText") || !assoc) return;
  std::string title = point_text(pt);
  // An empty title does not erase one found earlier; among several with text, the last one stands.
  if (!title.empty()) points.titles[std::string(*assoc)] = std::move(title);
}

Points read_points(const xml::El& pt_lst) {
  Points points;
  std::size_t seen = 0;
  for (const xml::Node& node : pt_lst.children) {
    const xml::El* pt = node.element();
    if (!pt || !pt->is("pt")) continue;
    // Points without an id count towards the limit as well. doc_pr_set counts the same way, so
    // both settle on the same document point.
    if (++seen > kMaxPoints) break;
    auto id = pt->attr("modelId");
    if (!id) continue;
    std::string_view type = point_type(*pt);
    if (type == "doc") {
      if (!points.root) points.root = std::string(*id);
    } else if (type == "node" || type == "asst") {
      // A repeated id updates the same entry: the later text replaces the earlier, while an
      // assistant mark once set stays.
      DiagramNode& entry = points.nodes[std::string(*id)];
      entry.text = point_text(*pt);
      if (type == "asst") entry.assistant = true;
    } else if (type == "pres") {
      read_title(*pt, points);
    }
  }
  return points;
}

using ChildList = std::vector<std::pair<std::int64_t, std::string>>;

// Maps a parent's id to its children in display order. The parent is not checked against the
// nodes, because the root is a document point and not among them.
std::unordered_map<std::string, ChildList> read_connections(const xml::El& root, const Points& points) {
  std::unordered_map<std::string, ChildList> children;
  const xml::El* cxn_lst = root.child("cxnLst");
  if (!cxn_lst) return children;
  std::size_t seen = 0;
  for (const xml::Node& node : cxn_lst->children) {
    const xml::El* cxn = node.element();
    if (!cxn || !cxn->is("cxn")) continue;
    if (++seen > kMaxConnections) break;
    if (cxn->attr("type").value_or("parOf") != "parOf") continue;
    auto src = cxn->attr("srcId");
    auto dest = cxn->attr("destId");
    // Dropping unknown destinations here is what lets walk_outline look up each child with at()
    // without a test of its own.
    if (!src || !dest || !points.nodes.contains(std::string(*dest))) continue;
    children[std::string(*src)].emplace_back(cxn->i64("srcOrd").value_or(0), std::string(*dest));
  }
  // The sort is stable, so equal positions keep document order: A at 1, then B and C at 0, come
  // out as B, C, A. A connection without srcOrd counts as 0.
  for (auto& [src, list] : children)
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return children;
}

// Depth first from the root, each node listed at its first visit only, so
// a node named twice or a cycle cannot list anything twice.
std::vector<std::pair<std::string, DiagramNode>> walk_outline(const std::string& root, Points& points,
                                                              const std::unordered_map<std::string, ChildList>& children) {
  std::vector<std::pair<std::string, DiagramNode>> out;
  std::unordered_set<std::string> listed;
  // Holds pointers to the id strings inside `children`, which must not change during the walk. The
  // explicit stack also spares deep outlines any recursion.
  std::vector<std::pair<const std::string*, std::size_t>> stack;
  auto push_children = [&](const std::string& parent, std::size_t depth) {
    auto hit = children.find(parent);
    if (hit == children.end()) return;
    // Pushed in reverse so that the first child is popped first. For a root with A and C, where A
    // holds B, the result is A at level 0, B at level 1, C at level 0.
    for (auto child = hit->second.rbegin(); child != hit->second.rend(); ++child)
      stack.emplace_back(&child->second, depth);
  };
  push_children(root, 0);
  while (!stack.empty() && out.size() < kMaxNodes) {
    auto [id, depth] = stack.back();
    stack.pop_back();
    // The same id may wait on the stack several times; its level comes from the visit that is
    // popped first.
    if (!listed.insert(*id).second) continue;
    DiagramNode node = points.nodes.at(*id);
    if (auto title = points.titles.find(*id); title != points.titles.end()) node.title = title->second;
    // Deeper nodes are kept but flattened to kMaxLevel, which also keeps the depth from wrapping
    // in the narrow level field.
    node.level = static_cast<std::uint8_t>(std::min<std::size_t>(depth, kMaxLevel));
    out.emplace_back(*id, std::move(node));
    push_children(*id, depth + 1);
  }
  return out;
}

// The first "doc" point's property set, which names the layout, quick
// style and colours the graphic was made with.
const xml::El* doc_pr_set(const xml::Doc& data_model) {
  const xml::El* pt_lst = data_model.root.child("ptLst");
  if (!pt_lst) return nullptr;
  std::size_t seen = 0;
  for (const xml::Node& node : pt_lst->children) {
    const xml::El* pt = node.element();
    if (!pt || !pt->is("pt")) continue;
    if (++seen > kMaxPoints) break;
    // Settles on the first document point that has an id, even when that point has no property
    // set.
    if (pt->attr("modelId") && point_type(*pt) == "doc") return pt->child("prSet");
  }
  return nullptr;
}

}  // namespace dgm_detail

// Keeps the ids beside the nodes so that node_pictures can match points to outline positions.
// Without a document point there is nowhere to start, and the result is empty.
std::vector<std::pair<std::string, sheetloom_model::DiagramNode>> outline_ids(const xml::Doc& data_model) {
  const xml::El* pt_lst = data_model.root.child("ptLst");
  if (!pt_lst) return {};
  dgm_detail::Points points = dgm_detail::read_points(*pt_lst);
  if (!points.root) return {};
  auto children = dgm_detail::read_connections(data_model.root, points);
  return dgm_detail::walk_outline(*points.root, points, children);
}

std::string paragraphs(std::span<const xml::Node> t_children) {
  std::string joined;
  for (const xml::Node& node : t_children) {
    const xml::El* p = node.element();
    if (!p || !p->is("p")) continue;
    std::string text;
    dgm_detail::collect_t_text(*p, text, 0);
    // Blank paragraphs are dropped before the separator is added, so they leave no doubled spaces:
    // "Plan", a blank one and "Build" give "Plan Build".
    if (xml::trim_space(text).empty()) continue;
    if (!joined.empty()) joined += ' ';
    joined += text;
  }
  return joined;
}

// Pairs an outline position with the relationship id of that node's picture. The pairs follow the
// order of the presentation points, not the outline's, and nodes without a picture are absent.
std::vector<std::pair<std::size_t, std::string>> node_pictures(const xml::Doc& data_model) {
  std::vector<std::pair<std::size_t, std::string>> out;
  auto outline = outline_ids(data_model);
  const xml::El* pt_lst = data_model.root.child("ptLst");
  if (outline.empty() || !pt_lst) return out;
  std::unordered_map<std::string_view, std::size_t> index;
  // The keys are views into the ids held by `outline`, so it must neither change nor go away while
  // the index is in use.
  for (std::size_t i = 0; i < outline.size(); ++i) index.emplace(outline[i].first, i);
  std::unordered_set<std::size_t> pictured;
  std::size_t seen = 0;
  for (const xml::Node& node : pt_lst->children) {
    const xml::El* pt = node.element();
    if (!pt || !pt->is("pt")) continue;
    if (++seen > kMaxPictureScan) break;
    if (pt->attr("type") != "pres") continue;
    const xml::El* pr_set = pt->child("prSet");
    auto assoc = pr_set ? pr_set->attr("presAssocID") : std::nullopt;
    auto hit = assoc ? index.find(*assoc) : index.end();
    // The first picture found for a node wins. A node is marked only once an embed id turned up,
    // so a presentation point without a picture does not block a later one that has it.
    if (hit == index.end() || pictured.contains(hit->second)) continue;
    const xml::El* blip = pt->path({"spPr", "blipFill", "blip"});
    auto embed = blip ? blip->attr("r:embed") : std::nullopt;
    if (!embed) continue;
    pictured.insert(hit->second);
    out.emplace_back(hit->second, std::string(*embed));
  }
  return out;
}

// Goes from the most exact evidence to the vaguest: the full identifier, then words in its last
// segment and category, then a few prefixes, and in the end a plain list.
std::string_view kind_for(std::string_view layout_id, std::string_view category) {
  std::string last = dgm_detail::ascii_lower(dgm_detail::after_last_slash(layout_id));
  std::string cat = dgm_detail::ascii_lower(category);
  // One standard layout serves two families, told apart by its category.
  if (last == "plist2" && cat == "process") return "pictureProcess";
  for (const auto& row : dgm_detail::kKinds)
    if (dgm_detail::is_full_layout_id(layout_id, row.layout)) return row.kind;
  // The space keeps a word from matching across the join. The first word in kKindWords wins, so a
  // layout ending in "BasicChevronProcess" is a chevron and not a process.
  std::string words = last + ' ' + cat;
  for (const auto& [word, kind] : dgm_detail::kKindWords)
    if (words.find(word) != std::string::npos) return kind;
  // The standard default layout was matched above; this catches the same last segment under a
  // different prefix.
  if (last == "default") return "blockList";
  if (last.starts_with("hlist")) return "hBulletList";
  return "list";
}

std::string layout_id(std::string_view kind) {
  auto row = std::find_if(dgm_detail::kKinds.begin(), dgm_detail::kKinds.end(),
                          [&](const dgm_detail::KindRow& r) { return r.kind == kind; });
  // An unknown kind gets the last row, so the "list" row has to stay at the end of kKinds.
  std::string_view tail = row != dgm_detail::kKinds.end() ? row->layout : dgm_detail::kKinds.back().layout;
  return std::string(kLayoutUrnPrefix) + std::string(tail);
}

std::string_view style_for(std::string_view quick_style_id) {
  // Must be answered before the lookup, since an unmatched name would end up as "intense".
  if (quick_style_id.empty()) return "";
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kStyles{{
      {"3d1", "polished"},
      {"3d2", "inset"},
      {"3d3", "cartoon"},
      {"3d4", "powder"},
      {"3d5", "brick"},
      {"simple1", ""},
      {"simple2", "subtle"},
      {"simple3", "subtle"},
  }};
  std::string_view last = dgm_detail::after_last_slash(quick_style_id);
  if (last == "simple4") return "outline";
  for (const auto& [name, style] : kStyles)
    if (name == last) return style;
  // Names outside the table, simple5 for one, count as intense.
  return "intense";
}

std::string colors_for(std::string_view colour_id) {
  std::string_view last = dgm_detail::after_last_slash(colour_id);
  constexpr std::string_view kColorful = "colorful";
  constexpr std::string_view kAccent = "accent";
  if (last.starts_with(kColorful) && last.size() > kColorful.size()) {
    auto n = dgm_detail::small_number(last.substr(kColorful.size()), 255);
    // The name covers two neighbouring accents: "colorful3" gives "range34". Numbers outside 2 to
    // 5 give an empty result.
    if (n && *n >= 2 && *n <= 5) return "range" + std::to_string(*n) + std::to_string(*n + 1);
    return "";
  }
  if (!last.starts_with(kAccent)) return "";
  std::string_view rest = last.substr(kAccent.size());
  auto underscore = rest.find('_');
  // Without an underscore substr takes the whole rest, so "accent2" and "accent2_1" both give
  // "accent2".
  auto n = dgm_detail::small_number(rest.substr(0, underscore), 255);
  if (!n || *n < 1 || *n > 6) return "";
  std::string variant = "accent" + std::to_string(*n);
  if (underscore != std::string_view::npos) {
    std::string_view second = rest.substr(underscore + 1);
    second = second.substr(0, second.find('_'));
    // Variants 3 to 5 are the gradient ones: "accent2_3" gives "accent2Grad". A further underscore
    // and what follows it are ignored.
    if (second == "3" || second == "4" || second == "5") variant += "Grad";
  }
  return variant;
}

}  // namespace sheetloom_pptx::dgm

namespace sheetloom_pptx::read::shapes {
namespace dgm_shapes_detail {

using sheetloom_model::Shape;
using sheetloom_model::ShapeKind;
using sheetloom_model::style::Fill;

// The text of a layout, quick-style or colour part the frame names.
std::optional<std::string> related_text(const Imp& imp, const Part& part, const xml::El& rel_ids,
                                        std::string_view attr) {
  auto id = rel_ids.attr(attr);
  const opc::Rel* rel = id ? part.rels.get(*id) : nullptr;
  // Each failure from here on yields none for this one part, and the caller goes on with the rest
  // of the diagram.
  if (!rel || rel->external) return std::nullopt;
  auto bytes = imp.package.get(rel->target_part);
  if (!bytes || bytes->size() > dgm::kMaxRelatedPartBytes) return std::nullopt;
  std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  // The bytes become a text string of the model, so a part in another encoding is left out.
  if (!sheetloom_model::is_utf8(text)) return std::nullopt;
  return std::string(text);
}

struct LayoutName {
  std::string id;
  std::string category;
};

// Both fields stay empty when the part is absent or does not parse; diagram_outline then falls
// back on the layout type from the data model.
LayoutName layout_name(const std::optional<std::string>& layout_text) {
  LayoutName name;
  if (!layout_text) return name;
  auto doc = xml::parse(*layout_text);
  if (!doc) return name;
  if (const xml::El* cat = doc->root.path({"catLst", "cat"})) name.category = cat->attr("type").value_or("");
  name.id = doc->root.attr("uniqueId").value_or("");
  return name;
}

bool whole_turns(double degrees) {
  double rest = std::fmod(degrees, 360.0);
  // fmod keeps the sign and stays short of 360, so 359.995 leaves a rest close to 360 rather than
  // 0. The second test accepts that as a whole turn too.
  return std::abs(rest) <= 0.01 || std::abs(std::abs(rest) - 360.0) <= 0.01;
}

double normalised_degrees(double degrees) {
  double turned = std::fmod(degrees, 360.0);
  if (turned < 0) turned += 360.0;
  // Adding 360 to a tiny negative rest can round to exactly 360, which must become 0 to stay
  // inside the range. An ordinary case is -90, which gives 270.
  return turned >= 360.0 ? 0.0 : turned;
}

// Whether nothing turns or flips the text away from the slide's axes, so
// that insets alone can place it.
bool text_square_on(const Shape& shape, const sheetloom_geom::Xfrm& rect) {
  // Needs both text and transform to be present, which text_on_rect has checked. The shape's own
  // rotation is not tested, because its text turns along with it; the rectangle's rotation is
  // relative to the shape.
  const auto& body = shape.text->body;
  using TextDir = sheetloom_model::text::TextDir;
  return !shape.transform->flipH && !shape.transform->flipV && whole_turns(rect.rot) &&
         (!body.rotation || whole_turns(*body.rotation)) && (!body.direction || *body.direction == TextDir::Horz) &&
         !body.upright.value_or(false);
}

// Moves the text onto the rectangle by insets; false when the rectangle
// leaves the shape's text area.
bool inset_to(Shape& shape, const sheetloom_geom::Xfrm& rect) {
  const sheetloom_geom::Xfrm& box = *shape.transform;
  // Mapping the centre alone is enough: text_square_on has ruled out a turn relative to the shape,
  // so the rectangle's sides run parallel to the shape's and its size carries over.
  auto to_local = box.affine().inverse();
  if (!to_local) return false;
  sheetloom_geom::Point centre = to_local->apply({rect.off.x + rect.ext.cx / 2, rect.off.y + rect.ext.cy / 2});
  Area area = text_area(shape.geometry, box.ext.cx, box.ext.cy);
  double left = centre.x - rect.ext.cx / 2 - area.x;
  double top = centre.y - rect.ext.cy / 2 - area.y;
  double right = area.x + area.width - (centre.x + rect.ext.cx / 2);
  double bottom = area.y + area.height - (centre.y + rect.ext.cy / 2);
  constexpr double kSlack = -0.01;
  // Written as a negated "all at least" so that a NaN distance also returns false. The slack
  // forgives rounding, and the small negatives it lets through are raised to 0 below. Nothing in
  // the shape has been changed up to this point.
  if (!(left >= kSlack && top >= kSlack && right >= kSlack && bottom >= kSlack)) return false;
  auto& body = shape.text->body;
  // The text keeps its own inset inside the rectangle, 7.2 at the sides and 3.6 above and below
  // when unset. For a 200 by 100 shape whose text area is the whole box, a centred 100 by 50
  // rectangle gives 57.2 on the left and 28.6 on top.
  body.inset_left = std::max(left, 0.0) + body.inset_left.value_or(7.2);
  body.inset_top = std::max(top, 0.0) + body.inset_top.value_or(3.6);
  body.inset_right = std::max(right, 0.0) + body.inset_right.value_or(7.2);
  body.inset_bottom = std::max(bottom, 0.0) + body.inset_bottom.value_or(3.6);
  return true;
}

// Builds an unpainted shape over the rectangle and moves the owner's text into it. The owner must
// have a transform, as the new rotation is the sum of both.
Shape text_shape(Shape& owner, std::uint32_t id, const sheetloom_geom::Xfrm& rect) {
  Shape moved;
  moved.id = id;
  moved.name = owner.name;
  moved.transform = sheetloom_geom::Xfrm{rect.off, rect.ext, normalised_degrees(owner.transform->rot + rect.rot)};
  moved.fill = Fill{Fill::NoFill{}};
  moved.line = sheetloom_model::style::Line{};
  moved.line->fill = Fill{Fill::NoFill{}};
  if (owner.style) {
    // The style is kept for what else it carries, but its line, fill and effect are switched off
    // so that the owner's look is not painted a second time.
    moved.style = owner.style;
    moved.style->line.index = 0;
    moved.style->fill.index = 0;
    moved.style->effect.index = 0;
  }
  // Copied and not moved, so the actions work on the text as well as on the shape beneath it.
  moved.click = owner.click;
  moved.hover = owner.hover;
  moved.text = std::move(owner.text);
  // The move alone may leave the owner with an emptied text; the reset makes it hold none.
  owner.text.reset();
  return moved;
}

// Must name the elements that yield an entry in the shapes list, since smartart_text_rects pairs
// the two by position. A mismatch would shift the pairs that follow.
bool takes_shape(const xml::El& el) {
  return el.is("sp") || el.is("pic") || el.is("grpSp") || el.is("cxnSp") || el.is("graphicFrame");
}

void strip_at(xml::El& el, int depth) {
  if (depth > xml::kMaxWalkDepth) return;
  // Removes the whole ext element around the reference, so no empty extension stays behind. This
  // happens before the descent, which then skips the removed parts.
  std::erase_if(el.children, [](const xml::Node& node) {
    const xml::El* child = node.element();
    return child && child->is("ext") && child->find("dataModelExt");
  });
  for (xml::Node& node : el.children)
    if (xml::El* child = node.element()) strip_at(*child, depth + 1);
}

}  // namespace dgm_shapes_detail

DataModelFacts data_model_facts(const xml::Doc& data_model) {
  DataModelFacts facts;
  auto outline = dgm::outline_ids(data_model);
  facts.outline.reserve(outline.size());
  // The ids are dropped but the order is kept, so the positions in `pictures` below remain valid
  // for this list.
  for (auto& [id, node] : outline) facts.outline.push_back(std::move(node));
  if (const xml::El* pr_set = dgm::dgm_detail::doc_pr_set(data_model)) {
    // Lets diagram_outline tell a missing property set from one whose type attributes are empty.
    facts.has_property_set = true;
    facts.layout_type = pr_set->attr("loTypeId").value_or("");
    facts.quick_style_type = pr_set->attr("qsTypeId").value_or("");
    facts.colour_type = pr_set->attr("csTypeId").value_or("");
  }
  facts.pictures = dgm::node_pictures(data_model);
  const xml::El* ext = data_model.root.find("dataModelExt");
  if (auto id = ext ? ext->attr("relId") : std::nullopt) facts.drawing_id = std::string(*id);
  return facts;
}

std::optional<sheetloom_model::Diagram> diagram_outline(Imp& imp, const Part& part, const xml::El& rel_ids,
                                                        const DataModelFacts& data_model) {
  namespace detail = dgm_shapes_detail;
  // Without nodes there is no diagram, so the related parts are not even looked up.
  if (data_model.outline.empty()) return std::nullopt;
  sheetloom_model::Diagram diagram;
  diagram.nodes = data_model.outline;
  diagram.layout_definition = detail::related_text(imp, part, rel_ids, "r:lo");
  diagram.quick_style_definition = detail::related_text(imp, part, rel_ids, "r:qs");
  diagram.colour_definition = detail::related_text(imp, part, rel_ids, "r:cs");
  detail::LayoutName layout = detail::layout_name(diagram.layout_definition);
  // The layout part's own identifier takes precedence; the type named in the data model stands in
  // when the part gave none.
  if (layout.id.empty() && data_model.has_property_set) layout.id = data_model.layout_type;
  if (data_model.has_property_set) {
    diagram.style = dgm::style_for(data_model.quick_style_type);
    diagram.colours = dgm::colors_for(data_model.colour_type);
  }
  // Must come before the move below, which would leave the identifier empty for kind_for.
  diagram.kind = dgm::kind_for(layout.id, layout.category);
  diagram.layout = std::move(layout.id);
  return diagram;
}

std::optional<sheetloom_model::Diagram> diagram_outline(Imp& imp, const Part& part, const xml::El& rel_ids,
                                                        const xml::Doc& data_model) {
  return diagram_outline(imp, part, rel_ids, data_model_facts(data_model));
}

std::vector<sheetloom_model::Shape> smartart_text_rects(Imp& imp, IdCtx& ids, const xml::El& tree,
                                                        std::vector<sheetloom_model::Shape> shapes, unsigned depth) {
  // Groups nested deeper keep their members as they are, with the text still inside its shapes.
  if (depth > kMaxTextRectDepth) return shapes;
  std::vector<sheetloom_model::Shape> out;
  out.reserve(shapes.size());
  std::size_t next = 0;
  for (const xml::Node& node : tree.children) {
    const xml::El* el = node.element();
    if (!el || !dgm_shapes_detail::takes_shape(*el)) continue;
    if (next == shapes.size()) break;
    // The index advances once per shape element, so `shapes` must hold them in tree order. An
    // element that yielded no shape would throw later pairs off.
    sheetloom_model::Shape& shape = shapes[next++];
    std::optional<sheetloom_model::Shape> moved;
    if (el->is("sp") && shape.kind.is<sheetloom_model::ShapeKind::Plain>()) {
      // May also alter `shape` in place: either its insets change or its text leaves for the new
      // shape.
      if (const xml::El* tx_xfrm = el->child("txXfrm")) moved = text_on_rect(shape, imp, ids, dml::xfrm(*tx_xfrm).xfrm);
    } else if (el->is("grpSp")) {
      if (auto* group = shape.kind.get_if<sheetloom_model::ShapeKind::Group>())
        group->members = smartart_text_rects(imp, ids, *el, std::move(group->members), depth + 1);
    }
    out.push_back(std::move(shape));
    // Directly after its owner, so the text comes later in the list than the shape it belongs to
    // and before the next one.
    if (moved) out.push_back(std::move(*moved));
  }
  // Shapes left without a matching element are passed on unchanged, so none is lost.
  for (; next < shapes.size(); ++next) out.push_back(std::move(shapes[next]));
  return out;
}

// Returns a new shape only when the text had to move out. None covers both a text placed by insets
// and one left as it was, because there was nothing to place or no room for another shape.
std::optional<sheetloom_model::Shape> text_on_rect(sheetloom_model::Shape& shape, Imp& imp, IdCtx& ids,
                                                   const sheetloom_geom::Xfrm& rect) {
  namespace detail = dgm_shapes_detail;
  constexpr double kMinSide = 0.01;
  if (!shape.transform || !shape.transform->is_finite() || !rect.is_finite()) return std::nullopt;
  if (rect.ext.cx <= kMinSide || rect.ext.cy <= kMinSide) return std::nullopt;
  if (!shape.text || shape.text->is_empty()) return std::nullopt;
  // Insets are tried first because they add no shape and keep the text with its owner.
  if (detail::text_square_on(shape, rect) && detail::inset_to(shape, rect)) return std::nullopt;
  // The count is checked first, so the budget is not charged for a shape the limit refuses. Either
  // refusal comes before anything is moved, and the text stays in its shape.
  if (ids.count >= kMaxShapes || !imp.budget.take_shape(sizeof(sheetloom_model::Shape))) return std::nullopt;
  ++ids.count;
  std::uint32_t id = imp.take_id();
  ids.seen.insert(id);
  return detail::text_shape(shape, id, rect);
}

std::optional<sheetloom_model::MediaId> diagram_data(Imp& imp, std::string_view part_name) {
  std::optional<xml::Doc> doc = imp.package.xml(part_name);
  if (!doc) return std::nullopt;
  // Has to happen before the text is written, so the stored copy no longer points to a drawing.
  strip_drawing_refs(doc->root);
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
  xml::write_el(doc->root, text);
  // Each graphic keeps a copy of its own, also when a repeated slide reads
  // the same data part again.
  if (!imp.budget.take_bytes(sizeof(sheetloom_model::MediaItem) + text.size())) return std::nullopt;
  sheetloom_model::MediaItem item;
  item.id = sheetloom_model::MediaId{imp.take_id()};
  item.name = std::string(dgm::dgm_detail::after_last_slash(part_name));
  // Passes the name set just above, so the two assignments must keep this order.
  item.content_type = imp.media_type(part_name, item.name);
  item.bytes = sheetloom_model::SharedBytes::copy_of(std::string_view(text));
  imp.media.push_back(std::move(item));
  // Taken from the list, since `item` itself has been moved from.
  return imp.media.back().id;
}

void strip_drawing_refs(xml::El& root) { dgm_shapes_detail::strip_at(root, 0); }

}  // namespace sheetloom_pptx::read::shapes
