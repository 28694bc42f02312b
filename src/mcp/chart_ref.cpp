#include "mcp/chart_ref.h"

#include "core/text.h"

#include <array>
#include <utility>

namespace mcp::chart_ref {

ParsedChartRef parse_chart_ref(std::string_view reference) {
    const std::string trimmed = core::is_valid_utf8(reference)
                                    ? std::string(core::trim_unicode_whitespace(reference))
                                    : std::string(reference);
    // "pptx-file:" is tested before "pptx:", which is not one of its
    // prefixes anyway; the order is kept as agents have always seen it.
    static constexpr std::array<std::pair<std::string_view, ChartHead>, 4> kHeads{{
        {kCePrefix, ChartHead::ce},
        {kPptxFilePrefix, ChartHead::pptx_file},
        {kGSlidesPrefix, ChartHead::gslides},
        {kPptxPrefix, ChartHead::pptx},
    }};
    for (const auto& [prefix, head] : kHeads) {
        if (std::string_view(trimmed).starts_with(prefix)) return {head, trimmed.substr(prefix.size())};
    }
    return {ChartHead::hub, trimmed};
}

std::string_view head_name(ChartHead head) {
    switch (head) {
        case ChartHead::hub: return "hub";
        case ChartHead::ce: return "ce";
        case ChartHead::pptx: return "pptx";
        case ChartHead::pptx_file: return "pptx_file";
        case ChartHead::gslides: return "gslides";
    }
    return "hub";
}

}  // namespace mcp::chart_ref
