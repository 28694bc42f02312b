// The root of the model: one deck with its masters, their layouts, its
// slides and the deck-level records around them. Slides and masters are
// copy-on-write handles, media bytes shared buffers, so copying a deck is
// cheap and a finished deck may be read from several threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/anim.h"
#include "model/handles.h"
#include "model/ids.h"
#include "model/one_of.h"
#include "model/shape.h"
#include "model/style.h"
#include "model/table.h"
#include "model/text.h"
#include "model/theme.h"

namespace sheetloom_model {

// The attributes of a colour map as written, in document order ("bg1" =
// "lt1" ...).
using ColorMap = std::vector<std::pair<std::string, std::string>>;
// What a colour map makes of bg1, tx1, bg2 or tx2: the slot its value
// names (possibly an alias again), or lt1, dk1, lt2, dk2 when the map lacks
// the name or its value is no slot. Other slots come back unchanged.
SchemeSlot color_map_slot(const ColorMap& map, SchemeSlot slot);

using Tags = std::vector<std::pair<std::string, std::string>>;

namespace background_kinds {
// A background that points into the theme: 1..1000 the fill styles, 1001
// and on the background fill styles; its colour stands in for phClr.
struct ThemeRef {
  std::uint32_t index = 1001;
  std::optional<ColorRef> color;
  friend bool operator==(const ThemeRef&, const ThemeRef&) = default;
};
}  // namespace background_kinds

struct Background : OneOf<Fill, background_kinds::ThemeRef> {
  using ThemeRef = background_kinds::ThemeRef;
  using OneOf::OneOf;
};

enum class LayoutTypeValue : std::uint8_t {
  Title,
  TitleAndContent,
  SectionHeader,
  TwoContent,
  Comparison,
  TitleOnly,
  Blank,
  ContentWithCaption,
  PictureWithCaption,
  VerticalText,
  VerticalTitleAndText,
  Custom,
};

struct LayoutType : EnumOf<LayoutTypeValue> {
  using enum LayoutTypeValue;
  using EnumOf::EnumOf;
  // A layout's type attribute, compared exactly; "obj" and "tx" are both
  // TitleAndContent, "twoObj" and "twoColTx" TwoContent; any other text,
  // "cust" included, is Custom.
  static LayoutType from_xml(std::string_view text);
};

struct Layout {
  std::uint32_t id = 0;  // unique across the layouts of every master
  std::string name;
  LayoutType kind = LayoutType::Custom;
  std::optional<Background> background;
  std::vector<Shape> shapes;
  std::optional<ColorMap> color_map_override;  // absent: the master's map
  bool show_master_shapes = true;
  bool preserve = false;
  std::optional<std::string> kept_extensions;
  friend bool operator==(const Layout&, const Layout&) = default;
};

struct Master {
  std::uint32_t id = 0;
  std::string name;
  Theme theme;
  std::optional<Background> background;
  std::vector<Shape> shapes;
  text::ListStyle title_style;
  text::ListStyle body_style;  // the notes master keeps its notes style here
  text::ListStyle other_style;
  std::vector<Layout> layouts;
  ColorMap color_map;
  bool preserve = false;
  std::optional<std::string> kept_extensions;

  // The theme's colour scheme with the map applied: lt1, dk1, lt2 and dk2
  // take the theme colours that bg1, tx1, bg2 and tx2 map to (all read
  // from the theme as it was, so a map may swap them).
  ColorScheme scheme_with(const ColorMap& map) const;

  friend bool operator==(const Master&, const Master&) = default;
};

struct Comment {
  std::string author_name;
  std::string author_initials;
  std::string text;     // paragraphs joined by "\n"
  std::string created;  // the time stamp as written
  std::vector<Comment> replies;
  std::uint32_t reserved = 0;
  double x = 0;
  double y = 0;
  bool resolved = false;
  friend bool operator==(const Comment&, const Comment&) = default;
};

struct Slide {
  SlideId id{};
  std::uint32_t layout_id = 0;
  std::uint32_t file_slide_id = 0;  // what the deck's slide list calls it
  std::string name;
  std::vector<Shape> shapes;
  std::optional<Background> background;
  std::optional<anim::Transition> transition;
  std::vector<anim::Animation> animations;
  std::vector<Comment> comments;
  text::TextBody notes;
  Tags tags;
  std::optional<ColorMap> color_map_override;
  bool hidden = false;
  bool show_master_shapes = true;
  std::optional<std::string> kept_extensions;
  friend bool operator==(const Slide&, const Slide&) = default;
};

struct Section {
  std::string name;
  std::vector<SlideId> slides;
  friend bool operator==(const Section&, const Section&) = default;
};

struct EmbeddedFont {
  std::string typeface;              // 1..255 characters
  std::optional<std::string> panose;  // 20 hexadecimal digits
  std::optional<MediaId> regular;
  std::optional<MediaId> bold;
  std::optional<MediaId> italic;
  std::optional<MediaId> bold_italic;
  std::optional<std::uint8_t> pitch_family;
  std::optional<std::uint8_t> charset;
  friend bool operator==(const EmbeddedFont&, const EmbeddedFont&) = default;
};

struct HeaderFooter {
  std::string footer;
  std::string date;
  std::string header;  // kept for writers; the reader leaves it empty
  bool date_shown = false;
  bool slide_number_shown = false;
  bool footer_shown = false;
  bool header_shown = false;
  bool date_fixed = false;
  friend bool operator==(const HeaderFooter&, const HeaderFooter&) = default;
};

struct Properties {
  std::string title;
  std::string subject;
  std::string creator;
  std::string keywords;
  std::string description;
  std::string category;
  std::string company;
  std::string created;
  std::string modified;
  std::string last_modified_by;
  std::uint32_t revision = 0;
  friend bool operator==(const Properties&, const Properties&) = default;
};

// Default construction gives the show's defaults.
struct ShowSettings {
  std::string show_type = "speaker";  // "browsed", "kiosk"
  std::optional<std::string> custom_show;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> slide_range;  // first, last; from 1
  Rgba pen_color = Rgba::opaque(255, 0, 0);
  Rgba laser_color = Rgba::opaque(255, 0, 0);  // kept for writers
  bool loop = false;
  bool without_narration = false;
  bool without_animation = false;
  bool use_timings = true;
  bool show_media_controls = true;  // kept for writers
  friend bool operator==(const ShowSettings&, const ShowSettings&) = default;
};

struct Guide {
  double position = 0;  // points
  bool vertical = false;
  friend bool operator==(const Guide&, const Guide&) = default;
};

struct Size {
  double width = 0;  // points
  double height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Presentation {
  std::vector<Shared<Slide>> slides;    // deck order
  std::vector<Shared<Master>> masters;  // at least one once read or built
  std::vector<Section> sections;
  std::vector<std::pair<std::string, std::vector<SlideId>>> custom_shows;
  ShowSettings show;
  HeaderFooter header_footer;
  Properties properties;
  text::ListStyle default_text_style;
  std::vector<MediaItem> media_items;
  std::vector<EmbeddedFont> embedded_fonts;
  std::vector<table::TableStyleDef> table_styles;
  Tags tags;
  std::vector<KeptPart> kept_parts;
  std::vector<Guide> guides;
  std::optional<std::string> kept_extensions;
  Size slide_size{960, 540};
  Size notes_size{540, 720};
  std::optional<Shared<Master>> notes_master;
  std::optional<Shared<Master>> handout_master;
  std::uint32_t first_slide_number = 1;  // 0..9999
  std::uint32_t id_counter = 0;          // the largest id given out so far

  // The master owning the slide's layout and that layout, searched in list
  // order; a layout id no layout has gives the first master with its first
  // layout (none when it has none). Nothing only without masters.
  std::optional<std::pair<const Master*, const Layout*>> master_for(const Slide& slide) const;
  // Raises the id counter to the largest id in use (slides, masters,
  // layouts, shapes at any depth, media); never lowers it.
  void fix_next_id();
  // The first media item with that id.
  const MediaItem* media(MediaId id) const;

  friend bool operator==(const Presentation&, const Presentation&) = default;
};

}  // namespace sheetloom_model
