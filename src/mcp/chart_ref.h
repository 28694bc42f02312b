// Chart references: one text naming one chart wherever it lives.
//
//   "ce:" + session id                 a chart on a Slides tab of the extension
//   "pptx-file:" + file/slide/shape     a chart picture in a local .pptx
//   "gslides:" + deck/slide/image       a chart picture in a Google Slides deck
//   "pptx:" + session id               a chart in PowerPoint, through the add-in
//   anything else                      a Hub chart window label
//
// Prefixes are tested in that order and case-sensitively, after the whole
// text is trimmed. There is no head for "gdocs:": such a text is taken as a
// window label like any other.
#pragma once

#include <string>
#include <string_view>

namespace mcp::chart_ref {

enum class ChartHead { hub, ce, pptx, pptx_file, gslides };

inline constexpr std::string_view kCePrefix = "ce:";
inline constexpr std::string_view kPptxPrefix = "pptx:";
inline constexpr std::string_view kPptxFilePrefix = "pptx-file:";
inline constexpr std::string_view kGSlidesPrefix = "gslides:";

struct ParsedChartRef {
    ChartHead head = ChartHead::hub;
    // The rest after the prefix (possibly empty), or the whole trimmed text
    // for a Hub window label.
    std::string id;

    bool operator==(const ParsedChartRef&) const = default;
};

// Never fails.
ParsedChartRef parse_chart_ref(std::string_view reference);

// "hub", "ce", "pptx", "pptx_file", "gslides".
std::string_view head_name(ChartHead head);

}  // namespace mcp::chart_ref
