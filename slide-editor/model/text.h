// The text of shapes and table cells as the document states it: a body of
// paragraphs of runs with their properties, the list styles of masters,
// layouts and the deck, and hyperlinks. As with styles, every optional
// property left empty is inherited along the chain.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/handles.h"
#include "model/ids.h"
#include "model/one_of.h"
#include "model/style.h"

namespace sheetloom_model::text {

using style::ColorRef;
using style::Fill;
using style::Line;

enum class TextAnchor : std::uint8_t { Top, Center, Bottom, Justified, Distributed };

enum class TextDirValue : std::uint8_t { Horz, Vert, Vert270, WordArtVert, EaVert, MongolianVert, WordArtVertRtl };

struct TextDir : EnumOf<TextDirValue> {
  using enum TextDirValue;
  using EnumOf::EnumOf;
  // "horz", "vert", "vert270", "wordArtVert", "eaVert", "mongolianVert",
  // "wordArtVertRtl", compared exactly; anything else gives nothing.
  static std::optional<TextDir> from_xml(std::string_view text);
};

enum class AlignValue : std::uint8_t { Left, Center, Right, Justify, JustifyLow, Distributed };

struct Align : EnumOf<AlignValue> {
  using enum AlignValue;
  using EnumOf::EnumOf;
  // "l", "ctr", "r", "just" (and "thaiDist"), "justLow", "dist", compared
  // exactly; anything else gives nothing.
  static std::optional<Align> from_xml(std::string_view text);
};

namespace autofit_kinds {
struct No : Marker {};
// Shrink the text when it overflows.
struct Normal {
  std::optional<double> font_scale;   // 0.01..1
  double line_spacing_reduction = 0;  // 0..1
  friend bool operator==(const Normal&, const Normal&) = default;
};
// Resize the shape to its text.
struct Shape : Marker {};
}  // namespace autofit_kinds

struct Autofit : OneOf<autofit_kinds::No, autofit_kinds::Normal, autofit_kinds::Shape> {
  using No = autofit_kinds::No;
  using Normal = autofit_kinds::Normal;
  using Shape = autofit_kinds::Shape;
  using OneOf::OneOf;
};

struct BodyProps {
  std::optional<double> inset_left;  // points
  std::optional<double> inset_top;
  std::optional<double> inset_right;
  std::optional<double> inset_bottom;
  std::optional<TextAnchor> anchor;
  std::optional<bool> anchor_center;  // centre the text block horizontally
  std::optional<bool> wrap;           // false: no wrapping at the box
  std::optional<TextDir> direction;
  std::optional<double> rotation;        // degrees
  std::optional<std::uint32_t> columns;  // 1..16
  std::optional<double> column_spacing;  // points
  std::optional<bool> rtl_columns;
  std::optional<bool> upright;  // text stays upright when the shape turns
  std::optional<bool> spacing_first_last;
  std::optional<Autofit> autofit;
  // The preset text warp (absent for none and for the no-warp preset) and
  // its adjust values in the file's units; the two are inherited together.
  std::optional<std::string> warp;
  std::vector<double> warp_adjust;

  // Fills every member left unset from the source, composite members whole (the warp with its adjust values, the autofit with its settings).
  void inherit(const BodyProps& source);

  friend bool operator==(const BodyProps&, const BodyProps&) = default;
};

namespace spacing_kinds {
struct Percent {
  double fraction = 1;  // of the line height, 0..100; 1.0 is single
  friend bool operator==(const Percent&, const Percent&) = default;
};
struct Points {
  double points = 0;  // 0..10000
  friend bool operator==(const Points&, const Points&) = default;
};
}  // namespace spacing_kinds

struct Spacing : OneOf<spacing_kinds::Percent, spacing_kinds::Points> {
  using Percent = spacing_kinds::Percent;
  using Points = spacing_kinds::Points;
  using OneOf::OneOf;
};

namespace bullet_kinds {
struct NoBullet : Marker {};
struct Char {
  std::string text = "\u2022";  // at most four characters
  friend bool operator==(const Char&, const Char&) = default;
};
struct AutoNum {
  std::string scheme = "arabicPeriod";  // "romanUcPeriod", "alphaLcParenR" ... as written
  std::uint32_t start = 1;              // 1..32767
  friend bool operator==(const AutoNum&, const AutoNum&) = default;
};
struct Picture {
  MediaId media{};
  friend bool operator==(const Picture&, const Picture&) = default;
};
}  // namespace bullet_kinds

struct Bullet : OneOf<bullet_kinds::NoBullet, bullet_kinds::Char, bullet_kinds::AutoNum, bullet_kinds::Picture> {
  using NoBullet = bullet_kinds::NoBullet;
  using Char = bullet_kinds::Char;
  using AutoNum = bullet_kinds::AutoNum;
  using Picture = bullet_kinds::Picture;
  using OneOf::OneOf;

  // A character bullet of the text's first four characters (code points, not
  // bytes).
  static Bullet character(std::string_view text);
};

struct TabStop {
  double position = 0;      // points
  std::string align = "l";  // "l", "ctr", "r", "dec"
  friend bool operator==(const TabStop&, const TabStop&) = default;
};

struct ParaProps {
  std::optional<Align> align;
  std::optional<double> margin_left;  // points
  std::optional<double> margin_right;
  std::optional<double> indent;  // first line; may be negative
  std::optional<double> default_tab;
  std::optional<Spacing> line_spacing;
  std::optional<Spacing> space_before;
  std::optional<Spacing> space_after;
  std::optional<bool> rtl;
  std::optional<bool> ea_line_break;
  std::optional<bool> latin_line_break;
  std::optional<bool> hanging_punctuation;
  std::optional<std::string> font_align;
  std::optional<Bullet> bullet;  // following the text is absence
  OptionalBox<ColorRef> bullet_color;  // out of line: few levels set one
  std::optional<double> bullet_size;  // of the text size, 0.25..4
  std::optional<std::string> bullet_font;
  std::optional<std::vector<TabStop>> tab_stops;  // an empty list is said explicitly

  // Fills every member left unset from the source, composite members whole.
  void inherit(const ParaProps& source);
  // The bytes the set out-of-line members hold beside the record itself.
  std::size_t out_of_line_bytes() const { return bullet_color.out_of_line_bytes(); }

  friend bool operator==(const ParaProps&, const ParaProps&) = default;
};

namespace action_kinds {
struct Link {
  std::string target;  // an address, a file, or a part that is not a slide
  friend bool operator==(const Link&, const Link&) = default;
};
struct Slide {
  SlideId slide{};
  friend bool operator==(const Slide&, const Slide&) = default;
};
// The show's navigation jumps.
struct NextSlide : Marker {};
struct PreviousSlide : Marker {};
struct FirstSlide : Marker {};
struct LastSlide : Marker {};
struct EndShow : Marker {};
struct LastSlideViewed : Marker {};
struct CustomShow {
  std::string name;
  bool return_after = false;  // back to the calling slide afterwards
  friend bool operator==(const CustomShow&, const CustomShow&) = default;
};
struct Program {
  std::string target;
  friend bool operator==(const Program&, const Program&) = default;
};
// Play the shape's media.
struct Media : Marker {};
}  // namespace action_kinds

struct Action
    : OneOf<action_kinds::Link, action_kinds::Slide, action_kinds::NextSlide, action_kinds::PreviousSlide,
            action_kinds::FirstSlide, action_kinds::LastSlide, action_kinds::EndShow, action_kinds::LastSlideViewed,
            action_kinds::CustomShow, action_kinds::Program, action_kinds::Media> {
  using Link = action_kinds::Link;
  using Slide = action_kinds::Slide;
  using NextSlide = action_kinds::NextSlide;
  using PreviousSlide = action_kinds::PreviousSlide;
  using FirstSlide = action_kinds::FirstSlide;
  using LastSlide = action_kinds::LastSlide;
  using EndShow = action_kinds::EndShow;
  using LastSlideViewed = action_kinds::LastSlideViewed;
  using CustomShow = action_kinds::CustomShow;
  using Program = action_kinds::Program;
  using Media = action_kinds::Media;
  using OneOf::OneOf;
};

struct Hyperlink {
  std::string tooltip;
  Action action;
  std::optional<MediaId> sound;
  bool highlight_click = false;
  bool end_sounds = false;  // stop any playing sound
  friend bool operator==(const Hyperlink&, const Hyperlink&) = default;
};

enum class Strike : std::uint8_t { NoStrike, Single, Double };
enum class Caps : std::uint8_t { NoCaps, Small, All };

struct RunProps {
  std::optional<std::string> language;  // "en-US" as written
  std::optional<double> size;           // points, 1..4000
  std::optional<bool> bold;
  std::optional<bool> italic;
  std::optional<std::string> underline;  // "sng", "dbl", "none" ... as written
  std::optional<Strike> strike;
  std::optional<double> baseline;  // of the font size, -10..10; positive raises
  std::optional<Caps> caps;
  std::optional<double> spacing;  // points added between characters, -4000..4000
  std::optional<double> kerning;  // the smallest size that is kerned, 0..4000
  std::optional<bool> no_proofing;
  // Typefaces as written, theme references such as "+mn-lt" included; never
  // empty when present.
  std::optional<std::string> latin;
  std::optional<std::string> east_asian;
  std::optional<std::string> complex_script;
  std::optional<std::string> symbol;
  // The composite members are kept out of line: most runs set none of them,
  // and a run's properties are copied into every run and level style.
  OptionalBox<Fill> fill;
  OptionalBox<Line> outline;
  std::optional<double> soft_edge;
  OptionalBox<style::Reflection> reflection;
  OptionalBox<style::Shadow> outer_shadow;
  OptionalBox<style::Shadow> inner_shadow;
  OptionalBox<style::Glow> glow;
  OptionalBox<ColorRef> highlight;
  OptionalBox<ColorRef> underline_color;
  OptionalBox<Hyperlink> click;
  OptionalBox<Hyperlink> hover;

  // Fills every member left unset from the source, composite members whole.
  void inherit(const RunProps& source);
  // The bytes the set out-of-line members hold beside the record itself.
  std::size_t out_of_line_bytes() const;

  friend bool operator==(const RunProps&, const RunProps&) = default;
};

struct LevelStyle {
  ParaProps para;
  RunProps run;  // the level's default run properties
  friend bool operator==(const LevelStyle&, const LevelStyle&) = default;
};

// Up to nine outline levels, slot 0 for level 1. The list holds slots only
// up to the highest level set; a missing slot counts as absent.
struct ListStyle {
  std::vector<std::optional<LevelStyle>> levels;

  // Stores a level (slots past 8 go to 8), growing the list with absent
  // slots and replacing what the slot held.
  void set(std::size_t slot, LevelStyle level);
  // The level style of a slot; null when absent or past the end.
  const LevelStyle* level(std::size_t slot) const;

  friend bool operator==(const ListStyle&, const ListStyle&) = default;
};

namespace run_kinds {
struct Text : Marker {};
// A line break inside the paragraph.
struct Break : Marker {};
struct Field {
  std::string type;  // "slidenum", "datetime1" ...
  friend bool operator==(const Field&, const Field&) = default;
};
struct Math {
  std::string markup;  // the math zone, kept for rendering or writing back
  friend bool operator==(const Math&, const Math&) = default;
};
}  // namespace run_kinds

struct RunKind : OneOf<run_kinds::Text, run_kinds::Break, run_kinds::Field, run_kinds::Math> {
  using Text = run_kinds::Text;
  using Break = run_kinds::Break;
  using Field = run_kinds::Field;
  using Math = run_kinds::Math;
  using OneOf::OneOf;
};

struct Run {
  RunProps props;
  RunKind kind;
  // Text: the characters, never a line feed or vertical tab; Break: empty;
  // Field: its current display text; Math: the zone's plain text.
  std::string text;

  friend bool operator==(const Run&, const Run&) = default;
};

struct Paragraph {
  ParaProps props;
  std::uint8_t level = 0;  // 0..8, outline level 1..9
  RunProps default_run;    // what the paragraph's properties give its runs
  RunProps end_run;        // the paragraph mark
  std::vector<Run> runs;

  // A paragraph of one text run (none for an empty text), nothing set; a
  // vertical tab in the text becomes a line-break run.
  static Paragraph with_text(std::string_view text);
  // No character in any run; a line break counts as one.
  bool is_empty() const;
  // The runs' texts; a line break is U+000B.
  std::string text() const;

  friend bool operator==(const Paragraph&, const Paragraph&) = default;
};

struct TextBody {
  BodyProps body;
  ListStyle list_style;
  std::vector<Paragraph> paragraphs;

  // One paragraph per piece of the text split at every "\n" (a trailing
  // line feed gives a last empty paragraph; a carriage return stays).
  static TextBody from_text(std::string_view text);
  // The paragraphs' texts joined with "\n".
  std::string text() const;
  // Every paragraph empty; also for a body without paragraphs.
  bool is_empty() const;

  friend bool operator==(const TextBody&, const TextBody&) = default;
};

}  // namespace sheetloom_model::text
