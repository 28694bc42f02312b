// read_cust_geom on the first custGeom of any XML (the root when there is
// none), in a normal box and a box that is no number: it never crashes or
// hangs, and what it writes is always a well-formed path text of finite,
// bounded numbers.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "pptx/custgeom.h"
#include "pptx/xml.h"

namespace {

[[noreturn]] void cust_geom_fault(const char* what, std::string_view detail) {
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

// Each command letter followed by exactly its count of numbers, every number
// at most three decimals and within the limit.
void check_path_text(std::string_view data) {
  std::size_t pos = 0;
  while (pos < data.size()) {
    const char letter = data[pos];
    int numbers = 0;
    switch (letter) {
      case 'M': case 'L': numbers = 2; break;
      case 'Q': numbers = 4; break;
      case 'C': numbers = 6; break;
      case 'Z': numbers = 0; break;
      default: cust_geom_fault("unknown command letter", data.substr(pos, 1));
    }
    pos += 1;
    for (int i = 0; i < numbers; ++i) {
      if (pos >= data.size() || data[pos] != ' ') cust_geom_fault("a command is short of numbers", data);
      const std::size_t start = ++pos;
      while (pos < data.size() && data[pos] != ' ') ++pos;
      const std::string_view number = data.substr(start, pos - start);
      const double v = std::strtod(std::string(number).c_str(), nullptr);
      const auto point = number.find('.');
      if (number.empty() || !std::isfinite(v) || std::abs(v) > sheetloom_pptx::custgeom::kValueLimit ||
          (point != std::string_view::npos && number.size() - point - 1 > 3))
        cust_geom_fault("a number out of form", number);
    }
    if (pos < data.size()) {
      if (data[pos] != ' ' || pos + 1 == data.size()) cust_geom_fault("commands not separated by one space", data);
      ++pos;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace xml = sheetloom_pptx::xml;
  auto doc = xml::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!doc.ok()) return 0;
  const xml::El* geom = doc->root.is("custGeom") ? &doc->root : doc->root.find("custGeom");
  if (!geom) geom = &doc->root;
  for (const auto& [w, h] : {std::pair{914400.0, 457200.0}, std::pair{std::numeric_limits<double>::quiet_NaN(), -1.0}}) {
    const auto paths = sheetloom_pptx::custgeom::read_cust_geom(*geom, w, h);
    if (paths.size() > sheetloom_pptx::custgeom::kMaxPaths) cust_geom_fault("too many paths", "");
    for (const auto& path : paths) {
      if (!std::isfinite(path.width) || !std::isfinite(path.height)) cust_geom_fault("a path space is no number", "");
      check_path_text(path.data);
    }
  }
  return 0;
}
