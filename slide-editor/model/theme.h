// A master's theme: its twelve colours, heading and body typefaces, and the
// fill, line, effect and background styles that shapes point into by
// number. The eight built-in themes share one format scheme.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/color.h"
#include "model/style.h"

namespace sheetloom_model {

struct ScriptFont {
  std::string script;    // the script tag as written ("Jpan", "Arab" ...)
  std::string typeface;  // may be empty
  friend bool operator==(const ScriptFont&, const ScriptFont&) = default;
};

// One set of typefaces; an empty text means the typeface is not given.
struct FontSet {
  std::string latin;
  std::string east_asian;
  std::string complex_script;
  std::vector<ScriptFont> scripts;

  // The first non-empty typeface whose script tag equals the tag, ignoring
  // ASCII case.
  std::optional<std::string> script(std::string_view tag) const;

  friend bool operator==(const FontSet&, const FontSet&) = default;
};

struct FontScheme {
  std::string name;
  FontSet major;  // headings, "+mj-…"
  FontSet minor;  // body text, "+mn-…"
  friend bool operator==(const FontScheme&, const FontScheme&) = default;
};

// The style lists that shape style references count into from 1. Their
// colours usually name phClr, which becomes the reference's colour.
struct FormatScheme {
  std::string name;
  std::vector<Fill> fills;
  std::vector<Line> lines;
  std::vector<Effects> effects;
  std::vector<Fill> background_fills;
  friend bool operator==(const FormatScheme&, const FormatScheme&) = default;
};

struct Theme {
  std::string name;
  ColorScheme colors;
  FontScheme fonts;
  FormatScheme format;
  // Theme children the model does not represent, as XML (read themes only).
  std::optional<std::string> kept_xml;

  // The typeface a theme font reference names: "+mj-lt", "+mn-lt",
  // "+mj-ea", "+mn-ea", "+mj-cs", "+mn-cs" (exactly) give the scheme's
  // typeface, possibly empty; any other name comes back unchanged.
  std::string font(std::string_view name) const;

  friend bool operator==(const Theme&, const Theme&) = default;
};

namespace theme {

// The eight built-in themes, built fresh: "Slide editor", "Harbor", "Ember",
// "Meadow", "Nocturne", "Paper", "Coral Reef", "Slate".
std::vector<Theme> builtin_themes();
// The first built-in theme, which readers start from.
Theme default_theme();
// The format scheme of every built-in theme, built fresh.
FormatScheme default_format();

}  // namespace theme

}  // namespace sheetloom_model
