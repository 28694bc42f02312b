// The Slides compiler: slide edits in the slide-edit language turned into
// Google Slides batch-update requests for one presentation, edit by edit
// against the deck model, which is changed as the requests would change the
// presentation. Nothing here sends anything: the commit uploads the pictures
// the plans ask for, fills in their addresses and sends the requests.
//
// Request objects are core::Json objects whose members are added in byte
// order of their keys; pixel, point and colour values are floating JSON
// numbers, EMU magnitudes and indices integers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "gslides/brand.h"
#include "gslides/model.h"
#include "slide_ops/frames.h"
#include "slide_ops/language.h"

namespace gslides::compile {

using model::Frame;

// ---------------------------------------------------------------- records

// A picture a createImage request needs: rendered from chart data, or read
// from a file and passed through picture_png().
struct ChartSource {
    core::Json chart_data;
    bool operator==(const ChartSource&) const = default;
};
struct FileSource {
    std::string path;
    bool operator==(const FileSource&) const = default;
};

struct PendingImage {
    std::string slide_id;
    std::string object_id;
    std::variant<ChartSource, FileSource> source;
    // The createImage request in the edit's requests whose "url" ("" until
    // the picture is uploaded) the commit fills in.
    std::size_t request_index = 0;
    Frame frame;
    bool operator==(const PendingImage&) const = default;
};

// Everything one edit produces.
struct CompiledEdit {
    std::vector<core::Json> requests;
    std::vector<PendingImage> images;
    // One result per slide or shape operation: a text line, or an object for
    // the operations that add an element.
    std::vector<core::Json> ops;
    std::vector<std::string> notes;
    // (slide id, picture id) of pictures a move resized, without repeats.
    std::vector<std::pair<std::string, std::string>> resized_pictures;
    std::optional<std::string> slide_id;
    std::optional<core::Json> op;  // the edit's own "op" member
    std::size_t index = 0;
};

struct Compiled {
    CompiledEdit edit;
};
struct Failed {
    std::string message;
    std::vector<core::Json> ops;  // results of the operations done before the failure
    std::size_t index = 0;
};
// One per input edit, in input order.
using EditPlan = std::variant<Compiled, Failed>;

// ---------------------------------------------------------------- the driver

// Compiles every edit of the list against `deck`, which keeps the changes of
// the edits that compiled; a failed edit leaves no trace in it.
std::vector<EditPlan> compile(model::Deck& deck, const core::Json& edits);
// One parsed edit into `compiled` (which already carries index and op).
core::Status compile_one(model::Deck& deck, const slide_ops::SlideEdit& edit, CompiledEdit& compiled);
// The position of the slide a target names.
core::Result<std::size_t> page_index(const model::Deck& deck, const slide_ops::SlideTarget& target);
// updateSlidesPosition moving one slide from `from` to `to` (positions from 0
// in the order before the move).
core::Json move_request(std::string_view slide_id, std::size_t from, std::size_t to);
// "pw_" and the first 20 hex digits of a random UUID.
std::string fresh_id();
// A JPEG's bytes as PNG; any other bytes unchanged.
core::Result<std::string> picture_png(std::string_view bytes);

// ---------------------------------------------------------------- shape operations

// One shape operation on one slide: its result (a text line, or an object
// for the operations that add an element) or a message. Requests go to
// `compiled.requests` in order.
core::Result<core::Json> compile_op(model::Page& page, std::int64_t slide_width, std::int64_t slide_height,
                                    const brand::Brand& brand, const slide_ops::ShapeOp& op, CompiledEdit& compiled);
// A top-level element by the selector: object id or title, then for a name
// the words "title", "subtitle" and "body" as placeholder types.
core::Result<std::size_t> locate(const std::vector<model::Element>& elements, const slide_ops::Selector& selector);
// Positions (top level first) to an element at any depth.
core::Result<std::vector<std::size_t>> locate_path(const std::vector<model::Element>& elements,
                                                   const slide_ops::Selector& selector);
// updatePageElementAltText with title and description when given.
core::Json alt_text(std::string_view object_id, const std::optional<std::string>& title,
                    const std::optional<std::string>& description);
// The four operations that add an element, branches of compile_op.
struct Slide {
    model::Page& page;
    std::int64_t width = 0;   // EMU
    std::int64_t height = 0;  // EMU
    const brand::Brand& brand;
};
core::Result<core::Json> add_text_box(const Slide& slide, const slide_ops::AddTextBox& op, CompiledEdit& compiled);
core::Result<core::Json> add_shape(const Slide& slide, const slide_ops::AddShape& op, CompiledEdit& compiled);
core::Result<core::Json> add_picture(const Slide& slide, const slide_ops::AddPicture& op, CompiledEdit& compiled);
core::Result<core::Json> insert_chart(const Slide& slide, const slide_ops::InsertChart& op, CompiledEdit& compiled);
// An element's label in messages and results: its title, else its object id.
std::string_view label(const model::Element& element);
// A new element of that kind placed at `frame` (size = the frame's, no
// rotation).
model::Element new_element(std::string object_id, std::string kind, const Frame& frame);

// ---------------------------------------------------------------- text requests

// Replaces the element's whole text with the op's paragraphs (or its text
// split at line feeds), styled run by run; `brand` is the last layer of the
// style chain. Returns the number of paragraphs given.
core::Result<std::size_t> write_text(model::Element& element, const core::Json& args,
                                     const std::optional<brand::TextBrand>& brand, std::vector<core::Json>& requests,
                                     std::vector<std::string>& notes);
// "left" → "START", "center"/"centre" → "CENTER", "right" → "END", "justify" → "JUSTIFIED".
core::Result<std::string> alignment(std::string_view word);
// Length in UTF-16 code units, as the Slides API counts text positions.
std::size_t units(std::string_view text);

// ---------------------------------------------------------------- styling and placement

// {"rgbColor": {red, green, blue}} with components v / 255 to three decimals.
core::Result<core::Json> rgb(std::string_view color);
// A fill: {"solidFill": {"color": rgb}}, or hidden for the string "none".
struct Hidden {
    bool operator==(const Hidden&) const = default;
};
using Fill = std::variant<core::Json, Hidden>;
core::Result<Fill> solid(const core::Json& value, std::string_view label);
// vertical_align, autofit and wrap of an op: at most one request, and notes.
core::Status frame_style(const model::Element& element, const core::Json& op, std::vector<core::Json>& requests,
                         std::vector<std::string>& notes);
// The requests that set a shape's or a line's fill and outline.
core::Result<std::vector<core::Json>> fill_requests(const model::Element& element, const core::Json* fill,
                                                    const core::Json* line);
// updatePageElementTransform giving the element its current transform.
core::Json transform_request(const model::Element& element);
// Moves the element to `frame` in the model (rotation kept) and returns the
// transform request.
core::Result<core::Json> place(model::Element& element, const Frame& frame);
// The elementProperties of a create request on page `page_id` at `frame`.
core::Json element_properties(std::string_view page_id, const Frame& frame);

}  // namespace gslides::compile
