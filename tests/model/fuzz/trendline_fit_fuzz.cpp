// Trendline fitting, drawing and captions on any numbers: the rasteriser runs
// them on whatever a chart part holds. Byte 0 picks the type, bytes 1 to 3
// the order, period and which settings are present; then come the intercept,
// forward and backward as doubles, then x, y pairs of doubles. Besides not
// crashing, what is drawn must be finite and stay within its bounds.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "model/trendline.h"

namespace trendline_fuzz {

using sheetloom_model::chart::Series;
using sheetloom_model::chart::Trendline;
using sheetloom_model::chart::TrendlineType;

double take_double(const std::uint8_t*& data, std::size_t& size) {
  double value = 0;
  if (size >= sizeof value) {
    std::memcpy(&value, data, sizeof value);
    data += sizeof value;
    size -= sizeof value;
  }
  return value;
}

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace trendline_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace trendline_fuzz;
  if (size < 4) return 0;
  Trendline line;
  line.type = static_cast<TrendlineType>(data[0] % 6);
  line.order = data[1];
  line.period = data[2];
  const std::uint8_t present = data[3];
  data += 4;
  size -= 4;
  const double intercept = take_double(data, size);
  const double forward = take_double(data, size);
  const double backward = take_double(data, size);
  if (present & 1) line.intercept = intercept;
  if (present & 2) line.forward = forward;
  if (present & 4) line.backward = backward;
  line.display_equation = present & 8;
  line.display_r_squared = present & 16;

  std::vector<double> xs, ys;
  while (size >= 16) {
    xs.push_back(take_double(data, size));
    ys.push_back(take_double(data, size));
  }
  if (const auto fit = line.fit(xs, ys)) {
    check(std::isfinite(fit->r_squared));
    const auto [from, to] = fit->span(line.forward, line.backward);
    for (const auto& p : fit->samples(from, to)) check(std::isfinite(p.x) && std::isfinite(p.y));
    check(fit->samples(from, to).size() <= 10'000);
    (void)line.caption(*fit);
  }

  Series series;
  for (std::size_t i = 0; i < ys.size(); ++i) {
    series.values.emplace_back(ys[i]);
    series.x_values.emplace_back(xs[i]);
  }
  series.trendlines.assign(1 + present % 3, line);
  for (bool xy : {false, true}) {
    for (double y : series.trendline_ys(xy)) check(std::isfinite(y));
  }
  return 0;
}
