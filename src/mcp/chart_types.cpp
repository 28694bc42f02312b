#include "mcp/chart_types.h"

#include <array>
#include <string_view>

namespace mcp::tools {
namespace {

constexpr std::array<std::string_view, 19> kLines{
    "Supported chart types (pass as `type` to create_chart / edit_chart):",
    "",
    "- clusteredBar: Side-by-side bars comparing series within each category. Data: header row + >=1 series row. (No "
    "'bar' alias — pass clusteredBar.)",
    "- stackedBar: Bars stacked to show composition and category totals.",
    "- stackedBar100: Stacked bars normalized to 100% — compares mix, not size.",
    "- line: Trends over an ordered domain, one line per series.",
    "- stackedArea / stackedArea100: Filled lines; stackedArea100 normalizes to 100% to show changing mix.",
    "- pie (alias: donut): Share of a single total across categories. Data: [Category, Value] rows.",
    "- scatter (alias: bubble): Points positioned by two metrics, optionally sized. MAPS DIFFERENTLY from every other "
    "type: `categories` names one POINT each, and the series are metric columns in order — series[0] on x, series[1] "
    "on y, optional series[2] sizing the bubbles. Example: categories [\"Germany\",\"Spain\",\"UK\"] with series "
    "[{name:\"Growth %\",values:[14,9,6]},{name:\"Margin %\",values:[3.1,1.4,5.2]},{name:\"GMV\",values:[8.2,2.1,6.4]}] "
    "gives three labeled bubbles. All points land in one group, so the legend starts hidden; "
    "get_chart_state.structure.scatter lists the resolved points.",
    "- waterfall: Running total showing how contributions bridge two values. Pass ONE series for a classic bridge. "
    "Passing MORE than one series is supported and gives a stacked waterfall: each column stacks its series, colored "
    "by the series palette (style_series). Bars are colored by SERIES, never by the sign of their value — to make one "
    "bar a different color use style_series.categoryColors. Total columns draw as one solid bar unless you set "
    "showSegments on them.",
    "- mekko (Marimekko): Variable-width stacked bars where BOTH axes are percentages.",
    "- barMekko (Bar Mekko): Bars whose WIDTH encodes one metric and HEIGHT another. series[0] = bar widths (e.g. "
    "revenue) and is NOT drawn; series[1..] = stacked height segments. Requires >=2 series.",
    "- combo: Mixed bar and line series on shared or dual axes (configure with setup_chart_type.combo). seriesTypes "
    "marks each series as bar or line. barLayout is shared by every bar series: stacked (default) or clustered. Use "
    "barLayout=clustered for clustered bars plus a line; stacked and clustered cannot be mixed in one combo.",
    "",
    "Choosing between look-alikes:",
    "- Uniform-width bars, absolute values -> clusteredBar or stackedBar.",
    "- Uniform-width bars, only the mix matters -> stackedBar100.",
    "- Bars with NON-UNIFORM widths, or an x-axis caption naming a second metric (e.g. 'Revenues, 2025') -> mekko (both "
    "axes %) or barMekko (one value per bar, width from a second series).",
    "- Wanting a different color per bar is NOT a chart type: keep one series and set colors via style_series.",
};

}  // namespace

const std::string& describe_chart_types() {
    static const std::string text = [] {
        std::string out(kLines.front());
        for (std::size_t i = 1; i < kLines.size(); ++i) {
            out += '\n';
            out += kLines[i];
        }
        return out;
    }();
    return text;
}

}  // namespace mcp::tools
