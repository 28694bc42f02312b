// Slide operations on a package in memory: the deck's layouts and the lookup
// of one by name, type or number; adding a slide from a layout's
// placeholders, duplicating, deleting and moving slides; and what keeps
// "ppt/presentation.xml" whole while they do: the slide list, the sections
// (which must list every slide once, in deck order) and the custom shows.
//
// Every operation stores what it changed before it returns. A failure comes
// back as a message and leaves the steps that already ran in place: callers
// that need all or nothing keep a copy of the package (copies are cheap,
// parts are shared buffers) and put it back.
#pragma once

#include "core/json_fwd.h"
#include "core/result.h"
#include "pptx/xml.h"
#include "pptx_file/package.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pptx::slides {

using pptx_file::Package;
using pptx_file::Slide;

inline constexpr std::string_view kPresentationPart = "ppt/presentation.xml";
inline constexpr std::string_view kSlideContentType =
    "application/vnd.openxmlformats-officedocument.presentationml.slide+xml";

// PresentationML slide ids run from 256 to this.
inline constexpr std::int64_t kFirstSlideId = 256;
inline constexpr std::int64_t kLastSlideId = 2'147'483'647;

struct Layout {
    std::string part;           // e.g. "ppt/slideLayouts/slideLayout2.xml"
    std::string name;           // its cSld's name, or empty
    std::string type;           // its root's type, "cust" when none or unreadable
    std::size_t index = 0;      // 1-based among the layouts of all masters
    std::size_t master = 0;     // 1-based position of its master

    // {"index", "master", "name", "type"}; the part name stays inside.
    core::Json to_json() const;
    bool operator==(const Layout&) const = default;
};

// "ppt/presentation.xml" as a tree, with the prefixes it uses (declaring the
// missing ones on its root).
struct Presentation {
    xml::Document doc;
    xml::Ns ns;

    static core::Result<Presentation> read(const Package& package);
    void store(Package& package) const;

    // The root's slide list, made where the schema puts it when missing.
    xml::Element& list();
    // Moves the slide, which already stands at its place in the slide list,
    // into the section of the slide before it (the first section when it is
    // first) and keeps that section's entries in deck order. A deck without
    // sections is left alone.
    void place_in_section(std::uint32_t slide_id);
};

// The slide with the id, else the one at the number (counted from 1); the id
// wins when both are given.
core::Result<Slide> resolve(const Package& package, std::optional<std::uint64_t> number,
                            std::optional<std::uint64_t> id);

// Every layout of every master, masters and layouts in the order their id
// lists give (else their relationships'). An unreadable layout is listed
// with an empty name and the type "cust".
std::vector<Layout> layouts(const Package& package);

// The layout an add_slide edit names: a string by exact name, then by name
// or type ignoring ASCII case; a non-negative integer by index.
core::Result<Layout> find_layout(const Package& package, const core::Json& layout);

// The layout part a slide is made from, if its relationships name one.
std::optional<std::string> layout_of(const Package& package, std::string_view slide_part);

// A new slide at the 1-based position (the end without one) carrying empty
// copies of the layout's placeholders; dates, footers, headers and slide
// numbers are left to the layout.
core::Result<Slide> add_slide(Package& package, const Layout& layout, std::optional<std::uint64_t> position);

// A copy of the slide at the position (right after it without one). Tags,
// native charts and diagrams get parts of their own, with the parts embedded
// in them, and every chart id tag a fresh id; pictures, media and the layout
// stay shared; speaker notes and comments stay with the source.
core::Result<Slide> duplicate_slide(Package& package, const Slide& slide, std::optional<std::uint64_t> position);

// Takes the slide out of the slide list, its sections and custom shows, and
// removes its part with the tags, chart, comment and notes parts that nothing
// else points to any more.
core::Status delete_slide(Package& package, const Slide& slide);

// Puts the slide at the position, counted from 1 after it is taken out.
core::Status move_slide(Package& package, const Slide& slide, std::uint64_t position);

// Relates the slide part to the presentation and enters it into the slide
// list before the `index`-th slide (0-based; past the end appends). Returns
// its new id: one more than the largest, at least 256, and where that would
// pass the last id PresentationML allows, the smallest free one.
core::Result<std::uint32_t> register_slide(Package& package, std::string_view slide_part, std::size_t index);

// Points the part's relationship `rel_id` at another part.
core::Status retarget(Package& package, std::string_view part, std::string_view rel_id, std::string_view target);

// The targets of the part's internal relationships of one short type
// ("slideMaster"), in the order of the part's id list `list_local` when it
// names any of them, else in the order of the relationships part.
std::vector<std::string> ordered_targets(const Package& package, std::string_view part,
                                         std::string_view list_local, std::string_view short_type);

// The part a relationships part describes: "ppt/slides/_rels/slide2.xml.rels"
// gives "ppt/slides/slide2.xml", "_rels/.rels" the package itself ("").
std::optional<std::string> source_of_rels(std::string_view rels_part);

}  // namespace pptx::slides
