// slide-editor: the presentation engine from the command line.
//
//   slide-editor presets    the preset shape catalogue as JSON
//   slide-editor preset NAME W H [ADJ...] [--svg FILE | --png FILE [--scale S]]
//                           one preset built in a W by H box, as JSON, or its
//                           filled subpaths drawn as SVG or PNG
//   slide-editor dump DECK [--counts]
//                           a deck's model as JSON, or the counts of slides,
//                           shapes, texts and chart series
//   slide-editor layout DECK [--slide N]
//                           every text body of the deck (or of slide N) laid
//                           out in its shape's text rectangle, as JSON
//   slide-editor metafile FILE [--png OUT [--size W H]]
//                           an EMF or WMF picture's size and items as JSON,
//                           or its shapes, bitmaps and fills drawn as PNG
//   slide-editor render DECK [--slide N] [--width W] --out DIR
//                           every shown slide (or slide N) drawn W pixels
//                           wide into DIR/slide-<n>.png, a JSON line each
#include "drawing.h"
#include "dump.h"
#include "file_read.h"
#include "json_out.h"
#include "layout_out.h"
#include "metafile_drawing.h"
#include "metafile_json.h"
#include "render_out.h"

#include "geom/preset.h"

#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <new>
#include <optional>
#include <variant>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using sheetloom_geom::preset::PresetGroup;
using slide_editor::json_number;
using slide_editor::json_string;

constexpr std::string_view kUsage =
    "usage: slide-editor presets\n"
    "       slide-editor preset NAME W H [ADJ...] [--svg FILE | --png FILE [--scale S]]\n"
    "       slide-editor dump DECK [--counts]\n"
    "       slide-editor layout DECK [--slide N]\n"
    "       slide-editor metafile FILE [--png OUT [--size W H]]\n"
    "       slide-editor render DECK [--slide N] [--width W] --out DIR\n"
    "  presets   print the preset shape catalogue as JSON\n"
    "  preset    build preset NAME in a W by H box with adjust values ADJ (DrawingML units;\n"
    "            missing ones take the catalogue's defaults) and print its geometry as JSON,\n"
    "            or draw its filled subpaths as SVG in box units, or as PNG at S pixels per\n"
    "            box unit (default 1), and print where the box lies in the picture\n"
    "  dump      import DECK (.pptx) and print its model as JSON, or with --counts the\n"
    "            number of slides and per slide its top-level shapes, texts and chart series\n"
    "  layout    import DECK and print every text body of its slides (or of slide N, from 1)\n"
    "            laid out in its shape's text rectangle, as JSON\n"
    "  metafile  read FILE (EMF or WMF) and print its size and items as JSON, or draw its\n"
    "            shapes, bitmaps and tiled fills (no text) on white into a W by H pixel PNG\n"
    "            (default: its own size, one pixel a unit) and print what was written\n"
    "  render    import DECK and draw every shown slide (or slide N, from 1, hidden or not)\n"
    "            W pixels wide (16 to 16000, default 960) into DIR/slide-<n>.png, printing\n"
    "            one JSON line per slide\n";

constexpr int kFailed = 1;
constexpr std::string_view kOutOfMemory = "not enough memory";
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

// The whole file, or none when it cannot be read; `opened` tells whether it
// could at least be opened.
std::optional<std::vector<std::uint8_t>> read_file(const std::string& path, bool* opened = nullptr) {
  slide_editor::FileRead read = slide_editor::read_regular_file(path);
  if (opened) *opened = read.opened;
  if (!read.error.empty()) return std::nullopt;
  return std::move(read.bytes);
}

int dump(const std::vector<std::string_view>& args) {
  std::optional<std::string_view> deck;
  bool counts = false;
  for (const std::string_view arg : args) {
    if (arg == "--counts") {
      counts = true;
    } else if (arg.starts_with("--")) {
      return usage_error("unknown option " + std::string(arg));
    } else if (deck) {
      return usage_error("dump takes one deck");
    } else {
      deck = arg;
    }
  }
  if (!deck) return usage_error("dump needs a deck");
  const std::string path(*deck);
  bool opened = false;
  const auto bytes = read_file(path, &opened);
  if (!bytes) return failure((opened ? "cannot read " : "cannot open ") + path);
  auto out = counts ? slide_editor::dump_counts(*bytes) : slide_editor::dump_json(*bytes);
  if (const auto* error = std::get_if<slide_editor::DumpError>(&out)) return failure(error->message);
  std::fputs(std::get<std::string>(out).c_str(), stdout);
  return 0;
}

int print_layout(const std::vector<std::string_view>& args) {
  std::optional<std::string_view> deck;
  std::optional<std::size_t> slide;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--slide") {
      if (i + 1 >= args.size()) return usage_error("--slide needs a number");
      const std::string_view value = args[++i];
      std::size_t n = 0;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
      if (ec != std::errc{} || end != value.data() + value.size() || n == 0)
        return usage_error("--slide takes a slide number from 1, not \"" + std::string(value) + "\"");
      slide = n;
    } else if (arg.starts_with("--")) {
      return usage_error("unknown option " + std::string(arg));
    } else if (deck) {
      return usage_error("layout takes one deck");
    } else {
      deck = arg;
    }
  }
  if (!deck) return usage_error("layout needs a deck");
  const auto bytes = read_file(std::string(*deck));
  if (!bytes) return failure("cannot read " + std::string(*deck));
  auto out = slide_editor::layout_json(*bytes, slide);
  if (const auto* error = std::get_if<slide_editor::DumpError>(&out)) return failure(error->message);
  std::fputs(std::get<std::string>(out).c_str(), stdout);
  return 0;
}

int metafile(const std::vector<std::string_view>& args) {
  std::optional<std::string> file;
  std::optional<std::string> png;
  std::optional<std::pair<int, int>> size;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--png") {
      if (i + 1 >= args.size() || args[i + 1].empty()) return usage_error("--png needs a file name");
      if (png) return usage_error("--png is given twice");
      png = std::string(args[++i]);
    } else if (arg == "--size") {
      if (i + 2 >= args.size()) return usage_error("--size needs W and H");
      int wh[2] = {0, 0};
      for (int k = 0; k < 2; ++k) {
        const std::string_view v = args[++i];
        const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), wh[k]);
        if (ec != std::errc{} || end != v.data() + v.size() || wh[k] < 1 || wh[k] > slide_editor::kMaxPngSide) {
          return usage_error("--size takes whole numbers of pixels from 1 to 32767, not \"" + std::string(v) + "\"");
        }
      }
      size = std::pair(wh[0], wh[1]);
    } else if (arg.starts_with("--")) {
      return usage_error("unknown option " + std::string(arg));
    } else if (file) {
      return usage_error("metafile takes one file");
    } else {
      file = std::string(arg);
    }
  }
  if (!file) return usage_error("metafile needs a file");
  if (size && !png) return usage_error("--size goes with --png");
  const auto bytes = read_file(*file);
  if (!bytes) return failure("cannot read " + *file);
  auto parsed = sheetloom_metafile::parse(*bytes);
  if (!parsed.picture) return failure(slide_editor::parse_error_message(parsed.error, *file));
  auto& picture = *parsed.picture;
  if (!png) {
    std::fputs(slide_editor::picture_json(picture).c_str(), stdout);
    return 0;
  }
  if (!size) {
    // One pixel a unit of the picture's natural size.
    const double w = std::ceil(static_cast<double>(picture.width));
    const double h = std::ceil(static_cast<double>(picture.height));
    if (!(w >= 1 && h >= 1)) return failure(*file + " draws nothing at its own size; give --size W H");
    if (!(w <= slide_editor::kMaxPngSide && h <= slide_editor::kMaxPngSide)) {
      return failure(*file + " is larger than a PNG may be; give --size W H");
    }
    size = std::pair(static_cast<int>(w), static_cast<int>(h));
  }
  const std::size_t items = picture.items.size();
  if (const std::string error = slide_editor::write_metafile_png(picture, size->first, size->second, *png);
      !error.empty()) {
    return failure(error);
  }
  std::fputs(("{\"file\": " + json_string(*png) + ", \"width\": " + std::to_string(size->first) +
              ", \"height\": " + std::to_string(size->second) + ", \"items\": " + std::to_string(items) + "}\n")
                 .c_str(),
             stdout);
  return 0;
}

// The whole argument as a whole number, or none.
template <class T>
std::optional<T> parse_whole(std::string_view text) {
  T v{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return v;
}

int render(const std::vector<std::string_view>& args) {
  slide_editor::RenderRequest req;
  std::optional<std::string> deck;
  std::optional<std::string> out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--slide" || arg == "--width" || arg == "--out") {
      if (i + 1 >= args.size()) return usage_error(std::string(arg) + " needs a value");
      const std::string_view value = args[++i];
      if (arg == "--slide") {
        const auto n = parse_whole<std::size_t>(value);
        if (!n || *n == 0) return usage_error("--slide takes a slide number from 1, not \"" + std::string(value) + "\"");
        req.slide = *n;
      } else if (arg == "--width") {
        const auto w = parse_whole<std::uint32_t>(value);
        if (!w || *w < slide_editor::kMinRenderWidth || *w > slide_editor::kMaxRenderWidth) {
          return usage_error("--width takes whole pixels from 16 to 16000, not \"" + std::string(value) + "\"");
        }
        req.width = *w;
      } else {
        if (value.empty()) return usage_error("--out needs a folder");
        if (out) return usage_error("--out is given twice");
        out = std::string(value);
      }
    } else if (arg.starts_with("--")) {
      return usage_error("unknown option " + std::string(arg));
    } else if (deck) {
      return usage_error("render takes one deck");
    } else {
      deck = std::string(arg);
    }
  }
  if (!deck) return usage_error("render needs a deck");
  if (!out) return usage_error("render needs --out DIR");
  req.deck = *deck;
  req.out = *out;
  if (const auto error = slide_editor::render_deck(req)) return failure(*error);
  return 0;
}

int run(const std::vector<std::string_view>& args) {
  const std::string_view command = args.empty() ? "" : args[0];
  if (command == "presets" && args.size() == 1) return print_presets();
  if (command == "preset") return print_preset({args.begin() + 1, args.end()});
  if (command == "dump") return dump({args.begin() + 1, args.end()});
  if (command == "layout") return print_layout({args.begin() + 1, args.end()});
  if (command == "metafile") return metafile({args.begin() + 1, args.end()});
  if (command == "render") return render({args.begin() + 1, args.end()});
  if (command.empty()) return usage_error("no command given");
  return usage_error("unknown command \"" + std::string(command) + "\"");
}

}  // namespace

int main(int argc, char** argv) {
  // The readers turn running out of memory on a file into their own error;
  // this catches what is left (printing a huge model, drawing a huge PNG)
  // so the tool still ends with a message and status 1, not a signal.
  try {
    return run({argv + (argc > 0 ? 1 : 0), argv + argc});
  } catch (const std::bad_alloc&) {
    return failure(kOutOfMemory);
  }
}
