// Resampling with a triangle (tent) filter, one axis at a time. The filter
// widens with the reduction, so every source pixel counts when shrinking;
// colours are weighted by their alpha so transparent pixels do not darken
// their neighbours' edges. Each source row is filtered across once and
// added into the few output rows it reaches, and weights are computed as
// they are used, so beside the two pictures only a few rows are held.
#include <algorithm>
#include <cmath>
#include <deque>

#include "render/images.h"

namespace sheetloom_render::images {

namespace {

// The source pixels of one axis that reach one output position.
struct Tap {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  double centre = 0;
  double radius = 1;
  double scale = 1;  // 1 / the sum of the raw weights

  float weight(std::uint32_t j) const {
    return float(std::max(0.0, 1 - std::fabs(double(j) - centre) / radius) * scale);
  }
};

std::vector<Tap> taps(std::uint32_t in, std::uint32_t out) {
  const double ratio = double(in) / out;
  const double radius = std::max(ratio, 1.0);
  std::vector<Tap> result(out);
  for (std::uint32_t i = 0; i < out; ++i) {
    Tap& tap = result[i];
    tap.centre = (i + 0.5) * ratio - 0.5;
    tap.radius = radius;
    tap.first = static_cast<std::uint32_t>(std::clamp(std::ceil(tap.centre - radius), 0.0, double(in) - 1));
    tap.last = static_cast<std::uint32_t>(std::clamp(std::floor(tap.centre + radius), 0.0, double(in) - 1));
    double total = 0;
    for (std::uint32_t j = tap.first; j <= tap.last; ++j) total += tap.weight(j);
    if (total > 0) {
      tap.scale = 1 / total;
    } else {
      // Only at the very edges of an enlargement: the nearest pixel alone.
      tap.first = tap.last = static_cast<std::uint32_t>(std::clamp(std::round(tap.centre), 0.0, double(in) - 1));
      tap.centre = tap.first;
    }
  }
  return result;
}

// One source row filtered across: alpha-weighted colour and alpha per
// output column.
void across(const RgbaImage& image, std::uint32_t row, const std::vector<Tap>& columns, std::vector<float>& out) {
  const std::uint8_t* line = image.rgba.data() + std::size_t{row} * image.width * 4;
  for (std::size_t x = 0; x < columns.size(); ++x) {
    const Tap& tap = columns[x];
    float acc[4] = {0, 0, 0, 0};
    for (std::uint32_t j = tap.first; j <= tap.last; ++j) {
      const std::uint8_t* px = line + std::size_t{j} * 4;
      const float wa = tap.weight(j) * px[3];
      acc[0] += wa * px[0];
      acc[1] += wa * px[1];
      acc[2] += wa * px[2];
      acc[3] += wa;
    }
    std::copy(acc, acc + 4, out.begin() + std::ptrdiff_t(x * 4));
  }
}

std::uint8_t filtered_byte(float v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

void emit(const std::vector<float>& acc, std::uint8_t* dst) {
  for (std::size_t x = 0; x < acc.size() / 4; ++x, dst += 4) {
    const float* a = acc.data() + x * 4;
    if (a[3] <= 0) {
      std::fill(dst, dst + 4, 0);
      continue;
    }
    for (int c = 0; c < 3; ++c) dst[c] = filtered_byte(a[c] / a[3]);
    dst[3] = filtered_byte(a[3]);
  }
}

}  // namespace

RgbaImage resize(const RgbaImage& image, std::uint32_t width, std::uint32_t height) {
  width = std::max<std::uint32_t>(width, 1);
  height = std::max<std::uint32_t>(height, 1);
  if (image.width == 0 || image.height == 0 || image.rgba.size() != std::size_t{image.width} * image.height * 4)
    return {};
  if (width == image.width && height == image.height) return image;
  const std::vector<Tap> columns = taps(image.width, width);
  const std::vector<Tap> rows = taps(image.height, height);

  RgbaImage out;
  out.width = width;
  out.height = height;
  out.rgba.resize(std::size_t{width} * height * 4);
  const std::size_t row_floats = std::size_t{width} * 4;
  std::vector<float> line(row_floats);
  std::deque<std::vector<float>> open;  // output rows done .. done + open.size() - 1
  std::uint32_t done = 0;
  for (std::uint32_t j = 0; j < image.height && done < height; ++j) {
    while (done + open.size() < height && rows[done + open.size()].first <= j) open.emplace_back(row_floats, 0.0F);
    bool filtered = false;
    for (std::size_t k = 0; k < open.size(); ++k) {
      const Tap& tap = rows[done + k];
      if (j < tap.first || j > tap.last) continue;
      if (!filtered) across(image, j, columns, line);
      filtered = true;
      const float w = tap.weight(j);
      for (std::size_t i = 0; i < row_floats; ++i) open[k][i] += w * line[i];
    }
    while (!open.empty() && rows[done].last <= j) {
      emit(open.front(), out.rgba.data() + std::size_t{done} * row_floats);
      open.pop_front();
      ++done;
    }
  }
  return out;
}

}  // namespace sheetloom_render::images
