// The four operations that put a new element on a slide: a text box, a
// preset shape or line, a picture from a file and a chart picture. Pictures
// go out as createImage requests without an address; the commit uploads
// them and fills the address in.
#include "gslides/compile_new.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <utility>
#include <variant>

#include "chart_png/chart_png.h"
#include "core/files.h"
#include "core/text.h"
#include "gslides/compile.h"
#include "gslides/pictures.h"
#include "pptx/builders.h"
#include "pptx_file/chart_summaries.h"

namespace gslides::compile {

namespace {

// Sums of slide sizes, master frames and agents' lengths (which saturate at
// the 64-bit limits) run in 128 bits, so none overflows before it is checked.
using Emu128 = __int128;

// One pixel at 96 to the inch, with 914400 EMU to the inch: a picture 800 pixels wide comes out
// 7620000 EMU wide.
constexpr std::int64_t kPixelEmu = 9525;
// Canvas size in pixels that chart_start falls back on when the chart data yields no dimensions of
// its own.
constexpr double kChartCanvasWidth = 960;
constexpr double kChartCanvasHeight = 540;
constexpr std::string_view kChartAltTitle = "Plotwright Chart";

// One accepted geometry: the name that geometry_list offers, and the type that goes into the
// createShape request. shape_type_of accepts either spelling.
struct GeometryPreset {
    std::string_view name;
    std::string_view shape_type;
};

// Row order is the order in which geometry_list prints the names. The array size has to equal the
// number of rows, since a spare slot would be a preset with empty names that an empty geometry
// could match.
constexpr std::array<GeometryPreset, 34> kGeometryPresets{{
    {"rect", "RECTANGLE"},
    {"roundRect", "ROUND_RECTANGLE"},
    {"ellipse", "ELLIPSE"},
    {"triangle", "TRIANGLE"},
    {"rtTriangle", "RIGHT_TRIANGLE"},
    {"diamond", "DIAMOND"},
    {"parallelogram", "PARALLELOGRAM"},
    {"trapezoid", "TRAPEZOID"},
    {"pentagon", "PENTAGON"},
    {"hexagon", "HEXAGON"},
    {"octagon", "OCTAGON"},
    {"chevron", "CHEVRON"},
    {"homePlate", "HOME_PLATE"},
    {"rightArrow", "RIGHT_ARROW"},
    {"leftArrow", "LEFT_ARROW"},
    {"upArrow", "UP_ARROW"},
    {"downArrow", "DOWN_ARROW"},
    {"leftRightArrow", "LEFT_RIGHT_ARROW"},
    {"star5", "STAR_5"},
    {"plus", "PLUS"},
    {"donut", "DONUT"},
    {"flowChartProcess", "FLOW_CHART_PROCESS"},
    {"flowChartDecision", "FLOW_CHART_DECISION"},
    {"wedgeRectCallout", "WEDGE_RECTANGLE_CALLOUT"},
    {"wedgeRoundRectCallout", "WEDGE_ROUND_RECTANGLE_CALLOUT"},
    {"snip1Rect", "SNIP_1_RECTANGLE"},
    {"round1Rect", "ROUND_1_RECTANGLE"},
    {"round2SameRect", "ROUND_2_SAME_RECTANGLE"},
    {"arc", "ARC"},
    {"blockArc", "BLOCK_ARC"},
    {"can", "CAN"},
    {"cube", "CUBE"},
    {"heart", "HEART"},
    {"cloud", "CLOUD"},
}};
// The list of accepted names puts the line after this preset.
constexpr std::string_view kLineFollowsPreset = "round2SameRect";
// Kept out of the preset table because a line is created by createLine rather than createShape;
// add_shape tests for it before it consults the table.
constexpr std::string_view kLineGeometry = "line";

// Toward zero; anything beyond the 64-bit range is held at its ends.
std::int64_t truncated_emu(double value) {
    // A little under 2^63 (about 9.223e18), so whatever passes both limit checks fits the final
    // cast; casting a double outside the range is undefined behaviour.
    constexpr double limit = 9.2e18;
    // NaN is the one value unequal to itself. It would slip past both comparisons below and reach
    // the cast, so it becomes 0 here.
    if (value != value) return 0;
    if (value >= limit) return std::numeric_limits<std::int64_t>::max();
    if (value <= -limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

// The inner max keeps the upper bound from falling below 0, because std::clamp is undefined when
// its bounds are reversed. With a negative `high` the result is 0.
Emu128 clamped_onto(Emu128 value, Emu128 high) { return std::clamp<Emu128>(value, 0, std::max<Emu128>(0, high)); }

// Each value a fraction of the slide or clamped onto it, so it fits in 64 bits.
Frame frame_of_wide(Emu128 x, Emu128 y, Emu128 width, Emu128 height) {
    return {static_cast<std::int64_t>(x), static_cast<std::int64_t>(y), static_cast<std::int64_t>(width),
            static_cast<std::int64_t>(height)};
}

// True when the two rectangles reach past each other by more than the tolerance on all four sides,
// so touching edges or a sliver of overlap do not count. The master's edges are widened before
// they are added, which keeps the sums in 128 bits.
bool reaches_into_master(Emu128 x, Emu128 y, Emu128 width, Emu128 height, const Frame& master) {
    return x + width - master.x > kOverlapToleranceEmu && Emu128{master.x} + master.width - x > kOverlapToleranceEmu &&
           y + height - master.y > kOverlapToleranceEmu && Emu128{master.y} + master.height - y > kOverlapToleranceEmu;
}

// Lower case and without the dot: "a/Logo.PNG" gives "png", and a path without an extension gives
// an empty string.
std::string picture_extension(std::string_view path) {
    std::string extension = std::filesystem::path(path).extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    return core::ascii_lower(extension);
}

// Keys in byte order: a shape's "geometry" sorts between "frame_px" and "name".
core::Json added_element_result(std::string_view kind, std::string_view id, std::string_view name, const Frame& frame,
                                std::optional<std::string_view> geometry = std::nullopt) {
    core::Json result = core::Json::object();
    result["added"] = kind;
    result["frame_px"] = slide_ops::frame_json(frame);
    if (geometry) result["geometry"] = *geometry;
    result["name"] = name;
    result["shape_id"] = id;
    return result;
}

// A create request with its one member of the element's own besides the
// object id and placement, keys in byte order.
core::Json creation_request(std::string_view kind, std::string_view id, std::string_view page_id, const Frame& frame,
                            std::string_view key, std::string_view value) {
    constexpr std::string_view kObjectId = "objectId";
    core::Json create = core::Json::object();
    create["elementProperties"] = element_properties(page_id, frame);
    // The member goes before or after objectId by its spelling: "lineCategory" lands before it,
    // "shapeType" and "url" after. A key must also sort after "elementProperties", which is
    // written first, and one equal to "objectId" would be dropped by both tests.
    if (key < kObjectId) create[std::string(key)] = value;
    create[std::string(kObjectId)] = id;
    if (key > kObjectId) create[std::string(key)] = value;
    core::Json request = core::Json::object();
    request[std::string(kind)] = std::move(create);
    return request;
}

// Queues the picture for upload and sends the createImage request it fills.
void queue_picture(const Slide& slide, const std::string& id, std::variant<ChartSource, FileSource> source,
                   const Frame& frame, CompiledEdit& compiled) {
    // The index is taken before the push below, so it names the createImage request about to be
    // added. Nothing may be queued between the two statements, and requests ahead of it must not
    // be inserted or removed later, or the index would point at another request.
    compiled.images.push_back(PendingImage{
        .slide_id = slide.page.object_id,
        .object_id = id,
        .source = std::move(source),
        .request_index = compiled.requests.size(),
        .frame = frame,
    });
    compiled.requests.push_back(creation_request("createImage", id, slide.page.object_id, frame, "url", ""));
}

}  // namespace

// Starts with a box 8/10 of the slide wide and 1/8 high, a tenth in from the left and top, then
// shifts it up or down past master elements in its way. On a slide of 9144000 by 5143500 with no
// masters that is x 914400, y 514350, width 7315200, height 642937.
Frame text_box_start(std::int64_t width, std::int64_t height, const std::vector<brand::MasterElement>& masters) {
    const Emu128 w = width;
    const Emu128 h = height;
    const Emu128 box_width = w * 8 / 10;
    const Emu128 box_height = h / 8;
    const Emu128 x = w / 10;
    Emu128 y = h / 10;
    // One pass in list order: each master is tested against the y left by those before it, and
    // earlier ones are not tested again.
    for (const brand::MasterElement& master : masters) {
        const Frame& m = master.frame;
        if (!reaches_into_master(x, y, box_width, box_height, m)) continue;
        // A master centred in the upper half of the slide pushes the box below itself; otherwise
        // the box goes above it. Either way the clearance is left between them.
        if (Emu128{m.y} + m.height / 2 < h / 2) {
            y = Emu128{m.y} + m.height + kMasterClearanceEmu;
        } else {
            y = Emu128{m.y} - box_height - kMasterClearanceEmu;
        }
    }
    // A shift can carry the box past the slide's edge, so the position is pulled back on. That may
    // bring it over a master again, which is why add_text_box checks the final frame with
    // covered_master.
    return frame_of_wide(clamped_onto(x, w - box_width), clamped_onto(y, h - box_height), box_width, box_height);
}

// The first master element the frame overlaps beyond the tolerance, or null when there is none.
// The pointer refers into `masters` and lasts no longer than that vector's contents.
const brand::MasterElement* covered_master(const Frame& frame, const std::vector<brand::MasterElement>& masters) {
    for (const brand::MasterElement& master : masters) {
        if (reaches_into_master(frame.x, frame.y, frame.width, frame.height, master.frame)) return &master;
    }
    return nullptr;
}

// Matches in any ASCII case, so "RoundRect" and "round_rectangle" both give "ROUND_RECTANGLE". The
// view points at a string literal and stays valid. "line" is not in the table and gives nullopt.
std::optional<std::string_view> shape_type_of(std::string_view geometry) {
    for (const GeometryPreset& preset : kGeometryPresets) {
        if (core::iequals_ascii(geometry, preset.name) || core::iequals_ascii(geometry, preset.shape_type)) {
            return preset.shape_type;
        }
    }
    return std::nullopt;
}

std::string geometry_list() {
    std::string list;
    for (const GeometryPreset& preset : kGeometryPresets) {
        if (!list.empty()) list += ", ";
        list += preset.name;
        // The line enters the list through this match alone, so the name in kLineFollowsPreset has
        // to stay one of the presets.
        if (preset.name == kLineFollowsPreset) (list += ", ") += kLineGeometry;
    }
    return list;
}

// The leading bytes and the extension have to agree: PNG data in a file named .jpg is refused, as
// is any other format whatever its name.
bool uploadable_picture(std::string_view path, std::string_view bytes) {
    const std::string extension = picture_extension(path);
    if (bytes.size() >= 4 && bytes.starts_with("\x89PNG")) return extension == "png";
    if (bytes.starts_with("\xFF\xD8\xFF")) return extension == "jpg" || extension == "jpeg";
    return false;
}

// Centres the chart at its canvas size, each side held to 8/10 of the slide. With the fallback
// canvas on a slide of 9144000 by 5143500, the width drops from 9144000 to 7315200, the height
// follows as 540 * 7315200 / 960 = 4114800, and the corner is at 914400, 514350.
Frame chart_start(const core::Json& chart_data, std::int64_t width, std::int64_t height) {
    const auto [canvas_width, canvas_height] = chart_png::canvas_dimensions_from_chart_data(chart_data)
                                                   .value_or(std::pair{kChartCanvasWidth, kChartCanvasHeight});
    const Emu128 w = width;
    const Emu128 h = height;
    const Emu128 chart_width = std::min<Emu128>(w * 8 / 10, truncated_emu(canvas_width * kPixelEmu));
    // The height follows from the width already capped, keeping the canvas's proportions. The max
    // keeps a zero or tiny canvas width from blowing up the division.
    const double scaled = canvas_height * static_cast<double>(chart_width) / std::max(canvas_width, 1.0);
    const Emu128 chart_height = std::min<Emu128>(h * 8 / 10, truncated_emu(scaled));
    return frame_of_wide((w - chart_width) / 2, (h - chart_height) / 2, chart_width, chart_height);
}

// The model's picture of an element just created: the size holds the full extent and the transform
// is given the offset alone, so frame, size and affine describe the same box.
model::Element new_element(std::string object_id, std::string kind, const Frame& frame) {
    model::Element element;
    element.object_id = std::move(object_id);
    element.kind = std::move(kind);
    element.size = model::Size{static_cast<double>(frame.width), static_cast<double>(frame.height)};
    element.affine.translate_x = static_cast<double>(frame.x);
    element.affine.translate_y = static_cast<double>(frame.y);
    element.frame = frame;
    return element;
}

// Queues the create request first, then the title, text and style requests that refer to its id,
// since Slides applies a batch in order. The element is built alongside so that the model matches
// what was asked for.
core::Result<core::Json> add_text_box(const Slide& slide, const slide_ops::AddTextBox& op, CompiledEdit& compiled) {
    const Frame start = text_box_start(slide.width, slide.height, slide.brand.master_elements);
    const Frame frame = TRY(op.frame.resolve(start, slide.width, slide.height));
    // An overlap with the master is reported as a note and does not stop the operation, because
    // the caller may have chosen that frame.
    if (const brand::MasterElement* master = covered_master(frame, slide.brand.master_elements)) {
        compiled.notes.push_back(
            fmt::format("the new text box overlaps the master's \"{}\" ({}); move it clear of the logo or footer.",
                        master->label, slide_ops::describe(master->frame)));
    }
    // The id is chosen here rather than left to the API, so the requests that follow in the same
    // batch can already name the box.
    const std::string id = fresh_id();
    compiled.requests.push_back(
        creation_request("createShape", id, slide.page.object_id, frame, "shapeType", "TEXT_BOX"));
    model::Element element = new_element(id, "text_box", frame);
    if (op.name) {
        compiled.requests.push_back(alt_text(id, op.name, std::nullopt));
        element.title = *op.name;
    }
    // With text, the brand's style for no particular placeholder is passed along as the base;
    // without text there is still the frame's styling to apply.
    if (slide_ops::has_text(op.text)) {
        TRY(write_text(element, op.text, slide.brand.for_placeholder(std::nullopt), compiled.requests, compiled.notes));
    } else {
        TRY(frame_style(element, op.text, compiled.requests, compiled.notes));
    }
    // Built before the push below, which moves the element away and would leave label() nothing to
    // read.
    core::Json result = added_element_result("text_box", id, label(element), frame);
    slide.page.elements.push_back(std::move(element));
    return result;
}

// Starts from a centred box a quarter of the slide each way: on a 9144000 wide slide it is 2286000
// wide at x 3429000. A failure after the create request leaves that request in `compiled`, so a
// caller must discard `compiled` on error, as compile() does.
core::Result<core::Json> add_shape(const Slide& slide, const slide_ops::AddShape& op, CompiledEdit& compiled) {
    const std::int64_t width = slide.width / 4;
    const std::int64_t height = slide.height / 4;
    const Frame start{(slide.width - width) / 2, (slide.height - height) / 2, width, height};
    const Frame frame = TRY(op.frame.resolve(start, slide.width, slide.height));
    const std::string id = fresh_id();
    const bool line = core::iequals_ascii(op.geometry, kLineGeometry);
    model::Element element;
    if (line) {
        compiled.requests.push_back(
            creation_request("createLine", id, slide.page.object_id, frame, "lineCategory", "STRAIGHT"));
        element = new_element(id, "line", frame);
    } else {
        const std::optional<std::string_view> shape_type = shape_type_of(op.geometry);
        // The message lists the accepted names, including "line", so the caller can correct the
        // geometry from it.
        if (!shape_type) return core::fail("geometry \"{}\" is not one of {}.", op.geometry, geometry_list());
        compiled.requests.push_back(
            creation_request("createShape", id, slide.page.object_id, frame, "shapeType", *shape_type));
        element = new_element(id, "shape", frame);
        element.shape_type = std::string(*shape_type);
    }
    if (op.name) {
        compiled.requests.push_back(alt_text(id, op.name, std::nullopt));
        element.title = *op.name;
    }
    // A null pointer stands for the part that was not asked for. The requests are collected first
    // and appended after the create request they depend on.
    if (op.fill || op.line) {
        std::vector<core::Json> styling =
            TRY(fill_requests(element, op.fill ? &*op.fill : nullptr, op.line ? &*op.line : nullptr));
        for (core::Json& request : styling) compiled.requests.push_back(std::move(request));
    }
    if (slide_ops::has_text(op.text)) {
        // Text is refused for a line only when there is some; an operation whose text is empty
        // passes.
        if (line) return core::fail("a line holds no text.");
        TRY(write_text(element, op.text, std::nullopt, compiled.requests, compiled.notes));
    }
    // Reports the geometry as the caller spelled it, not the API's type, and a line too is
    // reported as "shape".
    core::Json result = added_element_result("shape", id, label(element), frame, op.geometry);
    slide.page.elements.push_back(std::move(element));
    return result;
}

// Reads and checks the file before anything is queued, so an unreadable or unsupported picture
// leaves `compiled` and the page as they were.
core::Result<core::Json> add_picture(const Slide& slide, const slide_ops::AddPicture& op, CompiledEdit& compiled) {
    // Bounded, and refusing a FIFO or a device: the path is an agent's.
    auto bytes = core::read_bounded_file(std::filesystem::path(op.path), client::kMaxPictureBytes);
    if (!bytes.ok()) return core::fail("could not read {}: {}", op.path, bytes.error());
    if (!uploadable_picture(op.path, *bytes)) {
        return core::fail("pictures reach Google Slides through Plotwright's upload; pass a .png, .jpg or .jpeg file.");
    }
    std::optional<slide_ops::EmuSize> natural;
    // When the pixel size cannot be read, `natural` stays empty and resolve_picture has to work
    // without it. The pixels are widened to 64 bits before the multiplication, so a large picture
    // does not overflow a narrower type.
    if (const auto pixels = pptx::shapes::image_size(*bytes)) {
        natural = slide_ops::EmuSize{std::int64_t{pixels->first} * kPixelEmu, std::int64_t{pixels->second} * kPixelEmu};
    }
    const Frame frame = TRY(op.frame.resolve_picture(natural, slide.width, slide.height));
    const std::string id = fresh_id();
    // What is queued is the path, not the bytes read above; those served for the checks and the
    // size.
    queue_picture(slide, id, FileSource{op.path}, frame, compiled);
    model::Element element = new_element(id, "picture", frame);
    if (op.name || op.description) {
        compiled.requests.push_back(alt_text(id, op.name, op.description));
        if (op.name) element.title = *op.name;
        if (op.description) element.description = *op.description;
    }
    core::Json result = added_element_result("picture", id, label(element), frame);
    slide.page.elements.push_back(std::move(element));
    return result;
}

// Adds a chart picture, or puts one in the place of an existing element, whose frame then becomes
// the starting point that the operation's own frame is resolved against.
core::Result<core::Json> insert_chart(const Slide& slide, const slide_ops::InsertChart& op, CompiledEdit& compiled) {
    std::vector<model::Element>& elements = slide.page.elements;
    std::optional<std::size_t> replaced_at;
    Frame start;
    if (op.replace) {
        // Kept as an index and looked up again when the swap is made below.
        replaced_at = TRY(locate(elements, *op.replace));
        const model::Element& old = elements[*replaced_at];
        if (!old.frame) return core::fail("\"{}\" has no position to take.", label(old));
        start = *old.frame;
    } else {
        start = chart_start(op.chart_data, slide.width, slide.height);
    }
    const Frame frame = TRY(op.frame.resolve(start, slide.width, slide.height));
    const std::string id = fresh_id();
    queue_picture(slide, id, ChartSource{op.chart_data}, frame, compiled);

    const std::optional<std::string> chart_title = pptx_file::chart_title(op.chart_data);
    // The title falls back to a fixed name, not to the chart's own title; that one serves as the
    // description when none is given.
    const std::string title = op.name.value_or(std::string(kChartAltTitle));
    const std::string description = op.description ? *op.description : chart_title.value_or("");
    compiled.requests.push_back(alt_text(id, title, description));
    model::Element element = new_element(id, "picture", frame);
    element.title = title;
    element.description = description;

    // Keys in byte order: "replaced" sorts before "shape_id" and "title".
    core::Json result = core::Json::object();
    result["added"] = "chart";
    result["frame_px"] = slide_ops::frame_json(frame);
    result["name"] = title;
    if (replaced_at) {
        model::Element& old = elements[*replaced_at];
        // The old element's id and label are both read before the assignment below overwrites it.
        // The deletion is queued after the new picture's create request.
        compiled.requests.push_back({{"deleteObject", {{"objectId", old.object_id}}}});
        result["replaced"] = label(old);
        // The new picture takes the old one's slot in the list, so the indexes of the other
        // elements do not change.
        old = std::move(element);
    } else {
        elements.push_back(std::move(element));
    }
    result["shape_id"] = id;
    if (chart_title) result["title"] = *chart_title;
    return result;
}

}  // namespace gslides::compile
