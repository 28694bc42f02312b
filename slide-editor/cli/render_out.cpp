#include "render_out.h"

#include "file_read.h"
#include "json_out.h"

#include "model/presentation.h"
#include "pptx/read/import.h"
#include "render/render.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace slide_editor {

namespace {

namespace fs = std::filesystem;

// Slides without blur-type effects are drawn by a context with this many
// workers, as the Hub's slide pictures are, so that both give the same pixels.
constexpr std::uint16_t kDrawThreads = 4;

// Writes beside the target and renames over it, so that the file is whole
// or not there; gives the failure's reason, or an empty text.
std::string write_atomically(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  const fs::path partial = path.parent_path() / ("." + path.filename().string() + ".partial");
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      std::error_code ignored;
      fs::remove(partial, ignored);
      return "it could not be written";
    }
  }
  std::error_code ec;
  fs::rename(partial, path, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(partial, ignored);
    return ec.message();
  }
  return {};
}

void print_line(std::size_t number, bool hidden, const std::string* png, std::uint32_t width, std::uint32_t height) {
  std::string line = "{\"slide\": " + std::to_string(number) + ", \"hidden\": " + (hidden ? "true" : "false") +
                     ", \"png\": " + (png ? json_string(*png) : std::string("null"));
  if (png) line += ", \"width\": " + std::to_string(width) + ", \"height\": " + std::to_string(height);
  line += "}\n";
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

std::optional<std::string> render_deck(const RenderRequest& request) {
  const FileRead file = read_regular_file(request.deck);
  if (!file.error.empty()) return "cannot read " + request.deck + ": " + file.error;
  auto imported = sheetloom_pptx::import(std::span<const std::uint8_t>(file.bytes));
  if (!imported) return "cannot read " + request.deck + ": " + imported.error().display();
  const sheetloom_model::Presentation& deck = imported.value();
  // Not "<= 0" alone: a width that is not a number is no width either.
  if (!(deck.slide_size.width > 0)) return "cannot read " + request.deck + ": the deck has no slide size";
  const std::size_t count = deck.slides.size();
  if (request.slide && *request.slide > count) {
    return request.deck + " has no slide " + std::to_string(*request.slide) + " (it has " + std::to_string(count) +
           ")";
  }

  std::error_code ec;
  fs::create_directories(request.out, ec);
  if (ec) return "cannot write into " + request.out + ": " + ec.message();

  sheetloom_render::retain_freed_memory();
  sheetloom_render::RenderOptions options;
  options.scale = static_cast<double>(request.width) / deck.slide_size.width;
  const std::size_t first = request.slide ? *request.slide - 1 : 0;
  const std::size_t end = request.slide ? *request.slide : count;
  for (std::size_t i = first; i < end; ++i) {
    const std::size_t number = i + 1;
    const sheetloom_model::Slide& slide = *deck.slides[i];
    // A PDF or a slide show leaves hidden slides out; one asked for by
    // number is drawn all the same.
    if (slide.hidden && !request.slide) {
      print_line(number, true, nullptr, 0, 0);
      continue;
    }
    options.threads = sheetloom_render::needs_filters(deck, slide) ? 0 : kDrawThreads;
    const sheetloom_render::Image image = sheetloom_render::render_slide(deck, i, options);
    if (image.empty()) return "slide " + std::to_string(number) + " of " + request.deck + " could not be drawn";
    const std::vector<std::uint8_t> png = image.to_png();
    if (png.empty()) return "slide " + std::to_string(number) + " of " + request.deck + " could not be encoded";
    const std::string name = "slide-" + std::to_string(number) + ".png";
    const fs::path path = fs::path(request.out) / name;
    if (const std::string error = write_atomically(path, png); !error.empty()) {
      return "cannot write " + path.string() + ": " + error;
    }
    print_line(number, slide.hidden, &name, image.width, image.height);
  }
  return std::nullopt;
}

}  // namespace slide_editor
