// Draws every shown slide of a .pptx at one pixel width into PNG files, the
// way a caller that only wants a picture of a slide does: scale = width ÷
// slide width in points, every other option left clear.
//
//   render_peer_slide_pngs DECK.pptx WIDTH OUT_DIR
//
// Writes OUT_DIR/slide-<n>.png (n counted from 1) and prints one JSON line
// per slide: {"slide": n, "hidden": bool, "png": file name or null}; hidden
// slides are listed but not drawn, as a PDF export leaves them out.
// Exits 1 when the deck cannot be read or a shown slide gives no picture.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "model/presentation.h"
#include "pptx/read/import.h"
#include "render/render.h"

namespace {

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

int usage() {
  std::cerr << "usage: render_peer_slide_pngs DECK.pptx WIDTH OUT_DIR\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return usage();
  const std::string_view width_text = argv[2];
  std::uint32_t width = 0;
  const auto [end, ec] = std::from_chars(width_text.data(), width_text.data() + width_text.size(), width);
  if (ec != std::errc{} || end != width_text.data() + width_text.size() || width == 0) return usage();
  const std::filesystem::path out_dir = argv[3];

  const auto bytes = read_file(argv[1]);
  auto imported = sheetloom_pptx::import(bytes);
  if (!imported) {
    std::cerr << argv[1] << ": " << imported.error().display() << "\n";
    return 1;
  }
  const sheetloom_model::Presentation& deck = imported.value();
  if (!(deck.slide_size.width > 0)) {
    std::cerr << argv[1] << ": the deck has no slide width\n";
    return 1;
  }
  std::filesystem::create_directories(out_dir);

  sheetloom_render::RenderOptions options;
  options.scale = double(width) / deck.slide_size.width;
  int status = 0;
  for (std::size_t i = 0; i < deck.slides.size(); ++i) {
    const std::size_t number = i + 1;
    if (deck.slides[i]->hidden) {
      std::cout << "{\"slide\": " << number << ", \"hidden\": true, \"png\": null}\n";
      continue;
    }
    const auto image = sheetloom_render::render_slide(deck, i, options);
    const auto png = image.empty() ? std::vector<std::uint8_t>{} : image.to_png();
    const std::string name = "slide-" + std::to_string(number) + ".png";
    const auto path = out_dir / name;
    if (png.empty() || !write_file(path, png)) {
      std::cerr << argv[1] << ": slide " << number << " gave no picture\n";
      status = 1;
      continue;
    }
    std::cout << "{\"slide\": " << number << ", \"hidden\": false, \"png\": \"" << name << "\"}\n";
  }
  return status;
}
