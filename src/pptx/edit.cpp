/*
 * Applies slide edits given as JSON to a .pptx package in memory. apply passes the edits one at a
 * time to run_edit, which has applied_edit parse and perform each inside all_or_nothing. carry_out
 * adds, copies, deletes or moves slides; where shape ops follow, shape_pass loads the slide, sends
 * the ops through run_op in order and writes the slide back after the last. Shape changes thus
 * wait in the loaded SlideDoc, while media and relationships enter the package at once, so a
 * failure needs both the SlideDoc dropped and the package snapshot restored. The outcome is shared
 * by all edits, and run_edit cuts its lists back after a failure.
 */
#include "pptx/edit.h"

#include "chart_png/chart_png.h"
#include "core/text.h"
#include "pptx/builders.h"
#include "pptx/opc.h"
#include "pptx/shapes.h"
#include "pptx/slides.h"
#include "pptx/text.h"
#include "pptx_file/chart_pictures.h"
#include "pptx_file/chart_summaries.h"
#include "pptx_units/units.h"
#include "slide_ops/frames.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <map>

namespace pptx::edit {
namespace runner_detail {

using shapes::SlideDoc;
using slide_ops::EmuFrame;
using Lines = std::vector<core::Json>;

// Frame arithmetic on values read from files and agents' lengths (which
// saturate at the 64-bit limits) runs in 128 bits, so no sum overflows
// before the range check.
using Wide = __int128;

// An inch is 914400 EMU, so at 96 pixels to the inch a pixel is 914400 / 96 = 9525 EMU.
constexpr std::int64_t kEmuPerPixel = 9525;

// Merges several lambdas into one callable for std::visit, with overload resolution picking the
// lambda for the alternative held. An alternative that no lambda accepts is a compile error, so a
// new kind of op or edit cannot be forgotten here.
template <typename... Visitors>
struct overloaded : Visitors... {
    using Visitors::operator()...;
};
// Clang 14, which builds the fuzz targets, deduces no aggregate's arguments.
template <typename... Visitors>
overloaded(Visitors...) -> overloaded<Visitors...>;

// These two convert between the shape code's cx/cy frame and the edit language's width/height
// frame. Both fill an aggregate by position, so the order x, y, width, height must match the field
// order of both types.
EmuFrame emu_frame(const shapes::Frame& frame) { return {frame.x, frame.y, frame.cx, frame.cy}; }
shapes::Frame shape_frame(const EmuFrame& frame) { return {frame.x, frame.y, frame.width, frame.height}; }

// Toward zero; NaN gives 0 and anything beyond the 64-bit range saturates.
std::int64_t cut(double value) {
    // Just under 2^63, about 9.223e18, where the cast below would be undefined. Values between the
    // two saturate as well, which costs nothing at sizes no slide reaches.
    constexpr double limit = 9.2e18;
    // NaN is the one value unequal to itself. It has to be caught first, since both range
    // comparisons are false for it and it would reach the cast.
    if (value != value) return 0;
    if (value >= limit) return std::numeric_limits<std::int64_t>::max();
    if (value <= -limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

// A frame computed from a slide size that fits in 64 bits by construction
// (each value is a fraction of the slide or a difference of two such).
EmuFrame narrow(Wide x, Wide y, Wide width, Wide height) {
    // The casts do not check the range, so callers must pass only values derived from the slide's
    // size. Sums that involve a frame read from a shape go through aligned instead.
    return {static_cast<std::int64_t>(x), static_cast<std::int64_t>(y), static_cast<std::int64_t>(width),
            static_cast<std::int64_t>(height)};
}

// Everything one op works with: the package, the loaded slide, its handle,
// the outcome, and the slide's size read as the op starts.
struct OpContext {
    // The references are borrowed from run_op's caller, so a context must not outlive that one
    // call. Ops write shapes through slide, and media and relationships through package.
    Package& package;
    SlideDoc& slide;
    const Slide& handle;
    EditOutcome& outcome;
    std::int64_t width = 0;   // W, EMU
    std::int64_t height = 0;  // H, EMU
};

using Members = std::vector<std::pair<std::string_view, core::Json>>;

// The result of an op that adds a shape, with its keys in byte order as
// every object the runner reports.
core::Json added(std::string_view what, const EmuFrame& frame, std::string_view name, std::uint32_t shape_id,
                 Members extra = {}) {
    // The sorted map settles the key order before anything enters the JSON object. A chart that
    // replaced a shape, for example, reports added, frame_px, name, replaced, shape_id, title. The
    // keys are views, so they must point at text that outlives this call, as the literals passed
    // here do.
    std::map<std::string_view, core::Json> members{{"added", what},
                                                   {"frame_px", slide_ops::frame_json(frame)},
                                                   {"name", name},
                                                   {"shape_id", shape_id}};
    // An extra with the same key as a standard member replaces it.
    for (auto& [key, value] : extra) members.insert_or_assign(key, std::move(value));
    core::Json result = core::Json::object();
    for (auto& [key, value] : members) result[std::string(key)] = std::move(value);
    return result;
}

std::string in_quotes(std::string_view name) { return fmt::format("\"{}\"", name); }

// ---------------------------------------------------------------- ops

core::Result<core::Json> set_text(OpContext& c, const slide_ops::SetText& op) {
    // The index is a place in the slide's shape list and holds only until shapes are added,
    // removed or reordered, so ops look it up afresh from the selector.
    const std::size_t index = TRY(c.slide.locate(op.shape));
    // The text is parsed before the slide is touched, so text that cannot be read changes nothing.
    const text::TextSpec spec = TRY(text::TextSpec::from(op.text));
    TRY(c.slide.set_text(index, spec));
    const shapes::ShapeInfo info = c.slide.info_at(c.package, index);
    return fmt::format("set the text of \"{}\" ({} paragraphs)", info.name, spec.paragraphs.size());
}

core::Result<core::Json> move(OpContext& c, const slide_ops::Move& op) {
    const std::size_t index = TRY(c.slide.locate(op.shape));
    const shapes::ShapeInfo info = c.slide.info_at(c.package, index);
    // The op may give only some of x, y, width and height, and the current frame supplies the
    // rest. Without a current frame there is nothing to complete it from.
    if (!info.frame) return core::fail("the shape has no position to start from; give x, y, width and height.");
    const EmuFrame frame = TRY(op.frame.resolve(emu_frame(*info.frame), c.width, c.height));
    TRY(c.slide.set_frame(index, shape_frame(frame)));
    // Compares with info, which was read before set_frame and so still holds the old size.
    const bool resized = frame.width != info.frame->cx || frame.height != info.frame->cy;
    // A picture that only changes place is not listed, because its pixels still fit its frame.
    if (info.kind == "picture" && resized) {
        const ShapeRef picture{c.handle.id, info.shape_id};
        auto& list = c.outcome.resized_pictures;
        // Two resizing moves of one picture, in the same edit or in different ones, leave a single
        // entry. The search also keeps the list append-only, which run_edit relies on when it cuts
        // the list back.
        if (std::find(list.begin(), list.end(), picture) == list.end()) list.push_back(picture);
    }
    return fmt::format("moved \"{}\" to {}", info.name, slide_ops::describe(frame));
}

// One coordinate of an aligned shape, refused where a frame cannot hold it.
core::Result<std::int64_t> aligned(Wide value, std::string_view key) {
    // The check runs on the 128-bit value, before the cast. Checking after the cast could let a
    // wrapped number pass as a valid coordinate.
    if (value < slide_ops::min_coordinate || value > slide_ops::max_coordinate) {
        return core::fail("{} is outside the range a frame can hold: {} to {} EMU.", key, slide_ops::min_coordinate,
                          slide_ops::max_coordinate);
    }
    return static_cast<std::int64_t>(value);
}

core::Result<core::Json> align(OpContext& c, const slide_ops::Align& op) {
    // Without a reference shape the box to align to is the whole slide, from 0,0 to its full width
    // and height.
    EmuFrame box{0, 0, c.width, c.height};
    if (op.relative_to) {
        const std::size_t index = TRY(c.slide.locate(*op.relative_to));
        const shapes::ShapeInfo reference = c.slide.info_at(c.package, index);
        if (!reference.frame) return core::fail("the shape to align to has no position.");
        // The box is copied once, before the loop. If the reference shape is also a target, moving
        // it does not shift the box for the targets after it.
        box = emu_frame(*reference.frame);
    }
    // The slide's width is the base passed for the margin whichever direction is aligned, and also
    // when the box is a shape. A missing margin counts as 0.
    const Wide margin = op.margin ? TRY(units::length(*op.margin, c.width, "margin")) : 0;
    std::vector<std::string> names;
    // Targets are moved one after another. If a later one fails, the earlier ones have already
    // moved in the loaded slide, and it is shape_pass dropping that slide that undoes them.
    for (const slide_ops::Selector& target : op.targets) {
        const std::size_t index = TRY(c.slide.locate(target));
        const shapes::ShapeInfo info = c.slide.info_at(c.package, index);
        if (!info.frame) return core::fail("\"{}\" has no position.", info.name);
        // Starts from the shape's own frame, so a direction the op does not name keeps its
        // coordinate, and the size never changes.
        shapes::Frame frame = *info.frame;
        if (op.horizontal) {
            const Wide left = box.x;
            const Wide across = box.width;
            switch (*op.horizontal) {
                case slide_ops::Horizontal::left: frame.x = TRY(aligned(left + margin, "x")); break;
                // Centring ignores the margin. A shape 3048000 wide in a box at 0 that is 12192000
                // wide gets x = (12192000 - 3048000) / 2 = 4572000. A shape wider than the box
                // gets a negative offset and overhangs both sides.
                case slide_ops::Horizontal::center: frame.x = TRY(aligned(left + (across - frame.cx) / 2, "x")); break;
                case slide_ops::Horizontal::right:
                    // The margin is measured inwards from the right edge: with a box 12192000
                    // wide, a margin of 457200 and a shape 3048000 wide, x = 12192000 - 457200 -
                    // 3048000 = 8686800.
                    frame.x = TRY(aligned(left + across - margin - frame.cx, "x"));
                    break;
            }
        }
        if (op.vertical) {
            const Wide top = box.y;
            const Wide down = box.height;
            switch (*op.vertical) {
                case slide_ops::Vertical::top: frame.y = TRY(aligned(top + margin, "y")); break;
                case slide_ops::Vertical::middle: frame.y = TRY(aligned(top + (down - frame.cy) / 2, "y")); break;
                case slide_ops::Vertical::bottom: frame.y = TRY(aligned(top + down - margin - frame.cy, "y")); break;
            }
        }
        TRY(c.slide.set_frame(index, frame));
        names.push_back(in_quotes(info.name));
    }
    return fmt::format("aligned {} {}", fmt::join(names, ", "), align_words(op.horizontal, op.vertical));
}

core::Result<core::Json> add_text_box(OpContext& c, const slide_ops::AddTextBox& op) {
    const text::TextSpec spec = TRY(text::TextSpec::from(op.text));
    const Wide w = c.width;
    const Wide h = c.height;
    // The default box starts a tenth of the way in, is 80 % of the slide wide and an eighth of it
    // high. On a 12192000 by 6858000 slide that is x 1219200, y 685800, width 9753600, height
    // 857250. Multiplying by 8 before dividing keeps the precision, and the wide type leaves room
    // for it.
    const EmuFrame start = narrow(w / 10, h / 10, 8 * w / 10, h / 8);
    const EmuFrame frame = TRY(op.frame.resolve(start, c.width, c.height));
    const std::uint32_t id = c.slide.next_shape_id();
    // The number in a default name is one less than the shape id, so id 5 gives "TextBox 4". The
    // other ops that add shapes count the same way.
    const std::string name = name_or(op.name, fmt::format("TextBox {}", id - 1));
    const std::size_t index = c.slide.append(shapes::new_textbox(c.slide.ns, id, name, shape_frame(frame)));
    // Empty text leaves the new shape as new_textbox built it.
    if (!spec.paragraphs.empty()) TRY(c.slide.set_text(index, spec));
    return added("text_box", frame, name, id);
}

// Returns the table's own spelling, not the caller's: "ROUNDRECT" gives "roundRect". The view
// points into a constant array, so it stays valid after the op is gone.
core::Result<std::string_view> preset_named(std::string_view geometry) {
    for (std::string_view preset : geometry_presets) {
        if (core::iequals_ascii(preset, geometry)) return preset;
    }
    return core::fail("geometry \"{}\" is not one of {}.", geometry, fmt::join(geometry_presets, ", "));
}

core::Result<core::Json> add_shape(OpContext& c, const slide_ops::AddShape& op) {
    const std::string_view preset = TRY(preset_named(op.geometry));
    const Wide w = c.width;
    const Wide h = c.height;
    // A quarter of the slide in each direction, centred. On a 12192000 by 6858000 slide that is
    // width 3048000 and height 1714500 at x 4572000, y 2571750.
    const EmuFrame start = narrow((w - w / 4) / 2, (h - h / 4) / 2, w / 4, h / 4);
    const EmuFrame frame = TRY(op.frame.resolve(start, c.width, c.height));
    const std::uint32_t id = c.slide.next_shape_id();
    const std::string name = name_or(op.name, fmt::format("{} {}", preset, id - 1));
    // From here on the shape is in the loaded slide, so a failure in the styling or the text below
    // leaves it there. shape_pass then discards the slide without writing it.
    const std::size_t index = c.slide.append(shapes::new_autoshape(c.slide.ns, id, name, preset, shape_frame(frame)));
    if (op.fill || op.line) {
        // A null pointer stands for a part the op does not give. The outer test skips the call
        // when neither fill nor line is given.
        TRY(c.slide.set_fill(index, op.fill ? &*op.fill : nullptr, op.line ? &*op.line : nullptr));
    }
    const text::TextSpec spec = TRY(text::TextSpec::from(op.text));
    if (!spec.paragraphs.empty()) TRY(c.slide.set_text(index, spec));
    return added("shape", frame, name, id, {{"geometry", preset}});
}

core::Result<core::Json> add_picture(OpContext& c, const slide_ops::AddPicture& op) {
    shapes::PictureFile file = TRY(shapes::read_picture_file(op.path));
    TRY(opc::ensure_media_type(c.package, file.extension));
    std::optional<slide_ops::EmuSize> natural;
    // The pixel size has to be read before the bytes are moved into the package below. A 640 pixel
    // wide image gets a natural width of 640 * 9525 = 6096000 EMU. When no size can be read,
    // natural stays empty and resolve_picture works without it.
    if (const auto pixels = shapes::image_size(file.bytes)) {
        natural = slide_ops::EmuSize{std::int64_t{pixels->first} * kEmuPerPixel,
                                     std::int64_t{pixels->second} * kEmuPerPixel};
    }
    const EmuFrame frame = TRY(op.frame.resolve_picture(natural, c.width, c.height));
    // The frame is resolved before the media is stored, so a bad frame is refused before the image
    // part is added.
    const std::string media = c.package.unused_part_name("ppt/media/image", "." + file.extension);
    c.package.set_part(media, std::move(file.bytes));
    // The picture refers to its media through this relationship id, so the relationship must exist
    // before the picture element is built.
    const std::string rel = TRY(opc::relate(c.package, c.handle.part, "image", media));
    const std::uint32_t id = c.slide.next_shape_id();
    const std::string name = name_or(op.name, fmt::format("Picture {}", id - 1));
    c.slide.append(
        shapes::new_picture(c.slide.ns, id, name, op.description.value_or(""), rel, shape_frame(frame)));
    return added("picture", frame, name, id);
}

// Without a shape to replace: the chart's canvas (960 by 540 px when its
// data names none) at 96 px to the inch, no more than 80 % of the slide
// either way, centred.
EmuFrame chart_start_frame(const core::Json& chart_data, std::int64_t slide_width, std::int64_t slide_height) {
    // Canvas sizes come from chart data and can be any double, so the products below go through
    // cut before they meet integer arithmetic.
    const auto [canvas_width, canvas_height] = chart_png::canvas_dimensions_from_chart_data(chart_data).value_or(std::pair{960.0, 540.0});
    const Wide w = slide_width;
    const Wide h = slide_height;
    // On a 12192000 wide slide the default 960 px canvas gives 960 * 9525 = 9144000, under the 80
    // % limit of 9753600. A 1920 px canvas would need 18288000 and is held at 9753600.
    const Wide width = std::min<Wide>(8 * w / 10, cut(canvas_width * kEmuPerPixel));
    // Scales the height by the same factor as the limited width: 1920 by 1080 px held at 9753600
    // wide becomes 1080 * 9753600 / 1920 = 5486400 high. The floor of 1 keeps a zero canvas width
    // from dividing by zero. The height is then limited on its own, without changing the width
    // again.
    const double scaled = canvas_height * static_cast<double>(width) / std::max(canvas_width, 1.0);
    const Wide height = std::min<Wide>(8 * h / 10, cut(scaled));
    return narrow((w - width) / 2, (h - height) / 2, width, height);
}

core::Result<core::Json> insert_chart(OpContext& c, const slide_ops::InsertChart& op) {
    std::optional<std::size_t> replaced_at;
    std::string replaced_name;
    EmuFrame start;
    // A replaced shape hands over its frame, its stacking place and, for the report, its name. Its
    // frame is only the starting point, and values in op.frame still override it.
    if (op.replace) {
        replaced_at = TRY(c.slide.locate(*op.replace));
        const shapes::ShapeInfo old = c.slide.info_at(c.package, *replaced_at);
        if (!old.frame) return core::fail("\"{}\" has no position to take.", old.name);
        replaced_name = old.name;
        start = emu_frame(*old.frame);
    } else {
        start = chart_start_frame(op.chart_data, c.width, c.height);
    }
    const EmuFrame frame = TRY(op.frame.resolve(start, c.width, c.height));

    TRY(opc::ensure_media_type(c.package, "png"));
    std::string png = placeholder_png();
    // placeholder_png signals failure with an empty string, which must not be stored as an image
    // part.
    if (png.empty()) return core::fail("could not encode the chart's placeholder picture.");
    const std::string media = c.package.unused_part_name(pptx_file::kChartMediaPrefix, ".png");
    c.package.set_part(media, std::move(png));
    const std::string rel = TRY(opc::relate(c.package, c.handle.part, "image", media));

    const std::uint32_t id = c.slide.next_shape_id();
    const std::optional<std::string> title = pptx_file::chart_title(op.chart_data);
    const std::string name = name_or(op.name, fmt::format("Plotwright Chart {}", id - 1));
    // A description given by the op wins even when it is empty. Otherwise the chart's title
    // serves, and failing that the description is empty.
    const std::string description = op.description ? *op.description : title.value_or("");
    xml::Element picture = shapes::new_picture(c.slide.ns, id, name, description, rel, shape_frame(frame));
    if (replaced_at) {
        // Inserting at the index just freed gives the chart the old shape's place in the stacking
        // order. Appending would put it in front of everything else.
        c.slide.remove(*replaced_at);
        c.slide.insert_at(*replaced_at, std::move(picture));
    } else {
        c.slide.append(std::move(picture));
    }
    // Records the slide and shape ids rather than an index or part name, because later edits may
    // move the slide or reorder its shapes before the caller renders.
    c.outcome.charts_to_render.push_back(ChartToRender{op.chart_data, c.handle.id, id});

    Members extra;
    if (replaced_at) extra.emplace_back("replaced", replaced_name);
    if (title) extra.emplace_back("title", *title);
    return added("chart", frame, name, id, std::move(extra));
}

core::Result<core::Json> delete_shape(OpContext& c, const slide_ops::DeleteShape& op) {
    const std::size_t index = TRY(c.slide.locate(op.shape));
    // The name and id for the message must be read before the removal, after which the index no
    // longer stands for this shape.
    const shapes::ShapeInfo info = c.slide.info_at(c.package, index);
    c.slide.remove(index);
    return fmt::format("deleted \"{}\" (shape {})", info.name, info.shape_id);
}

core::Result<core::Json> z_order(OpContext& c, const slide_ops::ZOrder& op) {
    const std::size_t index = TRY(c.slide.locate(op.shape));
    const shapes::ShapeInfo info = c.slide.info_at(c.package, index);
    const std::string_view target = slide_ops::word(op.to);
    TRY(c.slide.reorder(index, target));
    return fmt::format("sent \"{}\" {}", info.name, target);
}

core::Result<core::Json> rename(OpContext& c, const slide_ops::Rename& op) {
    const std::size_t index = TRY(c.slide.locate(op.shape));
    const shapes::ShapeInfo old = c.slide.info_at(c.package, index);
    // Name and description are both passed as optionals. When only the description is given, the
    // message is just the shape's name, with no "to" part.
    TRY(c.slide.set_name(index, op.name, op.description));
    // The new name as the file holds it: characters XML cannot carry are gone.
    const shapes::ShapeInfo now = c.slide.info_at(c.package, index);
    return fmt::format("renamed \"{}\"{}", old.name, op.name ? fmt::format(" to \"{}\"", now.name) : std::string());
}

core::Result<core::Json> set_fill(OpContext& c, const slide_ops::SetFill& op) {
    const std::size_t index = TRY(c.slide.locate(op.shape));
    TRY(c.slide.set_fill(index, op.fill ? &*op.fill : nullptr, op.line ? &*op.line : nullptr));
    const shapes::ShapeInfo info = c.slide.info_at(c.package, index);
    return fmt::format("styled \"{}\"", info.name);
}

core::Result<core::Json> rotate(OpContext& c, const slide_ops::Rotate& op) {
    const std::size_t index = TRY(c.slide.locate(op.shape));
    // The angle is set before the shape's info is read, so the message shows the stored value
    // rather than the one the op gave.
    TRY(c.slide.set_rotation(index, op.degrees));
    const shapes::ShapeInfo info = c.slide.info_at(c.package, index);
    // The angle as the file holds it, within one turn; fmt writes a double
    // in its shortest form: 90 for 90.0, 22.5 for 22.5.
    return fmt::format("rotated \"{}\" to {}\u00b0", info.name, info.rotation);
}

core::Result<core::Json> google_only(std::string_view op) {
    return core::fail("{} works on Google Slides decks only for now.", op);
}

// ---------------------------------------------------------------- edits

// Runs the ops on one slide: loaded once, written back once after the last
// op. An op's failure drops the loaded slide unwritten.
core::Status shape_pass(Package& package, const Slide& slide, const std::vector<slide_ops::ShapeOp>& ops,
                        Lines& lines, EditOutcome& outcome) {
    // With no ops the slide is neither loaded nor written, so its part stays exactly as it was.
    // This is the usual case for adding or duplicating a slide without further changes.
    if (ops.empty()) return {};
    SlideDoc doc = TRY(SlideDoc::load(package, slide.part));
    for (std::size_t i = 0; i < ops.size(); ++i) {
        auto line = run_op(package, doc, slide, ops[i], outcome);
        // Ops are counted from 1, so a failing second op reads "op 2 (name): message". The lines
        // of the ops before it stay in lines for the failure report.
        if (!line.ok()) return core::fail("op {} ({}): {}", i + 1, ops[i].name(), line.error());
        lines.push_back(std::move(line).value());
    }
    opc::put_doc(package, slide.part, doc.doc);
    return {};
}

// The layout an add_slide edit names, else that of the slide the new one
// will stand beside, else the deck's first.
core::Result<slides::Layout> layout_for(const Package& package, const slide_ops::AddSlide& edit) {
    if (edit.layout) return slides::find_layout(package, *edit.layout);
    const std::vector<Slide> deck = TRY(package.slides());
    // The neighbour is the slide just before the new one. Position 3 takes deck[1], the second
    // slide; no position takes the last slide; positions 0 and 1 have none before them and take
    // the first. A position more than one past the end of the deck finds no neighbour and falls
    // back to the deck's first layout.
    std::optional<Slide> neighbour;
    if (!deck.empty()) {
        if (!edit.position) {
            neighbour = deck.back();
        } else if (*edit.position < 2) {
            neighbour = deck.front();
        } else if (*edit.position <= deck.size() + 1) {
            neighbour = deck[*edit.position - 2];
        }
    }
    const std::vector<slides::Layout> layouts = slides::layouts(package);
    if (neighbour) {
        if (const auto part = slides::layout_of(package, neighbour->part)) {
            // Matches by part name, since layout_of answers with a part while callers need the
            // whole Layout, including its name. If the neighbour's layout is not in the deck's
            // list, the first layout is used.
            const auto same = std::find_if(layouts.begin(), layouts.end(),
                                           [&](const slides::Layout& layout) { return layout.part == *part; });
            if (same != layouts.end()) return *same;
        }
    }
    if (layouts.empty()) return core::fail("the deck has no slide layouts.");
    return layouts.front();
}

// Carries out one parsed edit; answers the slide it leaves to report (none
// for a deleted slide).
core::Result<std::optional<Slide>> carry_out(Package& package, const slide_ops::SlideEdit& edit, Lines& lines,
                                             EditOutcome& outcome) {
    using Answer = core::Result<std::optional<Slide>>;
    return std::visit(
        overloaded{
            [&](const slide_ops::OnSlide& on) -> Answer {
                const Slide slide = TRY(resolve(package, on.target));
                TRY(shape_pass(package, slide, on.ops, lines, outcome));
                return std::optional<Slide>(slide);
            },
            [&](const slide_ops::AddSlide& add) -> Answer {
                const slides::Layout layout = TRY(layout_for(package, add));
                const Slide slide = TRY(slides::add_slide(package, layout, add.position));
                // The line is recorded before the shape ops run, so if one of them fails the
                // report still shows that the slide had been added before the rollback.
                lines.push_back(
                    fmt::format("added slide {} (id {}) on layout \"{}\"", slide.index, slide.id, layout.name));
                TRY(shape_pass(package, slide, add.ops, lines, outcome));
                return std::optional<Slide>(slide);
            },
            [&](const slide_ops::DuplicateSlide& duplicate) -> Answer {
                const Slide source = TRY(resolve(package, duplicate.target));
                const Slide copy = TRY(slides::duplicate_slide(package, source, duplicate.position));
                lines.push_back(
                    fmt::format("duplicated slide {} as slide {} (id {})", source.index, copy.index, copy.id));
                TRY(shape_pass(package, copy, duplicate.ops, lines, outcome));
                return std::optional<Slide>(copy);
            },
            [&](const slide_ops::DeleteSlide& remove) -> Answer {
                const Slide slide = TRY(resolve(package, remove.target));
                TRY(slides::delete_slide(package, slide));
                lines.push_back(fmt::format("deleted slide {} (id {})", slide.index, slide.id));
                // An empty optional tells applied_edit to report no slide and to leave
                // slides_changed alone.
                return std::optional<Slide>();
            },
            [&](const slide_ops::MoveSlide& move) -> Answer {
                const Slide slide = TRY(resolve(package, move.target));
                TRY(slides::move_slide(package, slide, move.position));
                lines.push_back(
                    fmt::format("moved slide {} (id {}) to position {}", slide.index, slide.id, move.position));
                // This handle was resolved before the move, so its index is the old one.
                // applied_edit looks the slide up again by id to report where it now stands.
                return std::optional<Slide>(slide);
            },
        },
        edit.kind);
}

// Runs one edit and builds its applied report; the slide goes into
// slides_changed last, once nothing can fail any more.
core::Result<core::Json> applied_edit(Package& package, const core::Json& edit, std::size_t place, Lines& lines,
                                      EditOutcome& outcome) {
    const slide_ops::SlideEdit parsed = TRY(slide_ops::SlideEdit::parse(edit));
    const std::optional<Slide> touched = TRY(carry_out(package, parsed, lines, outcome));
    std::optional<Slide> now;
    // Looks the slide up by id, which a change of order does not alter, to get its index after the
    // edit.
    if (touched) now = TRY(slides::resolve(package, std::nullopt, touched->id));

    core::Json report = core::Json::object();
    report["edit"] = place;
    if (const core::Json* op = core::json_member(&edit, "op")) report["op"] = *op;
    // Copies the lines rather than moving them. If a later step here throws, failed_report still
    // needs them.
    report["ops"] = lines;
    if (now) {
        report["slide"] = now->index;
        report["slide_id"] = now->id;
    }
    report["status"] = "applied";
    if (now) {
        // slides_changed is not cut back after a failure, so nothing that can fail may follow this
        // push.
        auto& changed = outcome.slides_changed;
        if (std::find(changed.begin(), changed.end(), now->id) == changed.end()) changed.push_back(now->id);
    }
    return report;
}

core::Json failed_report(std::size_t place, const std::string& error, Lines& lines) {
    // Taken before lines is moved from two lines below, since both the list and the note depend on
    // whether any op had been applied.
    const bool some_applied = !lines.empty();
    core::Json report = core::Json::object();
    if (some_applied) report["applied_before_failure"] = std::move(lines);
    report["edit"] = place;
    report["error"] = error;
    if (some_applied) report["note"] = kRolledBackNote;
    report["status"] = "failed";
    return report;
}

void run_edit(Package& package, const core::Json& edit, std::size_t place, EditOutcome& outcome) {
    // The list lengths before the edit. Ops only append to these two lists, so whatever lies
    // beyond these marks after a failure came from this edit.
    const std::size_t charts = outcome.charts_to_render.size();
    const std::size_t resized = outcome.resized_pictures.size();
    Lines lines;
    // lines is declared outside the step, so it survives the rollback and can tell the failure
    // report what had been done.
    auto applied = detail::all_or_nothing(package, [&] { return applied_edit(package, edit, place, lines, outcome); });
    if (applied.ok()) {
        outcome.reports.push_back(std::move(applied).value());
        return;
    }
    // What the failed edit appended goes with it, so the outcome describes
    // only what is in the package.
    outcome.charts_to_render.erase(outcome.charts_to_render.begin() + static_cast<std::ptrdiff_t>(charts),
                                   outcome.charts_to_render.end());
    outcome.resized_pictures.erase(outcome.resized_pictures.begin() + static_cast<std::ptrdiff_t>(resized),
                                   outcome.resized_pictures.end());
    ++outcome.failed;
    try {
        outcome.reports.push_back(failed_report(place, applied.error(), lines));
    } catch (...) {
        // Out of memory even for the report: the slot stays, empty, so the
        // reports still line up with the edits.
        outcome.reports.emplace_back();
    }
}

}  // namespace runner_detail

using namespace runner_detail;

namespace detail {

core::Result<core::Json> all_or_nothing(Package& package, const std::function<core::Result<core::Json>()>& step) {
    std::optional<Package> snapshot;
    core::Error failure{"the edit stopped on an internal error."};
    try {
        // The copy is made inside the try block. If copying throws, the snapshot stays empty and
        // the step has not run, so the package is still as it was and needs no restoring.
        snapshot.emplace(package);
        auto result = step();
        if (result.ok()) return result;
        failure = result.take_error();
    } catch (const std::exception& fault) {
        // Formatting the message can itself run out of memory. The inner catch then keeps the
        // general message set at the start, and the rollback below still happens.
        try {
            failure = core::fail("the edit stopped on an internal error: {}", fault.what());
        } catch (...) {
        }
    } catch (...) {
    }
    // Every failing path meets here, whether the step returned an error or threw. The snapshot is
    // moved back, as it is not needed again.
    if (snapshot) package = std::move(*snapshot);
    return failure;
}

}  // namespace detail

EditOutcome apply(Package& package, std::span<const core::Json> edits) {
    EditOutcome outcome;
    try {
        // With the room reserved up front, adding a report later does not have to grow the vector,
        // and run_edit can add its empty report even when memory is short. A failed reservation is
        // ignored and the edits run anyway.
        outcome.reports.reserve(edits.size());
    } catch (...) {
    }
    for (std::size_t i = 0; i < edits.size(); ++i) run_edit(package, edits[i], i + 1, outcome);
    return outcome;
}

core::Result<core::Json> run_op(Package& package, shapes::SlideDoc& slide, const Slide& handle,
                                const slide_ops::ShapeOp& op, EditOutcome& outcome) {
    // Answered before the slide's size is read, since these ops do nothing to a .pptx. Their
    // lambdas below remain because std::visit needs a case for every alternative.
    if (std::holds_alternative<slide_ops::SetCell>(op.kind) || std::holds_alternative<slide_ops::SetNotes>(op.kind)) {
        return google_only(op.name());
    }
    // The size is read anew for each op and fixes the base for its relative lengths and default
    // frames.
    const opc::SlideSize size = opc::slide_size(package);
    OpContext context{package, slide, handle, outcome, size.width, size.height};
    return std::visit(
        overloaded{
            [&](const slide_ops::SetText& o) { return set_text(context, o); },
            [&](const slide_ops::Move& o) { return move(context, o); },
            [&](const slide_ops::Align& o) { return align(context, o); },
            [&](const slide_ops::AddTextBox& o) { return add_text_box(context, o); },
            [&](const slide_ops::AddShape& o) { return add_shape(context, o); },
            [&](const slide_ops::AddPicture& o) { return add_picture(context, o); },
            [&](const slide_ops::InsertChart& o) { return insert_chart(context, o); },
            [&](const slide_ops::DeleteShape& o) { return delete_shape(context, o); },
            [&](const slide_ops::ZOrder& o) { return z_order(context, o); },
            [&](const slide_ops::Rename& o) { return rename(context, o); },
            [&](const slide_ops::SetFill& o) { return set_fill(context, o); },
            [&](const slide_ops::Rotate& o) { return rotate(context, o); },
            [&](const slide_ops::SetCell&) { return google_only("set_cell"); },
            [&](const slide_ops::SetNotes&) { return google_only("set_notes"); },
        },
        op.kind);
}

core::Result<Slide> resolve(const Package& package, const slide_ops::SlideTarget& target) {
    // A JSON null counts as no id, and the slide is then found by target.slide alone.
    if (!target.slide_id || target.slide_id->is_null()) return slides::resolve(package, target.slide, std::nullopt);
    const core::Json& value = *target.slide_id;
    std::uint64_t id = 0;
    // The JSON library also calls an unsigned number an integer, so this test must come before the
    // next one. A negative number in parsed JSON then falls to the refusal below.
    if (value.is_number_unsigned()) {
        id = value.get<std::uint64_t>();
    } else if (value.is_number_integer()) {
        return core::fail("slide_id must be a positive integer.");
    } else if (value.is_number_float()) {
        const double number = value.get<double>();
        // Writing the test as !(number >= 0) refuses NaN as well as negative numbers. 256.0 is
        // accepted as 256, while 256.5 differs from its truncated value and is refused.
        if (!(number >= 0) || std::trunc(number) != number) return core::fail("slide_id must be a positive integer.");
        // Past 64 bits no slide has the id; saturating keeps it that way.
        constexpr double past_64_bits = 18446744073709551616.0;
        // Converting a double of 2^64 or more to a 64-bit integer is undefined, so such values,
        // infinity included, become the largest id instead.
        id = number >= past_64_bits ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(number);
    } else if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        const std::string readable = core::to_utf8_lossy(text);
        // Surrounding whitespace is allowed, so " 257 " reads as 257. Bytes that are not valid
        // UTF-8 are replaced first, so the trimming works on well-formed text.
        const auto number = core::parse_unsigned_decimal(core::trim_unicode_whitespace(readable));
        if (!number) return core::fail("slide_id \"{}\" is not a slide id of this presentation.", text);
        id = *number;
    } else {
        return core::fail("slide_id must be a number or a string.");
    }
    return slides::resolve(package, target.slide, id);
}

std::string name_or(const std::optional<std::string>& name, std::string_view fallback) {
    // Only a missing name takes the fallback. A name given as an empty string is kept.
    return name ? *name : std::string(fallback);
}

std::string align_words(std::optional<slide_ops::Horizontal> horizontal, std::optional<slide_ops::Vertical> vertical) {
    std::string words;
    if (horizontal) words = slide_ops::word(*horizontal);
    if (vertical) {
        // The space goes in only when a horizontal word precedes, so a vertical alignment alone
        // reads "bottom" with no leading blank.
        if (!words.empty()) words += ' ';
        words += slide_ops::word(*vertical);
    }
    return words;
}

std::string placeholder_png() {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 1;
    image.height = 1;
    image.format = PNG_FORMAT_RGBA;
    const png_byte pixel[4] = {0, 0, 0, 0};
    png_alloc_size_t size = 0;
    // The first pass only measures, putting the encoded size in size, and the second writes into a
    // buffer of that length. The row stride of 0 lets libpng work out the row length from the
    // width and format.
    if (!png_image_write_get_memory_size(image, size, 0, pixel, 0, nullptr)) return {};
    std::string bytes(size, '\0');
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, pixel, 0, nullptr)) return {};
    // The write sets size to the number of bytes it produced, so the string is fitted to that
    // count and carries no padding into the package.
    bytes.resize(size);
    return bytes;
}

}  // namespace pptx::edit
