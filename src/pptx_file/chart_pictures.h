// Chart pictures in a presentation file.
//
// A chart the Hub places into a .pptx is an ordinary picture whose image is
// the chart PNG (which carries the chart's data) and whose non-visual
// properties link a tags part holding the same data a second time, as text:
//
//     <p:tagLst ...><p:tag name="PLOTWRIGHT" val="1"/>
//                   <p:tag name="PLOTWRIGHTPAYLOAD" val="{base64 codec bytes}"/>
//                   <p:tag name="PLOTWRIGHTID" val="{chart id}"/></p:tagLst>
//
// Either copy lets the Hub open the chart again. Pictures that PowerPoint or
// any other program wrote are read with the same rules as ours, and a slide
// is only ever changed by text splices, so whatever we do not understand in
// it stays byte for byte as it was.
#pragma once

#include "core/json.h"
#include "core/result.h"
#include "pptx_file/package.h"
#include "pptx_file/relationships.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pptx_file {

// The tag names the Hub writes; on reading they are compared ignoring ASCII case.
inline constexpr std::string_view kChartMarkerTag = "PLOTWRIGHT";
inline constexpr std::string_view kChartPayloadTag = "PLOTWRIGHTPAYLOAD";
inline constexpr std::string_view kChartIdTag = "PLOTWRIGHTID";

inline constexpr std::string_view kImageRelType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";
inline constexpr std::string_view kTagsRelType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/tags";
inline constexpr std::string_view kTagsContentType =
    "application/vnd.openxmlformats-officedocument.presentationml.tags+xml";
inline constexpr std::string_view kRelationshipsNs =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Where new parts go: "ppt/media/plotwright{n}.png", "ppt/tags/tag{n}.xml".
inline constexpr std::string_view kChartMediaPrefix = "ppt/media/plotwright";
inline constexpr std::string_view kTagsPartPrefix = "ppt/tags/tag";

// A byte range [begin, end) of a slide's text.
struct ByteRange {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool operator==(const ByteRange&) const = default;
};

// A point or a size in EMU.
struct EmuPair {
    std::int64_t a = 0;
    std::int64_t b = 0;
    bool operator==(const EmuPair&) const = default;
};

// What one scan of a slide's XML records of one picture: enough to describe
// it and to splice new tags and a new image reference into the slide.
struct RawPic {
    std::uint32_t shape_id = 0;  // 0 when cNvPr's id is missing or no number
    std::string name;
    std::string descr;
    std::string prefix;  // the pic element's own prefix ("p"), empty when unprefixed
    std::optional<std::string> embed;
    std::optional<ByteRange> blip_tag;
    std::optional<ByteRange> src_rect_tag;  // only a crop written as an empty-element tag
    std::optional<EmuPair> offset;           // x, y
    std::optional<EmuPair> extent;           // cx, cy
    std::optional<ByteRange> nvpr_empty_tag;
    std::optional<std::size_t> nvpr_close_at;
    std::optional<ByteRange> cust_data_empty_tag;
    std::optional<std::size_t> cust_data_close_at;
    std::optional<std::size_t> ext_lst_at;
    std::optional<std::string> tags_rid;
};

// A shape's position and size in EMU.
struct Frame {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t cx = 0;
    std::int64_t cy = 0;
    bool operator==(const Frame&) const = default;
};

// One picture of a slide as the readers report it.
struct Picture {
    std::optional<Frame> frame;
    std::string slide_part;
    std::uint32_t slide_index = 0;  // 1-based position of the slide
    std::uint32_t slide_id = 0;
    std::uint32_t shape_id = 0;
    std::string name;
    std::string descr;
    std::optional<std::string> media;      // the image's part name
    std::optional<std::string> tags_part;  // the linked tags part's name
};

enum class ChartSource : std::uint8_t { none, tags, png };

// A picture with what was found of its chart.
struct ChartInfo {
    Picture picture;
    std::optional<std::string> chart_id;
    std::optional<std::string> error;  // why the chart data is unreadable
    std::optional<core::Json> chart_data;
    ChartSource source = ChartSource::none;
    bool from_tags = false;     // the payload tag was decoded
    bool png_has_data = false;  // the image carries chart data
    bool tagged = false;        // the marker tag is present
};

// "tags", "png", or empty for ChartSource::none.
std::string_view source_name(ChartSource source);

// "tags+png", "tags", "png", "missing" (marked as ours, yet without readable
// data) or "none" (a plain picture).
std::string_view payload_status(const ChartInfo& info);

// A chart picture in a local file: "pptx-file:{file id}/{slide id}/{shape id}".
struct FileChartRef {
    std::string file_id;  // never empty
    std::uint32_t slide_id = 0;
    std::uint32_t shape_id = 0;

    // The "pptx-file:" prefix is optional; blanks around the text are ignored.
    static core::Result<FileChartRef> parse(std::string_view text);
    std::string to_ref() const;

    bool operator==(const FileChartRef&) const = default;
};

// Every picture of a slide in document order, but none under an alternate
// content's Fallback (the same picture again). Error: "slide XML: {}".
core::Result<std::vector<RawPic>> parse_pictures(std::string_view slide_xml);

// The picture as the readers report it: its image and tags parts are the
// targets of the slide's internal relationships that the picture names.
Picture picture_from(const Slide& slide, const std::vector<Rel>& rels, const RawPic& pic);

// The prefix that the root element of `xml` binds to `namespace_name` with
// an xmlns:prefix attribute; none when it binds none (a default namespace
// gives no prefix to attributes, so it does not count).
std::optional<std::string> root_prefix_for(std::string_view xml, std::string_view namespace_name);

using Tag = std::pair<std::string, std::string>;  // (name, value)

// The chart JSON in a "PLOTWRIGHTPAYLOAD" value: standard base64 of the
// chart-data codec bytes, blanks around it ignored. Errors:
// "payload is not base64: {}" and those of the chart-data codec.
core::Result<core::Json> decode_tag_payload(std::string_view text);

// The tags of a tags part in document order; a tag without a name is
// dropped, one without a value has the empty value. Unreadable XML gives none.
std::vector<Tag> parse_tags(std::string_view xml);

// Each new tag replaces the value of the first tag of that name (ASCII case
// ignored; the name stays as written) or is appended; the rest keep their places.
std::vector<Tag> merge_tags(std::vector<Tag> tags, const std::vector<Tag>& updates);

// The whole text of a tags part holding `tags`.
std::string tags_xml(const std::vector<Tag>& tags);

// One replacement in a part's text: the bytes [begin, end) become `text`; an
// insertion has begin == end.
struct TextEdit {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string text;
};

// The text with the edits made, the last first so the offsets of the others
// stay valid. Edits must not overlap.
std::string apply_edits(std::string_view text, std::vector<TextEdit> edits);

// The start tag with the value of its first "…:embed" attribute replaced by
// `value` (escaped); none when the tag has no such attribute or it is not
// closed by its own quote.
std::optional<std::string> replace_attr_value(std::string_view tag, std::string_view value);

}  // namespace pptx_file
