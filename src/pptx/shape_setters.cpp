// The setters of SlideDoc: frame, fill and line, rotation, name and text of
// one top-level shape.
#include "core/json.h"
#include "pptx/builders.h"
#include "pptx/element_walk.h"
#include "pptx/shapes.h"
#include "pptx/text.h"
#include "pptx/xml_followers.h"
#include "slide_ops/frames.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace pptx::shapes {
namespace {

using xml::Element;
using xml::Node;
namespace followers = xml::followers;

// The widest line a:ln holds (20116800 EMU); a negative width is none.
constexpr double kMaxLinePoints = 1584;

// The element whose a:off and a:ext place a shape, made when a shape
// with properties has none yet.
core::Result<Element*> placing_xfrm(Element& shape, const xml::Ns& ns) {
    const std::string_view local = xml::local_name(shape.name);
    if (local == "AlternateContent") {
        return core::fail(
            "this shape is wrapped in mc:AlternateContent (an add-in or newer object); moving it is not supported.");
    }
    if (local == "sp" || local == "pic" || local == "cxnSp") {
        Element* properties = shape.path_mut({"spPr"});
        if (properties == nullptr) return core::fail("the shape has no p:spPr");
        return &properties->get_or_add(ns.a("xfrm"), followers::xfrm);
    }
    if (local == "grpSp") {
        Element* properties = shape.path_mut({"grpSpPr"});
        if (properties == nullptr) return core::fail("the group has no p:grpSpPr");
        return &properties->get_or_add(ns.a("xfrm"), followers::xfrm);
    }
    if (local == "graphicFrame") {
        Element* transform = shape.path_mut({"xfrm"});
        if (transform == nullptr) return core::fail("the frame has no p:xfrm");
        return transform;
    }
    return core::fail("a {} cannot be moved.", local);
}

// A new a:ln from a colour, or from {"width": points, "color": colour}.
core::Result<Element> line_of(const core::Json& value, const xml::Ns& ns) {
    Element line(ns.a("ln"));
    if (!value.is_object()) {
        line.children.emplace_back(TRY(color_fill(value, ns.a_prefix, "line")));
        return line;
    }
    if (const auto width = value.find("width"); width != value.end()) {
        if (!width->is_number()) return core::fail("line.width must be points");
        const double points = width->get<double>();
        if (!(points >= 0 && points <= kMaxLinePoints))
            return core::fail("line.width {} is outside 0\u20131584 pt", points);
        line.set_attr("w", std::to_string(std::llround(points * 12700)));
    }
    if (const auto color = value.find("color"); color != value.end()) {
        line.children.emplace_back(TRY(color_fill(*color, ns.a_prefix, "line.color")));
    }
    return line;
}

}  // namespace

core::Result<void> SlideDoc::set_frame(std::size_t index, const Frame& frame) {
    Element* transform = TRY(placing_xfrm(shape(index), ns));
    Element& offset = transform->get_or_add(ns.a("off"), followers::offset);
    offset.set_attr("x", std::to_string(frame.x));
    offset.set_attr("y", std::to_string(frame.y));
    Element& extent = transform->get_or_add(ns.a("ext"), followers::extent);
    extent.set_attr("cx", std::to_string(std::max<std::int64_t>(frame.cx, 0)));
    extent.set_attr("cy", std::to_string(std::max<std::int64_t>(frame.cy, 0)));
    return {};
}

core::Result<void> SlideDoc::set_fill(std::size_t index, const core::Json* fill, const core::Json* line) {
    Element* properties = shape(index).path_mut({"spPr"});
    if (properties == nullptr) return core::fail("this shape has no fill (no p:spPr).");
    if (fill != nullptr) {
        Element new_fill = TRY(color_fill(*fill, ns.a_prefix, "fill"));
        detail::remove_children(*properties, {"noFill", "solidFill", "gradFill", "blipFill", "pattFill", "grpFill"});
        properties->insert_ordered(std::move(new_fill), followers::shape_fill);
    }
    if (line != nullptr) properties->replace_or_insert(TRY(line_of(*line, ns)), followers::line);
    return {};
}

core::Result<void> SlideDoc::set_rotation(std::size_t index, double degrees) {
    Element& element = shape(index);
    const std::string_view local = xml::local_name(element.name);
    if (local != "sp" && local != "pic" && local != "cxnSp")
        return core::fail("only shapes, pictures and connectors can be rotated.");
    Element* properties = element.path_mut({"spPr"});
    if (properties == nullptr) return core::fail("no p:spPr");
    double turn = TRY(slide_ops::reduced_degrees(degrees));
    if (turn < 0) turn += 360.0;
    // In 60000ths of a degree, a whole turn is no turn: 359.9999999 is 0.
    const long long rot = std::llround(turn * 60000) % 21'600'000;
    Element& transform = properties->get_or_add(ns.a("xfrm"), followers::xfrm);
    if (rot != 0) {
        transform.set_attr("rot", std::to_string(rot));
    } else {
        detail::remove_attr(transform, "rot");
    }
    return {};
}

core::Result<void> SlideDoc::set_name(std::size_t index, const std::optional<std::string>& name,
                                      const std::optional<std::string>& description) {
    Element& element = shape(index);
    Element* non_visual = nullptr;
    for (Node& node : element.children) {
        non_visual = node.element();
        if (non_visual != nullptr) break;
    }
    if (non_visual == nullptr || !xml::local_name(non_visual->name).starts_with("nv"))
        return core::fail("the shape has no properties");
    Element* properties = non_visual->path_mut({"cNvPr"});
    if (properties == nullptr) return core::fail("the shape has no p:cNvPr");
    if (name) properties->set_attr("name", *name);
    if (description) properties->set_attr("descr", *description);
    return {};
}

core::Result<void> SlideDoc::set_text(std::size_t index, const text::TextSpec& spec) {
    Element& element = shape(index);
    if (xml::local_name(element.name) != "sp") {
        return core::fail("only text boxes, shapes and placeholders hold text; this is a {}.", kind_of(element).word);
    }
    const bool placeholder = placeholder_of(element).has_value();
    Element* body = element.path_mut({"txBody"});
    if (body == nullptr) body = &element.insert_ordered(Element(ns.p("txBody")), followers::shape);
    return text::write(*body, spec, placeholder, ns);
}

}  // namespace pptx::shapes
