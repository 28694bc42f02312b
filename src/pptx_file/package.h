// A .pptx held in memory: the ZIP archive's entries as an ordered list of
// named parts. It is read whole within fixed limits, changed part by part and
// written back as ZIP bytes that depend on nothing but the parts, so one
// package always gives one byte string.
//
// Each part's bytes are an immutable buffer shared by every copy of the
// package: copying a Package copies names and references, never media, so a
// caller can keep a snapshot before each change for next to nothing.
// set_part swaps in a new buffer and never writes into a shared one.
//
// read() and to_bytes() are blocking work (a large deck inflates or deflates
// for a while): callers on the run time use runtime::run_blocking, as they do
// for write_atomic.
#pragma once

#include "core/result.h"
#include "pptx_file/relationships.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pptx_file {

struct ChartInfo;  // pptx_file/chart_pictures.h
struct Picture;

// The bytes of one part. Never changed once made.
using PartBytes = std::shared_ptr<const std::string>;

struct Part {
    std::string name;  // the ZIP entry name as stored, e.g. "ppt/slides/slide1.xml"
    PartBytes bytes;   // never null
};

// One slide in presentation order.
struct Slide {
    std::string part;         // e.g. "ppt/slides/slide4.xml"
    std::size_t index = 0;    // 1-based position among the slides that resolve
    std::uint32_t id = 0;     // the sldId's id: what chart references and slide edits name
    bool operator==(const Slide&) const = default;
};

class Package {
public:
    // What read() accepts. Parts set later are not held to these.
    static constexpr std::size_t kMaxEntries = 20'000;
    static constexpr std::uint64_t kMaxPartBytes = 512ull << 20;
    static constexpr std::uint64_t kMaxTotalBytes = 2048ull << 20;

    Package() = default;

    // The package in the bytes of a .pptx file. Fails with a sentence that
    // says what is wrong with the file: not a ZIP archive, too many entries,
    // an entry named outside the archive's root or named twice, an entry that
    // does not unpack or unpacks past the limits, or no
    // "ppt/presentation.xml". All parts together may hold at most the file's
    // size and 512 MiB more (and never more than kMaxTotalBytes); reads that
    // may unpack more than 64 MiB wait for one another.
    static core::Result<Package> read(std::string_view bytes);

    // What slides() says of the package in these bytes, unpacking
    // presentation.xml and its relationships alone: a deck's slide list
    // without the cost of the whole deck.
    static core::Result<std::vector<Slide>> read_slides(std::string_view bytes);

    // What read() would say of these bytes, with every entry unpacked and
    // counted but none kept: a file's refusal without its memory.
    static core::Result<void> check(std::string_view bytes);

    // The package as ZIP bytes: "[Content_Types].xml" first, then every other
    // part in order, all dated 1980-01-01 00:00, media stored and everything
    // else deflated.
    core::Result<std::string> to_bytes() const;

    const std::vector<Part>& parts() const { return parts_; }

    // The first part with exactly this name, or null.
    PartBytes part(std::string_view name) const;

    // The first part with this name as UTF-8 text. The view lives as long as
    // the package holds that buffer: setting the same part again ends it.
    core::Result<std::string_view> part_str(std::string_view name) const;

    // Replaces the first part of that name where it stands, or appends a new
    // part at the end.
    void set_part(std::string_view name, std::string bytes);
    void set_part(std::string_view name, PartBytes bytes);

    // prefix + N + suffix for the smallest N = 1, 2, ... that no part has,
    // compared without regard to ASCII case.
    std::string unused_part_name(std::string_view prefix, std::string_view suffix) const;

    // The relationships of a part, from its rels part; none when it has none.
    core::Result<std::vector<Rel>> rels(std::string_view part) const;

    // The slides in presentation order.
    core::Result<std::vector<Slide>> slides() const;

    // Make "[Content_Types].xml" map an extension, or one part, to a content
    // type; nothing changes when it already does (compared ignoring ASCII case).
    core::Result<void> ensure_default_content_type(std::string_view extension, std::string_view content_type);
    core::Result<void> ensure_override_content_type(std::string_view part, std::string_view content_type);

    // Chart pictures (chart_package.cpp; the types are in chart_pictures.h).
    // Every picture of every slide, charts or not, slides in presentation order;
    // a slide part the slide list names more than once is listed under its
    // first listing only.
    core::Result<std::vector<ChartInfo>> charts() const;
    core::Result<ChartInfo> find_chart(std::uint32_t slide_id, std::uint32_t shape_id) const;
    // What the picture's tags and image hold of its chart; never fails.
    ChartInfo chart_info(const Picture& picture) const;
    // Puts a new chart PNG and the chart's tags onto one picture of a slide.
    core::Result<void> replace_chart(std::string_view slide_part, std::uint32_t shape_id, std::string png,
                                     std::string_view payload, std::string_view chart_id);
    // How many internal relationships of the whole package point at `media`.
    std::size_t media_references(std::string_view media) const;

private:
    std::vector<Part> parts_;
};

}  // namespace pptx_file
