/*
 * Builds the default master, its layouts and its text styles, then decks and slides on top of
 * them. One Builder runs through the whole master build; it scales each box to the slide size and
 * hands out ids from a single counter, so the order of calls decides which id a shape, layout or
 * master gets. blank_presentation stores the finished master in the deck and sets the deck's id
 * counter before it asks new_slide for a first slide. new_slide then works from the deck alone: it
 * finds the layout by id and gives the slide its own placeholders.
 */
#include "model/defaults.h"

#include <algorithm>
#include <string_view>

namespace sheetloom_model::defaults {

namespace {

using text::LevelStyle;
using text::ListStyle;

// A rectangle in units of the 960 × 540 design grid, before Builder scales it.
struct Box {
  double left, top, width, height;
};

// State shared by one master build. The counter holds the last id given out, not the next one, and
// sx and sy turn grid units into slide units. Pass it by reference: a copy would hand out the same
// ids twice.
struct Builder {
  std::uint32_t counter;
  double sx;
  double sy;

  // Increments before returning, so a build started from last id 1 gives its first shape id 2.
  std::uint32_t take() { return ++counter; }

  // The base of the placeholders built here. It takes an id at once, so creating shapes in another
  // order renumbers them. The text body is set even though it is empty, because body, footer,
  // vertical and set_level_one reach through shape.text without checking it. Horizontal and
  // vertical values scale separately: on a slide 720 wide, sx is 0.75 and a left of 60 becomes 45.
  Shape shape(std::string_view name, PhType type, std::uint32_t idx, Box box) {
    Shape shape;
    shape.id = take();
    shape.name = name;
    shape.placeholder = Placeholder{type, idx};
    shape.transform = Xfrm{{box.left * sx, box.top * sy}, {box.width * sx, box.height * sy}};
    shape.text = text::TextBody{};
    return shape;
  }

  // A placeholder with normal autofit and a chosen anchor. The type passed in is written over the
  // Body type used to create the shape, so the caller's type is the one that stays. Layouts that
  // want no autofit reset it afterwards.
  Shape body(std::string_view name, PhType type, std::uint32_t idx, Box box, text::TextAnchor anchor) {
    Shape shape = this->shape(name, PhType::Body, idx, box);
    shape.text->body.autofit = text::Autofit::Normal{1.0, 0};
    shape.text->body.anchor = anchor;
    shape.placeholder->type = type;
    return shape;
  }

  Shape title() { return body("Title 1", PhType::Title, 0, {60, 29, 840, 104}, text::TextAnchor::Center); }

  // Makes a new set with fresh ids on each call, since the master and each layout carry their own
  // three. Indexes 10 to 12 stay clear of the content placeholders, which use 0 to 4.
  std::vector<Shape> footers() {
    std::vector<Shape> out;
    out.push_back(footer("Date Placeholder", PhType::Dt, 10, {60, 500, 216, 28}, text::Align::Left));
    out.push_back(footer("Footer Placeholder", PhType::Ftr, 11, {318, 500, 324, 28}, text::Align::Center));
    Shape number = footer("Slide Number Placeholder", PhType::SldNum, 12, {684, 500, 216, 28}, text::Align::Right);
    text::Paragraph paragraph;
    // The number is a field run rather than plain text; the string is the text stored with it.
    paragraph.runs.push_back(text::Run{{}, text::RunKind::Field{"slidenum"}, "\u2039#\u203A"});
    number.text->paragraphs.push_back(std::move(paragraph));
    out.push_back(std::move(number));
    return out;
  }

  // The small text style goes into level one of the shape's own list style, so it applies to this
  // placeholder and leaves the master's styles alone.
  Shape footer(std::string_view name, PhType type, std::uint32_t idx, Box box, text::Align align) {
    Shape shape = this->shape(name, type, idx, box);
    shape.text->body.anchor = text::TextAnchor::Center;
    LevelStyle level;
    level.para.align = align;
    level.run.size = 12;
    level.run.fill = Fill::solid(ColorRef::scheme(SchemeSlot::Tx1).with({sheetloom_color::TransformKind::Tint, 75000}));
    shape.text->list_style.set(0, level);
    return shape;
  }
};

// Common run settings for the master's styles. The names passed as latin, "+mj-lt" and "+mn-lt",
// are DrawingML references to the theme's major and minor Latin fonts, so the text follows a
// change of theme.
LevelStyle tx1_run(double size, std::string_view latin) {
  LevelStyle level;
  level.run.size = size;
  level.run.kerning = 12;
  level.run.fill = Fill::solid(ColorRef::scheme(SchemeSlot::Tx1));
  level.run.latin = std::string(latin);
  return level;
}

// Level-one text settings of a layout placeholder.
void set_level_one(Shape& shape, LevelStyle level) { shape.text->list_style.set(0, std::move(level)); }

// Sets margin and indent to zero and the bullet to none explicitly. Left unset, they would be
// inherited from the master's body style, which has a bullet and a hanging indent.
LevelStyle plain_level(double size) {
  LevelStyle level;
  level.para.margin_left = 0;
  level.para.indent = 0;
  level.para.bullet = text::Bullet::NoBullet{};
  level.run.size = size;
  return level;
}

// Without an align argument the alignment stays unset, so the master's value continues to apply.
LevelStyle sized(double size, std::optional<text::Align> align = std::nullopt) {
  LevelStyle level;
  level.run.size = size;
  level.para.align = align;
  return level;
}

// Turns both the placeholder and its text body vertical. The flag is part of the placeholder, so
// new_slide copies it to slides; the body's direction stays on the layout.
Shape vertical(Shape shape) {
  shape.placeholder->vertical = true;
  shape.text->body.direction = text::TextDir::EaVert;
  return shape;
}

// The content shapes already have their ids when this runs; the footers take the next three and
// the layout takes the one after. With the master's five shapes on 2 to 6, the first layout has
// shapes 7 to 11 and id 12.
Layout make_layout(Builder& b, std::string_view name, std::string_view type, std::vector<Shape> shapes) {
  for (Shape& footer : b.footers()) shapes.push_back(std::move(footer));
  Layout layout;
  layout.name = name;
  layout.kind = LayoutType::from_xml(type);
  layout.shapes = std::move(shapes);
  layout.id = b.take();
  layout.preserve = true;
  return layout;
}

// The order of the layouts matters twice: it fixes their ids, and blank_presentation takes the
// front one for its first slide, so "Title Slide" must stay first.
std::vector<Layout> build_layouts(Builder& b) {
  using text::TextAnchor;
  std::vector<Layout> layouts;
  {
    Shape title = b.body("Title 1", PhType::CtrTitle, 0, {120, 88, 720, 188}, TextAnchor::Bottom);
    set_level_one(title, sized(60, text::Align::Center));
    Shape subtitle = b.body("Subtitle 2", PhType::SubTitle, 1, {120, 284, 720, 130}, TextAnchor::Top);
    LevelStyle level = plain_level(24);
    level.para.align = text::Align::Center;
    set_level_one(subtitle, level);
    layouts.push_back(make_layout(b, "Title Slide", "title", {title, subtitle}));
  }
  layouts.push_back(make_layout(
      b, "Title and Content", "obj",
      {b.title(), b.body("Content Placeholder 2", PhType::Obj, 1, {60, 144, 840, 343}, TextAnchor::Top)}));
  {
    Shape title = b.body("Title 1", PhType::Title, 0, {65, 135, 830, 225}, TextAnchor::Bottom);
    // Drops the normal autofit that body() set, leaving this title without an autofit setting of
    // its own.
    title.text->body.autofit.reset();
    set_level_one(title, sized(60));
    Shape text = b.body("Text Placeholder 2", PhType::Body, 1, {65, 362, 830, 118}, TextAnchor::Top);
    LevelStyle level = plain_level(24);
    level.run.fill = Fill::solid(ColorRef::scheme(SchemeSlot::Tx1).with({sheetloom_color::TransformKind::Tint, 82000}));
    set_level_one(text, level);
    layouts.push_back(make_layout(b, "Section Header", "secHead", {title, text}));
  }
  {
    Shape title = b.title();
    Shape left = b.body("Content Placeholder 2", PhType::Obj, 1, {60, 144, 412, 343}, TextAnchor::Top);
    // The two columns are 412 wide and run from 60 to 472 and from 488 to 900. That leaves a gap
    // of 16 and keeps the outer edges in line with the title.
    Shape right = b.body("Content Placeholder 3", PhType::Obj, 2, {488, 144, 412, 343}, TextAnchor::Top);
    layouts.push_back(make_layout(b, "Two Content", "twoObj", {title, left, right}));
  }
  {
    // Builds one bold column heading. It takes an id from the shared builder, so heading and
    // content are created in turn, left column first, to keep ids in the order the shapes are
    // listed.
    auto heading = [&](std::string_view name, double left, std::uint32_t idx) {
      Shape shape = b.body(name, PhType::Body, idx, {left, 133, 412, 62}, TextAnchor::Bottom);
      shape.text->body.autofit.reset();
      LevelStyle level = plain_level(24);
      level.run.bold = true;
      set_level_one(shape, level);
      return shape;
    };
    Shape title = b.title();
    Shape h1 = heading("Text Placeholder 2", 60, 1);
    Shape c1 = b.body("Content Placeholder 3", PhType::Obj, 2, {60, 198, 412, 289}, TextAnchor::Top);
    Shape h2 = heading("Text Placeholder 4", 488, 3);
    Shape c2 = b.body("Content Placeholder 5", PhType::Obj, 4, {488, 198, 412, 289}, TextAnchor::Top);
    layouts.push_back(make_layout(b, "Comparison", "twoTxTwoObj", {title, h1, c1, h2, c2}));
  }
  layouts.push_back(make_layout(b, "Title Only", "titleOnly", {b.title()}));
  layouts.push_back(make_layout(b, "Blank", "blank", {}));
  // Both caption layouts share their geometry and differ in the large placeholder. The picture one
  // comes from shape(), not body(), and so carries neither autofit nor anchor. The false pass runs
  // first, putting the content layout before the picture layout.
  for (const bool picture : {false, true}) {
    Shape title = b.body("Title 1", PhType::Title, 0, {60, 36, 322, 126}, TextAnchor::Bottom);
    title.text->body.autofit.reset();
    set_level_one(title, sized(32));
    Shape content = picture ? b.shape("Picture Placeholder 2", PhType::Pic, 1, {412, 78, 488, 384})
                            : b.body("Content Placeholder 2", PhType::Obj, 1, {412, 78, 488, 384}, TextAnchor::Top);
    Shape caption = b.body("Text Placeholder 3", PhType::Body, 2, {60, 162, 322, 300}, TextAnchor::Top);
    set_level_one(caption, plain_level(16));
    layouts.push_back(make_layout(b, picture ? "Picture with Caption" : "Content with Caption",
                                  picture ? "picTx" : "objTx", {title, content, caption}));
  }
  {
    Shape title = b.title();
    Shape text = vertical(b.body("Vertical Text Placeholder 2", PhType::Body, 1, {60, 144, 840, 343}, TextAnchor::Top));
    layouts.push_back(make_layout(b, "Title and Vertical Text", "vertTx", {title, text}));
  }
  {
    Shape title = vertical(b.shape("Vertical Title 1", PhType::Title, 0, {687, 29, 213, 458}));
    Shape text = vertical(b.body("Vertical Text Placeholder 2", PhType::Body, 1, {60, 29, 612, 458}, TextAnchor::Top));
    layouts.push_back(make_layout(b, "Vertical Title and Text", "vertTitleAndTx", {title, text}));
  }
  return layouts;
}

}  // namespace

// Fills level one of the title style and nine levels of the body and other styles. Slots count
// from 0, so slot 0 is level one.
MasterStyles master_styles() {
  MasterStyles styles;
  LevelStyle title = tx1_run(44, "+mj-lt");
  title.para.align = text::Align::Left;
  title.para.line_spacing = text::Spacing::Percent{0.9};
  title.para.space_before = text::Spacing::Points{0};
  title.para.bullet = text::Bullet::NoBullet{};
  styles.title.set(0, title);
  for (std::size_t slot = 0; slot < 9; ++slot) {
    // Sizes fall by 4 a level and then hold: slots 0, 1 and 2 give 28, 24 and 20, and the rest 18.
    // Carrying the formula on would give 16 at slot 3.
    LevelStyle body = tx1_run(slot < 3 ? 28 - 4.0 * static_cast<double>(slot) : 18, "+mn-lt");
    body.para.margin_left = 18 + 36.0 * static_cast<double>(slot);
    // A negative indent hangs the first line to the left of the margin. At slot 1 the margin is
    // 54, so the bullet starts at 36 and the text lines up at 54.
    body.para.indent = -18;
    body.para.align = text::Align::Left;
    body.para.line_spacing = text::Spacing::Percent{0.9};
    body.para.space_before = text::Spacing::Points{slot == 0 ? 10.0 : 5.0};
    body.para.bullet = text::Bullet::Char{"\u2022"};
    body.para.bullet_font = "Arial";
    styles.body.set(slot, body);
    LevelStyle other = tx1_run(18, "+mn-lt");
    other.para.margin_left = 36.0 * static_cast<double>(slot);
    other.para.align = text::Align::Left;
    styles.other.set(slot, other);
  }
  return styles;
}

// Taken from the same source as the master's other style, so the two agree in a new deck.
text::ListStyle default_text_style() { return master_styles().other; }

// Runs the build in id order: the master's own shapes, the layouts, then the master. From last id
// 1 the eleven layouts end at 75 and the master gets 76.
Master build_master(Theme theme, std::uint32_t last_id, double width, double height) {
  Builder b{last_id, width / 960, height / 540};
  Master master;
  Shape title = b.title();
  Shape body = b.body("Text Placeholder 2", PhType::Body, 1, {60, 144, 840, 343}, text::TextAnchor::Top);
  title.text->paragraphs.push_back(text::Paragraph::with_text("Click to edit Master title style"));
  body.text->paragraphs.push_back(text::Paragraph::with_text("Click to edit Master text styles"));
  master.shapes = {std::move(title), std::move(body)};
  for (Shape& footer : b.footers()) master.shapes.push_back(std::move(footer));
  master.layouts = build_layouts(b);
  MasterStyles styles = master_styles();
  master.title_style = std::move(styles.title);
  master.body_style = std::move(styles.body);
  master.other_style = std::move(styles.other);
  // The name must be copied before the theme is moved on the next line.
  master.name = theme.name;
  master.theme = std::move(theme);
  master.id = b.take();
  return master;
}

Presentation blank_presentation(Theme theme, bool first_slide, double width, double height) {
  Presentation deck;
  Master master = build_master(std::move(theme), 1, width, height);
  // At the last id there is no next one, so the value is held there instead of being raised past
  // the limit.
  const std::uint32_t next_free = master.id == kLastId ? kLastId : master.id + 1;
  // Read while the local master still owns its layouts; the push below moves it into the deck.
  const std::uint32_t first_layout = master.layouts.front().id;
  deck.masters.push_back(Shared(std::move(master)));
  deck.default_text_style = default_text_style();
  deck.slide_size = {width, height};
  deck.notes_size = {540, 720};
  // A default master leaves 77 as the next free id, so the floor of 256 decides. new_slide raises
  // the counter before using it, which makes the first slide 257 and its two placeholders 258 and
  // 259.
  deck.id_counter = std::max<std::uint32_t>(next_free, 256);
  if (first_slide) {
    if (std::optional<Slide> slide = new_slide(deck, first_layout)) deck.slides.push_back(Shared(std::move(*slide)));
  }
  return deck;
}

// Takes the slide's id first and then one for each placeholder copied. The counter is changed in
// place, so ids used up before a failed return stay used. An unknown layout id is not a failure:
// the slide comes back with that id and no shapes.
std::optional<Slide> new_slide(Presentation& presentation, std::uint32_t layout_id) {
  std::uint32_t& counter = presentation.id_counter;
  if (counter == kLastId) return std::nullopt;
  // A counter of 0 is treated as 1, so the lowest id given out here is 2.
  counter = std::max<std::uint32_t>(counter, 1) + 1;
  Slide slide;
  slide.id = SlideId{counter};
  slide.layout_id = layout_id;
  const Layout* layout = nullptr;
  for (const Shared<Master>& master : presentation.masters) {
    const auto found = std::ranges::find(master->layouts, layout_id, &Layout::id);
    if (found != master->layouts.end()) {
      // Points into the master held by the presentation. That stays valid below, because only the
      // counter changes while the shapes are copied.
      layout = &*found;
      break;
    }
  }
  if (!layout) return slide;
  for (const Shape& source : layout->shapes) {
    if (!source.placeholder) continue;
    const PhType type = source.placeholder->type;
    // Date, footer, slide number and header placeholders stay on the layout. From "Title Slide",
    // with five shapes, a slide gets just the title and subtitle.
    if (type == PhType::Dt || type == PhType::Ftr || type == PhType::SldNum || type == PhType::Hdr) continue;
    if (counter == kLastId) return std::nullopt;
    Shape shape;
    shape.id = ++counter;
    shape.name = source.name;
    // Type and index tie the new shape to its layout placeholder. The position and the layout's
    // text settings are not copied, so the slide's shape holds no override of them.
    shape.placeholder = source.placeholder;
    shape.text = text::TextBody{};
    slide.shapes.push_back(std::move(shape));
  }
  return slide;
}

}  // namespace sheetloom_model::defaults
