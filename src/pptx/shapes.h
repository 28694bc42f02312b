// The shapes of one slide as the editor sees them: the slide's shape tree,
// how a shape is found (by id, by name, by the placeholder a name stands
// for), the facts agents are shown of it, and the setters that change it.
//
// Only top-level shapes are addressed, by their position in the shape
// tree's child list (text and markup children counted). A position is good
// until the tree changes: append, insert_at, remove and reorder move them.
//
// Every element is looked up by local name, so a part that binds
// PresentationML or DrawingML to other prefixes, or to the default
// namespace, reads the same; what the editor creates carries the prefixes
// the part binds (SlideDoc::ns).
#pragma once

#include "core/json_fwd.h"
#include "core/result.h"
#include "pptx/paragraph_info.h"
#include "pptx/xml.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pptx_file {
class Package;
}
namespace pptx::text {
struct TextSpec;
}
namespace slide_ops {
struct Selector;
}

namespace pptx::shapes {

using pptx_file::Package;

// A shape's position and size in EMU.
struct Frame {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t cx = 0;
    std::int64_t cy = 0;
    bool operator==(const Frame&) const = default;
};

struct Placeholder {
    std::string type;  // "obj" when the ph element names none
    std::optional<std::uint32_t> idx;
    bool operator==(const Placeholder&) const = default;
};

// The kind word of a shape ("text_box", "picture", "table", ...) and, for
// a preset-geometry shape, its geometry.
struct Kind {
    std::string word;
    std::optional<std::string> geometry;
    bool operator==(const Kind&) const = default;
};

// The facts of one shape, a snapshot taken when it was read.
struct ShapeInfo {
    std::uint32_t shape_id = 0;  // 0 when the shape has none
    std::string name;
    std::string kind;
    std::optional<std::string> geometry;
    std::optional<Frame> frame;
    bool frame_from_layout = false;  // the frame comes from the layout or master
    std::optional<double> text_size;  // points, for paragraphs that state none
    std::vector<text::ParagraphInfo> paragraphs;  // those with text or a bullet
    std::string description;
    std::optional<Placeholder> placeholder;
    double rotation = 0;  // degrees
    std::uint32_t children = 0;  // shapes directly inside a group

    // What agents see of the shape; members in ascending key order.
    core::Json to_json() const;
};

// One slide part loaded for editing. The caller stores it back with
// opc::put_doc, or drops it to discard every change.
class SlideDoc {
public:
    std::string part;
    xml::Document doc;
    // Loading declares on the root whichever of p, a and r the part lacks.
    xml::Ns ns;

    // Fails with the part's read or parse message, or when it has no shape
    // tree.
    static core::Result<SlideDoc> load(const Package& package, std::string_view part);

    // The first spTree of the first cSld.
    xml::Element& tree();
    const xml::Element& tree() const;
    // The element of a top-level shape.
    xml::Element& shape(std::size_t index);
    const xml::Element& shape(std::size_t index) const;

    // Adds a shape on top of the drawing order (before a trailing extLst)
    // and returns its index.
    std::size_t append(xml::Element shape);
    // Puts an element at a child position, or at the end past the last.
    void insert_at(std::size_t position, xml::Element element);
    xml::Element remove(std::size_t index);
    // Moves a shape "front", "back", "forward" or "backward" among the
    // top-level shapes; other children keep their places.
    core::Result<void> reorder(std::size_t index, std::string_view word);

    // One more than the largest cNvPr id anywhere in the part, 2 when none.
    std::uint32_t next_shape_id() const;

    // The top-level shape an op's selector names, or a message that says
    // none has that id or name.
    core::Result<std::size_t> locate(const slide_ops::Selector& selector) const;
    // The first top-level shape with this id.
    core::Result<std::size_t> locate_id(std::uint32_t id) const;
    // The first top-level shape with this name, else with it in another
    // ASCII case, else the first placeholder of one of these types.
    core::Result<std::size_t> locate_name(std::string_view name,
                                          std::span<const std::string_view> placeholder_types) const;

    ShapeInfo info(const Package& package, const xml::Element& shape) const;
    ShapeInfo info_at(const Package& package, std::size_t index) const;

    // Setters of one top-level shape.
    core::Result<void> set_frame(std::size_t index, const Frame& frame);
    // A fill ("none" or a hex colour) and a line (a colour, or
    // {"width": points, "color": ...}); null pointers leave either alone.
    core::Result<void> set_fill(std::size_t index, const core::Json* fill, const core::Json* line);
    core::Result<void> set_rotation(std::size_t index, double degrees);
    core::Result<void> set_name(std::size_t index, const std::optional<std::string>& name,
                                const std::optional<std::string>& description);
    core::Result<void> set_text(std::size_t index, const text::TextSpec& spec);
};

// The element that stands for a shape: the first child of the first
// mc:Choice of an mc:AlternateContent (none when missing), else the shape.
const xml::Element* content_of(const xml::Element& shape);

Kind kind_of(const xml::Element& shape);
std::optional<std::int64_t> shape_id_of(const xml::Element& shape);
std::optional<Placeholder> placeholder_of(const xml::Element& shape);

// The a:xfrm of sp, pic, cxnSp (in spPr) and grpSp (in grpSpPr), the p:xfrm
// of a graphicFrame, or that of the content of an mc:AlternateContent.
const xml::Element* xfrm_of(const xml::Element& shape);
// The frame an xfrm states; none without an ext with cx and cy.
std::optional<Frame> frame_of_xfrm(const xml::Element& xfrm);
// A new a:xfrm: off (x, y), then ext (cx, cy).
xml::Element xfrm(std::string_view a_prefix, const Frame& frame);

// A placeholder of a layout or master matching (type, idx): by idx when
// `by_idx`, else by type, and a title for a centred title and back. Its list
// style's text size in points, or its frame.
std::optional<double> placeholder_in(const Package& package, std::string_view part, std::string_view type,
                                     std::optional<std::uint32_t> idx, bool by_idx);
std::optional<Frame> placeholder_frame_in(const Package& package, std::string_view part, std::string_view type,
                                          std::optional<std::uint32_t> idx, bool by_idx);

}  // namespace pptx::shapes
