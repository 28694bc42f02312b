// The metafile interpreter on a large EMF: parse and place of a generated
// picture of 100,000 records or more, the mix a busy drawing carries
// (polygons, polylines, rectangles, ellipses, text, small DIB blits, clip
// and SaveDC changes). bench/metafile_bench.sh runs it beside LibreOffice's
// conversion of the same file.
//
//   metafile_bench --make-emf=FILE [--groups=N]   writes the EMF (N groups
//                                                 of 27 records; default 3704)
//   metafile_bench --emf=FILE [--runs=R]          parses and places FILE R
//                                                 times (default 5) and prints
//                                                 one JSON line of figures (medians
//                                                 of the whole and of each half)
#include "metafile/picture.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Little-endian EMF records, each written whole with its size.
class EmfWriter {
 public:
  std::vector<std::uint8_t> bytes;
  std::uint32_t records = 0;

  void u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
  void u16(std::uint16_t v) {
    bytes.push_back(static_cast<std::uint8_t>(v));
    bytes.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  void i16(std::int16_t v) { u16(static_cast<std::uint16_t>(v)); }
  void pad4() {
    while (bytes.size() % 4) bytes.push_back(0);
  }

  // Starts a record; end() writes its size.
  std::size_t begin(std::uint32_t type) {
    const std::size_t at = bytes.size();
    u32(type);
    u32(0);
    return at;
  }
  void end(std::size_t at) {
    pad4();
    const auto size = static_cast<std::uint32_t>(bytes.size() - at);
    std::memcpy(bytes.data() + at + 4, &size, 4);
    ++records;
  }

  void rect(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) {
    i32(l);
    i32(t);
    i32(r);
    i32(b);
  }
};

constexpr std::int32_t kSide = 20000;  // device units: the picture is 20000 x 20000

void header(EmfWriter& w) {
  const auto at = w.begin(1);
  w.rect(0, 0, kSide - 1, kSide - 1);              // bounds
  // The frame in 0.01 mm: the bounds at the reference device's 1920 pixels
  // over 508 mm.
  w.rect(0, 0, kSide * 50800 / 1920, kSide * 50800 / 1920);
  w.u32(0x464D4520);                               // " EMF"
  w.u32(0x10000);                                  // version
  w.u32(0);                                        // file size, patched at the end
  w.u32(0);                                        // record count, patched
  w.u16(64);                                       // handles
  w.u16(0);
  w.u32(0);  // description
  w.u32(0);
  w.u32(0);     // palette entries
  w.i32(1920);  // reference device, pixels
  w.i32(1080);
  w.i32(508);  // and millimetres
  w.i32(286);
  w.u32(0);  // pixel format
  w.u32(0);
  w.u32(0);  // OpenGL
  w.i32(508000);
  w.i32(286000);
  w.end(at);
}

void object_pen(EmfWriter& w, std::uint32_t slot, std::uint32_t colour, std::int32_t width) {
  const auto at = w.begin(38);  // EMR_CREATEPEN
  w.u32(slot);
  w.u32(0);
  w.i32(width);
  w.i32(0);
  w.u32(colour);
  w.end(at);
}

void object_brush(EmfWriter& w, std::uint32_t slot, std::uint32_t style, std::uint32_t colour, std::uint32_t hatch) {
  const auto at = w.begin(39);  // EMR_CREATEBRUSHINDIRECT
  w.u32(slot);
  w.u32(style);
  w.u32(colour);
  w.u32(hatch);
  w.end(at);
}

void one_word(EmfWriter& w, std::uint32_t type, std::uint32_t value) {
  const auto at = w.begin(type);
  w.u32(value);
  w.end(at);
}

void points16(EmfWriter& w, std::uint32_t type, const std::vector<std::int16_t>& xy) {
  const auto at = w.begin(type);
  w.rect(0, 0, kSide, kSide);
  w.u32(static_cast<std::uint32_t>(xy.size() / 2));
  for (const auto v : xy) w.i16(v);
  w.end(at);
}

void box(EmfWriter& w, std::uint32_t type, std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) {
  const auto at = w.begin(type);
  w.rect(l, t, r, b);
  w.end(at);
}

void text(EmfWriter& w, std::int32_t x, std::int32_t y, std::u16string_view s) {
  const auto at = w.begin(84);  // EMR_EXTTEXTOUTW
  w.rect(x, y, x + 400, y + 60);
  w.u32(1);  // graphics mode
  w.u32(0);  // scales
  w.u32(0);
  w.i32(x);
  w.i32(y);
  const auto n = static_cast<std::uint32_t>(s.size());
  const std::uint32_t off_string = 76;
  const std::uint32_t off_dx = off_string + ((n * 2 + 3) / 4) * 4;
  w.u32(n);
  w.u32(off_string);
  w.u32(0);  // options
  w.rect(0, 0, -1, -1);
  w.u32(off_dx);
  for (const char16_t c : s) w.u16(c);
  w.pad4();
  for (std::uint32_t i = 0; i < n; ++i) w.i32(30);
  w.end(at);
}

// A 4 x 4 24-bit bitmap stretched onto the destination.
void blit(EmfWriter& w, std::int32_t x, std::int32_t y, std::uint8_t shade) {
  const auto at = w.begin(81);  // EMR_STRETCHDIBITS
  w.rect(x, y, x + 120, y + 120);
  w.i32(x);
  w.i32(y);
  w.i32(0);
  w.i32(0);
  w.i32(4);
  w.i32(4);
  w.u32(80);  // header offset and size
  w.u32(40);
  w.u32(120);  // bits offset and size: 4 rows of 12 bytes
  w.u32(48);
  w.u32(0);           // DIB_RGB_COLORS
  w.u32(0x00CC0020);  // SRCCOPY
  w.i32(120);
  w.i32(120);
  w.u32(40);  // BITMAPINFOHEADER
  w.i32(4);
  w.i32(4);
  w.u16(1);
  w.u16(24);
  for (int i = 0; i < 6; ++i) w.u32(0);
  for (int p = 0; p < 16; ++p) {
    w.bytes.push_back(shade);
    w.bytes.push_back(static_cast<std::uint8_t>(p * 16));
    w.bytes.push_back(static_cast<std::uint8_t>(255 - shade));
  }
  w.end(at);
}

void clip_region(EmfWriter& w, std::int32_t x, std::int32_t y) {
  const auto at = w.begin(75);  // EMR_EXTSELECTCLIPRGN
  w.u32(32 + 2 * 16);
  w.u32(5);  // RGN_COPY
  w.u32(32);  // RGNDATAHEADER
  w.u32(1);   // RDH_RECTANGLES
  w.u32(2);
  w.u32(32);
  w.rect(x, y, x + 3000, y + 3000);
  w.rect(x, y, x + 3000, y + 1500);
  w.rect(x + 500, y + 1500, x + 3000, y + 3000);
  w.end(at);
}

// One group of 27 records: two each of polygons, polylines, rectangles,
// ellipses, text runs and blits, among object, clip and saved-state changes,
// at a place that moves across the picture.
void group(EmfWriter& w, std::uint32_t g) {
  const auto x = static_cast<std::int32_t>((g * 397) % (kSide - 3000));
  const auto y = static_cast<std::int32_t>((g * 211) % (kSide - 3000));
  const auto sx = static_cast<std::int16_t>(x);
  const auto sy = static_cast<std::int16_t>(y);
  const std::uint32_t colour = (g * 2654435761u) & 0xFFFFFFu;

  {
    const auto at = w.begin(33);  // EMR_SAVEDC
    w.end(at);
  }
  box(w, 30, x, y, x + 2800, y + 2800);  // EMR_INTERSECTCLIPRECT
  object_pen(w, 1, colour ^ 0x404040u, static_cast<std::int32_t>(g % 7));
  object_brush(w, 2, g % 5 == 0 ? 2 : 0, colour, g % 6);
  one_word(w, 37, 1);  // EMR_SELECTOBJECT
  one_word(w, 37, 2);
  one_word(w, 19, g % 2 ? 1 : 2);  // EMR_SETPOLYFILLMODE
  points16(w, 86, {sx, sy, static_cast<std::int16_t>(sx + 900), static_cast<std::int16_t>(sy + 100),
                   static_cast<std::int16_t>(sx + 700), static_cast<std::int16_t>(sy + 800),
                   static_cast<std::int16_t>(sx + 300), static_cast<std::int16_t>(sy + 950),
                   static_cast<std::int16_t>(sx + 50), static_cast<std::int16_t>(sy + 500)});  // EMR_POLYGON16
  points16(w, 87, {sx, static_cast<std::int16_t>(sy + 1000), static_cast<std::int16_t>(sx + 400),
                   static_cast<std::int16_t>(sy + 1300), static_cast<std::int16_t>(sx + 800),
                   static_cast<std::int16_t>(sy + 1000), static_cast<std::int16_t>(sx + 1200),
                   static_cast<std::int16_t>(sy + 1300)});  // EMR_POLYLINE16
  box(w, 43, x + 1000, y, x + 1600, y + 500);                // EMR_RECTANGLE
  box(w, 42, x + 1700, y, x + 2500, y + 600);                // EMR_ELLIPSE
  text(w, x + 100, y + 1500, u"Metafile text run");
  blit(w, x + 1500, y + 1500, static_cast<std::uint8_t>(g));
  {
    const auto at = w.begin(34);  // EMR_RESTOREDC
    w.i32(-1);
    w.end(at);
  }
  clip_region(w, x, y);
  box(w, 29, x + 100, y + 100, x + 300, y + 300);  // EMR_EXCLUDECLIPRECT
  points16(w, 86, {static_cast<std::int16_t>(sx + 1000), static_cast<std::int16_t>(sy + 2000),
                   static_cast<std::int16_t>(sx + 2000), static_cast<std::int16_t>(sy + 2100),
                   static_cast<std::int16_t>(sx + 1500), static_cast<std::int16_t>(sy + 2900)});
  box(w, 43, x + 200, y + 2200, x + 900, y + 2700);
  box(w, 42, x + 2000, y + 2000, x + 2900, y + 2900);
  text(w, x + 1100, y + 2500, u"Second line of text");
  blit(w, x + 2500, y + 200, static_cast<std::uint8_t>(g * 3));
  one_word(w, 37, 0x80000007u);  // stock black pen
  one_word(w, 37, 0x80000005u);  // stock null brush
  points16(w, 87, {sx, sy, static_cast<std::int16_t>(sx + 2800), static_cast<std::int16_t>(sy + 2800)});
  one_word(w, 40, 1);  // EMR_DELETEOBJECT
  one_word(w, 40, 2);
  {
    const auto at = w.begin(75);  // EMR_EXTSELECTCLIPRGN with no region: clip removed
    w.u32(0);
    w.u32(5);
    w.end(at);
  }
}

std::vector<std::uint8_t> make_emf(std::uint32_t groups) {
  EmfWriter w;
  header(w);
  for (std::uint32_t g = 0; g < groups; ++g) group(w, g);
  const auto at = w.begin(14);  // EMR_EOF
  w.u32(0);
  w.u32(16);
  w.u32(20);
  w.end(at);
  const auto size = static_cast<std::uint32_t>(w.bytes.size());
  std::memcpy(w.bytes.data() + 48, &size, 4);
  std::memcpy(w.bytes.data() + 52, &w.records, 4);
  return w.bytes;
}

bool starts(std::string_view arg, std::string_view key, std::string_view& value) {
  if (!arg.starts_with(key)) return false;
  value = arg.substr(key.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string make;
  std::string emf;
  std::uint32_t groups = 3704;
  int runs = 5;
  for (int i = 1; i < argc; ++i) {
    std::string_view v;
    const std::string_view arg = argv[i];
    if (starts(arg, "--make-emf=", v)) {
      make = v;
    } else if (starts(arg, "--emf=", v)) {
      emf = v;
    } else if (starts(arg, "--groups=", v)) {
      groups = static_cast<std::uint32_t>(std::stoul(std::string(v)));
    } else if (starts(arg, "--runs=", v)) {
      runs = std::max(1, std::stoi(std::string(v)));
    } else {
      std::fprintf(stderr, "metafile_bench: unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  if (!make.empty()) {
    const auto bytes = make_emf(groups);
    std::ofstream out(make, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::uint32_t records = 0;
    std::memcpy(&records, bytes.data() + 52, 4);
    std::printf("{\"file\": \"%s\", \"bytes\": %zu, \"records\": %u}\n", make.c_str(), bytes.size(), records);
    return out ? 0 : 1;
  }
  if (emf.empty()) {
    std::fprintf(stderr, "usage: metafile_bench --make-emf=FILE [--groups=N] | --emf=FILE [--runs=R]\n");
    return 2;
  }
  std::ifstream in(emf, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<double> times;
  std::vector<double> parse_times;
  std::vector<double> place_times;
  std::size_t items = 0;
  std::size_t placed = 0;
  for (int r = 0; r < runs; ++r) {
    const auto start = std::chrono::steady_clock::now();
    auto parsed = sheetloom_metafile::parse(bytes);
    const auto& picture = parsed.picture;
    if (!picture) {
      std::fprintf(stderr, "metafile_bench: %s does not parse\n", emf.c_str());
      return 1;
    }
    const auto parsed_at = std::chrono::steady_clock::now();
    const auto list = picture->place(0, 0, 1920, 1920, 0, 0, 0, 0);
    const auto end = std::chrono::steady_clock::now();
    items = picture->items.size();
    placed = list.size();
    times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    parse_times.push_back(std::chrono::duration<double, std::milli>(parsed_at - start).count());
    place_times.push_back(std::chrono::duration<double, std::milli>(end - parsed_at).count());
  }
  const auto median = [](std::vector<double>& v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double median_ms = median(times);
  std::printf("{\"bytes\": %zu, \"items\": %zu, \"placed\": %zu, \"median_ms\": %.2f, \"min_ms\": %.2f, "
              "\"parse_ms\": %.2f, \"place_ms\": %.2f}\n",
              bytes.size(), items, placed, median_ms, times.front(), median(parse_times), median(place_times));
  return 0;
}
