// Styling and placement requests: a shape's text frame, its fill and outline
// or a line's colour and weight, an element's transform, and where a new
// element goes. Request members are added in byte order of their keys.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/text.h"
#include "gslides/compile.h"
#include "pptx_units/units.h"

namespace gslides::compile {

using core::Json;

namespace {

// The element's name in messages: its title, else its object id.
std::string_view style_label(const model::Element& element) {
    // The fallback is chosen on an empty title, and the returned view borrows the element's own
    // string, so it must not outlive the element.
    return element.title.empty() ? std::string_view(element.object_id) : std::string_view(element.title);
}

// One colour component of two hex digits as v / 255 with three decimals,
// halves away from zero, computed in integers so no binary fraction tips it.
double component(std::string_view two_digits) {
    // Reads exactly the first two characters, so the caller must pass at least two, high digit
    // first; 1B gives 1 * 16 + 11 = 27.
    const int v = core::hex_digit_value(two_digits[0]) * 16 + core::hex_digit_value(two_digits[1]);
    // This is v * 1000 / 255 with numerator and denominator doubled, so that adding 255 adds one
    // half before the division truncates. For v = 27 it is 54255 / 510 = 106, hence 0.106; for v =
    // 255 it is 510255 / 510 = 1000, hence exactly 1.0.
    const int thousandths = (v * 2000 + 255) / 510;
    return thousandths / 1000.0;
}

Json magnitude_pt(double points) { return {{"magnitude", points}, {"unit", "PT"}}; }

Json magnitude_emu(std::int64_t emu) { return {{"magnitude", emu}, {"unit", "EMU"}}; }

// The comma goes in front of each field once something is already in the output, so no list starts
// or ends with one; weight after lineFill.solidFill.color gives "lineFill.solidFill.color,weight".
std::string joined(const std::vector<std::string_view>& fields) {
    std::string out;
    for (const auto field : fields) {
        if (!out.empty()) out += ',';
        out += field;
    }
    return out;
}

// A line's colour and weight.
core::Result<std::vector<Json>> line_requests(const model::Element& element, const Json* fill, const Json* color,
                                              const Json* width) {
    // Tests only that a fill was given, so even a fill of "none" is refused for a line.
    if (fill) return core::fail("a line has no fill; set line instead.");
    Json properties = Json::object();
    std::vector<std::string_view> fields;
    if (color) {
        // A "none" colour comes back as Hidden and is refused; otherwise the result is already the
        // solidFill wrapper that lineFill takes, so it goes in whole.
        const Fill line_fill = TRY(solid(*color, "line.color"));
        if (std::holds_alternative<Hidden>(line_fill)) return core::fail("a line cannot be hidden; delete it instead.");
        properties["lineFill"] = std::get<Json>(line_fill);
        fields.push_back("lineFill.solidFill.color");
    }
    // The value is known to be a number here because fill_requests checks it before choosing this
    // function.
    if (width) {
        properties["weight"] = magnitude_pt(width->get<double>());
        fields.push_back("weight");
    }
    // With neither colour nor width there is nothing to name in the field mask, so the caller gets
    // an empty list instead of an update that changes nothing.
    if (fields.empty()) return std::vector<Json>{};
    Json body = {
        {"fields", joined(fields)}, {"lineProperties", std::move(properties)}, {"objectId", element.object_id}};
    return std::vector<Json>{Json{{"updateLineProperties", std::move(body)}}};
}

// A shape's background and outline.
core::Result<std::vector<Json>> shape_requests(const model::Element& element, const Json* fill, const Json* color,
                                               const Json* width) {
    std::vector<std::string_view> fields;
    // Stays null unless a fill was given, and that null is what keeps shapeBackgroundFill out of
    // the request further down.
    Json background;
    if (fill) {
        const Fill value = TRY(solid(*fill, "fill"));
        if (std::holds_alternative<Hidden>(value)) {
            // Hiding sends the state alone and leaves the colour out of the mask, so the request
            // does not touch the stored colour.
            background = {{"propertyState", "NOT_RENDERED"}};
            fields.push_back("shapeBackgroundFill.propertyState");
        } else {
            // The state is set to RENDERED along with the colour, because a shape whose fill was
            // hidden earlier would otherwise keep it hidden. The inner solidFill is taken out of
            // its wrapper since it has to sit beside propertyState.
            background = {{"propertyState", "RENDERED"}, {"solidFill", std::get<Json>(value)["solidFill"]}};
            fields.push_back("shapeBackgroundFill.propertyState");
            fields.push_back("shapeBackgroundFill.solidFill.color");
        }
    }
    Json outline = Json::object();
    if (color) {
        const Fill value = TRY(solid(*color, "line.color"));
        if (std::holds_alternative<Hidden>(value)) {
            outline["propertyState"] = "NOT_RENDERED";
            fields.push_back("outline.propertyState");
        } else {
            // Unlike the background, the outline keeps the solidFill wrapper one level down under
            // outlineFill, with propertyState next to it.
            outline["outlineFill"] = std::get<Json>(value);
            outline["propertyState"] = "RENDERED";
            fields.push_back("outline.propertyState");
            fields.push_back("outline.outlineFill.solidFill.color");
        }
    }
    // Weight is independent of colour: a width alone leaves the outline's state out of the mask,
    // and "none" with a width sends both NOT_RENDERED and the weight.
    if (width) {
        outline["weight"] = magnitude_pt(width->get<double>());
        fields.push_back("outline.weight");
    }
    if (fields.empty()) return std::vector<Json>{};
    Json properties = Json::object();
    // Each part is added only when it holds something, so a request for a fill alone carries no
    // empty outline object.
    if (!outline.empty()) properties["outline"] = std::move(outline);
    if (!background.is_null()) properties["shapeBackgroundFill"] = std::move(background);
    Json body = {
        {"fields", joined(fields)}, {"objectId", element.object_id}, {"shapeProperties", std::move(properties)}};
    return std::vector<Json>{Json{{"updateShapeProperties", std::move(body)}}};
}

}  // namespace

// Checking the colour is left to hex_color, whose failure is passed on unchanged. The digits are
// then cut in pairs: 1B7A6E gives red 1B = 0.106, green 7A = 0.478 and blue 6E = 0.431.
core::Result<Json> rgb(std::string_view color) {
    const std::string digits = TRY(pptx::units::hex_color(color));
    const std::string_view six = digits;
    return Json{{"rgbColor",
                 {{"blue", component(six.substr(4, 2))},
                  {"green", component(six.substr(2, 2))},
                  {"red", component(six.substr(0, 2))}}}};
}

// Returns either the Hidden marker or a solidFill object, and callers must tell the two apart
// before reading it. The label appears only in the message for a value that is not a string; a bad
// hex string fails with the message from rgb.
core::Result<Fill> solid(const Json& value, std::string_view label) {
    if (!value.is_string()) return core::fail("{} must be a hex color like \"#1B7A6E\" or \"none\".", label);
    const auto& text = value.get_ref<const std::string&>();
    // The match is exact, so "None" is treated as a colour and goes to rgb.
    if (text == "none") return Fill{Hidden{}};
    Json color = TRY(rgb(text));
    return Fill{Json{{"solidFill", {{"color", std::move(color)}}}}};
}

core::Status frame_style(const model::Element& element, const Json& op, std::vector<Json>& requests,
                         std::vector<std::string>& notes) {
    std::vector<std::string_view> fields;
    // Notes are held here until every word has been checked, so a bad autofit after a good
    // vertical_align fails without adding a note or a request.
    std::vector<std::string> new_notes;
    Json properties = Json::object();
    std::string_view content_alignment;
    if (const Json* align = core::json_member(&op, "vertical_align"); align && align->is_string()) {
        const auto& word = align->get_ref<const std::string&>();
        if (word == "top") {
            content_alignment = "TOP";
        } else if (word == "middle") {
            content_alignment = "MIDDLE";
        } else if (word == "bottom") {
            content_alignment = "BOTTOM";
        } else {
            return core::fail("vertical_align \"{}\" must be top, middle or bottom.", word);
        }
        fields.push_back("contentAlignment");
    }
    bool autofit_none = false;
    if (const Json* autofit = core::json_member(&op, "autofit"); autofit && autofit->is_string()) {
        const auto& word = autofit->get_ref<const std::string&>();
        if (word == "shrink" || word == "resize") {
            // Both words produce a note and no field, so an op with only autofit "shrink" sends no
            // request from here.
            new_notes.push_back(fmt::format(
                "\"{}\": Google Slides' API cannot turn on autofit; set it in Format options.", style_label(element)));
        } else if (word == "none") {
            autofit_none = true;
            fields.push_back("autofit.autofitType");
        } else {
            return core::fail("autofit \"{}\" must be shrink (text shrinks to fit), resize (the box grows) or none.",
                              word);
        }
    }
    // Presence alone triggers the note, whatever value wrap has.
    if (core::json_member(&op, "wrap")) {
        new_notes.emplace_back("Google Slides always wraps text in a box; wrap was ignored.");
    }
    // Must come before the return for empty fields, since an op that sets only wrap has a note to
    // deliver but no request.
    notes.insert(notes.end(), new_notes.begin(), new_notes.end());
    if (fields.empty()) return {};
    // The properties follow key order, autofit before contentAlignment, while the mask keeps the
    // order in which the words were checked.
    if (autofit_none) properties["autofit"] = {{"autofitType", "NONE"}};
    if (!content_alignment.empty()) properties["contentAlignment"] = content_alignment;
    requests.push_back(
        {{"updateShapeProperties",
          {{"fields", joined(fields)}, {"objectId", element.object_id}, {"shapeProperties", std::move(properties)}}}});
    return {};
}

// Unpacks the line object once and picks the request builder by the element's kind. A null fill or
// line means it was not given; with neither, the builders return an empty list.
core::Result<std::vector<Json>> fill_requests(const model::Element& element, const Json* fill, const Json* line) {
    const Json* color = nullptr;
    const Json* width = nullptr;
    if (line && line->is_object()) {
        color = core::json_member(line, "color");
        width = core::json_member(line, "width");
        // This check covers both builders, which read the width as a double without testing its
        // type again.
        if (width && !width->is_number()) return core::fail("line.width must be points");
    }
    if (element.kind == "line") return line_requests(element, fill, color, width);
    if (element.kind == "shape" || element.kind == "text_box" || element.kind == "placeholder") {
        return shape_requests(element, fill, color, width);
    }
    return core::fail("\"{}\" is a {}; only shapes, text boxes and lines have a fill in Google Slides.",
                      style_label(element), element.kind);
}

// ABSOLUTE replaces the element's whole transform instead of multiplying into it, so
// element.affine must already hold the final values when this is called.
Json transform_request(const model::Element& element) {
    return {{"updatePageElementTransform",
             {{"applyMode", "ABSOLUTE"}, {"objectId", element.object_id}, {"transform", element.affine.to_json()}}}};
}

// Updates the model and returns the matching request. The size is checked before anything is
// assigned, so a refusal leaves the element unchanged.
core::Result<Json> place(model::Element& element, const Frame& frame) {
    if (!element.size) {
        return core::fail("\"{}\" has no size Google reports, so it cannot be moved here.", style_label(element));
    }
    // The element's own width and height do not change; the new transform is worked out from them
    // and the wanted frame.
    element.affine = element.affine.placing(frame, element.size->width, element.size->height);
    // An upright element's shear comes out as -sin(0) = -0.0; adding zero
    // makes it a plain 0 so the request does not carry "-0.0".
    for (double* value :
         {&element.affine.scale_x, &element.affine.shear_x, &element.affine.shear_y, &element.affine.scale_y}) {
        *value += 0.0;
    }
    element.frame = frame;
    // The element now has a position of its own, so its frame no longer counts as taken from the
    // layout.
    element.frame_from_layout = false;
    return transform_request(element);
}

// A new element gets the frame's width and height as its size with both scales at 1, so the
// transform only has to move it to x and y. All four numbers are sent as EMU.
Json element_properties(std::string_view page_id, const Frame& frame) {
    return {{"pageObjectId", page_id},
            {"size", {{"height", magnitude_emu(frame.height)}, {"width", magnitude_emu(frame.width)}}},
            {"transform",
             {{"scaleX", 1.0}, {"scaleY", 1.0}, {"translateX", frame.x}, {"translateY", frame.y}, {"unit", "EMU"}}}};
}

}  // namespace gslides::compile
