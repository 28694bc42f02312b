// slide-editor: the presentation engine from the command line.
//
//   slide-editor presets    the preset shape catalogue as JSON
//   slide-editor preset NAME W H [ADJ...] [--svg FILE | --png FILE [--scale S]]
//                           one preset built in a W by H box, as JSON, or its
//                           filled subpaths drawn as SVG or PNG
#include "drawing.h"
#include "json_out.h"

#include "geom/preset.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using sheetloom_geom::preset::PresetGroup;
using slide_editor::json_number;
using slide_editor::json_string;

constexpr std::string_view kUsage =
    "usage: slide-editor presets\n"
    "       slide-editor preset NAME W H [ADJ...] [--svg FILE | --png FILE [--scale S]]\n"
    "  presets   print the preset shape catalogue as JSON\n"
    "  preset    build preset NAME in a W by H box with adjust values ADJ (DrawingML units;\n"
    "            missing ones take the catalogue's defaults) and print its geometry as JSON,\n"
    "            or draw its filled subpaths as SVG in box units, or as PNG at S pixels per\n"
    "            box unit (default 1), and print where the box lies in the picture\n";

constexpr int kFailed = 1;
constexpr int kBadUsage = 2;

int usage_error(std::string_view message) {
  std::fprintf(stderr, "slide-editor: %.*s\n%.*s", static_cast<int>(message.size()), message.data(),
               static_cast<int>(kUsage.size()), kUsage.data());
  return kBadUsage;
}

int failure(std::string_view message) {
  std::fprintf(stderr, "slide-editor: %.*s\n", static_cast<int>(message.size()), message.data());
  return kFailed;
}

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

// The whole argument as a double, or none. Infinities and NaN read as
// such; the caller decides whether it takes them.
std::optional<double> parse_number(std::string_view text) {
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return v;
}

struct PresetRequest {
  std::string name;
  double w = 0;
  double h = 0;
  std::vector<double> adjust;
  std::optional<std::string> svg;
  std::optional<std::string> png;
  std::optional<double> scale;
};

// Parses the arguments after `preset`; on failure gives the message.
std::optional<PresetRequest> parse_preset_args(const std::vector<std::string_view>& args, std::string& error) {
  PresetRequest req;
  std::vector<std::string_view> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (!arg.starts_with("--")) {
      positional.push_back(arg);
      continue;
    }
    if (arg != "--svg" && arg != "--png" && arg != "--scale") {
      error = "unknown option " + std::string(arg);
      return std::nullopt;
    }
    if (i + 1 >= args.size()) {
      error = std::string(arg) + " needs a value";
      return std::nullopt;
    }
    const std::string_view value = args[++i];
    if (arg == "--scale") {
      const auto s = parse_number(value);
      if (!s || !std::isfinite(*s) || *s <= 0) {
        error = "--scale must be a positive number, not \"" + std::string(value) + "\"";
        return std::nullopt;
      }
      req.scale = *s;
      continue;
    }
    auto& target = arg == "--svg" ? req.svg : req.png;
    if (target || value.empty()) {
      error = target ? std::string(arg) + " is given twice" : std::string(arg) + " needs a file name";
      return std::nullopt;
    }
    target = std::string(value);
  }
  if (req.svg && req.png) {
    error = "give --svg or --png, not both";
    return std::nullopt;
  }
  if (req.scale && !req.png) {
    error = "--scale goes with --png";
    return std::nullopt;
  }
  if (positional.size() < 3) {
    error = "preset needs NAME, W and H";
    return std::nullopt;
  }
  req.name = std::string(positional[0]);
  const char* const axes[] = {"W", "H"};
  for (int k = 0; k < 2; ++k) {
    const auto v = parse_number(positional[1 + k]);
    if (!v || !std::isfinite(*v)) {
      error = std::string(axes[k]) + " must be a finite number, not \"" + std::string(positional[1 + k]) + "\"";
      return std::nullopt;
    }
    (k == 0 ? req.w : req.h) = *v;
  }
  for (std::size_t i = 3; i < positional.size(); ++i) {
    const auto v = parse_number(positional[i]);
    if (!v) {
      error = "adjust value " + std::to_string(i - 2) + " must be a number, not \"" + std::string(positional[i]) + "\"";
      return std::nullopt;
    }
    req.adjust.push_back(*v);
  }
  return req;
}

int print_preset(const std::vector<std::string_view>& args) {
  std::string error;
  const auto req = parse_preset_args(args, error);
  if (!req) return usage_error(error);
  const auto geometry = sheetloom_geom::preset::build(req->name, req->adjust, req->w, req->h);
  if (!geometry) return failure("unknown preset \"" + req->name + "\" (slide-editor presets lists them)");
  if (!req->svg && !req->png) {
    std::fputs(slide_editor::geometry_json(*geometry).c_str(), stdout);
    return 0;
  }
  const std::string& file = req->svg ? *req->svg : *req->png;
  const slide_editor::Drawn drawn = req->svg
                                        ? slide_editor::write_svg(*geometry, req->w, req->h, file)
                                        : slide_editor::write_png(*geometry, req->w, req->h, req->scale.value_or(1), file);
  if (!drawn.picture) return failure(drawn.error);
  const auto& p = *drawn.picture;
  const std::string out = "{\"file\": " + json_string(file) + ", \"width\": " + json_number(p.width) +
                          ", \"height\": " + json_number(p.height) + ", \"box\": [" + json_number(p.box.x0) + ", " +
                          json_number(p.box.y0) + ", " + json_number(p.box.x1) + ", " + json_number(p.box.y1) + "]}\n";
  std::fputs(out.c_str(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const std::string_view command = args.empty() ? "" : args[0];
  if (command == "presets" && args.size() == 1) return print_presets();
  if (command == "preset") return print_preset({args.begin() + 1, args.end()});
  if (command.empty()) return usage_error("no command given");
  return usage_error("unknown command \"" + std::string(command) + "\"");
}
