// The chart document (chart_document.h) as the slide editor's chart model,
// which the PNG export draws through the slide rasteriser's chart drawing.
//
//   "type" ("chartType" when there is no "type"; any other type draws as
//   clusteredBar):
//     clusteredBar, stackedBar, stackedBar100
//                        clustered, stacked and 100 % stacked columns; with
//                        "orientation": "horizontal" the bar kinds instead
//     line               line
//     stackedArea        stacked area
//     stackedArea100     stacked area of each category's shares (a value over
//                        the sum of the category's magnitudes), the value axis
//                        labelled "0%"
//     pie, donut         pie, doughnut (the first series' values are the slices)
//     scatter, bubble    one series: x from series[0], y from series[1]
//     waterfall          waterfall of the first series
//     mekko              100 % stacked columns
//     barMekko           stacked columns of every series but series[0] (the
//                        widths, which this drawing does not show)
//     combo              series[0] as clustered columns, the rest as lines
//   "title"              the title (a string or {"text"}, markup dropped);
//                        none when empty. Subtitle and footnote are not drawn.
//   "categories"         texts (numbers as written)
//   "series"             names and values; a value that is not a number
//                        (null) is missing
//   fills                each drawn series takes the colour of the series its
//                        values come from: its own "color", else "colors" at
//                        that series' index (the palette repeats); pie and
//                        donut slices take "colors" at the slice's index
//   legend               "legendArea" (else "legend.position"): top…, bottom…,
//                        left…, right… dock at "t", "b", "l", "r"; any other
//                        dock at "r". Absent: "r" with two or more series (pie
//                        and donut: slices), else no legend. "legend.visible"
//                        false hides it.
//   major gridlines on; no chart-area fill (the picture paints its own
//   background under the chart).
#pragma once

#include "core/json_fwd.h"

#include "model/chart.h"

namespace chart_stand_in {

sheetloom_model::chart::Chart chart_model(const core::Json& chart);

}  // namespace chart_stand_in
