/*
 * Reads a shape's camera out of scene markup and flattens it into a 2-D affine transform for the
 * shape's drawing. shape_affine runs the whole path: from_raw cuts out the camera tag and its
 * optional rotation with tag, attr and number, falls back on the preset table for angles, and
 * hands a Camera to affine. affine sends the box's corners through project, which calls rotate,
 * and fits a matrix to where they land. The functions share no changing state. The text readers
 * return views into the markup, so the markup must outlive them.
 */
#include "render/camera.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>

namespace sheetloom_render::camera {
namespace {

using sheetloom_geom::Affine;
using sheetloom_geom::Point;

struct Preset {
  std::string_view name;
  Camera camera;
};

// The angles are stored with the signs that rotate expects and are copied as they stand, unlike a
// `rot` tag's lat and lon, which from_raw negates. A new row needs the array's size raised with
// it.
constexpr std::array<Preset, 35> kPresets{{
    {"orthographicFront", {0, 0, 0, 0}},
    {"isometricTopUp", {215.52, 134.75, 240.17, 0}},
    {"isometricTopDown", {324.69, 45.3, 299.88, 0}},
    {"isometricBottomUp", {215.52, 134.75, 240.17, 0}},
    {"isometricBottomDown", {215.36, 225.28, 119.86, 0}},
    {"isometricLeftUp", {324.94, 44.77, 0.03, 0}},
    {"isometricLeftDown", {144.84, 224.73, 179.95, 0}},
    {"isometricRightUp", {324.81, 44.75, 359.98, 0}},
    {"isometricRightDown", {144.84, 224.73, 179.95, 0}},
    {"isometricOffAxis1Left", {17.94, 64.06, 359.94, 0}},
    {"isometricOffAxis1Right", {341.8, 25.84, 0, 0}},
    {"isometricOffAxis1Top", {238.56, 127.22, 237.03, 0}},
    {"isometricOffAxis2Left", {161.88, 205.84, 179.98, 0}},
    {"isometricOffAxis2Right", {197.91, 244.06, 180.06, 0}},
    {"isometricOffAxis2Top", {301.42, 52.8, 302.97, 0}},
    {"isometricOffAxis3Left", {197.95, 244.05, 180.06, 0}},
    {"isometricOffAxis3Right", {161.88, 205.84, 179.98, 0}},
    {"isometricOffAxis3Bottom", {301.42, 52.78, 302.98, 0}},
    {"isometricOffAxis4Left", {198, 205.84, 180.05, 0}},
    {"isometricOffAxis4Right", {17.94, 64.06, 359.94, 0}},
    {"isometricOffAxis4Bottom", {121.42, 232.75, 237, 0}},
    {"perspectiveLeft", {359.91, 341.75, 0.02, 12.14}},
    {"perspectiveRight", {180.27, 198.23, 179.94, 8.02}},
    {"perspectiveAbove", {18.92, 0.38, 0.09, 16.61}},
    {"perspectiveBelow", {198.83, 180.39, 179.89, 9.31}},
    {"perspectiveAboveLeftFacing", {320.78, 346.02, 340.95, 11.54}},
    {"perspectiveAboveRightFacing", {219.25, 194.14, 198.98, 9.28}},
    {"perspectiveContrastingLeftFacing", {190.42, 136.41, 176.42, 12.21}},
    {"perspectiveContrastingRightFacing", {190.52, 223.59, 183.56, 9.53}},
    {"perspectiveHeroicLeftFacing", {10.89, 346.28, 2.75, 13.22}},
    {"perspectiveHeroicRightFacing", {169.53, 194, 177.22, 8.45}},
    {"perspectiveHeroicExtremeLeftFacing", {351.98, 325.89, 357, 5.98}},
    {"perspectiveHeroicExtremeRightFacing", {188.39, 214.22, 182.81, 5.26}},
    {"perspectiveRelaxed", {50.02, 0.03, 0, 11.32}},
    {"perspectiveRelaxedModerately", {34.42, 0.33, 0.16, 11.14}},
}};

// 60,000ths of a degree in the markup.
constexpr double kAngleUnit = 60'000;

// The match is exact and case-sensitive. The pointer leads into the constant table, so it stays
// valid for the life of the program.
const Camera* preset(std::string_view name) {
  for (const Preset& p : kPresets)
    if (p.name == name) return &p.camera;
  return nullptr;
}

// The remainder may land just above 0 or just below 360, so both ends count: 720 leaves 0, and
// 359.9999999 is within 1e-6 of a full turn. An angle that is not finite leaves NaN, fails both
// tests and is not a whole turn.
bool whole_turns(double degrees) {
  const double r = std::fabs(std::fmod(degrees, 360.0));
  return r <= 1e-6 || r >= 360 - 1e-6;
}

double radians(double degrees) { return degrees * std::numbers::pi / 180; }

// A missing or unreadable attribute counts as 0, so a rotation may name just some of its angles.
// For example, 5400000 / 60000 gives 90 degrees.
double angle(std::string_view rot, std::string_view name) {
  const auto text = attr(rot, name);
  const auto v = text ? number(*text) : std::nullopt;
  return v ? *v / kAngleUnit : 0;
}

}  // namespace

std::optional<std::string_view> tag(std::string_view markup, std::string_view start) {
  const std::size_t at = markup.find(start);
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t end = markup.find('>', at);
  if (end == std::string_view::npos) return std::nullopt;
  // The result is a view into `markup` itself, not a copy; from_raw depends on this when it works
  // out the tag's offset from the two data pointers.
  return markup.substr(at, end - at + 1);
}

std::optional<std::string_view> attr(std::string_view tag, std::string_view name) {
  for (std::size_t at = tag.find(name); at != std::string_view::npos; at = tag.find(name, at + 1)) {
    // The space before and the `="` after make sure a whole attribute name was hit. Looking for
    // `w` in `prstw="1" w="2"` skips the first w, because a letter comes before it.
    if (at == 0 || tag[at - 1] != ' ') continue;
    const std::size_t after = at + name.size();
    if (tag.substr(after, 2) != "=\"") continue;
    const std::size_t end = tag.find('"', after + 2);
    if (end == std::string_view::npos) return std::nullopt;
    return tag.substr(after + 2, end - after - 2);
  }
  return std::nullopt;
}

std::optional<double> number(std::string_view text) {
  // std::from_chars does not accept a leading plus, so it is taken off here. A second sign is then
  // refused, or "+-5" would read as -5.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // Out of range: the text is a number but too large or too small for a
  // double; strtod gives its infinity or its nearest value towards 0, and
  // the callers' finite checks and caps decide.
  if (ec == std::errc::result_out_of_range && end == text.data() + text.size())
    return std::strtod(std::string(text).c_str(), nullptr);
  // Trailing text makes the whole value unreadable, so "12pt" gives none rather than 12.
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return v;
}

std::optional<Camera> from_raw(std::string_view markup) {
  const auto head = tag(markup, "camera ");
  if (!head) return std::nullopt;
  const std::string_view name = attr(*head, "prst").value_or("orthographicFront");
  const Camera* row = preset(name);
  // A perspective name starts with distance 11, which survives when the name is not in the table
  // but a rotation is given. A row with its own distance replaces it below, such as 12.14 for
  // perspectiveLeft.
  double p = name.size() >= 11 && name.starts_with("perspective") ? 11 : 0;

  std::optional<std::string_view> rot;
  // A self-closing tag has no content to search. Otherwise the search for `rot ` stops at the
  // closing camera tag, so that a rotation belonging to a later element is not taken for the
  // camera's.
  if (!head->ends_with("/>")) {
    const std::size_t start = std::size_t(head->data() - markup.data());
    const std::size_t open_end = start + head->size();
    const std::size_t close = markup.find("camera>", start);
    if (close == std::string_view::npos || close < open_end) return std::nullopt;
    rot = tag(markup.substr(open_end, close - open_end), "rot ");
  }

  Camera camera;
  if (rot) {
    // An explicit rotation replaces all three preset angles, and the preset then supplies just the
    // distance. Latitude and longitude change sign here while the revolution does not.
    camera.ax = -angle(*rot, "lat");
    camera.ay = -angle(*rot, "lon");
    camera.az = angle(*rot, "rev");
    if (row && row->p > 0) p = row->p;
    camera.p = p;
  } else {
    if (!row) return std::nullopt;
    camera = *row;
  }
  // With no turn left, a flat box keeps depth 0 and even a perspective would scale it by 1, so
  // there is nothing to transform.
  if (whole_turns(camera.ax) && whole_turns(camera.ay) && whole_turns(camera.az)) return std::nullopt;
  return camera;
}

// The order of the three turns matters, as each works on the result of the one before. With ay =
// 90 and the others 0, (1, 0, 0) becomes (0, 0, -1), which project treats as farther away.
Vec3 rotate(const Camera& camera, Vec3 v) {
  const double ay = radians(camera.ay), ax = radians(camera.ax), az = radians(camera.az);
  const double x1 = v.x * std::cos(ay) + v.z * std::sin(ay);
  const double z1 = -v.x * std::sin(ay) + v.z * std::cos(ay);
  const double y1 = v.y * std::cos(ax) - z1 * std::sin(ax);
  const double z2 = v.y * std::sin(ax) + z1 * std::cos(ax);
  const double x2 = x1 * std::cos(az) + y1 * std::sin(az);
  const double y2 = -x1 * std::sin(az) + y1 * std::cos(az);
  return {x2, y2, z2};
}

Point project(const Camera& camera, Vec3 v, double longer) {
  const Vec3 r = rotate(camera, v);
  Point out{r.x, r.y};
  if (camera.p > 0) {
    const double distance = camera.p * longer;
    // Points with positive z grow and those with negative z shrink: p = 11 and a longer side of
    // 100 give distance 1100, so z = 50 scales by 1100 / 1050, about 1.05. A point level with or
    // behind the camera gives an infinite or negative factor and stays unscaled.
    const double f = distance / (distance - r.z);
    if (std::isfinite(f) && f > 0) out = {out.x * f, out.y * f};
  }
  return out;
}

std::optional<Affine> affine(const Camera& camera, double w, double h) {
  if (!std::isfinite(w) || !std::isfinite(h) || !(w > 0) || !(h > 0)) return std::nullopt;
  const double longer = std::max(w, h);
  const Point corners[4] = {{-w / 2, -h / 2}, {w / 2, -h / 2}, {w / 2, h / 2}, {-w / 2, h / 2}};
  double xx = 0, xy = 0, yx = 0, yy = 0, sx = 0, sy = 0;
  Point mean{};
  // The corners lie symmetrically about the centre, so their x and y products cancel and the
  // least-squares fit splits into one division per axis. For w = 100, sx is 4 × 50² = 10000.
  for (const Point& c : corners) {
    const Point q = project(camera, {c.x, c.y, 0}, longer);
    xx += c.x * q.x;
    xy += c.x * q.y;
    yx += c.y * q.x;
    yy += c.y * q.y;
    sx += c.x * c.x;
    sy += c.y * c.y;
    mean = {mean.x + q.x / 4, mean.y + q.y / 4};
  }
  // Column x of the matrix is where the box's x axis goes, column y where
  // its y axis goes.
  const double a = xx / sx, b = xy / sx, c = yx / sy, d = yy / sy;
  const double cx = w / 2, cy = h / 2;
  // The offset sends the box's centre to the centre plus the mean of the projected corners. With a
  // parallel turn of 60 degrees about y and w = 100, a is 0.5 and the x offset 50 - 25 = 25, so 0
  // to 100 becomes 25 to 75.
  const Affine m{a, b, c, d, cx + mean.x - (a * cx + c * cy), cy + mean.y - (b * cx + d * cy)};
  for (double v : {m.a, m.b, m.c, m.d, m.e, m.f})
    if (!std::isfinite(v)) return std::nullopt;
  // A box seen edge-on, as with ay = 90, collapses to a line and its determinant is practically 0;
  // such a matrix could not be inverted.
  if (!(std::fabs(m.determinant()) > 1e-9)) return std::nullopt;
  return m;
}

std::optional<Affine> shape_affine(std::string_view scene, double w, double h) {
  const auto camera = from_raw(scene);
  return camera ? affine(*camera, w, h) : std::nullopt;
}

}  // namespace sheetloom_render::camera
