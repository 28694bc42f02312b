#include "metafile_json.h"

#include "json_out.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <type_traits>
#include <variant>

namespace slide_editor {

namespace mf = sheetloom_metafile;

namespace {

// The shortest text that reads back as the same float; null when not finite.
std::string num(float v) {
  if (!std::isfinite(v)) return "null";
  char buf[32];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc{} ? std::string(buf, end) : "null";
}

std::string colour(mf::Rgba c) {
  char buf[12];
  std::snprintf(buf, sizeof buf, "\"#%02X%02X%02X%02X\"", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, (c >> 24) & 0xFF);
  return buf;
}

std::string path_json(const std::vector<mf::PathCmd>& path) {
  std::string out = "[";
  bool first = true;
  for (const mf::PathCmd& cmd : path) {
    out += first ? "[" : ", [";
    first = false;
    switch (cmd.kind) {
      case mf::OpKind::Move: out += "\"move\", " + num(cmd.p[0].x) + ", " + num(cmd.p[0].y); break;
      case mf::OpKind::Line: out += "\"line\", " + num(cmd.p[0].x) + ", " + num(cmd.p[0].y); break;
      case mf::OpKind::Cubic:
        out += "\"cubic\"";
        for (const mf::PtF& p : cmd.p) out += ", " + num(p.x) + ", " + num(p.y);
        break;
      case mf::OpKind::Close: out += "\"close\""; break;
    }
    out += "]";
  }
  return out + "]";
}

std::string clip_json(const mf::ClipListF& clip) {
  if (!clip) return "null";
  std::string out = "[";
  for (std::size_t i = 0; i < clip->size(); ++i) {
    const mf::RectF& r = (*clip)[i];
    out += (i ? ", [" : "[") + num(r.left) + ", " + num(r.top) + ", " + num(r.right) + ", " + num(r.bottom) + "]";
  }
  return out + "]";
}

std::string pair(double x, double y) { return "[" + json_number(x) + ", " + json_number(y) + "]"; }

std::string text_json(const mf::Text& t) {
  std::string out = "\"text\": " + json_string(t.text) + ", \"advances\": [";
  for (std::size_t i = 0; i < t.advances.size(); ++i) out += (i ? ", " : "") + num(t.advances[i]);
  out += "], \"font\": ";
  if (t.font) {
    const mf::Font& f = *t.font;
    out += "{\"face\": " + json_string(f.face) + ", \"height\": " + num(f.height) + ", \"width\": " + num(f.width) +
           ", \"weight\": " + std::to_string(f.weight) + ", \"italic\": " + (f.italic ? "true" : "false") +
           ", \"underline\": " + (f.underline ? "true" : "false") + ", \"strike_out\": " +
           (f.strike_out ? "true" : "false") + ", \"charset\": " + std::to_string(f.charset) + "}";
  } else {
    out += "null";
  }
  out += ", \"origin\": " + pair(t.origin.x, t.origin.y) + ", \"x_axis\": " + pair(t.x_axis.x, t.x_axis.y) +
         ", \"y_axis\": " + pair(t.y_axis.x, t.y_axis.y) + ", \"colour\": " + colour(t.colour) +
         ", \"background\": " + (t.background ? colour(*t.background) : "null") + ", \"clip_rect\": ";
  if (t.clip_rect) {
    const auto& r = *t.clip_rect;
    out += "[" + num(r[0]) + ", " + num(r[1]) + ", " + num(r[2]) + ", " + num(r[3]) + "]";
  } else {
    out += "null";
  }
  static constexpr const char* kH[] = {"left", "centre", "right"};
  static constexpr const char* kV[] = {"top", "baseline", "bottom"};
  out += std::string(", \"align\": [\"") + kH[static_cast<int>(t.h_align)] + "\", \"" + kV[static_cast<int>(t.v_align)] +
         "\"]";
  return out;
}

std::string item_json(const mf::Item& item) {
  return std::visit(
      [](const auto& it) -> std::string {
        using T = std::decay_t<decltype(it)>;
        if constexpr (std::is_same_v<T, mf::ShapeItem>) {
          std::string out = "{\"kind\": \"shape\", \"path\": " + path_json(it.path) +
                            ", \"fill\": " + (it.fill ? colour(*it.fill) : "null") +
                            ", \"even_odd\": " + (it.even_odd ? "true" : "false") + ", \"stroke\": ";
          out += it.stroke ? "{\"colour\": " + colour(it.stroke->colour) + ", \"width\": " + num(it.stroke->width) + "}"
                           : "null";
          return out + ", \"clip\": " + clip_json(it.clip) + "}";
        } else if constexpr (std::is_same_v<T, mf::BitmapItem>) {
          return "{\"kind\": \"bitmap\", \"width\": " + std::to_string(it.width) +
                 ", \"height\": " + std::to_string(it.height) + ", \"dest\": [" + num(it.x) + ", " + num(it.y) + ", " +
                 num(it.w) + ", " + num(it.h) + "], \"clip\": " + clip_json(it.clip) + "}";
        } else if constexpr (std::is_same_v<T, mf::TiledItem>) {
          std::string out = "{\"kind\": \"tile\", \"path\": " + path_json(it.path) +
                            ", \"even_odd\": " + (it.even_odd ? "true" : "false") + ", \"tile\": ";
          if (it.tile) {
            const mf::Tile& t = *it.tile;
            out += "{\"width\": " + std::to_string(t.width) + ", \"height\": " + std::to_string(t.height) +
                   ", \"pixel_size\": [" + num(t.pixel_size.x) + ", " + num(t.pixel_size.y) + "], \"origin\": [" +
                   num(t.origin.x) + ", " + num(t.origin.y) + "]}";
          } else {
            out += "null";
          }
          return out + ", \"clip\": " + clip_json(it.clip) + "}";
        } else {
          std::string out = "{\"kind\": \"text\", ";
          out += it.text ? text_json(*it.text) : std::string("\"text\": null");
          return out + ", \"clip\": " + clip_json(it.clip) + "}";
        }
      },
      item.body);
}

}  // namespace

std::string picture_json(const mf::Picture& picture) {
  std::string out = "{\"width\": " + num(picture.width) + ", \"height\": " + num(picture.height) + ", \"items\": [";
  for (std::size_t i = 0; i < picture.items.size(); ++i) {
    out += i ? ",\n  " : "\n  ";
    out += item_json(picture.items[i]);
  }
  out += picture.items.empty() ? "]}\n" : "\n]}\n";
  return out;
}

std::string parse_error_message(mf::Error error, const std::string& file) {
  switch (error) {
    case mf::Error::NotMetafile: return file + " is not an EMF or WMF picture";
    case mf::Error::BadHeader: return file + " has a WMF header that cannot be read";
    case mf::Error::NoRecords: return file + " has no records that could be read";
    case mf::Error::OutOfMemory: return "not enough memory to read " + file;
  }
  return file + " cannot be read";
}

}  // namespace slide_editor
