// SmartArt graphics. The graphic-frame reader turns a SmartArt drawing part
// into ordinary shapes; this module then moves each drawing text box's text
// onto the rectangle the drawing gives for it, reads the data model's node
// outline with the layout family and style variants into a `Diagram`,
// lists the pictures attached to nodes, and prepares a data-model part for
// keeping beside a frame kept as raw XML. Nothing here fails: what cannot be
// read leaves the matching field empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "geom/xfrm.h"
#include "model/ids.h"
#include "model/shape.h"
#include "pptx/xml.h"

namespace sheetloom_pptx::read {
struct Imp;
struct Part;
}  // namespace sheetloom_pptx::read

namespace sheetloom_pptx::read::shapes {
struct IdCtx;
}

namespace sheetloom_pptx::dgm {

// Ceilings of one data model.
inline constexpr std::size_t kMaxPoints = 8'000;
inline constexpr std::size_t kMaxConnections = 8'000;
inline constexpr std::size_t kMaxNodes = 2'000;
inline constexpr std::size_t kMaxPictureScan = 16'000;
// Deepest outline level a node is given.
inline constexpr std::uint8_t kMaxLevel = 8;
// A layout, quick-style or colour part is kept as text only up to this size.
inline constexpr std::size_t kMaxRelatedPartBytes = 4'194'304;
// Every standard layout identifier begins with this.
inline constexpr std::string_view kLayoutUrnPrefix = "urn:microsoft.com/office/officeart/";

// The node outline in listing order, each node with its model id. Empty
// without a "doc" point; cycles and repeated connections list a node once.
std::vector<std::pair<std::string, sheetloom_model::DiagramNode>> outline_ids(const xml::Doc& data_model);

// A node's text from the children of its `t` element: the paragraphs' texts
// joined by single spaces, blank paragraphs dropped.
std::string paragraphs(std::span<const xml::Node> t_children);

// Pictures the data model puts on nodes: (position in the outline,
// relationship id of the data-model part), at most one per node.
std::vector<std::pair<std::size_t, std::string>> node_pictures(const xml::Doc& data_model);

// The layout family ("blockList", "orgChart" …) of a layout identifier and
// its category.
std::string_view kind_for(std::string_view layout_id, std::string_view category);
// The standard layout identifier of a kind; that of "list" for an unknown
// kind.
std::string layout_id(std::string_view kind);

// The style family of a quick-style identifier ("polished", "subtle" … or
// empty).
std::string_view style_for(std::string_view quick_style_id);
// The colour variant of a colour identifier ("accent2", "accent3Grad",
// "range34" … or empty).
std::string colors_for(std::string_view colour_id);

}  // namespace sheetloom_pptx::dgm

namespace sheetloom_pptx::read::shapes {

// Deepest group level below the walked tree whose text boxes are placed.
inline constexpr unsigned kMaxTextRectDepth = 32;

// What a data model part alone gives the frames that name it, read once for
// all of them.
struct DataModelFacts {
  std::vector<sheetloom_model::DiagramNode> outline;  // outline_ids' nodes
  bool has_property_set = false;                      // the "doc" point's prSet
  std::string layout_type;                            // its loTypeId …
  std::string quick_style_type;                       // … qsTypeId …
  std::string colour_type;                            // … and csTypeId
  std::vector<std::pair<std::size_t, std::string>> pictures;  // node_pictures
  std::optional<std::string> drawing_id;              // dataModelExt's relId
};
DataModelFacts data_model_facts(const xml::Doc& data_model);

// The `Diagram` of a SmartArt frame: its `relIds` element names the layout,
// quick-style and colour parts among `part`'s relationships. Nothing when
// the outline has no node.
std::optional<sheetloom_model::Diagram> diagram_outline(Imp& imp, const Part& part, const xml::El& rel_ids,
                                                        const DataModelFacts& data_model);
std::optional<sheetloom_model::Diagram> diagram_outline(Imp& imp, const Part& part, const xml::El& rel_ids,
                                                        const xml::Doc& data_model);

// Walks a drawing's shape-tree element beside the shapes read from it and
// gives each text shape with a `txXfrm` its text rectangle; text that has
// to leave its shape is inserted as a new shape right after it.
std::vector<sheetloom_model::Shape> smartart_text_rects(Imp& imp, IdCtx& ids, const xml::El& tree,
                                                        std::vector<sheetloom_model::Shape> shapes, unsigned depth);

// Puts the shape's text on a rectangle of the slide: by insets when the
// rectangle lies within the shape's text area and nothing turns it, else by
// moving the text to a new shape, which is returned.
std::optional<sheetloom_model::Shape> text_on_rect(sheetloom_model::Shape& shape, Imp& imp, IdCtx& ids,
                                                   const sheetloom_geom::Xfrm& rect);

// Stores a data-model part, its drawing references removed, as a media item;
// nothing when the part is not XML.
std::optional<sheetloom_model::MediaId> diagram_data(Imp& imp, std::string_view part_name);

// Removes every `ext` child holding a `dataModelExt` from the tree (to depth
// 256).
void strip_drawing_refs(xml::El& root);

}  // namespace sheetloom_pptx::read::shapes
