#include "json_out.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace slide_editor {

using sheetloom_geom::PathEl;
using sheetloom_geom::PathFill;
using sheetloom_geom::Point;
using sheetloom_geom::Verb;

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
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
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc{} ? std::string(buf, end) : "null";
}

std::string_view fill_name(PathFill fill) {
  switch (fill) {
    case PathFill::norm: return "norm";
    case PathFill::none: return "none";
    case PathFill::lighten: return "lighten";
    case PathFill::lightenLess: return "lightenLess";
    case PathFill::darken: return "darken";
    case PathFill::darkenLess: return "darkenLess";
  }
  return "norm";
}

namespace {

std::string_view verb_name(Verb v) {
  switch (v) {
    case Verb::move: return "move";
    case Verb::line: return "line";
    case Verb::quad: return "quad";
    case Verb::cubic: return "cubic";
    case Verb::close: return "close";
  }
  return "close";
}

std::string json_point(Point p) { return "[" + json_number(p.x) + ", " + json_number(p.y) + "]"; }

std::string json_element(const PathEl& el) {
  std::string out = "[" + json_string(verb_name(el.verb));
  for (int i = 0; i < sheetloom_geom::point_count(el.verb); ++i) {
    out += ", " + json_number(el.p[i].x) + ", " + json_number(el.p[i].y);
  }
  return out + "]";
}

std::string json_bool(bool b) { return b ? "true" : "false"; }

// Joins one record per line inside a bracketed list.
template <class List, class Show>
std::string json_rows(const List& list, Show show) {
  if (list.empty()) return "[]";
  std::string out = "[\n";
  bool first = true;
  for (const auto& item : list) {
    out += first ? "    " : ",\n    ";
    first = false;
    out += show(item);
  }
  return out + "\n  ]";
}

}  // namespace

std::string geometry_json(const sheetloom_geom::Geometry& g) {
  std::string out = "{\n  \"subpaths\": ";
  out += json_rows(g.subpaths, [](const sheetloom_geom::SubPath& sp) {
    std::string s = "{\"path\": [";
    bool first = true;
    for (const PathEl& el : sp.path.elements()) {
      if (!first) s += ", ";
      first = false;
      s += json_element(el);
    }
    return s + "], \"stroke\": " + json_bool(sp.stroke) + ", \"even_odd\": " + json_bool(sp.even_odd) +
           ", \"fill\": " + json_string(fill_name(sp.fill)) + "}";
  });
  out += ",\n  \"handles\": ";
  out += json_rows(g.handles, [](const sheetloom_geom::Handle& hd) {
    return "{\"pos\": " + json_point(hd.pos) + ", \"base\": " + json_point(hd.base) + ", \"dx\": " + json_number(hd.dx) +
           ", \"dy\": " + json_number(hd.dy) + ", \"index\": " + std::to_string(hd.index) +
           ", \"min\": " + json_number(hd.min) + ", \"max\": " + json_number(hd.max) + "}";
  });
  out += ",\n  \"sites\": [";
  for (std::size_t i = 0; i < g.sites.size(); ++i) out += (i ? ", " : "") + json_point(g.sites[i]);
  out += "],\n  \"text\": [" + json_number(g.text.x0) + ", " + json_number(g.text.y0) + ", " + json_number(g.text.x1) +
         ", " + json_number(g.text.y1) + "]\n}\n";
  return out;
}

}  // namespace slide_editor
