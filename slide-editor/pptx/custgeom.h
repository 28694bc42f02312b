// A DrawingML custom geometry turned into the model's custom paths: the
// guides are evaluated here and arcs become cubics, so the paths the
// rasteriser sees hold nothing but numbers in the path's own space.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/shape.h"
#include "pptx/xml.h"

namespace sheetloom_pptx::custgeom {

inline constexpr std::size_t kMaxPaths = 1000;
inline constexpr std::size_t kMaxCommands = 100000;    // per path
inline constexpr std::size_t kMaxListGuides = 5000;    // gd children read per list
inline constexpr std::size_t kMaxTableGuides = 10000;  // entries one table holds
// Every value a table holds, and every number a formula reads, stays within
// this; products of two such values stay finite.
inline constexpr double kValueLimit = 1e15;

namespace custgeom_detail {
struct Program;
}

// The guides of one path: name (exact, case-sensitive) to value. Values are
// always finite and within ±kValueLimit.
class Guides {
 public:
  // An empty table; `with_builtins` is what a path starts from.
  Guides() = default;
  // The built-in guides (w, h, l, t, r, b, hc, vc, ss, ls, wd2 … ssd32,
  // cd2 … 7cd8) of a w by h path space.
  static Guides with_builtins(double w, double h);

  // Evaluates the gd children of an avLst or gdLst in order into the table;
  // nothing for a null list.
  void eval_list(const xml::El* list);
  // One formula argument: a guide of the table by name, else the token as a
  // decimal number (0 when it is none).
  double get(std::string_view token) const;

  // Stores a value (made finite and held to the limit) unless the table is
  // full.
  void set(std::string_view name, double value);
  const double* find(std::string_view name) const;
  std::size_t size() const { return values_.size(); }

 private:
  friend struct custgeom_detail::Program;

  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  // Which names a table holds never depends on the values, only on the
  // lists read; so a list is resolved to slots once and replayed for every
  // path space.
  std::unordered_map<std::string, std::uint32_t, NameHash, std::equal_to<>> slots_;
  std::vector<double> values_;
};

// The paths of a custGeom element for a shape box of width by height English
// Metric Units (21600 by 21600 for a shape without a transform). Never fails;
// an empty list means the element gives no usable path.
std::vector<sheetloom_model::CustomPath> read_cust_geom(const xml::El& cust_geom, double width, double height);

}  // namespace sheetloom_pptx::custgeom
