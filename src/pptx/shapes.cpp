#include "pptx/shapes.h"

#include "pptx/shape_list.h"

#include "core/json.h"
#include "core/text.h"
#include "pptx/element_walk.h"
#include "pptx/opc.h"
#include "pptx/text.h"
#include "pptx/xml_followers.h"
#include "pptx_file/package.h"
#include "slide_ops/frames.h"
#include "slide_ops/language.h"

#include <algorithm>
#include <array>
#include <limits>
#include <stdexcept>

namespace pptx::shapes {
namespace {

using detail::child_of;
using xml::Element;
using xml::Node;

constexpr std::array<std::string_view, 7> kShapeNames{"sp",           "pic", "grpSp", "cxnSp", "contentPart",
                                                      "graphicFrame", "AlternateContent"};

bool is_shape_name(std::string_view local) {
    return std::find(kShapeNames.begin(), kShapeNames.end(), local) != kShapeNames.end();
}

const Element* top_level_shape(const Node& node) {
    const Element* element = node.element();
    return element != nullptr && is_shape_name(xml::local_name(element->name)) ? element : nullptr;
}

const Element* first_child_element(const Element& element) {
    for (const Node& node : element.children) {
        if (const Element* child = node.element()) return child;
    }
    return nullptr;
}

// The non-visual properties (nvSpPr, nvPicPr, ...) of a shape's content.
const Element* non_visual_of(const Element& shape) {
    const Element* content = content_of(shape);
    const Element* first = content == nullptr ? nullptr : first_child_element(*content);
    return first != nullptr && xml::local_name(first->name).starts_with("nv") ? first : nullptr;
}

const Element* c_nv_pr_of(const Element& shape) { return child_of(non_visual_of(shape), "cNvPr"); }

std::string attr_or_empty(const Element* element, std::string_view name) {
    if (element == nullptr) return {};
    return element->attr(name).value_or(std::string());
}

std::string name_of(const Element& shape) { return attr_or_empty(c_nv_pr_of(shape), "name"); }

// The shape tree of a part's root: the first spTree of the first cSld.
const Element* shape_tree_of(const Element& root) { return child_of(root.child("cSld"), "spTree"); }

std::string_view uri_kind(std::string_view uri) {
    if (uri.ends_with("/table")) return "table";
    if (uri.ends_with("/chart")) return "native_chart";
    if (uri.ends_with("/diagram")) return "smartart";
    return "object";
}

// The first relationship of `part` of this type (its last "/" segment), to
// another part of the package.
std::optional<std::string> related_part(const Package& package, std::string_view part, std::string_view type) {
    const auto rels = package.rels(part);
    if (!rels.ok()) return std::nullopt;
    for (const pptx_file::Rel& rel : *rels) {
        const std::size_t slash = rel.rel_type.rfind('/');
        const std::string_view last =
            slash == std::string::npos ? std::string_view(rel.rel_type) : std::string_view(rel.rel_type).substr(slash + 1);
        if (!rel.external && last == type) return rel.target;
    }
    return std::nullopt;
}

// The placeholder of a layout or master that stands for (type, idx).
std::optional<Element> matching_placeholder(const Package& package, std::string_view part, std::string_view type,
                                            std::optional<std::uint32_t> idx, bool by_idx) {
    const auto document = opc::doc(package, part);
    if (!document.ok()) return std::nullopt;
    const Element* tree = shape_tree_of(document->root);
    if (tree == nullptr) return std::nullopt;
    std::vector<std::pair<const Element*, Placeholder>> entries;
    for (const Node& node : tree->children) {
        const Element* element = node.element();
        if (element == nullptr) continue;
        if (auto placeholder = placeholder_of(*element)) entries.emplace_back(element, std::move(*placeholder));
    }
    const auto first = [&](auto&& matches) -> std::optional<Element> {
        for (const auto& [element, placeholder] : entries) {
            if (matches(placeholder)) return *element;
        }
        return std::nullopt;
    };
    const auto is_title = [](std::string_view t) { return t == "title" || t == "ctrTitle"; };
    if (by_idx && idx) {
        if (auto found = first([&](const Placeholder& p) { return p.idx == idx; })) return found;
    }
    if (auto found = first([&](const Placeholder& p) { return p.type == type; })) return found;
    if (is_title(type)) return first([&](const Placeholder& p) { return is_title(p.type); });
    return std::nullopt;
}

// The master's own default size for titles or for everything else.
std::optional<double> master_style_size(const Package& package, std::string_view master, bool title) {
    const auto document = opc::doc(package, master);
    if (!document.ok()) return std::nullopt;
    const Element* style = child_of(document->root.child("txStyles"), title ? "titleStyle" : "bodyStyle");
    const Element* defaults = child_of(child_of(style, "lvl1pPr"), "defRPr");
    if (defaults == nullptr) return std::nullopt;
    const auto size = defaults->attr_i64("sz");
    if (!size) return std::nullopt;
    return static_cast<double>(*size) / 100.0;
}

// Where a placeholder without its own frame or size looks on the master.
std::string_view master_frame_type(std::string_view type) {
    if (type == "obj" || type == "subTitle") return "body";
    if (type == "ctrTitle") return "title";
    return type;
}

bool is_title_type(std::string_view type) { return type == "title" || type == "ctrTitle"; }

struct Inherited {
    std::optional<std::string> layout;
    std::optional<std::string> master;
};

Inherited inherited_parts(const Package& package, std::string_view slide_part) {
    Inherited parts;
    parts.layout = related_part(package, slide_part, "slideLayout");
    if (parts.layout) parts.master = related_part(package, *parts.layout, "slideMaster");
    return parts;
}

std::optional<Frame> inherited_frame(const Package& package, const Inherited& parts, const Placeholder& placeholder) {
    if (parts.layout) {
        if (auto frame = placeholder_frame_in(package, *parts.layout, placeholder.type, placeholder.idx, true))
            return frame;
    }
    if (parts.master) {
        return placeholder_frame_in(package, *parts.master, master_frame_type(placeholder.type), placeholder.idx,
                                    false);
    }
    return std::nullopt;
}

std::optional<double> inherited_text_size(const Package& package, const Inherited& parts,
                                          const Placeholder& placeholder) {
    if (parts.layout) {
        if (auto size = placeholder_in(package, *parts.layout, placeholder.type, placeholder.idx, true)) return size;
    }
    if (!parts.master) return std::nullopt;
    const bool title = is_title_type(placeholder.type);
    if (auto size = placeholder_in(package, *parts.master, title ? "title" : "body", placeholder.idx, false))
        return size;
    return master_style_size(package, *parts.master, title);
}

core::Json frame_px(const Frame& frame) {
    return slide_ops::frame_json(slide_ops::EmuFrame{frame.x, frame.y, frame.cx, frame.cy});
}

core::Json paragraph_json(const text::ParagraphInfo& paragraph, std::optional<double> text_size) {
    core::Json json = core::Json::object();
    if (paragraph.bullet) json["bullet"] = *paragraph.bullet;
    if (paragraph.level != 0) json["level"] = paragraph.level;
    if (const auto size = paragraph.size_pt ? paragraph.size_pt : text_size) json["size_pt"] = *size;
    json["text"] = paragraph.text;
    return json;
}

// The shape's object as a chart picture's: "chart" in its key order.
core::Json with_chart(const core::Json& shape, const core::Json& chart) {
    core::Json marked = core::Json::object();
    for (const auto& [key, value] : shape.items()) {
        if (key > "chart" && !marked.contains("chart")) marked["chart"] = chart;
        marked[key] = key == "kind" ? core::Json("plotwright_chart") : value;
    }
    if (!marked.contains("chart")) marked["chart"] = chart;
    return marked;
}

}  // namespace

const Element* content_of(const Element& shape) {
    if (xml::local_name(shape.name) != "AlternateContent") return &shape;
    const Element* choice = shape.child("Choice");
    return choice == nullptr ? nullptr : first_child_element(*choice);
}

Kind kind_of(const Element& shape) {
    const Element* content = content_of(shape);
    if (content == nullptr) return {"other", std::nullopt};
    const std::string_view local = xml::local_name(content->name);
    if (local == "sp") {
        if (placeholder_of(shape)) return {"placeholder", std::nullopt};
        const Element* non_visual = non_visual_of(shape);
        const Element* shape_properties = child_of(non_visual, "cNvSpPr");
        if (shape_properties != nullptr && shape_properties->attr("txBox") == "1") return {"text_box", std::nullopt};
        const Element* preset = child_of(content->child("spPr"), "prstGeom");
        return {"shape", preset == nullptr ? std::nullopt : preset->attr("prst")};
    }
    if (local == "pic") return {"picture", std::nullopt};
    if (local == "grpSp") return {"group", std::nullopt};
    if (local == "cxnSp") return {"connector", std::nullopt};
    if (local == "graphicFrame") {
        const Element* data = child_of(content->child("graphic"), "graphicData");
        const auto uri = data == nullptr ? std::nullopt : data->attr("uri");
        return {std::string(uri ? uri_kind(*uri) : "object"), std::nullopt};
    }
    return {"other", std::nullopt};
}

std::optional<std::int64_t> shape_id_of(const Element& shape) {
    const Element* properties = c_nv_pr_of(shape);
    return properties == nullptr ? std::nullopt : properties->attr_i64("id");
}

std::optional<Placeholder> placeholder_of(const Element& shape) {
    const Element* ph = child_of(child_of(non_visual_of(shape), "nvPr"), "ph");
    if (ph == nullptr) return std::nullopt;
    Placeholder placeholder{ph->attr("type").value_or("obj"), std::nullopt};
    if (const auto idx = ph->attr_i64("idx")) placeholder.idx = static_cast<std::uint32_t>(*idx);
    return placeholder;
}

const Element* xfrm_of(const Element& shape) {
    const std::string_view local = xml::local_name(shape.name);
    if (local == "sp" || local == "pic" || local == "cxnSp") return child_of(shape.child("spPr"), "xfrm");
    if (local == "grpSp") return child_of(shape.child("grpSpPr"), "xfrm");
    if (local == "graphicFrame") return shape.child("xfrm");
    if (local == "AlternateContent") {
        const Element* content = content_of(shape);
        return content == nullptr || content == &shape ? nullptr : xfrm_of(*content);
    }
    return nullptr;
}

std::optional<Frame> frame_of_xfrm(const Element& xfrm) {
    const Element* extent = xfrm.child("ext");
    if (extent == nullptr) return std::nullopt;
    const auto cx = extent->attr_i64("cx");
    const auto cy = extent->attr_i64("cy");
    if (!cx || !cy) return std::nullopt;
    const Element* offset = xfrm.child("off");
    Frame frame{0, 0, *cx, *cy};
    if (offset != nullptr) {
        frame.x = offset->attr_i64("x").value_or(0);
        frame.y = offset->attr_i64("y").value_or(0);
    }
    return frame;
}

Element xfrm(std::string_view a_prefix, const Frame& frame) {
    Element transform(xml::qualified_name(a_prefix, "xfrm"));
    transform.children.emplace_back(Element(xml::qualified_name(a_prefix, "off"))
                                        .with_attr("x", std::to_string(frame.x))
                                        .with_attr("y", std::to_string(frame.y)));
    transform.children.emplace_back(Element(xml::qualified_name(a_prefix, "ext"))
                                        .with_attr("cx", std::to_string(frame.cx))
                                        .with_attr("cy", std::to_string(frame.cy)));
    return transform;
}

std::optional<double> placeholder_in(const Package& package, std::string_view part, std::string_view type,
                                     std::optional<std::uint32_t> idx, bool by_idx) {
    const auto placeholder = matching_placeholder(package, part, type, idx, by_idx);
    if (!placeholder) return std::nullopt;
    const Element* content = content_of(*placeholder);
    const Element* body = child_of(content, "txBody");
    return body == nullptr ? std::nullopt : text::list_style_size(*body);
}

std::optional<Frame> placeholder_frame_in(const Package& package, std::string_view part, std::string_view type,
                                          std::optional<std::uint32_t> idx, bool by_idx) {
    const auto placeholder = matching_placeholder(package, part, type, idx, by_idx);
    if (!placeholder) return std::nullopt;
    const Element* transform = xfrm_of(*placeholder);
    return transform == nullptr ? std::nullopt : frame_of_xfrm(*transform);
}

core::Result<SlideDoc> SlideDoc::load(const Package& package, std::string_view part) {
    SlideDoc slide;
    slide.part = std::string(part);
    slide.doc = TRY(opc::doc(package, part));
    slide.ns = xml::Ns::of(slide.doc);
    if (shape_tree_of(slide.doc.root) == nullptr) return core::fail("{} has no shape tree (p:cSld/p:spTree).", part);
    return slide;
}

Element& SlideDoc::tree() { return *doc.root.path_mut({"cSld", "spTree"}); }
const Element& SlideDoc::tree() const { return *shape_tree_of(doc.root); }

// An index that names no element is a caller's fault: it throws, and the
// edit runner fails the edit, rather than reading past the tree.
Element& SlideDoc::shape(std::size_t index) {
    Element* element = tree().children.at(index).element();
    if (element == nullptr) throw std::out_of_range("not a shape");
    return *element;
}
const Element& SlideDoc::shape(std::size_t index) const {
    const Element* element = tree().children.at(index).element();
    if (element == nullptr) throw std::out_of_range("not a shape");
    return *element;
}

std::size_t SlideDoc::append(Element shape) {
    Element& shape_tree = tree();
    shape_tree.insert_ordered(std::move(shape), xml::followers::shape);
    for (std::size_t i = shape_tree.children.size(); i-- > 0;) {
        if (top_level_shape(shape_tree.children[i]) != nullptr) return i;
    }
    return shape_tree.children.size() - 1;  // unreachable: the new shape is one
}

void SlideDoc::insert_at(std::size_t position, Element element) {
    auto& children = tree().children;
    position = std::min(position, children.size());
    children.insert(children.begin() + static_cast<std::ptrdiff_t>(position), Node(std::move(element)));
}

Element SlideDoc::remove(std::size_t index) {
    auto& children = tree().children;
    Element removed = std::move(shape(index));
    children.erase(children.begin() + static_cast<std::ptrdiff_t>(index));
    return removed;
}

core::Result<void> SlideDoc::reorder(std::size_t index, std::string_view word) {
    const auto shape_positions = [&] {
        std::vector<std::size_t> positions;
        const auto& children = tree().children;
        for (std::size_t i = 0; i < children.size(); ++i) {
            if (top_level_shape(children[i]) != nullptr) positions.push_back(i);
        }
        return positions;
    };
    const std::vector<std::size_t> order = shape_positions();
    const auto at = std::find(order.begin(), order.end(), index);
    if (at == order.end()) return core::fail("not a shape");
    const std::size_t n = order.size();
    const std::size_t i = static_cast<std::size_t>(at - order.begin());
    std::size_t target = 0;
    if (word == "back") {
        target = 0;
    } else if (word == "front") {
        target = n - 1;
    } else if (word == "forward") {
        target = std::min(i + 1, n - 1);
    } else if (word == "backward") {
        if (i == 0) return {};
        target = i - 1;
    } else {
        return core::fail("z_order \"{}\" must be front, back, forward or backward.", word);
    }
    if (target == i) return {};

    Element moved = remove(index);
    const std::vector<std::size_t> remaining = shape_positions();
    std::size_t position = 0;
    if (target == n - 1) {
        position = remaining.back() + 1;
    } else if (i < target) {
        position = remaining[target - 1] + 1;
    } else {
        position = remaining[target];
    }
    insert_at(position, std::move(moved));
    return {};
}

std::uint32_t SlideDoc::next_shape_id() const {
    std::vector<const Element*> properties;
    doc.root.find_all("cNvPr", properties);
    std::optional<std::int64_t> largest;
    for (const Element* element : properties) {
        if (const auto id = element->attr_i64("id")) largest = std::max(largest.value_or(*id), *id);
    }
    if (!largest) return 2;
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(*largest)) + 1u;
}

core::Result<std::size_t> SlideDoc::locate(const slide_ops::Selector& selector) const {
    if (const std::uint32_t* id = selector.id()) return locate_id(*id);
    return locate_name(*selector.name(), selector.placeholder_kinds());
}

core::Result<std::size_t> SlideDoc::locate_id(std::uint32_t id) const {
    const auto& children = tree().children;
    for (std::size_t i = 0; i < children.size(); ++i) {
        const Element* shape = top_level_shape(children[i]);
        if (shape == nullptr) continue;
        const auto shape_id = shape_id_of(*shape);
        if (shape_id && static_cast<std::uint32_t>(static_cast<std::uint64_t>(*shape_id)) == id) return i;
    }
    return core::fail("this slide has no top-level shape with id {}; inspect_presentation lists them.", id);
}

core::Result<std::size_t> SlideDoc::locate_name(std::string_view name,
                                                std::span<const std::string_view> placeholder_types) const {
    const auto& children = tree().children;
    const auto first = [&](auto&& matches) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < children.size(); ++i) {
            const Element* shape = top_level_shape(children[i]);
            if (shape != nullptr && matches(*shape)) return i;
        }
        return std::nullopt;
    };
    if (const auto exact = first([&](const Element& shape) { return name_of(shape) == name; })) return *exact;
    if (const auto folded = first([&](const Element& shape) { return core::iequals_ascii(name_of(shape), name); }))
        return *folded;
    const auto by_type = first([&](const Element& shape) {
        const auto placeholder = placeholder_of(shape);
        return placeholder && std::find(placeholder_types.begin(), placeholder_types.end(), placeholder->type) !=
                                  placeholder_types.end();
    });
    if (by_type) return *by_type;
    return core::fail("this slide has no top-level shape with name \"{}\"; inspect_presentation lists them.", name);
}

ShapeInfo SlideDoc::info(const Package& package, const Element& shape) const {
    ShapeInfo info;
    Kind kind = kind_of(shape);
    info.kind = std::move(kind.word);
    info.geometry = std::move(kind.geometry);
    const Element* properties = c_nv_pr_of(shape);
    info.name = attr_or_empty(properties, "name");
    info.description = attr_or_empty(properties, "descr");
    if (const auto id = shape_id_of(shape)) info.shape_id = static_cast<std::uint32_t>(static_cast<std::uint64_t>(*id));
    info.placeholder = placeholder_of(shape);

    const Element* transform = xfrm_of(shape);
    if (transform != nullptr) info.frame = frame_of_xfrm(*transform);
    const Inherited parts = info.placeholder ? inherited_parts(package, part) : Inherited{};
    if (!info.frame && info.placeholder) {
        info.frame = inherited_frame(package, parts, *info.placeholder);
        info.frame_from_layout = info.frame.has_value();
    }

    const Element* body = child_of(content_of(shape), "txBody");
    if (body != nullptr) {
        for (text::ParagraphInfo& paragraph : text::ParagraphInfo::read(*body)) {
            if (!paragraph.text.empty() || (paragraph.bullet && !paragraph.bullet->empty()))
                info.paragraphs.push_back(std::move(paragraph));
        }
        info.text_size = text::list_style_size(*body);
    }
    if (!info.text_size && info.placeholder) info.text_size = inherited_text_size(package, parts, *info.placeholder);

    if (transform != nullptr) {
        if (const auto rotation = transform->attr_i64("rot")) info.rotation = static_cast<double>(*rotation) / 60000.0;
    }
    if (xml::local_name(shape.name) == "grpSp") {
        info.children = static_cast<std::uint32_t>(
            std::count_if(shape.children.begin(), shape.children.end(),
                          [](const Node& node) { return top_level_shape(node) != nullptr; }));
    }
    return info;
}

ShapeInfo SlideDoc::info_at(const Package& package, std::size_t index) const {
    return info(package, shape(index));
}

core::Json ShapeInfo::to_json() const {
    core::Json json = core::Json::object();
    if (kind == "group") json["children"] = children;
    if (!description.empty()) json["description"] = description;
    if (frame && frame_from_layout) json["frame_from_layout"] = true;
    if (frame) json["frame_px"] = frame_px(*frame);
    if (geometry) json["geometry"] = *geometry;
    json["kind"] = kind;
    json["name"] = name;
    if (!paragraphs.empty()) {
        core::Json list = core::Json::array();
        for (const text::ParagraphInfo& paragraph : paragraphs) list.push_back(paragraph_json(paragraph, text_size));
        json["paragraphs"] = std::move(list);
    }
    if (placeholder) {
        json["placeholder"] = {{"idx", placeholder->idx ? core::Json(*placeholder->idx) : core::Json(nullptr)},
                               {"type", placeholder->type}};
    }
    if (rotation != 0) json["rotation"] = rotation;
    json["shape_id"] = shape_id;
    return json;
}

core::Json shape_list(const Package& package, const SlideDoc& slide, std::uint32_t slide_id, const ChartMarks& charts) {
    core::Json list = core::Json::array();
    const auto& children = slide.tree().children;
    for (std::size_t i = 0; i < children.size(); ++i) {
        if (top_level_shape(children[i]) == nullptr) continue;
        const ShapeInfo info = slide.info_at(package, i);
        core::Json json = info.to_json();
        if (const auto mark = charts.find({slide_id, info.shape_id}); mark != charts.end()) {
            json = with_chart(json, mark->second);
        }
        list.push_back(std::move(json));
    }
    return list;
}

}  // namespace pptx::shapes
