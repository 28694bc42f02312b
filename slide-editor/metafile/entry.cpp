// Recognising EMF and WMF bytes, reading their headers, running their record
// loops over the Canvas, and turning the Canvas's raw items into a Picture.
#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "metafile/bytes.h"
#include "metafile/canvas.h"
#include "metafile/picture.h"
#include "metafile/plus.h"
#include "metafile/ptr_map.h"
#include "metafile/emf.h"
#include "metafile/wmf.h"

namespace sheetloom_metafile {
namespace {

constexpr std::uint32_t kEmfSignature = 0x464D4520;  // " EMF"
constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr std::uint32_t kEmfPlusId = 0x2B464D45;  // "EMF+"
constexpr std::uint64_t kEmfHeaderMin = 88;
constexpr std::uint16_t META_SETWINDOWEXT = 0x020C;
constexpr double kPointsPerHundredthMm = 72.0 / 2540.0;

enum class Format { None, Emf, Placeable, Wmf };

Format sniff(const Bytes& b) {
  if (b.size() < 4) return Format::None;
  std::uint32_t word = b.u32(0);
  if (word == 1 && b.size() >= 44 && b.u32(40) == kEmfSignature) return Format::Emf;
  if (word == kPlaceableKey) return Format::Placeable;
  std::uint32_t type = word & 0xFFFF;
  std::uint32_t header_words = word >> 16;
  if ((type == 1 || type == 2) && header_words == 9 && b.size() >= 6) {
    std::uint16_t version = b.u16(4);
    if (version == 0x0100 || version == 0x0300) return Format::Wmf;
  }
  return Format::None;
}

// The rectangle of device units the picture shows and the size it has; a
// view left unset is decided from what was drawn.
struct View {
  std::optional<Box> rect;
  Pt size;

  void set(const Box& r, Pt s) {
    rect = r;
    size = s;
  }
};

ParseResult failure(Error error) { return {std::nullopt, error}; }

// ---- EMF ----

View emf_header(const Bytes& b, Canvas& canvas, Plus& plus) {
  View view;
  double bl = b.i32(8), bt = b.i32(12), br = b.i32(16), bb = b.i32(20);
  double fl = b.i32(24), ft = b.i32(28), fr = b.i32(32), fb = b.i32(36);
  bool device_known = false;
  double dev_w = 0, dev_h = 0, mm_w = 0, mm_h = 0;
  if (b.size() >= kEmfHeaderMin) {
    dev_w = b.i32(72);
    dev_h = b.i32(76);
    mm_w = b.i32(80);
    mm_h = b.i32(84);
    device_known = dev_w >= 1 && dev_h >= 1 && mm_w >= 1 && mm_h >= 1;
  }
  if (fl < fr && ft < fb && device_known) {
    double px = dev_w / mm_w / 100.0;
    double py = dev_h / mm_h / 100.0;
    view.set(Box{fl * px, ft * py, (fr - fl) * px, (fb - ft) * py},
             Pt{(fr - fl) * kPointsPerHundredthMm, (fb - ft) * kPointsPerHundredthMm});
  } else if (br > bl && bb > bt) {
    view.set(Box{bl, bt, br - bl, bb - bt}, Pt{br - bl, bb - bt});
  }
  if (br > bl && bb > bt) canvas.set_clip_surface(Rect{bl, bt, br, bb});
  if (device_known) {
    double rx = dev_w / mm_w;
    double ry = dev_h / mm_h;
    if (std::isfinite(rx) && rx > 0 && std::isfinite(ry) && ry > 0) canvas.mapping.px_per_mm = {rx, ry};
  }
  if (view.rect) plus.set_frame(*view.rect);
  return view;
}

// Runs the EMF records after the header; gives how many were taken.
std::uint64_t emf_records(const Bytes& b, Canvas& canvas, Plus& plus) {
  std::uint64_t taken = 0;
  std::uint64_t offset = std::max<std::uint64_t>(b.u32(4), kEmfHeaderMin);
  while (!canvas.full) {
    if (!b.has(offset, 8)) break;
    std::uint32_t type = b.u32(offset);
    std::uint32_t size = b.u32(offset + 4);
    if (size < 8 || size % 4 != 0 || !b.has(offset, size)) break;
    if (type == emf::EMR_EOF) break;
    Bytes rec = *b.sub(offset, size);
    ++taken;
    if (type == emf::EMR_COMMENT) {
      if (size >= 16 && rec.u32(12) == kEmfPlusId) plus.comment(canvas, rec.from(16));
    } else if (type >= 2 && type <= 114) {
      emf::handle(canvas, rec);
    }
    offset += size;
  }
  return taken;
}

// ---- WMF ----

struct WmfHeader {
  bool placeable = false;
  double left = 0, top = 0, right = 0, bottom = 0;
  Pt size;  // points; 0 x 0 when the bounding box is empty
  std::uint64_t records = 0;  // where the first record starts
};

// Where the standard header follows a placeable one: right after its 22
// bytes, or, in files that pad the placeable header to a 4-byte boundary
// (EMF+ metafile images carry such WMF), 2 bytes later. The gap shows as a
// header size below 9 words at 22 (it reads the metafile type there) and a
// well-formed header (type 1 or 2, 9 words) at 24.
std::uint64_t standard_header_start(const Bytes& b) {
  constexpr std::uint64_t kAfterPlaceable = 22;
  constexpr std::uint64_t kPadded = 24;
  if (b.has(kAfterPlaceable, 4) && b.u16(kAfterPlaceable + 2) >= 9) return kAfterPlaceable;
  if (b.has(kPadded, 4)) {
    const std::uint16_t type = b.u16(kPadded);
    if ((type == 1 || type == 2) && b.u16(kPadded + 2) == 9) return kPadded;
  }
  return kAfterPlaceable;
}

std::optional<WmfHeader> wmf_header(const Bytes& b, bool placeable, Canvas& canvas) {
  WmfHeader h;
  std::uint64_t standard = 0;
  if (placeable) {
    if (b.size() < 14) return std::nullopt;
    h.placeable = true;
    h.left = b.i16(6);
    h.top = b.i16(8);
    h.right = b.i16(10);
    h.bottom = b.i16(12);
    double per_inch = b.size() >= 16 && b.u16(14) != 0 ? b.u16(14) : 1440.0;
    double w = h.right - h.left;
    double ht = h.bottom - h.top;
    if (w > 0 && ht > 0) {
      h.size = {w * 72.0 / per_inch, ht * 72.0 / per_inch};
      Mapping& m = canvas.mapping;
      m.mode = MM_ANISOTROPIC;
      m.window_org = {h.left, h.top};
      m.window_ext = {w, ht};
      m.viewport_org = {0, 0};
      m.viewport_ext = h.size;
      if (h.size.x > 1e-6 && h.size.y > 1e-6) canvas.set_clip_surface(Rect{0, 0, h.size.x, h.size.y});
      canvas.tile_scale = 0.75;
    }
    standard = standard_header_start(b);
  }
  if (!b.has(standard, 4)) return std::nullopt;
  std::uint16_t header_words = b.u16(standard + 2);
  if (header_words < 9) return std::nullopt;
  h.records = standard + 2 * std::uint64_t{header_words};
  return h;
}

struct WmfRun {
  std::uint64_t taken = 0;
  bool window_sized = false;
};

WmfRun wmf_records(const Bytes& b, const WmfHeader& h, Canvas& canvas) {
  WmfRun run;
  std::uint64_t offset = h.records;
  while (!canvas.full) {
    if (!b.has(offset, 6)) break;
    std::uint64_t words = b.u32(offset);
    std::uint16_t function = b.u16(offset + 4);
    if (words < 3) break;
    std::uint64_t length = 2 * words;
    if (!b.has(offset, length)) break;
    if (function == 0) break;
    ++run.taken;
    wmf::handle(canvas, *b.sub(offset, length));
    if (function == META_SETWINDOWEXT && canvas.window_ext_set && !h.placeable && !canvas.viewport_ext_set) {
      // Drawn one logical unit per device unit.
      canvas.mapping.viewport_ext = {std::abs(canvas.mapping.window_ext.x), std::abs(canvas.mapping.window_ext.y)};
      run.window_sized = true;
    }
    offset += length;
  }
  return run;
}

View wmf_view(const WmfHeader& h, const WmfRun& run, const Canvas& canvas) {
  View view;
  const Mapping& m = canvas.mapping;
  bool scaled_mode = m.mode == MM_ISOTROPIC || m.mode == MM_ANISOTROPIC;
  if (h.placeable) {
    if (canvas.viewport_ext_set || !scaled_mode) {
      Pt a = m.device(h.left, h.top);
      Pt c = m.device(h.right, h.bottom);
      double dx = std::abs(c.x - a.x);
      double dy = std::abs(c.y - a.y);
      // A bounding box that gave no size still shows the picture, at the
      // size of its device view.
      Pt size = h.size.x > 0 && h.size.y > 0 ? h.size : Pt{dx, dy};
      if (dx != 0 && dy != 0) view.set(Box{std::min(a.x, c.x), std::min(a.y, c.y), dx, dy}, size);
    } else {
      view.set(Box{0, 0, h.size.x, h.size.y}, h.size);
    }
  } else if (run.window_sized && !canvas.viewport_ext_set && scaled_mode) {
    Pt ext = m.viewport_ext;
    view.set(Box{0, 0, ext.x, ext.y}, ext);
  } else if (canvas.window_ext_set) {
    Box r = m.window_rect();
    view.set(r, Pt{r.width, r.height});
  }
  return view;
}

// ---- Assembly ----

struct Extent {
  double left = std::numeric_limits<double>::infinity();
  double top = std::numeric_limits<double>::infinity();
  double right = -std::numeric_limits<double>::infinity();
  double bottom = -std::numeric_limits<double>::infinity();
  bool any = false;

  void add(Pt p) {
    if (!finite(p)) return;
    left = std::min(left, p.x);
    top = std::min(top, p.y);
    right = std::max(right, p.x);
    bottom = std::max(bottom, p.y);
    any = true;
  }
  void add(const std::vector<Op>& ops) {
    for (const Op& op : ops) {
      for (int i = 0; i < op.points(); ++i) add(op.p[i]);
    }
  }
};

// The bounding box of every finite point the raw items hold.
Extent drawn_extent(const std::vector<Raw>& items) {
  Extent e;
  for (const Raw& raw : items) {
    if (const auto* s = std::get_if<RawShape>(&raw)) {
      e.add(s->path);
    } else if (const auto* t = std::get_if<RawTiled>(&raw)) {
      e.add(t->path);
    } else if (const auto* bm = std::get_if<RawBitmap>(&raw)) {
      e.add(Pt{bm->dest.x, bm->dest.y});
      e.add(Pt{bm->dest.x + bm->dest.width, bm->dest.y + bm->dest.height});
    } else if (const auto* tx = std::get_if<RawText>(&raw)) {
      if (tx->text) e.add(tx->text->origin);
    }
  }
  return e;
}

bool float_finite(double v) { return std::isfinite(static_cast<float>(v)); }

class Assembler {
 public:
  Assembler(const Placement& placement, Pt size) : placement_(placement), size_(size) {
    max_stroke_ = std::hypot(size.x, size.y);
  }

  std::optional<Item> convert(Raw& raw) {
    return std::visit([this](auto& item) { return convert_one(item); }, raw);
  }

 private:
  // The picture's clip list for a device list; lists shared in the Canvas
  // stay shared in the picture. False when it cannot be mapped.
  bool clip_of(const ClipList& device, ClipListF& out) {
    if (!device) {
      out = nullptr;
      return true;
    }
    // Items come in runs drawn under one clip.
    if (device.get() != last_device_) {
      if (const ClipListF* found = clips_.find(device.get())) {
        last_list_ = *found;
      } else {
        std::optional<std::vector<RectF>> mapped = map_region(*device, placement_);
        last_list_ = mapped ? std::make_shared<const std::vector<RectF>>(std::move(*mapped)) : nullptr;
        // Keep the device list alive while its address is a key.
        keep_.push_back(device);
        clips_.insert(device.get(), last_list_);
      }
      last_device_ = device.get();
    }
    out = last_list_;
    return out != nullptr;
  }

  bool path_of(const std::vector<Op>& ops, std::vector<PathCmd>& out) {
    if (ops.size() < 2) return false;
    out.reserve(ops.size());
    for (const Op& op : ops) {
      std::optional<PathCmd> cmd = seg(op, placement_);
      if (!cmd) return false;
      out.push_back(*cmd);
    }
    return true;
  }

  std::optional<Item> convert_one(RawShape& raw) {
    ShapeItem item;
    if (!path_of(raw.path, item.path) || !clip_of(raw.clip, item.clip)) return std::nullopt;
    item.fill = raw.fill;
    item.even_odd = raw.even_odd;
    if (raw.stroke) {
      double width = std::min(raw.stroke->width * (placement_.sx + placement_.sy) / 2, max_stroke_);
      if (std::isnan(width)) width = max_stroke_;
      item.stroke = StrokeF{raw.stroke->colour, static_cast<float>(width)};
    }
    return Item{std::move(item)};
  }

  std::optional<Item> convert_one(RawTiled& raw) {
    TiledItem item;
    if (!raw.tile || !path_of(raw.path, item.path) || !clip_of(raw.clip, item.clip)) return std::nullopt;
    item.even_odd = raw.even_odd;
    item.tile = tile_of(raw.tile);
    if (!item.tile) return std::nullopt;
    return Item{std::move(item)};
  }

  std::optional<Item> convert_one(RawBitmap& raw) {
    BitmapItem item;
    Pt corner = placement_.map({raw.dest.x, raw.dest.y});
    double w = raw.dest.width * placement_.sx;
    double h = raw.dest.height * placement_.sy;
    if (!float_finite(corner.x) || !float_finite(corner.y) || !float_finite(w) || !float_finite(h)) {
      return std::nullopt;
    }
    if (!clip_of(raw.clip, item.clip)) return std::nullopt;
    item.x = static_cast<float>(corner.x);
    item.y = static_cast<float>(corner.y);
    item.w = static_cast<float>(w);
    item.h = static_cast<float>(h);
    item.width = raw.image.width;
    item.height = raw.image.height;
    item.pixels = std::move(raw.image.pixels);
    return Item{std::move(item)};
  }

  std::optional<Item> convert_one(RawText& raw) {
    if (!raw.text) return std::nullopt;
    Text& text = *raw.text;
    const double sx = placement_.sx;
    const double sy = placement_.sy;
    text.x_axis = {text.x_axis.x * sx, text.x_axis.y * sy};
    text.y_axis = {text.y_axis.x * sx, text.y_axis.y * sy};
    text.origin = placement_.map(text.origin);
    for (double v : {text.x_axis.x, text.x_axis.y, text.y_axis.x, text.y_axis.y, text.origin.x, text.origin.y}) {
      if (!float_finite(v)) return std::nullopt;
    }
    if (text.clip_rect) {
      auto& r = *text.clip_rect;
      Pt a = placement_.map({r[0], r[1]});
      Pt b = placement_.map({r[2], r[3]});
      std::array<float, 4> mapped{static_cast<float>(std::min(a.x, b.x)), static_cast<float>(std::min(a.y, b.y)),
                                  static_cast<float>(std::max(a.x, b.x)), static_cast<float>(std::max(a.y, b.y))};
      for (double v : {a.x, a.y, b.x, b.y}) {
        if (!float_finite(v)) return std::nullopt;
      }
      r = mapped;
    }
    TextItem item;
    if (!clip_of(raw.clip, item.clip)) return std::nullopt;
    item.text = std::move(raw.text);
    return Item{std::move(item)};
  }

  // Each distinct Canvas tile becomes one picture tile.
  std::shared_ptr<const Tile> tile_of(const TilePtr& raw) {
    if (const auto* found = tiles_.find(raw.get())) return *found;
    auto tile = std::make_shared<Tile>();
    tile->pixels = raw->pixels;
    tile->width = raw->width;
    tile->height = raw->height;
    tile->pixel_size = {static_cast<float>(raw->scale * placement_.sx), static_cast<float>(raw->scale * placement_.sy)};
    tile->origin = {static_cast<float>((0 - placement_.view_x) * placement_.sx),
                    static_cast<float>((0 - placement_.view_y) * placement_.sy)};
    keep_tiles_.push_back(raw);
    tiles_.insert(raw.get(), tile);
    return tile;
  }

  Placement placement_;
  Pt size_;
  double max_stroke_ = 0;
  PtrMap<ClipListF> clips_;
  std::vector<ClipList> keep_;
  const RectList* last_device_ = nullptr;
  ClipListF last_list_;
  PtrMap<std::shared_ptr<const Tile>> tiles_;
  std::vector<TilePtr> keep_tiles_;
};

float stored_size(double v) {
  float f = static_cast<float>(v);
  return std::isfinite(f) ? f : 0.0f;
}

// Device units into picture units with the picture's size, as a view set
// before the drawing gives them; none when the view is unset or unusable.
struct Frame {
  Placement placement;
  Pt size;
};

std::optional<Frame> view_frame(const View& view) {
  const std::optional<Box>& r = view.rect;
  bool usable = r && std::isfinite(r->x) && std::isfinite(r->y) && std::isfinite(r->width) && r->width > 0 &&
                std::isfinite(r->height) && r->height > 0;
  if (!usable) return std::nullopt;
  const Pt size = view.size;
  return Frame{{r->x, r->y, size.x / r->width, size.y / r->height}, size};
}

Picture assemble(Canvas& canvas, const View& view) {
  Picture picture;
  Placement placement;
  Pt size;
  if (std::optional<Frame> frame = view_frame(view)) {
    size = frame->size;
    placement = frame->placement;
  } else {
    Extent e = drawn_extent(canvas.items);
    if (!e.any) return picture;
    placement = {e.left, e.top, 1.0, 1.0};
    size = {e.right - e.left, e.bottom - e.top};
  }
  std::vector<Raw> raws = std::move(canvas.items);
  canvas.items.clear();
  Assembler assembler(placement, size);
  picture.items.reserve(raws.size());
  for (Raw& raw : raws) {
    if (std::optional<Item> item = assembler.convert(raw)) picture.items.push_back(std::move(*item));
    // Give the raw item's memory back now, for the items still to come.
    raw = RawShape{};
  }
  picture.width = stored_size(size.x);
  picture.height = stored_size(size.y);
  return picture;
}

ParseResult parse_emf(const Bytes& b) {
  Canvas canvas;
  canvas.shared = canvas::shared_budget();
  Plus plus;
  View view = emf_header(b, canvas, plus);
  std::optional<Frame> frame = view_frame(view);
  if (!frame) {
    if (emf_records(b, canvas, plus) == 0) return failure(Error::NoRecords);
    return {assemble(canvas, view), Error::NotMetafile};
  }
  // The header gave the view: each item becomes a picture item as soon as
  // it is drawn, while its memory is still in the cache.
  Picture picture;
  // Room for an item a record, as many records as the header states and the
  // bytes can hold (8 bytes at least each), within the item limit.
  const std::uint64_t records = std::min<std::uint64_t>({b.u32(52), b.size() / 8, canvas::max_items});
  picture.items.reserve(static_cast<std::size_t>(records));
  Assembler assembler(frame->placement, frame->size);
  canvas.take_item = [&](Raw& raw) {
    if (std::optional<Item> item = assembler.convert(raw)) picture.items.push_back(std::move(*item));
  };
  if (emf_records(b, canvas, plus) == 0) return failure(Error::NoRecords);
  canvas.take_item = nullptr;
  picture.width = stored_size(frame->size.x);
  picture.height = stored_size(frame->size.y);
  return {std::move(picture), Error::NotMetafile};
}

ParseResult parse_wmf(const Bytes& b, bool placeable) {
  Canvas canvas;
  canvas.shared = canvas::shared_budget();
  std::optional<WmfHeader> header = wmf_header(b, placeable, canvas);
  if (!header) return failure(Error::BadHeader);
  WmfRun run = wmf_records(b, *header, canvas);
  if (run.taken == 0) return failure(Error::NoRecords);
  return {assemble(canvas, wmf_view(*header, run, canvas)), Error::NotMetafile};
}

}  // namespace

bool is_metafile(std::span<const std::uint8_t> bytes) { return sniff(Bytes(bytes)) != Format::None; }

ParseResult parse(std::span<const std::uint8_t> bytes) {
  Bytes b(bytes);
  // A top-level parse opens the byte budget that it and every picture
  // nested in it charge; a nested parse keeps its parent's.
  canvas::Budget budget;
  canvas::Budget*& current = canvas::shared_budget();
  canvas::Budget* const outer = current;
  if (plus::nesting() == 0 || !outer) current = &budget;
  struct Reopen {
    canvas::Budget*& current;
    canvas::Budget* outer;
    ~Reopen() { current = outer; }
  } reopen{current, outer};
  // The bytes come from outside: running out of memory on them gives no
  // picture, and what the records drew so far is let go on the way out.
  try {
    switch (sniff(b)) {
      case Format::Emf:
        return parse_emf(b);
      case Format::Placeable:
        return parse_wmf(b, true);
      case Format::Wmf:
        return parse_wmf(b, false);
      case Format::None:
        break;
    }
  } catch (const std::bad_alloc&) {
    return failure(Error::OutOfMemory);
  }
  return failure(Error::NotMetafile);
}

}  // namespace sheetloom_metafile
