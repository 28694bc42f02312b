/*
 * Translates a call of an editor tool into the name and arguments of a presentation tool; nothing
 * is run here. gslides_editor_call() picks a mapper by exact name, and the mapper builds a fresh
 * arguments object from the keys it knows, so other arguments are dropped. What names the deck is
 * dropped too, so the caller adds it to the result before running the call.
 */
#include "mcp/gslides_editor.h"

#include <fmt/format.h>

#include "core/text.h"

namespace mcp::tools {
namespace {

constexpr std::string_view kNotAnEditorTool =
    "{} is not a Google Slides editor tool; the tools are read_slides, render_slide and edit_slides.";
constexpr std::string_view kRenderSlideNeedsSlide = "render_slide needs slide (a slide number from read_slides).";
constexpr std::string_view kEditSlidesNeedsEdits = "edit_slides needs at least one edit.";

const core::Json* editor_arg(const core::Json& arguments, std::string_view key) {
    return core::json_member(&arguments, key);
}

// Only a JSON integer counts as a slide number: 2.0 is refused like "2".
bool is_slide_number(const core::Json* value) {
    if (!value) return false;
    // Tested first because is_number_integer() is true for unsigned values as well, and reading
    // one above the signed 64-bit range as signed would make it negative.
    if (value->is_number_unsigned()) return value->get<std::uint64_t>() >= 1;
    if (value->is_number_integer()) return value->get<std::int64_t>() >= 1;
    return false;
}

PresentationCall read_slides(const core::Json& arguments) {
    core::Json mapped = core::Json::object();
    // Without slides the key is left out altogether; a given value is passed on unchecked.
    if (const core::Json* slides = editor_arg(arguments, "slides")) mapped["slides"] = *slides;
    return {"inspect_presentation", std::move(mapped)};
}

core::Result<PresentationCall> render_slide(const core::Json& arguments) {
    const core::Json* slide = editor_arg(arguments, "slide");
    if (!is_slide_number(slide)) return core::fail(std::string(kRenderSlideNeedsSlide));
    std::string shape_id;
    const core::Json* shape = editor_arg(arguments, "shape");
    if (shape && shape->is_string()) shape_id = core::trim_unicode_whitespace(shape->get_ref<const std::string&>());
    // Members in byte order of their keys. A named shape's own picture, in
    // its own resolution, takes the slide picture's place.
    core::Json mapped = core::Json::object();
    if (!shape_id.empty()) mapped["image_shape"] = std::move(shape_id);
    mapped["slides"] = core::Json::array({*slide});
    // Asks the object, since shape_id has been moved from by now. Shape " g7 " gives image_shape
    // "g7" and thumbnails false; a blank or non-string shape gives no image_shape and thumbnails
    // true.
    mapped["thumbnails"] = !mapped.contains("image_shape");
    return PresentationCall{"inspect_presentation", std::move(mapped)};
}

core::Result<PresentationCall> edit_slides(const core::Json& arguments) {
    const core::Json* edits = editor_arg(arguments, "edits");
    if (!edits || !edits->is_array() || edits->empty()) return core::fail(std::string(kEditSlidesNeedsEdits));
    core::Json mapped = core::Json::object();
    mapped["edits"] = *edits;
    mapped["thumbnails"] = false;
    return PresentationCall{"update_presentation", std::move(mapped)};
}

}  // namespace

core::Result<PresentationCall> gslides_editor_call(std::string_view tool, const core::Json& arguments) {
    if (tool == "read_slides") return read_slides(arguments);
    if (tool == "render_slide") return render_slide(arguments);
    if (tool == "edit_slides") return edit_slides(arguments);
    return core::fail(fmt::format(fmt::runtime(kNotAnEditorTool), tool));
}

}  // namespace mcp::tools
