/*
 * Turns a custGeom element's path list into numeric paths. The avLst and gdLst guide lists are
 * compiled once into steps that refer to table slots by number, and for each path those steps are
 * replayed against the built-in guides of that path's own width and height. The path's commands
 * are then read in order, with a pen carrying the current point from one to the next, because arcs
 * and closes depend on where the previous command ended. Both the replay and the drawing use one
 * shared guide table, so a path has to be finished before the table is given the next path's size.
 */
#include "pptx/custgeom.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <utility>

namespace sheetloom_pptx::custgeom {

namespace custgeom_detail {

using sheetloom_model::CustomPath;
using sheetloom_model::PathFill;
using sheetloom_model::PathText;

constexpr double kPi = std::numbers::pi;
// A DrawingML angle unit is 1/60000 of a degree.
constexpr double kAngleToRadians = kPi / 180.0 / 60000.0;

// NaN and the infinities become 0, not the limit. The finite test has to come first, because
// std::clamp hands a NaN back unchanged.
double held(double v) { return std::isfinite(v) ? std::clamp(v, -kValueLimit, kValueLimit) : 0.0; }

// The text as a decimal number (optional sign, digits, fraction, exponent);
// none when it is not one or not finite.
std::optional<double> decimal(std::string_view text) {
  text = xml::trim_space(text);
  // std::from_chars accepts no leading plus, so it is taken off by hand here.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    // "+-5" is no number.
    if (text.starts_with('-')) return std::nullopt;
  }
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end test refuses trailing text, so "12px" is no number instead of 12. from_chars also
  // reads "inf" and "nan", which is why finiteness is tested as well.
  if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

double decimal_attr(const xml::El& el, std::string_view name) {
  const auto text = el.attr(name);
  return text ? decimal(*text).value_or(0.0) : 0.0;
}

// The operator and up to three argument tokens of a formula.
struct Formula {
  std::string_view op;
  // Views into the attribute's text, usable for as long as that text lives.
  std::array<std::string_view, 3> args;
  std::size_t arg_count = 0;
};

Formula split(std::string_view text) {
  Formula f;
  std::size_t seen = 0;
  while (seen < 4) {
    while (std::size_t n = xml::space_at(text)) text.remove_prefix(n);
    if (text.empty()) break;
    std::size_t len = 0;
    while (len < text.size() && xml::space_at(text.substr(len)) == 0) ++len;
    const std::string_view token = text.substr(0, len);
    text.remove_prefix(len);
    if (seen == 0)
      f.op = token;
    else
      f.args[f.arg_count++] = token;
    ++seen;
  }
  return f;
}

double angle_value(double v) { return v * kAngleToRadians; }

enum class Op : std::uint8_t { mul_div, add_sub, add_div, if_else, abs, at2, cat2, sat2, cos, sin, tan, max, min, mod, pin, sqrt, val, zero };

Op op_of(std::string_view name) {
  static constexpr std::pair<std::string_view, Op> kOps[] = {
      {"*/", Op::mul_div}, {"+-", Op::add_sub}, {"+/", Op::add_div}, {"?:", Op::if_else}, {"abs", Op::abs},
      {"at2", Op::at2},    {"cat2", Op::cat2},  {"sat2", Op::sat2},  {"cos", Op::cos},    {"sin", Op::sin},
      {"tan", Op::tan},    {"max", Op::max},    {"min", Op::min},    {"mod", Op::mod},    {"pin", Op::pin},
      {"sqrt", Op::sqrt},  {"val", Op::val},
  };
  for (const auto& [text, op] : kOps)
    if (text == name) return op;
  // An unknown operator still yields a step, so its guide exists with the value 0 and later
  // formulas can name it.
  return Op::zero;
}

// A formula argument: a slot of the table, or a number when the token named
// no guide at the time its formula was read.
struct Arg {
  // Below zero means that number is used in place of a slot.
  std::int32_t slot = -1;
  double number = 0;
};

// One gd, resolved: its operator, arguments and the slot it stores into.
struct Step {
  Op op = Op::zero;
  std::uint8_t arg_count = 0;
  std::array<Arg, 3> args{};
  std::uint32_t target = 0;
};

// Reads slots as they stand at this moment, so a step sees the results of the steps run before it.
// The result may still be infinite or out of range; the caller passes it through held.
double compute(const Step& step, const std::vector<double>& values) {
  if (step.arg_count == 0) return 0;
  const auto arg = [&](std::size_t i) {
    // Missing arguments read as 0, so "+- a b" with two arguments gives a + b. The two dividing
    // operators insist on three arguments and a divisor other than zero.
    if (i >= step.arg_count) return 0.0;
    const Arg& a = step.args[i];
    return a.slot >= 0 ? values[static_cast<std::size_t>(a.slot)] : a.number;
  };
  const double x = arg(0), y = arg(1), z = arg(2);
  const bool three = step.arg_count == 3;
  switch (step.op) {
    case Op::mul_div: return three && z != 0 ? x * y / z : 0.0;
    case Op::add_sub: return x + y - z;
    case Op::add_div: return three && z != 0 ? (x + y) / z : 0.0;
    case Op::if_else: return x > 0 ? y : z;
    case Op::abs: return std::abs(x);
    // Converted back into file angle units: "at2 1 1" is 45 degrees and gives 2700000.
    case Op::at2: return std::atan2(y, x) / kAngleToRadians;
    // The angle comes from the last two arguments and the first one scales it: "cat2 10 3 4" gives
    // 6, and sat2 with the same arguments gives 8.
    case Op::cat2: return x * std::cos(std::atan2(z, y));
    case Op::sat2: return x * std::sin(std::atan2(z, y));
    case Op::cos: return x * std::cos(angle_value(y));
    case Op::sin: return x * std::sin(angle_value(y));
    case Op::tan: return x * std::tan(angle_value(y));
    case Op::max: return std::max(x, y);
    case Op::min: return std::min(x, y);
    case Op::mod: return std::sqrt(x * x + y * y + z * z);
    // The arguments are low, value, high: "pin 0 120 100" gives 100. The low bound is tested first
    // and so wins when the bounds are crossed, a case for which std::clamp has no defined result.
    case Op::pin: return y < x ? x : (z < y ? z : y);
    case Op::sqrt: return std::sqrt(std::max(x, 0.0));
    case Op::val: return x;
    case Op::zero: return 0;
  }
  return 0;
}

// The built-in guides in the order their slots are made.
constexpr std::array<std::string_view, 47> kBuiltinNames = {
    "w",    "h",    "l",    "t",    "r",    "b",     "hc",   "vc",   "ss",    "ls",   "cd2",   "cd4",
    "cd8",  "3cd4", "3cd8", "5cd8", "7cd8", "wd2",   "hd2",  "ssd2", "wd3",   "hd3",  "ssd3",  "wd4",
    "hd4",  "ssd4", "wd5",  "hd5",  "ssd5", "wd6",   "hd6",  "ssd6", "wd8",   "hd8",  "ssd8",  "wd10",
    "hd10", "ssd10", "wd12", "hd12", "ssd12", "wd16", "hd16", "ssd16", "wd32", "hd32", "ssd32",
};

// The values must stand in the same order as kBuiltinNames, since nothing but the position ties a
// value to its name. For 200 by 100, hc is 100, vc is 50, ss is 100 and ssd2 is 50.
std::array<double, kBuiltinNames.size()> builtin_values(double w, double h) {
  w = held(w);
  h = held(h);
  const double ss = std::min(w, h);
  std::array<double, kBuiltinNames.size()> v = {
      w, h, 0, 0, w, h, w / 2, h / 2, ss, std::max(w, h), 10800000, 5400000, 2700000, 16200000, 8100000, 13500000, 18900000,
  };
  // The first 17 values are listed above; ten divisors times three sides fill slots 17 to 46,
  // which matches the 47 names.
  std::size_t i = 17;
  for (double n : {2, 3, 4, 5, 6, 8, 10, 12, 16, 32}) {
    v[i++] = w / n;
    v[i++] = h / n;
    v[i++] = ss / n;
  }
  return v;
}

}  // namespace custgeom_detail

// A guide list resolved against the names of a table.
struct custgeom_detail::Program {
  std::vector<Step> steps;

  // Reads the list's gd children as the table's names stand when each is
  // read, adding to the table the names it stores.
  static Program compile(const xml::El* list, Guides& table);
  void run(Guides& table) const {
    // Steps run in list order and each result is stored before the next step is computed. The
    // slots are indexes into the table the program was compiled against, so it must be run on that
    // table.
    for (const Step& step : steps) table.values_[step.target] = held(compute(step, table.values_));
  }
  // Gives the built-in slots of a table made by with_builtins a new space.
  static void respace(Guides& table, double w, double h) {
    const auto values = builtin_values(w, h);
    // Overwrites just the leading built-in slots. A gd that redefined a built-in name such as w is
    // undone here too, and takes effect again when its step is replayed. Slots of other guides
    // keep the previous space's values until then.
    std::copy(values.begin(), values.end(), table.values_.begin());
  }
};

namespace custgeom_detail {

// Arguments are resolved before the guide's own name is added. With "+- x 5 0" stored as x twice,
// the first step finds no x, reads it as 0 and gives 5; the second reads the slot and gives 10.
// Since the choice between slot and number is fixed here, a replay gives the same results although
// x is in the table by then.
Program Program::compile(const xml::El* list, Guides& table) {
  Program program;
  if (!list) return program;
  std::size_t read = 0;
  for (const xml::Node& node : list->children) {
    const xml::El* gd = node.element();
    if (!gd || !gd->is("gd")) continue;
    // Counts gd elements before their attributes are checked, so incomplete ones use up the limit
    // too.
    if (read++ == kMaxListGuides) break;
    const auto name = gd->attr("name");
    const auto fmla = gd->attr("fmla");
    if (!name || !fmla) continue;
    const Formula formula = split(*fmla);
    Step step;
    step.op = op_of(formula.op);
    step.arg_count = static_cast<std::uint8_t>(formula.arg_count);
    for (std::size_t i = 0; i < formula.arg_count; ++i) {
      const std::string_view token = xml::trim_space(formula.args[i]);
      if (const auto it = table.slots_.find(token); it != table.slots_.end())
        step.args[i].slot = static_cast<std::int32_t>(it->second);
      else
        step.args[i].number = held(decimal(token).value_or(0.0));
    }
    if (const auto it = table.slots_.find(*name); it != table.slots_.end()) {
      // A full table takes nothing more, not even a new value for a name
      // it holds.
      if (table.values_.size() >= kMaxTableGuides) continue;
      step.target = it->second;
    } else {
      if (table.values_.size() >= kMaxTableGuides) continue;
      // The new slot is the next index of values_, so the push_back below must accompany each new
      // name. It stores 0 as a placeholder until the program runs.
      step.target = static_cast<std::uint32_t>(table.values_.size());
      table.slots_.emplace(std::string(*name), step.target);
      table.values_.push_back(0);
    }
    program.steps.push_back(step);
  }
  return program;
}

// Where the pen stands while a path's commands are read.
struct Pen {
  PathText text;
  double x = 0, y = 0;
  // Where the current subpath began, which is where a close returns the pen.
  double start_x = 0, start_y = 0;
};

struct Pt {
  double x = 0, y = 0;
};

Pt point_of(const xml::El& pt, const Guides& guides) {
  const auto x = pt.attr("x");
  const auto y = pt.attr("y");
  return {guides.get(x ? *x : "0"), guides.get(y ? *y : "0")};
}

double guide_attr(const xml::El& el, std::string_view name, const Guides& guides) {
  const auto text = el.attr(name);
  return guides.get(text ? *text : "0");
}

// The points of an element's pt children, up to `wanted` + 1 so that a
// count other than `wanted` shows.
std::size_t points_of(const xml::El& el, const Guides& guides, Pt* out, std::size_t wanted) {
  std::size_t count = 0;
  for (const xml::Node& node : el.children) {
    const xml::El* child = node.element();
    if (!child || !child->is("pt")) continue;
    // Points beyond `wanted` are counted but not stored, so `out` needs room for `wanted` points
    // and no more.
    if (count < wanted) out[count] = point_of(*child, guides);
    if (++count > wanted) break;
  }
  return count;
}

// The arc starts at the pen, and the ellipse's centre is worked out from that. A zero radius or
// sweep draws nothing and leaves the pen where it is.
void arc_to(const xml::El& el, const Guides& guides, Pen& pen) {
  const double wr = guide_attr(el, "wR", guides);
  const double hr = guide_attr(el, "hR", guides);
  const double st_ang = guide_attr(el, "stAng", guides);
  const double sw_ang = guide_attr(el, "swAng", guides);
  if (std::abs(wr) < 1e-9 || std::abs(hr) < 1e-9 || sw_ang == 0) return;

  const double st = angle_value(st_ang);
  const double sw = std::clamp(angle_value(sw_ang), -4 * kPi, 4 * kPi);
  // The file's angles are visual; the ellipse is walked by its parameter.
  const double a0 = std::atan2(wr * std::sin(st), hr * std::cos(st));
  // With wr 200 and hr 100, a visual 45 degrees becomes atan2(2, 1), about 63.4 degrees of
  // parameter. On a circle the two are equal.
  double a1 = std::atan2(wr * std::sin(st + sw), hr * std::cos(st + sw));
  constexpr double kFullTurn = 2 * kPi - 1e-9;
  // After a whole turn a1 would fall back on a0 and the span would vanish, so the turn is put in
  // by hand. Longer sweeps also come out as one turn that ends at its start.
  if (std::abs(sw) >= kFullTurn) {
    a1 = a0 + std::copysign(2 * kPi, sw);
  } else if (sw > 0) {
    // Both angles come from atan2, so one turn always suffices; the bound
    // only guards the loop.
    for (int i = 0; i < 4 && a1 < a0; ++i) a1 += 2 * kPi;
  } else {
    // atan2 wraps at half a turn, so a1 may land on the wrong side of a0. On a circle, from -170
    // degrees by -20 it gives 170, and taking off one turn makes it -190.
    for (int i = 0; i < 4 && a1 > a0; ++i) a1 -= 2 * kPi;
  }

  // Chosen so that the parameter a0 falls on the pen: with the pen at x 100, wr 40 and a0 0, the
  // centre's x is 60.
  const double cx = pen.x - wr * std::cos(a0);
  const double cy = pen.y - hr * std::sin(a0);
  const double span = a1 - a0;
  // A piece spans about a quarter turn at most, to keep the cubic close to the ellipse; half a
  // turn takes two. The lower bound of 1 keeps the division below from dividing by zero.
  const int segments = static_cast<int>(std::clamp(std::ceil(std::abs(span) / (kPi / 2)), 1.0, 16.0));
  const double d = span / segments;
  // The usual handle length for a circular arc of angle d, about 0.5523 for a quarter turn. It
  // takes the sign of d, so the handles also point the right way for negative sweeps.
  const double k = 4.0 / 3.0 * std::tan(d / 4);
  double t0 = a0;
  for (int i = 0; i < segments; ++i) {
    const double t1 = t0 + d;
    const double end_x = cx + wr * std::cos(t1);
    const double end_y = cy + hr * std::sin(t1);
    pen.text.cubic_to(cx + wr * (std::cos(t0) - k * std::sin(t0)), cy + hr * (std::sin(t0) + k * std::cos(t0)),
                      cx + wr * (std::cos(t1) + k * std::sin(t1)), cy + hr * (std::sin(t1) - k * std::cos(t1)),
                      end_x, end_y);
    pen.x = end_x;
    pen.y = end_y;
    t0 = t1;
  }
}

// A command without the points it needs is skipped: nothing is drawn, the pen stays, and the path
// goes on with the next command. Unknown names are passed over likewise.
void command(const xml::El& el, const Guides& guides, Pen& pen) {
  const std::string_view name = el.local();
  if (name == "moveTo" || name == "lnTo") {
    const xml::El* pt = el.child("pt");
    if (!pt) return;
    const Pt p = point_of(*pt, guides);
    if (name == "moveTo") {
      pen.text.move_to(p.x, p.y);
      pen.start_x = p.x;
      pen.start_y = p.y;
    } else {
      pen.text.line_to(p.x, p.y);
    }
    pen.x = p.x;
    pen.y = p.y;
  } else if (name == "quadBezTo") {
    std::array<Pt, 2> p;
    // The count must match exactly; points_of reports 3 for three or more points, so surplus
    // points reject the command too.
    if (points_of(el, guides, p.data(), p.size()) != p.size()) return;
    pen.text.quad_to(p[0].x, p[0].y, p[1].x, p[1].y);
    pen.x = p[1].x;
    pen.y = p[1].y;
  } else if (name == "cubicBezTo") {
    std::array<Pt, 3> p;
    if (points_of(el, guides, p.data(), p.size()) != p.size()) return;
    pen.text.cubic_to(p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y);
    pen.x = p[2].x;
    pen.y = p[2].y;
  } else if (name == "arcTo") {
    arc_to(el, guides, pen);
  } else if (name == "close") {
    pen.text.close();
    // A command that follows without a moveTo, an arcTo for instance, starts from here.
    pen.x = pen.start_x;
    pen.y = pen.start_y;
  }
}

PathFill fill_of(const xml::El& path) {
  const auto fill = path.attr("fill");
  if (!fill) return PathFill::norm;
  if (*fill == "none") return PathFill::none;
  if (*fill == "lighten") return PathFill::lighten;
  if (*fill == "lightenLess") return PathFill::lightenLess;
  if (*fill == "darken") return PathFill::darken;
  if (*fill == "darkenLess") return PathFill::darkenLess;
  return PathFill::norm;
}

// A geometry's guide lists, resolved once; every path replays them in its
// own space.
class Space {
 public:
  // Compiling needs the table's names and not its values, so a space of 0 by 0 will do. avLst goes
  // first so that formulas of gdLst can name its guides.
  explicit Space(const xml::El& cust_geom) : table_(Guides::with_builtins(0, 0)) {
    adjust_ = Program::compile(cust_geom.child("avLst"), table_);
    formulas_ = Program::compile(cust_geom.child("gdLst"), table_);
  }

  // Returns the one shared table, refilled: the next call overwrites what the reference shows. The
  // order matters, as adjust values may use the built-ins and formulas may use both.
  const Guides& guides_for(double w, double h) {
    Program::respace(table_, w, h);
    adjust_.run(table_);
    formulas_.run(table_);
    return table_;
  }

 private:
  Guides table_;
  Program adjust_;
  Program formulas_;
};

CustomPath read_path(const xml::El& path, double shape_w, double shape_h, Space& space) {
  const double pw = decimal_attr(path, "w");
  const double ph = decimal_attr(path, "h");
  // One positive side is enough: a path with w 100 and no h gets a space of 100 by 0, not the
  // shape's size.
  const bool own_size = std::max(pw, ph) > 0;
  const double w = held(own_size ? pw : shape_w);
  const double h = held(own_size ? ph : shape_h);
  const Guides& guides = space.guides_for(w, h);

  Pen pen;
  std::size_t commands = 0;
  for (const xml::Node& node : path.children) {
    const xml::El* el = node.element();
    if (!el) continue;
    if (commands++ == kMaxCommands) break;
    command(*el, guides, pen);
  }

  CustomPath out;
  out.data = pen.text.take();
  // The minimum of 1 applies to the reported size alone; the guides were already evaluated with
  // the smaller value.
  out.width = own_size ? pw : std::max(w, 1.0);
  out.height = own_size ? ph : std::max(h, 1.0);
  // A missing attribute leaves the outline on; it takes an explicit false to turn it off.
  out.stroke = path.boolean("stroke") != false;
  out.fill = fill_of(path);
  return out;
}

}  // namespace custgeom_detail

Guides Guides::with_builtins(double w, double h) {
  using custgeom_detail::kBuiltinNames;
  const auto values = custgeom_detail::builtin_values(w, h);
  Guides g;
  g.slots_.reserve(kBuiltinNames.size() * 2);
  // The names are distinct and go into an empty table, so name i gets slot i. Program::respace
  // relies on that.
  for (std::size_t i = 0; i < kBuiltinNames.size(); ++i) g.set(kBuiltinNames[i], values[i]);
  return g;
}

void Guides::set(std::string_view name, double value) {
  // A full table also refuses a new value for a name it already holds, as Program::compile does.
  if (values_.size() >= kMaxTableGuides) return;
  value = custgeom_detail::held(value);
  if (const auto it = slots_.find(name); it != slots_.end()) {
    values_[it->second] = value;
  } else {
    slots_.emplace(std::string(name), static_cast<std::uint32_t>(values_.size()));
    values_.push_back(value);
  }
}

const double* Guides::find(std::string_view name) const {
  const auto it = slots_.find(name);
  // The pointer leads into values_, so adding a guide afterwards may leave it dangling.
  return it == slots_.end() ? nullptr : &values_[it->second];
}

double Guides::get(std::string_view token) const {
  token = xml::trim_space(token);
  if (const double* value = find(token)) return *value;
  return custgeom_detail::held(custgeom_detail::decimal(token).value_or(0.0));
}

void Guides::eval_list(const xml::El* list) {
  custgeom_detail::Program::compile(list, *this).run(*this);
}

std::vector<sheetloom_model::CustomPath> read_cust_geom(const xml::El& cust_geom, double width, double height) {
  using namespace custgeom_detail;
  std::vector<CustomPath> out;
  const xml::El* path_list = cust_geom.child("pathLst");
  if (!path_list) return out;
  // A box that is no number is no box: its guides read 0, its paths 1 by 1.
  width = held(width);
  height = held(height);
  // Built once for the whole element, so the guide lists are parsed a single time however many
  // paths follow.
  Space space(cust_geom);
  for (const xml::Node& node : path_list->children) {
    const xml::El* path = node.element();
    if (!path || !path->is("path")) continue;
    if (out.size() == kMaxPaths) break;
    out.push_back(read_path(*path, width, height, space));
  }
  return out;
}

}  // namespace sheetloom_pptx::custgeom
