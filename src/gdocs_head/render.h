// Charts rendered for documents: a hidden renderer window booted with the
// chart data at the picture's size, chart operations applied, the placement
// checked and the PNG exported; the window never outlives the call.
#pragma once

#include "core/json.h"
#include "core/result.h"
#include "gdocs_head/head.h"
#include "runtime/forward.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace gdocs_head {

// A picture's size on the page, in EMU.
struct EmuSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
};

struct Rendered {
    std::string png;                  // a chart PNG carrying its chart data
    std::optional<Json> check;        // the placement check, when it found problems
    std::vector<std::string> applied;  // "{op}: applied", in order
};

// `ops` is a JSON array of {op, args}.
runtime::Task<core::Result<Rendered>> render(App app, Json chart_data, Json ops, EmuSize size);

// A new chart's width and height in points.
std::pair<double, double> chart_size(const Json& edit, const Doc& doc, const Json& chart_data);

// The height-to-width ratio of the chart's canvas, within 0.2 to 2; 0.6 when
// it has none.
double data_aspect(const Json& chart_data);

// Points to whole EMU, halves away from zero.
std::int64_t pt_to_emu(double points);

}  // namespace gdocs_head
