// slide-editor: the presentation engine from the command line.
//
//   slide-editor presets    the preset shape catalogue as JSON
#include "geom/preset.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

using sheetloom_geom::preset::PresetGroup;

constexpr std::string_view kUsage =
    "usage: slide-editor presets\n"
    "  presets   print the preset shape catalogue as JSON\n";

std::string_view group_name(PresetGroup g) {
  switch (g) {
    case PresetGroup::Lines: return "Lines";
    case PresetGroup::Rectangles: return "Rectangles";
    case PresetGroup::Basic: return "Basic";
    case PresetGroup::BlockArrows: return "BlockArrows";
    case PresetGroup::Equation: return "Equation";
    case PresetGroup::Flowchart: return "Flowchart";
    case PresetGroup::StarsAndBanners: return "StarsAndBanners";
    case PresetGroup::Callouts: return "Callouts";
    case PresetGroup::ActionButtons: return "ActionButtons";
  }
  return "";
}

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string json_number(double v) {
  if (!std::isfinite(v)) return "null";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

int print_presets() {
  std::string out = "[\n";
  bool first = true;
  for (const auto& row : sheetloom_geom::preset::PRESETS) {
    out += first ? "  " : ",\n  ";
    first = false;
    out += "{\"name\": " + json_string(row.name) + ", \"display_name\": " + json_string(row.display_name) +
           ", \"group\": " + json_string(group_name(row.group)) + ", \"adjust_defaults\": [";
    for (std::size_t i = 0; i < row.adjust_defaults.size(); ++i) {
      if (i) out += ", ";
      out += json_number(row.adjust_defaults[i]);
    }
    out += "]}";
  }
  out += "\n]\n";
  std::fputs(out.c_str(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view command = argc > 1 ? argv[1] : "";
  if (command == "presets" && argc == 2) return print_presets();
  std::fputs(kUsage.data(), stderr);
  return 2;
}
