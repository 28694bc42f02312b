/*
 * Finds, adds, copies, moves and deletes slides by editing the parts of a package in place. A
 * slide counts as part of the deck through three things kept in step here: its own part, a
 * relationship from the presentation part, and an entry in the slide list, with section lists
 * following that order. Adding and duplicating both build a slide part first and then go through
 * register_slide, which ties it into the presentation. Edits to the presentation part are made on
 * a Presentation held in memory and reach the package only when store is called. Helpers in detail
 * do the list editing, the copying of parts a slide owns and the check for remaining references.
 */
#include "pptx/slides.h"

#include "core/json.h"
#include "core/text.h"
#include "crypto/crypto.h"
#include "pptx/opc.h"
#include "pptx/shapes.h"
#include "pptx/xml_followers.h"
#include "pptx_file/chart_pictures.h"
#include "pptx_file/relationships.h"

#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>

namespace pptx::slides {
namespace detail {

using xml::Element;
using xml::Node;

// The three {} are filled in order with the DrawingML, relationships and PresentationML
// namespaces. The text goes through fmt, so a literal brace added here must be doubled. The tree's
// own group takes id 1.
constexpr std::string_view kNewSlideText =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<p:sld xmlns:a=\"{}\" xmlns:r=\"{}\" xmlns:p=\"{}\"><p:cSld><p:spTree><p:nvGrpSpPr>"
    "<p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr><a:xfrm>"
    "<a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/><a:chOff x=\"0\" y=\"0\"/><a:chExt cx=\"0\" cy=\"0\"/>"
    "</a:xfrm></p:grpSpPr></p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>";

constexpr std::string_view kPositionFromOne = "position is a slide number, starting at 1.";

// Placeholders a new slide leaves to its layout: they show what the layout
// and the deck's header and footer settings say, not text of the slide.
constexpr std::array<std::string_view, 4> kLayoutOnlyPlaceholders{"dt", "ftr", "hdr", "sldNum"};
// Placeholders that hold text, so a new slide's copy gets an empty body.
constexpr std::array<std::string_view, 5> kTextPlaceholders{"body", "ctrTitle", "subTitle", "title", "obj"};

// Parts a copied slide gets its own copy of, and the parts inside those that
// go with them.
constexpr std::array<std::string_view, 7> kOwnedByCopy{
    "tags", "chart", "diagramData", "diagramLayout", "diagramColors", "diagramQuickStyle", "diagramDrawing"};
constexpr std::array<std::string_view, 3> kEmbeddedInCopy{"chartUserShapes", "oleObject", "package"};
// What stays with the source slide.
constexpr std::array<std::string_view, 2> kLeftWithSource{"comments", "notesSlide"};
// What a deleted slide takes along once nothing else points to it.
constexpr std::array<std::string_view, 4> kGoesWithSlide{"tags", "chart", "comments", "notesSlide"};

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& words, std::string_view word) {
    // The comparison is exact, case included.
    return std::find(words.begin(), words.end(), word) != words.end();
}

// The last "/"-separated segment of a relationship type: its short type.
std::string_view short_type_of(std::string_view rel_type) {
    // A type ending in "/relationships/slide" gives "slide", so the transitional and strict forms
    // of a type match alike. The result is a view into the argument, which must outlive it.
    const std::size_t slash = rel_type.rfind('/');
    return slash == std::string_view::npos ? rel_type : rel_type.substr(slash + 1);
}

std::vector<pptx_file::Rel> internal_rels_of_type(const Package& package, std::string_view part,
                                                  std::string_view short_type) {
    auto rels = package.rels(part);
    std::vector<pptx_file::Rel> found;
    // Relationships that cannot be read give an empty list, so callers see the same result as for
    // a part that has none of this type.
    if (!rels.ok()) return found;
    for (pptx_file::Rel& rel : *rels) {
        // External relationships are left out because their targets are not parts of the package.
        if (!rel.external && short_type_of(rel.rel_type) == short_type) found.push_back(std::move(rel));
    }
    return found;
}

Element* first_child_mut(Element& parent, std::string_view local) {
    for (Node& node : parent.children) {
        Element* element = node.element();
        // Only direct children are looked at, and the prefix is ignored, so "p:sldIdLst" and
        // "p14:sldIdLst" both match "sldIdLst".
        if (element && xml::local_name(element->name) == local) return element;
    }
    return nullptr;
}

template <typename Visit>
void for_each_child_element(Element& parent, Visit&& visit) {
    for (Node& node : parent.children) {
        if (Element* element = node.element()) visit(*element);
    }
}

// An element whose id is missing or is no integer equals no id, so it never matches.
bool has_id(const Element& element, std::int64_t id) { return element.attr_i64("id") == id; }

// Gives the end of the children when no entry has the id; callers compare with that before using
// it. Inserting into or erasing from the list makes the iterator invalid.
std::vector<Node>::iterator entry_with_id(Element& list, std::int64_t id) {
    return std::find_if(list.children.begin(), list.children.end(), [&](const Node& node) {
        const Element* element = node.element();
        return element && has_id(*element, id);
    });
}

// Removes every entry with the id, so duplicates go too, and keeps text between entries.
void remove_entries_with_id(Element& list, std::int64_t id) {
    std::erase_if(list.children, [&](const Node& node) {
        const Element* element = node.element();
        return element && has_id(*element, id);
    });
}

// Inserts `child` before the `index`-th element child (white space and other
// markup do not count), else right after the last element child, else at
// the end.
void insert_at_element(Element& parent, Element child, std::size_t index) {
    // With children blank, A, blank, B, blank, index 1 inserts at child position 3, just before B.
    // Index 2 finds no such element and inserts at position 4, right after B and ahead of the last
    // blank.
    std::size_t seen = 0;
    std::optional<std::size_t> after_last;
    for (std::size_t i = 0; i < parent.children.size(); ++i) {
        if (!parent.children[i].element()) continue;
        if (seen == index) {
            parent.children.insert(parent.children.begin() + static_cast<std::ptrdiff_t>(i), Node(std::move(child)));
            return;
        }
        ++seen;
        after_last = i + 1;
    }
    // Without any element child there is no last one to follow, so the child goes behind whatever
    // text the parent holds.
    const std::size_t at = after_last.value_or(parent.children.size());
    parent.children.insert(parent.children.begin() + static_cast<std::ptrdiff_t>(at), Node(std::move(child)));
}

// The ids of the slide list in order, those that read as integers.
std::vector<std::int64_t> listed_ids(const Element* list) {
    std::vector<std::int64_t> ids;
    if (!list) return ids;
    for (const Node& node : list->children) {
        const Element* element = node.element();
        if (!element) continue;
        if (const auto id = element->attr_i64("id")) ids.push_back(*id);
    }
    return ids;
}

// One more than the largest id, at least 256. PresentationML ends slide ids
// at 2147483647, and a deck may already hold that one (or a larger, invalid
// one): then the smallest id from 256 up that no slide has.
core::Result<std::uint32_t> next_slide_id(const std::vector<std::int64_t>& ids) {
    // Starting one below the first allowed id makes an empty list, or one with only smaller ids,
    // yield the first allowed id.
    std::int64_t largest = kFirstSlideId - 1;
    for (const std::int64_t id : ids) largest = std::max(largest, id);
    // Gaps are not filled here: ids 256 and 258 give 259. The bound keeps the sum within the
    // allowed range, so the cast loses nothing.
    if (largest < kLastSlideId) return static_cast<std::uint32_t>(largest + 1);
    // Reached only when the top of the range is used up: ids 256 and 2147483647 give 257. The set
    // keeps each lookup cheap, and the loop ends at the first gap.
    const std::set<std::int64_t> taken(ids.begin(), ids.end());
    for (std::int64_t id = kFirstSlideId; id <= kLastSlideId; ++id) {
        if (!taken.contains(id)) return static_cast<std::uint32_t>(id);
    }
    return core::fail("the presentation has no free slide id");
}

// The ph element of a layout shape written as p:sp, through its nvSpPr.
const Element* sp_placeholder_element(const Element& shape) {
    // A shape without nvSpPr, such as a picture, gives null, and the caller then copies no orient
    // or sz.
    const Element* nv = shape.child("nvSpPr");
    const Element* nv_pr = nv ? nv->child("nvPr") : nullptr;
    return nv_pr ? nv_pr->child("ph") : nullptr;
}

std::optional<std::string> sp_shape_name(const Element& shape) {
    const Element* nv = shape.child("nvSpPr");
    const Element* c_nv_pr = nv ? nv->child("cNvPr") : nullptr;
    return c_nv_pr ? c_nv_pr->attr("name") : std::nullopt;
}

// An empty shape standing for one placeholder of the layout: it takes its
// frame and text style from the layout, so it holds nothing of its own.
Element placeholder_shape(const xml::Ns& ns, const Element& layout_shape, const shapes::Placeholder& placeholder,
                          std::uint32_t id) {
    Element c_nv_pr(ns.p("cNvPr"));
    c_nv_pr.set_attr("id", std::to_string(id));
    // A layout shape that has no nvSpPr name gets one made from the new id, such as "Placeholder
    // 3".
    c_nv_pr.set_attr("name", sp_shape_name(layout_shape).value_or(fmt::format("Placeholder {}", id)));

    Element c_nv_sp_pr(ns.p("cNvSpPr"));
    c_nv_sp_pr.children.emplace_back(Element(ns.a("spLocks")).with_attr("noGrp", "1"));

    Element ph(ns.p("ph"));
    // "obj" is what placeholder_of reports when the ph names no type, so the attribute is left out
    // here as well.
    if (placeholder.type != "obj") ph.set_attr("type", placeholder.type);
    if (const Element* layout_ph = sp_placeholder_element(layout_shape)) {
        // Only attributes the layout writes out are copied; one it leaves to its default stays
        // unwritten on the slide.
        for (const std::string_view key : {"orient", "sz"}) {
            if (const auto value = layout_ph->attr(key)) ph.set_attr(key, *value);
        }
    }
    // The idx ties the slide's placeholder to its counterpart in the layout, so it is repeated
    // unchanged and never renumbered.
    if (placeholder.idx) ph.set_attr("idx", std::to_string(*placeholder.idx));
    Element nv_pr(ns.p("nvPr"));
    nv_pr.children.emplace_back(std::move(ph));

    Element nv_sp_pr(ns.p("nvSpPr"));
    nv_sp_pr.children.emplace_back(std::move(c_nv_pr));
    nv_sp_pr.children.emplace_back(std::move(c_nv_sp_pr));
    nv_sp_pr.children.emplace_back(std::move(nv_pr));

    Element sp(ns.p("sp"));
    sp.children.emplace_back(std::move(nv_sp_pr));
    // The element is required but stays empty: a frame written here would override the one
    // inherited from the layout.
    sp.children.emplace_back(Element(ns.p("spPr")));
    if (one_of(kTextPlaceholders, placeholder.type)) {
        Element tx_body(ns.p("txBody"));
        tx_body.children.emplace_back(Element(ns.a("bodyPr")));
        tx_body.children.emplace_back(Element(ns.a("lstStyle")));
        // A text body must hold at least one paragraph, so an empty one is added after bodyPr and
        // lstStyle, in the order the schema sets.
        tx_body.children.emplace_back(Element(ns.a("p")));
        sp.children.emplace_back(std::move(tx_body));
    }
    return sp;
}

// Copies the layout's placeholders, but for those it keeps to itself, into
// the new slide's shape tree, with ids from 2 (1 is the tree's own group).
void copy_placeholders(xml::Document& layout, xml::Document& slide, const xml::Ns& ns) {
    Element* layout_tree = layout.root.path_mut({"cSld", "spTree"});
    Element* slide_tree = slide.root.path_mut({"cSld", "spTree"});
    // If either document lacks its shape tree, nothing is copied and the slide keeps the tree it
    // has.
    if (!layout_tree || !slide_tree) return;
    std::uint32_t next_id = 2;
    // Only direct children of the layout's tree are visited, in their drawing order, which the
    // copies keep.
    for (const Node& node : layout_tree->children) {
        const Element* shape = node.element();
        if (!shape) continue;
        const auto placeholder = shapes::placeholder_of(*shape);
        if (!placeholder || one_of(kLayoutOnlyPlaceholders, placeholder->type)) continue;
        // The id advances only for shapes that are copied: a layout with title, dt and body gives
        // the title id 2 and the body id 3.
        slide_tree->children.emplace_back(placeholder_shape(ns, *shape, *placeholder, next_id++));
    }
}

// Gives every chart id tag of a copied tags part a new id, so the copy counts
// as a chart of its own.
void renew_chart_ids(Package& package, std::string_view tags_part) {
    auto text = package.part_str(tags_part);
    // Tags that cannot be read are left as copied, and the slide copy goes on.
    if (!text.ok()) return;
    std::vector<pptx_file::Tag> tags = pptx_file::parse_tags(*text);
    bool changed = false;
    for (auto& [name, value] : tags) {
        if (!core::iequals_ascii(name, pptx_file::kChartIdTag)) continue;
        // Each matching tag gets an id of its own, even when one part holds several.
        value = crypto::uuid_v4();
        changed = true;
    }
    // A part without a chart id tag is not written again, so its text stays as it was copied.
    if (changed) package.set_part(tags_part, pptx_file::tags_xml(tags));
}

// A copy of a part the new slide must own, with copies of the parts
// embedded in it (workbooks, objects, chart drawings) that the copy points
// to instead.
core::Result<std::string> copy_owned_part(Package& package, std::string_view part) {
    const std::string copy = TRY(opc::copy_part(package, part));
    // The list is a snapshot, so retargeting relationships inside the loop does not disturb the
    // iteration.
    const std::vector<pptx_file::Rel> rels = TRY(package.rels(copy));
    for (const pptx_file::Rel& rel : rels) {
        // Relationships of other types keep their targets, so the copy shares those parts with the
        // source.
        if (rel.external || !one_of(kEmbeddedInCopy, short_type_of(rel.rel_type))) continue;
        // A relationship whose target is not in the package is left as it stands instead of
        // failing the whole copy.
        if (!package.part(rel.target)) continue;
        const std::string embedded = TRY(opc::copy_part(package, rel.target));
        // Only the target changes. The relationship id stays, so references inside the copied XML
        // still resolve.
        TRY(retarget(package, copy, rel.id, embedded));
    }
    // Run on the copy alone, so the source chart keeps its id.
    if (copy.starts_with("ppt/tags/")) renew_chart_ids(package, copy);
    return copy;
}

// Whether any relationship left in the package points to the part. A
// relationships part that cannot be read might, so it counts as pointing.
bool still_referenced(const Package& package, std::string_view part) {
    for (const pptx_file::Part& candidate : package.parts()) {
        if (!candidate.name.ends_with(".rels")) continue;
        // Each relationships part is traced back to the part it belongs to, because package.rels
        // is asked by source part.
        const auto source = source_of_rels(candidate.name);
        if (!source) continue;
        const auto rels = package.rels(*source);
        // Answering true errs towards keeping a part: delete_slide removes only what this function
        // says is unreferenced.
        if (!rels.ok()) return true;
        for (const pptx_file::Rel& rel : *rels) {
            if (!rel.external && rel.target == part) return true;
        }
    }
    return false;
}

// The position a new or copied slide goes to: a 0-based index into the
// slide list, capped at its end.
core::Result<std::size_t> insertion_index(std::optional<std::uint64_t> position, std::size_t fallback,
                                          std::size_t count) {
    // The fallback is already a 0-based index, while a given position counts from 1.
    if (!position) return std::min(fallback, count);
    if (*position == 0) return core::fail(std::string(kPositionFromOne));
    // In a deck of 5 slides, position 2 gives index 1 and position 99 gives 5, the end. Taking the
    // minimum before the cast keeps a huge position from being cut short.
    return static_cast<std::size_t>(std::min<std::uint64_t>(*position - 1, count));
}

}  // namespace detail

using detail::Element;
using detail::Node;

// The part name is left out; the index is what find_layout accepts back as a number.
core::Json Layout::to_json() const {
    core::Json json = core::Json::object();
    json["index"] = index;
    json["master"] = master;
    json["name"] = name;
    json["type"] = type;
    return json;
}

core::Result<Presentation> Presentation::read(const Package& package) {
    // The document is parsed into the Presentation itself, so edits stay private until store, and
    // dropping the object discards them.
    Presentation presentation{.doc = TRY(opc::doc(package, kPresentationPart)), .ns = {}};
    presentation.ns = xml::Ns::of(presentation.doc);
    return presentation;
}

void Presentation::store(Package& package) const { opc::put_doc(package, kPresentationPart, doc); }

// Creates the slide list when the presentation has none, so callers can insert without checking.
// The reference points into doc and is good only while this Presentation lives.
Element& Presentation::list() { return doc.root.get_or_add(ns.p("sldIdLst"), xml::followers::slide_list); }

// Takes the slide out of every section, adds it to one, then sorts that section by deck order. The
// slide must already stand at its final place in the slide list, since the section is chosen from
// there. That serves new and moved slides alike.
void Presentation::place_in_section(std::uint32_t slide_id) {
    const std::vector<std::int64_t> order = detail::listed_ids(doc.root.child("sldIdLst"));
    Element* sections = doc.root.find_mut("sectionLst");
    // A deck without sections stays without them.
    if (!sections) return;

    std::optional<std::string> entry_name;
    std::vector<Element*> section_elements;
    detail::for_each_child_element(*sections, [&](Element& section) {
        section_elements.push_back(&section);
        Element* list = detail::first_child_mut(section, "sldIdLst");
        if (!list) return;
        for (const Node& node : list->children) {
            // The entry name is noted before the removal below, so it is known even when the slide
            // being moved is the only one listed in any section.
            if (const Element* entry = node.element(); entry && !entry_name) entry_name = entry->name;
        }
        detail::remove_entries_with_id(*list, slide_id);
    });
    if (section_elements.empty()) return;

    // The slide joins the section of the slide before it.
    std::optional<std::int64_t> predecessor;
    const auto at = std::find(order.begin(), order.end(), static_cast<std::int64_t>(slide_id));
    // With order 256, 257, 258, slide 258 has the predecessor 257. A slide that comes first, or is
    // not listed, has none.
    if (at != order.end() && at != order.begin()) predecessor = *(at - 1);
    // The first section is the default: it takes the deck's first slide, and also a slide whose
    // predecessor is in no section.
    Element* target = section_elements.front();
    if (predecessor) {
        for (Element* section : section_elements) {
            const Element* list = section->child("sldIdLst");
            if (!list) continue;
            const bool holds = std::any_of(list->children.begin(), list->children.end(), [&](const Node& node) {
                const Element* entry = node.element();
                return entry && detail::has_id(*entry, *predecessor);
            });
            if (holds) {
                target = section;
                break;
            }
        }
    }

    const std::string_view own_name = sections->name;
    const std::size_t colon = own_name.rfind(':');
    // "p14:sectionLst" gives "p14:", so a new list or entry uses the prefix the deck binds for
    // sections. A name without a colon gives an empty prefix.
    const std::string prefix = colon == std::string_view::npos ? "" : std::string(own_name.substr(0, colon + 1));
    // An empty section may have no list yet, so one is created on demand.
    Element& list = target->get_or_add(fmt::format("{}sldIdLst", prefix), xml::followers::section_slide_list);
    list.children.emplace_back(
        Element(entry_name.value_or(fmt::format("{}sldId", prefix))).with_attr("id", std::to_string(slide_id)));

    // Each section lists its slides in deck order; anything else goes last.
    std::map<std::int64_t, std::size_t> rank;
    // If an id is listed twice, emplace keeps its first position.
    for (std::size_t i = 0; i < order.size(); ++i) rank.emplace(order[i], i);
    auto rank_of = [&](const Node& node) {
        const Element* entry = node.element();
        const auto id = entry ? entry->attr_i64("id") : std::nullopt;
        const auto found = id ? rank.find(*id) : rank.end();
        return found == rank.end() ? order.size() : found->second;
    };
    // With deck order 258, 256, 257 and a section holding 256, 257 and the added 258, the result
    // is 258, 256, 257. Text nodes and unknown ids share the last rank, and the stable sort keeps
    // them in their old order among themselves.
    std::stable_sort(list.children.begin(), list.children.end(),
                     [&](const Node& a, const Node& b) { return rank_of(a) < rank_of(b); });
}

core::Result<Slide> resolve(const Package& package, std::optional<std::uint64_t> number,
                            std::optional<std::uint64_t> id) {
    const std::vector<Slide> slides = TRY(package.slides());
    // The id takes precedence: when both are given, the number is not looked at.
    if (id) {
        const auto found = std::find_if(slides.begin(), slides.end(), [&](const Slide& s) { return s.id == *id; });
        if (found == slides.end()) return core::fail("the presentation has no slide with id {}.", *id);
        return *found;
    }
    if (number) {
        if (*number < 1 || *number > slides.size()) {
            return core::fail("the presentation has {} slides; there is no slide {}.", slides.size(), *number);
        }
        // Slide numbers start at 1, and the check above keeps the subtraction from wrapping.
        return slides[*number - 1];
    }
    return core::fail("name the slide: slide (its number) or slide_id.");
}

// Takes the order from the part's id list and the targets from its relationships, joined by
// relationship id. Relationships alone carry no dependable order.
std::vector<std::string> ordered_targets(const Package& package, std::string_view part, std::string_view list_local,
                                         std::string_view short_type) {
    const std::vector<pptx_file::Rel> rels = detail::internal_rels_of_type(package, part, short_type);
    std::vector<std::string> targets;
    if (auto document = opc::doc(package, part); document.ok()) {
        if (const Element* list = document->root.child(list_local)) {
            for (const Node& node : list->children) {
                const Element* entry = node.element();
                const auto rel_id = entry ? entry->attr("r:id") : std::nullopt;
                if (!rel_id) continue;
                const auto rel = std::find_if(rels.begin(), rels.end(),
                                              [&](const pptx_file::Rel& r) { return r.id == *rel_id; });
                // A list entry whose relationship is missing, external or of another type is
                // skipped.
                if (rel != rels.end()) targets.push_back(rel->target);
            }
        }
    }
    // The relationships' own order is used only when the list yields nothing at all; a list that
    // resolves in part is not filled up from them.
    if (!targets.empty()) return targets;
    for (const pptx_file::Rel& rel : rels) targets.push_back(rel.target);
    return targets;
}

std::vector<Layout> layouts(const Package& package) {
    std::vector<Layout> found;
    const std::vector<std::string> masters =
        ordered_targets(package, kPresentationPart, "sldMasterIdLst", "slideMaster");
    for (std::size_t m = 0; m < masters.size(); ++m) {
        for (std::string& part : ordered_targets(package, masters[m], "sldLayoutIdLst", "slideLayout")) {
            // Indexes run on across masters: if master 1 has 11 layouts, the first layout of
            // master 2 has index 12 and master 2.
            Layout layout{.part = std::move(part), .name = "", .type = "cust", .index = found.size() + 1,
                          .master = m + 1};
            // A layout that cannot be read still takes its index, with an empty name and type
            // "cust", so the numbers after it do not shift.
            if (auto document = opc::doc(package, layout.part); document.ok()) {
                if (const Element* c_sld = document->root.child("cSld")) layout.name = c_sld->attr("name").value_or("");
                layout.type = document->root.attr("type").value_or("cust");
            }
            found.push_back(std::move(layout));
        }
    }
    return found;
}

core::Result<Layout> find_layout(const Package& package, const core::Json& layout) {
    const std::vector<Layout> all = layouts(package);
    auto first = [&](auto&& matches) -> std::optional<Layout> {
        const auto found = std::find_if(all.begin(), all.end(), matches);
        return found == all.end() ? std::nullopt : std::optional<Layout>(*found);
    };
    std::optional<Layout> found;
    if (layout.is_string()) {
        const std::string& wanted = layout.get_ref<const std::string&>();
        // Three passes run from strict to loose: exact name, name in another ASCII case, then
        // type. A layout named "Blank" is therefore found for "blank" ahead of another that only
        // has that type.
        found = first([&](const Layout& l) { return l.name == wanted; });
        if (!found) found = first([&](const Layout& l) { return core::iequals_ascii(l.name, wanted); });
        if (!found) found = first([&](const Layout& l) { return core::iequals_ascii(l.type, wanted); });
    } else if (layout.is_number_unsigned()) {
        const auto wanted = layout.get<std::uint64_t>();
        found = first([&](const Layout& l) { return l.index == wanted; });
    } else if (layout.is_number_integer() && layout.get<std::int64_t>() >= 0) {
        const auto wanted = static_cast<std::uint64_t>(layout.get<std::int64_t>());
        found = first([&](const Layout& l) { return l.index == wanted; });
    }
    if (found) return *std::move(found);
    std::vector<std::string> names;
    names.reserve(all.size());
    for (const Layout& l : all) names.push_back(fmt::format("\"{}\"", l.name));
    // Replacing invalid UTF-8 keeps dump from throwing while the message is being built.
    return core::fail("no layout {}; this deck has {}.",
                      layout.dump(-1, ' ', false, core::Json::error_handler_t::replace), fmt::join(names, ", "));
}

std::optional<std::string> layout_of(const Package& package, std::string_view slide_part) {
    const auto rels = detail::internal_rels_of_type(package, slide_part, "slideLayout");
    if (rels.empty()) return std::nullopt;
    // The first layout relationship is taken as the slide's layout.
    return rels.front().target;
}

std::optional<std::string> source_of_rels(std::string_view rels_part) {
    constexpr std::string_view kFolder = "_rels/";
    constexpr std::string_view kSuffix = ".rels";
    // "ppt/slides/_rels/slide1.xml.rels" gives "ppt/slides/slide1.xml". The package's own
    // "_rels/.rels" gives an empty name, which is still a value and not nullopt.
    const std::size_t folder = rels_part.rfind(kFolder);
    if (folder == std::string_view::npos) return std::nullopt;
    const std::string_view file = rels_part.substr(folder + kFolder.size());
    if (!file.ends_with(kSuffix)) return std::nullopt;
    return fmt::format("{}{}", rels_part.substr(0, folder), file.substr(0, file.size() - kSuffix.size()));
}

core::Status retarget(Package& package, std::string_view part, std::string_view rel_id, std::string_view target) {
    const std::string rels_part = pptx_file::rels_part_for(part);
    xml::Document rels = TRY(opc::doc(package, rels_part));
    // The target is given as a part name but stored relative to the folder of the part that owns
    // the relationship.
    const std::string relative = pptx_file::relative_target(part, target);
    detail::for_each_child_element(rels.root, [&](Element& rel) {
        // An id that no relationship has changes nothing, and the call still succeeds.
        if (rel.attr("Id") == rel_id) rel.set_attr("Target", relative);
    });
    opc::put_doc(package, rels_part, rels);
    return {};
}

// Expects the slide part to be in the package already. The relationship comes first because the
// list entry needs its id, and the entry comes before place_in_section, which reads the slide's
// neighbours from the list.
core::Result<std::uint32_t> register_slide(Package& package, std::string_view slide_part, std::size_t index) {
    const std::string rel_id = TRY(opc::relate(package, kPresentationPart, "slide", slide_part));
    TRY(package.ensure_override_content_type(slide_part, kSlideContentType));
    Presentation presentation = TRY(Presentation::read(package));
    const std::uint32_t id = TRY(detail::next_slide_id(detail::listed_ids(presentation.doc.root.child("sldIdLst"))));
    Element entry = Element(presentation.ns.p("sldId"))
                        .with_attr("id", std::to_string(id))
                        .with_attr(presentation.ns.r("id"), rel_id);
    // The index counts slide entries only, so white space in the list does not shift the place.
    detail::insert_at_element(presentation.list(), std::move(entry), index);
    presentation.place_in_section(id);
    presentation.store(package);
    return id;
}

core::Result<Slide> add_slide(Package& package, const Layout& layout, std::optional<std::uint64_t> position) {
    const std::size_t count = TRY(package.slides()).size();
    // The position is checked before anything is written, so a position of 0 leaves the package
    // unchanged.
    const std::size_t index = TRY(detail::insertion_index(position, count, count));
    const std::string part = package.unused_part_name("ppt/slides/slide", ".xml");

    xml::Document slide = TRY(xml::Document::parse(fmt::format(
        detail::kNewSlideText, xml::drawingml_namespace, xml::relationships_namespace, xml::presentationml_namespace)));
    const xml::Ns ns = xml::Ns::of(slide);
    // The layout is read before the slide part is stored, so an unreadable layout fails without
    // adding a slide.
    xml::Document layout_doc = TRY(opc::doc(package, layout.part));
    detail::copy_placeholders(layout_doc, slide, ns);

    opc::put_doc(package, part, slide);
    TRY(opc::relate(package, part, "slideLayout", layout.part));
    const std::uint32_t id = TRY(register_slide(package, part, index));
    // Looking the slide up again by its new id returns it as the package now lists it.
    return resolve(package, std::nullopt, id);
}

core::Result<Slide> duplicate_slide(Package& package, const Slide& slide, std::optional<std::uint64_t> position) {
    const std::size_t count = TRY(package.slides()).size();
    // When no position is given, slide.index serves as the 0-based insertion index.
    const std::size_t index = TRY(detail::insertion_index(position, slide.index, count));
    // The copied part starts with relationships to the same targets as the source; the loop below
    // decides for each whether to drop it, give it its own copy or share it.
    const std::string part = TRY(opc::copy_part(package, slide.part));
    const std::vector<pptx_file::Rel> rels = TRY(package.rels(part));
    for (const pptx_file::Rel& rel : rels) {
        const std::string_view type = detail::short_type_of(rel.rel_type);
        if (detail::one_of(detail::kLeftWithSource, type)) {
            // Notes and comments belong to the source slide, so the copy only loses its link to
            // them; the parts themselves stay.
            TRY(opc::unrelate(package, part, rel.id));
        } else if (detail::one_of(detail::kOwnedByCopy, type) && !rel.external && package.part(rel.target)) {
            const std::string copy = TRY(detail::copy_owned_part(package, rel.target));
            TRY(retarget(package, part, rel.id, copy));
        }
    }
    const std::uint32_t id = TRY(register_slide(package, part, index));
    return resolve(package, std::nullopt, id);
}

core::Status delete_slide(Package& package, const Slide& slide) {
    if (TRY(package.slides()).size() <= 1) {
        return core::fail("a presentation keeps at least one slide; add another before deleting this one.");
    }
    const std::vector<pptx_file::Rel> from_presentation =
        detail::internal_rels_of_type(package, kPresentationPart, "slide");
    // The relationship is found by target because its id is needed twice: custom shows list slides
    // by it, and it has to be removed itself.
    const auto rel = std::find_if(from_presentation.begin(), from_presentation.end(),
                                  [&](const pptx_file::Rel& r) { return r.target == slide.part; });
    if (rel == from_presentation.end()) return core::fail("the slide's relationship from presentation.xml is missing");

    Presentation presentation = TRY(Presentation::read(package));
    Element& list = presentation.list();
    // A slide that is missing from the list does not stop the deletion.
    if (const auto entry = detail::entry_with_id(list, slide.id); entry != list.children.end()) list.children.erase(entry);
    if (Element* sections = presentation.doc.root.find_mut("sectionLst")) {
        detail::for_each_child_element(*sections, [&](Element& section) {
            if (Element* listed = detail::first_child_mut(section, "sldIdLst")) {
                detail::remove_entries_with_id(*listed, slide.id);
            }
        });
    }
    // Custom shows refer to slides by relationship id, unlike the slide list and the sections,
    // which are searched by slide id.
    if (Element* shows = detail::first_child_mut(presentation.doc.root, "custShowLst")) {
        detail::for_each_child_element(*shows, [&](Element& show) {
            if (Element* listed = detail::first_child_mut(show, "sldLst")) {
                std::erase_if(listed->children, [&](const Node& node) {
                    const Element* element = node.element();
                    return element && element->attr("r:id") == rel->id;
                });
            }
        });
    }
    // The lists are stored without the slide before its relationship goes, so no entry is left
    // using the removed id.
    presentation.store(package);
    TRY(opc::unrelate(package, kPresentationPart, rel->id));

    std::vector<std::string> taken_along;
    // The targets are gathered while the slide still exists, since its relationships are the only
    // record of them used here.
    if (auto own = package.rels(slide.part); own.ok()) {
        for (const pptx_file::Rel& r : *own) {
            if (!r.external && detail::one_of(detail::kGoesWithSlide, detail::short_type_of(r.rel_type))) {
                taken_along.push_back(r.target);
            }
        }
    }
    // The slide goes first: as long as its own relationships stand, each gathered part would count
    // as still referenced.
    opc::remove_part(package, slide.part);
    for (const std::string& part : taken_along) {
        // A chart or tags part that another slide also points to is kept.
        if (!detail::still_referenced(package, part)) opc::remove_part(package, part);
    }
    return {};
}

core::Status move_slide(Package& package, const Slide& slide, std::uint64_t position) {
    const std::size_t count = TRY(package.slides()).size();
    // Unlike adding, which caps a large position at the end, moving rejects one outside the deck.
    if (position < 1 || position > count) return core::fail("position must be between 1 and {}.", count);
    Presentation presentation = TRY(Presentation::read(package));
    Element& list = presentation.list();
    const auto entry = detail::entry_with_id(list, slide.id);
    if (entry == list.children.end()) return core::fail("the slide is not in the slide list");
    // Counts the entries ahead of the slide, which gives its 0-based place whatever text lies
    // between them.
    const auto place = static_cast<std::size_t>(
        std::count_if(list.children.begin(), entry, [](const Node& node) { return node.element() != nullptr; }));
    // A slide that stays where it is keeps the blanks around it too.
    if (place != position - 1) {
        // The element is moved out first because erasing its node makes the iterator invalid.
        Element moved = std::move(*entry->element());
        list.children.erase(entry);
        // The position is the final one, counted after removal: moving A to 3 in A, B, C, D leaves
        // B, C, D, and index 2 puts A before D, so it is third.
        detail::insert_at_element(list, std::move(moved), static_cast<std::size_t>(position - 1));
    }
    // Runs even when the place is unchanged, so the slide is then still put in the section of the
    // slide before it.
    presentation.place_in_section(slide.id);
    presentation.store(package);
    return {};
}

}  // namespace pptx::slides
