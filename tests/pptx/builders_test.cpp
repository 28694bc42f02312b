// New shapes, element by element and attribute by attribute; the setters of
// a shape; what a picture file's first bytes tell; and the guarded reading
// of a picture file an agent names.
#include "pptx/builders.h"

#include "core/json.h"
#include "editor_fixtures.h"
#include "pptx/opc.h"
#include "pptx/shapes.h"
#include "pptx/text.h"
#include "support/env.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace builders_test {

using namespace editor_test;
using core::Json;
using pptx::shapes::Frame;
using pptx::shapes::SlideDoc;
using pptx::xml::Element;
namespace shapes = pptx::shapes;

// The one part that the packages in these tests hold; loading, writing back and reading the text
// must all use this same name.
constexpr std::string_view kSlidePart = "ppt/slides/slide1.xml";

// The prefixes in the order presentation, drawing, relationships. Builders take them as arguments
// because a part may bind other ones.
pptx::xml::Ns usual_ns() { return pptx::xml::Ns{"p", "a", "r"}; }

// Serialises the element alone, so the expected strings carry no namespace declarations for p, a
// or r. Attribute order and empty-element form count too, as the comparison is exact.
std::string written(const Element& element) {
    std::string out;
    element.write(out);
    return out;
}

TEST(Builders, write_a_text_box_element_by_element) {
    // The frame is x, y, width, height in EMU, 914400 to the inch: a box one inch wide and half an
    // inch high, one inch from the left and top edges. Id and name are written as the caller gives
    // them; the builder does not derive one from the other.
    const Element box = shapes::new_textbox(usual_ns(), 5, "TextBox 4", Frame{914400, 914400, 914400, 457200});
    EXPECT_EQ(written(box),
              R"(<p:sp><p:nvSpPr><p:cNvPr id="5" name="TextBox 4"/><p:cNvSpPr txBox="1"/><p:nvPr/></p:nvSpPr>)"
              R"(<p:spPr><a:xfrm><a:off x="914400" y="914400"/><a:ext cx="914400" cy="457200"/></a:xfrm>)"
              R"(<a:prstGeom prst="rect"><a:avLst/></a:prstGeom><a:noFill/></p:spPr>)"
              R"(<p:txBody><a:bodyPr wrap="square" rtlCol="0"><a:spAutoFit/></a:bodyPr><a:lstStyle/><a:p/></p:txBody></p:sp>)");
}

TEST(Builders, write_a_picture_with_its_image_relationship) {
    struct Case {
        const char* description;
        std::string expected_properties;
    };
    // An empty description leaves out descr altogether, and quotes and angle brackets have to be
    // escaped to stay inside the attribute.
    const std::vector<Case> cases = {
        {"", R"(<p:cNvPr id="7" name="Picture 6"/>)"},
        {"sales by region", R"(<p:cNvPr id="7" name="Picture 6" descr="sales by region"/>)"},
        {"a \"quoted\" <tag>", R"(<p:cNvPr id="7" name="Picture 6" descr="a &quot;quoted&quot; &lt;tag&gt;"/>)"},
    };
    for (const Case& c : cases) {
        // Four different numbers show up any swapped frame member, and the negative x shows that a
        // picture may start left of the slide.
        const Element picture = shapes::new_picture(usual_ns(), 7, "Picture 6", c.description, "rId7", Frame{-1, 2, 3, 4});
        EXPECT_EQ(written(picture),
                  "<p:pic><p:nvPicPr>" + c.expected_properties +
                      R"(<p:cNvPicPr><a:picLocks noChangeAspect="1"/></p:cNvPicPr><p:nvPr/></p:nvPicPr>)"
                      R"(<p:blipFill><a:blip r:embed="rId7"/><a:stretch><a:fillRect/></a:stretch></p:blipFill>)"
                      R"(<p:spPr><a:xfrm><a:off x="-1" y="2"/><a:ext cx="3" cy="4"/></a:xfrm>)"
                      R"(<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></p:spPr></p:pic>)");
    }
}

TEST(Builders, write_a_preset_shape_styled_by_the_theme) {
    // Line, fill, effect and font refer to the theme by index and scheme colour, so no literal
    // colour is written. The text body already holds one centred, empty paragraph, ready to take
    // text.
    const Element shape = shapes::new_autoshape(usual_ns(), 3, "roundRect 2", "roundRect", Frame{0, 0, 100, 50});
    EXPECT_EQ(written(shape),
              R"(<p:sp><p:nvSpPr><p:cNvPr id="3" name="roundRect 2"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr>)"
              R"(<p:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="100" cy="50"/></a:xfrm>)"
              R"(<a:prstGeom prst="roundRect"><a:avLst/></a:prstGeom></p:spPr>)"
              R"(<p:style><a:lnRef idx="1"><a:schemeClr val="accent1"/></a:lnRef>)"
              R"(<a:fillRef idx="3"><a:schemeClr val="accent1"/></a:fillRef>)"
              R"(<a:effectRef idx="0"><a:schemeClr val="accent1"/></a:effectRef>)"
              R"(<a:fontRef idx="minor"><a:schemeClr val="lt1"/></a:fontRef></p:style>)"
              R"(<p:txBody><a:bodyPr rtlCol="0" anchor="ctr"/><a:lstStyle/><a:p><a:pPr algn="ctr"/></a:p></p:txBody></p:sp>)");
}

TEST(Builders, use_the_prefixes_the_part_binds_and_drop_what_XML_cannot_hold) {
    // An empty drawing prefix stands for a default namespace: those names must come out without a
    // colon, as in <xfrm>, while the other two prefixes are still written.
    const pptx::xml::Ns ns{"pml", "", "rel"};
    EXPECT_EQ(written(shapes::new_textbox(ns, 2, "Box\x01 <1>", Frame{1, 2, 3, 4})),
              R"(<pml:sp><pml:nvSpPr><pml:cNvPr id="2" name="Box &lt;1&gt;"/><pml:cNvSpPr txBox="1"/><pml:nvPr/>)"
              R"(</pml:nvSpPr><pml:spPr><xfrm><off x="1" y="2"/><ext cx="3" cy="4"/></xfrm>)"
              R"(<prstGeom prst="rect"><avLst/></prstGeom><noFill/></pml:spPr>)"
              R"(<pml:txBody><bodyPr wrap="square" rtlCol="0"><spAutoFit/></bodyPr><lstStyle/><p/></pml:txBody></pml:sp>)");
    // The control character and the three bytes of U+FFFE cannot occur in XML 1.0 even when
    // escaped, so they are dropped and "alt text" remains.
    const std::string picture = written(shapes::new_picture(ns, 2, "P", "alt\x1f\xef\xbf\xbe text", "rId1", Frame{}));
    EXPECT_NE(picture.find(R"(<pml:cNvPr id="2" name="P" descr="alt text"/>)"), std::string::npos) << picture;
    EXPECT_NE(picture.find(R"(<blip rel:embed="rId1"/>)"), std::string::npos) << picture;
}

TEST(Builders, make_fills_from_colours_and_refuse_the_rest) {
    struct Case {
        Json value;
        std::string label;
        std::string result;  // the element, or the message
    };
    // Three digits are doubled, so abc becomes AABBCC, and letters are written in upper case. The
    // word none is matched by case, so "None" is treated as a bad colour. A string that fails is
    // quoted in the message; a value of another type is reported under the label passed in.
    const std::vector<Case> cases = {
        {"none", "fill", "<a:noFill/>"},
        {"#1b7a6e", "fill", R"(<a:solidFill><a:srgbClr val="1B7A6E"/></a:solidFill>)"},
        {"abc", "line", R"(<a:solidFill><a:srgbClr val="AABBCC"/></a:solidFill>)"},
        {"None", "fill", "color \"None\" must be a hex color like #1B7A6E"},
        {12, "fill", "fill must be a hex color like \"#1B7A6E\" or \"none\"."},
        {nullptr, "line.color", "line.color must be a hex color like \"#1B7A6E\" or \"none\"."},
    };
    for (const Case& c : cases) {
        const auto fill = shapes::color_fill(c.value, "a", c.label);
        // One column serves both outcomes: the markup on success, the message on failure. A case
        // expected to fail therefore also fails the test if it succeeds.
        EXPECT_EQ(fill.ok() ? written(*fill) : fill.error(), c.result) << c.value.dump();
    }
}

// A slide holding `shapes`, its first shape at index 2.
SlideDoc slide_of(std::string_view shape_markup) {
    // The package is gone once this function returns, so the document handed back has to stand on
    // its own.
    const pptx_file::Package package = package_of({{kSlidePart, slide(shape_markup)}});
    auto loaded = SlideDoc::load(package, kSlidePart);
    // ASSERT_TRUE returns without a value, so it cannot be used in a function that returns a
    // SlideDoc.
    EXPECT_TRUE(loaded.ok());
    return std::move(loaded).value();
}

// What a setter did to the first shape: the shape as written, or the message.
std::string after(std::string_view shape_markup, const std::function<core::Result<void>(SlideDoc&)>& setter) {
    SlideDoc slide = slide_of(shape_markup);
    // Taken before the setter runs, so that each refusal in the tables below also proves that the
    // shape was left as it was, with no half-made change.
    const std::string before = written(slide.shape(2));
    const auto result = setter(slide);
    if (!result.ok()) {
        EXPECT_EQ(written(slide.shape(2)), before) << "a refused setter changed the shape";
        return result.error();
    }
    // The whole slide is checked, not only the shape, so a change that breaks the markup around it
    // is caught as well.
    EXPECT_EQ(xmllint_errors(slide.doc.to_text()), "");
    return written(slide.shape(2));
}

// A fixed landmark in the shape properties: a transform has to land before the geometry, fill and
// line after it.
constexpr std::string_view kPreset = R"(<a:prstGeom prst="rect"><a:avLst/></a:prstGeom>)";

// The first argument goes inside p:spPr, the second after it, where a shape keeps its text body
// and extension list. The id and name are fixed, as each slide here holds a single such shape.
std::string sp(std::string_view properties, std::string_view rest = "") {
    return fmt::format(R"(<p:sp><p:nvSpPr><p:cNvPr id="2" name="S"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr>{}</p:spPr>{}</p:sp>)",
                       properties, rest);
}

struct SetterCase {
    const char* label;
    std::string shape;
    std::function<core::Result<void>(SlideDoc&)> setter;
    std::string expected;  // the shape as written, or the message
};

void run_cases(const std::vector<SetterCase>& cases) {
    // EXPECT_EQ lets the remaining cases run after a mismatch, and the label tells which one
    // failed. Each case loads a new slide, so no setter sees another's changes.
    for (const SetterCase& c : cases) EXPECT_EQ(after(c.shape, c.setter), c.expected) << c.label;
}

TEST(SetFrame, writes_offset_and_extent_where_each_kind_of_shape_keeps_them) {
    // The inner lambda holds the frame by value because it runs later, in run_cases, when the
    // argument of the outer one no longer exists.
    const auto frame = [](Frame f) { return [f](SlideDoc& s) { return s.set_frame(2, f); }; };
    // chOff and chExt define the coordinates in which the group's children are placed. Changing
    // them would shift or scale the children, so their values 7 and 9 must come through untouched.
    const std::string group_transform =
        R"(<a:xfrm><a:off x="1" y="1"/><a:ext cx="1" cy="1"/><a:chOff x="7" y="7"/><a:chExt cx="9" cy="9"/></a:xfrm>)";
    // A valid shape inside the wrapper, so the refusal comes from the wrapper itself and not from
    // a shape that could not be moved anyway.
    const std::string alternate =
        R"(<mc:AlternateContent xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006"><mc:Choice Requires="x">)" +
        sp("") + "</mc:Choice></mc:AlternateContent>";
    // In the first case the height of 7 is kept while the width of -5 becomes 0, since an extent
    // cannot be negative; an offset can. The rotation and flip on the same xfrm survive, as only
    // its off and ext are rewritten. The later cases place the transform by kind of shape: p:spPr,
    // p:grpSpPr, or directly in a graphic frame.
    run_cases({
        {"negative sizes become 0, negative offsets stay", sp(R"(<a:xfrm rot="60000" flipH="1"><a:off x="1" y="1"/><a:ext cx="1" cy="1"/></a:xfrm>)"),
         frame({-914400, 5, -5, 7}),
         sp(R"(<a:xfrm rot="60000" flipH="1"><a:off x="-914400" y="5"/><a:ext cx="0" cy="7"/></a:xfrm>)")},
        {"an xfrm is made before the geometry", sp(std::string(kPreset) + "<a:ln/>"), frame({1, 2, 3, 4}),
         sp(R"(<a:xfrm><a:off x="1" y="2"/><a:ext cx="3" cy="4"/></a:xfrm>)" + std::string(kPreset) + "<a:ln/>")},
        {"an xfrm without off gets one before ext", sp(R"(<a:xfrm><a:ext cx="1" cy="1"/></a:xfrm>)"), frame({1, 2, 3, 4}),
         sp(R"(<a:xfrm><a:off x="1" y="2"/><a:ext cx="3" cy="4"/></a:xfrm>)")},
        {"a group keeps its child space",
         R"(<p:grpSp><p:nvGrpSpPr><p:cNvPr id="2" name="G"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr>)" +
             group_transform + "</p:grpSpPr></p:grpSp>",
         frame({5, 6, 7, 8}),
         R"(<p:grpSp><p:nvGrpSpPr><p:cNvPr id="2" name="G"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr>)"
         R"(<a:xfrm><a:off x="5" y="6"/><a:ext cx="7" cy="8"/><a:chOff x="7" y="7"/><a:chExt cx="9" cy="9"/></a:xfrm>)"
         R"(</p:grpSpPr></p:grpSp>)"},
        {"a graphic frame's own xfrm",
         R"(<p:graphicFrame><p:nvGraphicFramePr/><p:xfrm><a:off x="0" y="0"/><a:ext cx="1" cy="1"/></p:xfrm></p:graphicFrame>)",
         frame({5, 6, 7, 8}),
         R"(<p:graphicFrame><p:nvGraphicFramePr/><p:xfrm><a:off x="5" y="6"/><a:ext cx="7" cy="8"/></p:xfrm></p:graphicFrame>)"},
        {"a graphic frame without xfrm", R"(<p:graphicFrame><p:nvGraphicFramePr/></p:graphicFrame>)", frame({}),
         "the frame has no p:xfrm"},
        {"a content part", R"(<p:contentPart r:id="rId1"/>)", frame({}), "a contentPart cannot be moved."},
        {"a wrapped shape", alternate, frame({}),
         "this shape is wrapped in mc:AlternateContent (an add-in or newer object); moving it is not supported."},
        {"a shape without spPr", R"(<p:cxnSp><p:nvCxnSpPr/></p:cxnSp>)", frame({}), "the shape has no p:spPr"},
        {"a group without grpSpPr", R"(<p:grpSp><p:nvGrpSpPr/></p:grpSp>)", frame({}), "the group has no p:grpSpPr"},
    });
}

TEST(SetFill, replaces_fill_and_line_in_schema_order) {
    const auto fill = [](std::optional<Json> f, std::optional<Json> l) {
        // A null pointer means that the property was not given and stays as it is, which differs
        // from a JSON null. The pointers lead into the lambda's own copies, so they remain valid
        // during the call.
        return [f, l](SlideDoc& s) { return s.set_fill(2, f ? &*f : nullptr, l ? &*l : nullptr); };
    };
    // Width, colour and dash are all set, so a case that gives only one member shows that the
    // other two are not carried over.
    const std::string line = R"(<a:ln w="9525"><a:solidFill><a:srgbClr val="000000"/></a:solidFill><a:prstDash val="dash"/></a:ln>)";
    // Widths are given in points and written in EMU, 12700 to the point: 2 gives 25400, 0.75 gives
    // 9525, and the upper limit of 1584 gives 20116800, so 1584.5 is refused. A new fill takes the
    // place of the old one, whatever its kind, and goes after the geometry and before a:ln; a new
    // line goes before the effects. Readers of the format rely on this order.
    run_cases({
        {"none", sp(std::string(kPreset)), fill("none", std::nullopt), sp(std::string(kPreset) + "<a:noFill/>")},
        {"a colour where a gradient was, before the line", sp(std::string(kPreset) + "<a:gradFill/>" + line + "<a:effectLst/>"),
         fill("#1b7a6e", std::nullopt),
         sp(std::string(kPreset) + R"(<a:solidFill><a:srgbClr val="1B7A6E"/></a:solidFill>)" + line + "<a:effectLst/>")},
        {"a line width replaces the whole old line", sp(std::string(kPreset) + line), fill(std::nullopt, Json{{"width", 2}}),
         sp(std::string(kPreset) + R"(<a:ln w="25400"/>)")},
        {"a line width in fractions of a point", sp(std::string(kPreset)), fill(std::nullopt, Json{{"width", 0.75}}),
         sp(std::string(kPreset) + R"(<a:ln w="9525"/>)")},
        {"a line colour, other members ignored", sp(std::string(kPreset) + "<a:effectLst/>"),
         fill(std::nullopt, Json{{"color", "#abc"}, {"dash", "dot"}}),
         sp(std::string(kPreset) + R"(<a:ln><a:solidFill><a:srgbClr val="AABBCC"/></a:solidFill></a:ln><a:effectLst/>)")},
        {"a line of none", sp(std::string(kPreset)), fill(std::nullopt, "none"),
         sp(std::string(kPreset) + "<a:ln><a:noFill/></a:ln>")},
        {"an empty line object", sp(std::string(kPreset) + line), fill(std::nullopt, Json::object()),
         sp(std::string(kPreset) + "<a:ln/>")},
        {"fill and line together", sp(""), fill("none", Json{{"width", 1}, {"color", "none"}}),
         sp(R"(<a:noFill/><a:ln w="12700"><a:noFill/></a:ln>)")},
        {"a fill that is no colour", sp(std::string(kPreset)), fill("None", std::nullopt),
         "color \"None\" must be a hex color like #1B7A6E"},
        {"a fill that is a number", sp(std::string(kPreset)), fill(12, std::nullopt),
         "fill must be a hex color like \"#1B7A6E\" or \"none\"."},
        {"a width with a unit", sp(std::string(kPreset)), fill(std::nullopt, Json{{"width", "2pt"}}),
         "line.width must be points"},
        {"the widest line", sp(std::string(kPreset)), fill(std::nullopt, Json{{"width", 1584}}),
         sp(std::string(kPreset) + R"(<a:ln w="20116800"/>)")},
        {"a line wider than a line can be", sp(std::string(kPreset)), fill(std::nullopt, Json{{"width", 1584.5}}),
         "line.width 1584.5 is outside 0–1584 pt"},
        {"a negative line width", sp(std::string(kPreset)), fill(std::nullopt, Json{{"width", -1}}),
         "line.width -1 is outside 0–1584 pt"},
        {"a line colour that is a number", sp(std::string(kPreset)), fill(std::nullopt, Json{{"color", 5}}),
         "line.color must be a hex color like \"#1B7A6E\" or \"none\"."},
        {"a line that is a number", sp(std::string(kPreset)), fill(std::nullopt, 5),
         "line must be a hex color like \"#1B7A6E\" or \"none\"."},
        {"a group", R"(<p:grpSp><p:nvGrpSpPr/><p:grpSpPr/></p:grpSp>)", fill("none", std::nullopt),
         "this shape has no fill (no p:spPr)."},
    });
}

TEST(SetRotation, turns_shapes_pictures_and_connectors_only) {
    // The angle is copied into the inner lambda for the same reason as the frame above: the setter
    // runs only once the table is worked through.
    const auto turn = [](double degrees) { return [degrees](SlideDoc& s) { return s.set_rotation(2, degrees); }; };
    // The shape starts with a rotation, so the cases for 0 and 360 prove that an existing
    // attribute is removed and not merely left out.
    const std::string transform = R"(<a:xfrm rot="100"><a:off x="0" y="0"/><a:ext cx="1" cy="1"/></a:xfrm>)";
    // Takes the attribute with its leading space, or an empty string for an xfrm without rot.
    const auto rotated = [](std::string_view rot) {
        return sp(fmt::format(R"(<a:xfrm{}><a:off x="0" y="0"/><a:ext cx="1" cy="1"/></a:xfrm>)", rot));
    };
    // Angles are written in 60000ths of a degree after being brought into one turn: 22.5 gives
    // 1350000, -90 becomes 270 and gives 16200000, 450 becomes 90 and gives 5400000. A full turn
    // comes down to 0, which is written as no attribute. Infinity has no place within a turn, so
    // it is refused before any of this.
    run_cases({
        {"90 degrees", sp(transform), turn(90), rotated(R"( rot="5400000")")},
        {"-90 is 270", sp(transform), turn(-90), rotated(R"( rot="16200000")")},
        {"450 is 90", sp(transform), turn(450), rotated(R"( rot="5400000")")},
        {"22.5", sp(transform), turn(22.5), rotated(R"( rot="1350000")")},
        {"360 removes rot", sp(transform), turn(360), rotated("")},
        {"0 removes rot", sp(transform), turn(0), rotated("")},
        {"an xfrm is made", sp(std::string(kPreset)), turn(45), sp(R"(<a:xfrm rot="2700000"/>)" + std::string(kPreset))},
        {"a picture", R"(<p:pic><p:nvPicPr/><p:blipFill/><p:spPr/></p:pic>)", turn(180),
         R"(<p:pic><p:nvPicPr/><p:blipFill/><p:spPr><a:xfrm rot="10800000"/></p:spPr></p:pic>)"},
        {"a group", R"(<p:grpSp><p:nvGrpSpPr/><p:grpSpPr/></p:grpSp>)", turn(90),
         "only shapes, pictures and connectors can be rotated."},
        {"a graphic frame", R"(<p:graphicFrame><p:nvGraphicFramePr/></p:graphicFrame>)", turn(90),
         "only shapes, pictures and connectors can be rotated."},
        {"a connector without spPr", R"(<p:cxnSp><p:nvCxnSpPr/></p:cxnSp>)", turn(90), "no p:spPr"},
        {"an endless angle", sp(transform), turn(std::numeric_limits<double>::infinity()),
         "rotation must be a finite number of degrees."},
    });
}

TEST(SetName, renames_and_describes_through_the_non_visual_properties) {
    // An absent optional leaves that attribute alone, while an empty string is a value to be
    // written.
    const auto rename = [](std::optional<std::string> name, std::optional<std::string> description) {
        return [name, description](SlideDoc& s) { return s.set_name(2, name, description); };
    };
    // Fills in what follows the id, so a case can start with or without descr.
    const auto named = [](std::string_view attrs) {
        return fmt::format(R"(<p:sp><p:nvSpPr><p:cNvPr id="2" {}/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr/></p:sp>)", attrs);
    };
    // An empty description here writes descr="", unlike a new picture, which leaves the attribute
    // out. The literal "a\x02" "b" is split because b is a hex digit and would otherwise be read
    // as part of the escape.
    run_cases({
        {"name and description", named(R"(name="S" descr="old")"), rename("Chart \"A\"", "new"),
         named(R"(name="Chart &quot;A&quot;" descr="new")")},
        {"description only, empty too", named(R"(name="S" descr="old")"), rename(std::nullopt, ""),
         named(R"(name="S" descr="")")},
        {"characters XML cannot hold are dropped", named(R"(name="S")"), rename("a\x02" "b\xef\xbf\xbf", "c\x1b"),
         named(R"(name="ab" descr="c")")},
        {"a wrapped shape",
         R"(<mc:AlternateContent xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006"><mc:Choice Requires="x">)" +
             sp("") + "</mc:Choice></mc:AlternateContent>",
         rename("x", std::nullopt), "the shape has no properties"},
        {"no cNvPr", R"(<p:sp><p:nvSpPr><p:cNvSpPr/></p:nvSpPr></p:sp>)", rename("x", std::nullopt),
         "the shape has no p:cNvPr"},
    });
}

TEST(SetText, writes_into_the_text_body_of_a_p_sp_only) {
    // The operation is parsed inside the setter, so a spec that is refused would reach the table
    // as a message, just like a refusal by set_text. TRY returns from this lambda, which is why
    // its result type is spelled out.
    const auto text = [](Json operation) {
        return [operation](SlideDoc& s) -> core::Result<void> {
            const auto spec = TRY(pptx::text::TextSpec::from(operation));
            return s.set_text(2, spec);
        };
    };
    // What the text "Hi" becomes when the operation asks for no formatting.
    const std::string run = R"(<a:r><a:rPr lang="en-US" dirty="0"/><a:t>Hi</a:t></a:r>)";
    // The placeholder mark sits on the shape inside the wrapper. The message still calls the
    // object a placeholder, yet the text is refused because the outer element is not a p:sp.
    const std::string wrapped_placeholder =
        R"(<mc:AlternateContent xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006"><mc:Choice Requires="x">)"
        R"(<p:sp><p:nvSpPr><p:cNvPr id="2" name="S"/><p:cNvSpPr/><p:nvPr><p:ph type="body"/></p:nvPr></p:nvSpPr></p:sp>)"
        R"(</mc:Choice></mc:AlternateContent>)";
    // A missing body is made with its required bodyPr and put ahead of an extension list, which
    // has to stay last. The bullet case keeps its level and bullet character, but gets no margin
    // or indent attributes, so a placeholder goes on taking those from its layout.
    run_cases({
        {"a body is made before the shape's extLst", sp("", "<p:extLst/>"), text({{"text", "Hi"}}),
         sp("", "<p:txBody><a:bodyPr/><a:lstStyle/><a:p>" + run + "</a:p></p:txBody><p:extLst/>")},
        {"a body is made at the end", sp(""), text({{"text", "Hi"}}),
         sp("", "<p:txBody><a:bodyPr/><a:lstStyle/><a:p>" + run + "</a:p></p:txBody>")},
        {"a placeholder gets no indents",
         R"(<p:sp><p:nvSpPr><p:cNvPr id="2" name="S"/><p:cNvSpPr/><p:nvPr><p:ph idx="1"/></p:nvPr></p:nvSpPr><p:spPr/></p:sp>)",
         text({{"paragraphs", Json::array({{{"text", "Hi"}, {"level", 1}, {"bullet", true}}})}}),
         R"(<p:sp><p:nvSpPr><p:cNvPr id="2" name="S"/><p:cNvSpPr/><p:nvPr><p:ph idx="1"/></p:nvPr></p:nvSpPr><p:spPr/>)"
         R"(<p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:pPr lvl="1"><a:buFont typeface="Arial"/><a:buChar char="•"/></a:pPr>)" +
             run + "</a:p></p:txBody></p:sp>"},
        {"a picture", R"(<p:pic><p:nvPicPr/><p:blipFill/><p:spPr/></p:pic>)", text({{"text", "Hi"}}),
         "only text boxes, shapes and placeholders hold text; this is a picture."},
        {"a wrapped placeholder", wrapped_placeholder, text({{"text", "Hi"}}),
         "only text boxes, shapes and placeholders hold text; this is a placeholder."},
    });
}

std::string png_header(std::uint32_t width, std::uint32_t height) {
    // The length is passed because the bytes include NULs, at which a plain literal would end. The
    // sixteen bytes are the signature, the chunk length and the chunk name, so the width starts at
    // offset 16.
    std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    for (const std::uint32_t value : {width, height}) {
        // PNG stores numbers with the highest byte first: 70000 is 0x00011170 and is written as 00
        // 01 11 70. The cast through a mask keeps one byte at a time.
        for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
    return bytes + std::string("\x08\x06\0\0\0", 5);
}

TEST(ImageSize, reads_the_size_from_the_header_bytes_only) {
    using Size = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
    // A segment's length counts its own two bytes but not the marker: 0x10 is 16, which with the
    // marker makes the 18 bytes given here. A reader that steps by the wrong amount misses the
    // frame header.
    const std::string segment_app0("\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 18);
    // Here the length is 0x43, or 67: two length bytes and 65 of table.
    const std::string segment_dqt = std::string("\xFF\xDB\x00\x43", 4) + std::string(65, '\x01');
    // Height comes before width in a frame header, so the two differ to expose a swap. The segment
    // declares 17 bytes but only its start is spelled out; the zero bytes added after it fill the
    // rest.
    const std::string sof2("\xFF\xC2\x00\x11\x08\x01\xE0\x02\x80\x03\x01\x22\x00", 13);  // 480 high, 640 wide
    // The marker C4 lies among the numbers used for frame headers but introduces Huffman tables,
    // so it has to be stepped over by its length and not read for a size.
    const std::string dht("\xFF\xC4\x00\x05\x00\x00\x00", 7);
    const std::string jpeg = std::string("\xFF\xD8", 2) + segment_app0 + segment_dqt + sof2 + std::string(8, '\0');
    struct Case {
        const char* label;
        std::string bytes;
        Size size;
    };
    // Cut inputs end just short of the size. A PNG of 20 bytes has its width but no height, a GIF
    // of 9 lacks the last byte of its height, and the cut JPEG stops after the frame's marker and
    // length. GIF stores the low byte first, so 2C 01 is 300. The BMP has a complete size in its
    // header, but this function gives none for that type.
    const std::vector<Case> cases = {
        {"a 1x1 PNG", png_header(1, 1), std::pair{1u, 1u}},
        {"a large PNG", png_header(70000, 3), std::pair{70000u, 3u}},
        {"a PNG of 20 bytes", png_header(1, 1).substr(0, 20), std::nullopt},
        {"a GIF89a", std::string("GIF89a\x2c\x01\xc8\x00", 10), std::pair{300u, 200u}},
        {"a GIF cut short", std::string("GIF89a\x2c\x01\xc8", 9), std::nullopt},
        {"a JPEG whose SOF2 follows APP0 and DQT", jpeg, std::pair{640u, 480u}},
        {"a JPEG whose Huffman table is not a frame", std::string("\xFF\xD8", 2) + dht + sof2 + std::string(8, '\0'),
         std::pair{640u, 480u}},
        {"a JPEG cut before its frame header", jpeg.substr(0, 2 + segment_app0.size() + segment_dqt.size() + 4),
         std::nullopt},
        {"a BMP", std::string("BM\x36\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x02\0\0\0\x03\0\0\0", 26), std::nullopt},
        {"nothing", "", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(shapes::image_size(c.bytes), c.size) << c.label;
}

// Each test gets a directory of its own, so names such as chart.png cannot meet between tests.
class PictureFile : public ::testing::Test {
protected:
    // Gives the path back as a string, the form in which read_picture_file takes it and repeats it
    // in its messages.
    std::string file(const std::string& name, const std::string& bytes) {
        const auto path = dir_ / name;
        hubtest::write_file(path, bytes);
        return path.string();
    }
    hubtest::TempDir dir_;
};

TEST_F(PictureFile, reads_a_picture_whose_first_bytes_match_its_type) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* extension;
    };
    // The extension is matched without regard to case and returned in lower case, but jpg and
    // jpeg, or tif and tiff, are not merged. Both TIFF byte orders are accepted, and an SVG may
    // begin with a byte order mark and blanks or with an XML declaration.
    const std::vector<Case> cases = {
        {"chart.png", png_header(2, 2), "png"},
        {"CHART.PNG", png_header(2, 2), "png"},
        {"photo.jpg", std::string("\xFF\xD8\xFF\xE0rest", 8), "jpg"},
        {"photo.Jpeg", std::string("\xFF\xD8\xFF\xDBrest", 8), "jpeg"},
        {"anim.gif", "GIF87a\x01\x02", "gif"},
        {"old.bmp", "BM\x36\x00", "bmp"},
        {"scan.tif", std::string("II*\0\x08\0\0\0", 8), "tif"},
        {"scan.tiff", std::string("MM\0*\0\0\0\x08", 8), "tiff"},
        {"logo.svg", "\xEF\xBB\xBF\n  <svg xmlns=\"http://www.w3.org/2000/svg\"/>", "svg"},
        {"plain.svg", "<?xml version=\"1.0\"?><svg/>", "svg"},
    };
    for (const Case& c : cases) {
        const std::string path = file(c.name, c.bytes);
        const auto read = shapes::read_picture_file(path);
        ASSERT_TRUE(read.ok()) << c.name << ": " << read.error();
        EXPECT_EQ(read->bytes, c.bytes) << c.name;
        EXPECT_EQ(read->extension, c.extension) << c.name;
    }
    const std::string large = png_header(9, 9) + std::string(3 << 20, 'x');  // past the first chunk
    const auto read = shapes::read_picture_file(file("large.png", large));
    ASSERT_TRUE(read.ok()) << read.error();
    // Comparing all the bytes shows that the pieces are joined in order with none lost; a check of
    // the length alone would miss a piece read twice in place of another.
    EXPECT_EQ(read->bytes, large);
}

TEST_F(PictureFile, refuses_what_it_cannot_place_before_reading_it) {
    const std::string fifo = (dir_ / "pipe.png").string();
    // Opening a pipe for reading normally waits until something opens it for writing, and nothing
    // here does, so the kind of file has to be settled without such a wait.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = (dir_ / "folder.png").string();
    std::filesystem::create_directory(folder);
    const std::string device = (dir_ / "zero.png").string();
    // The name and the link look harmless, but the target never ends. The check has to look at
    // what the link leads to, not at the link.
    std::filesystem::create_symlink("/dev/zero", device);
    const std::string huge = (dir_ / "huge.png").string();
    hubtest::write_file(huge, png_header(1, 1));
    // 512 shifted left by 20 is 536870912, the limit named in the message, so this is the smallest
    // size that is refused. The valid PNG header at its start rules out the content as the reason.
    std::filesystem::resize_file(huge, (512ull << 20) + 1);  // sparse: nothing is written
    const std::string missing = (dir_ / "missing.png").string();

    struct Case {
        std::string path;
        std::string message;
    };
    // The list is built before the loop, so all the files exist by the time they are read. The
    // type is judged by name first: a .webp is refused as unsupported whatever it holds, and a
    // name without an extension is too, although its bytes are a PNG. The last three have a
    // supported name but the wrong bytes, or none.
    const std::vector<Case> cases = {
        {file("picture.webp", "RIFF"), "images of type .webp are not supported; use png, jpg, gif, bmp, svg or tiff."},
        {file("picture", png_header(1, 1)), "images of type . are not supported; use png, jpg, gif, bmp, svg or tiff."},
        {fifo, "could not read " + fifo + ": not a regular file"},
        {folder, "could not read " + folder + ": not a regular file"},
        {device, "could not read " + device + ": not a regular file"},
        {huge, "could not read " + huge + ": larger than 536870912 bytes"},
        {missing, "could not read " + missing + ": No such file or directory"},
        {file("fake.png", "\xFF\xD8\xFF\xE0"), "could not read " + (dir_ / "fake.png").string() +
                                                  ": its bytes are not those of a .png picture"},
        {file("fake.svg", "{\"svg\": true}"), "could not read " + (dir_ / "fake.svg").string() +
                                                 ": its bytes are not those of a .svg picture"},
        {file("empty.gif", ""), "could not read " + (dir_ / "empty.gif").string() +
                                    ": its bytes are not those of a .gif picture"},
    };
    for (const Case& c : cases) {
        // Timed for each case, so that a refusal that first reads through the large file or waits
        // on something shows up as a failure of that path.
        const auto started = std::chrono::steady_clock::now();
        const auto read = shapes::read_picture_file(c.path);
        ASSERT_FALSE(read.ok()) << c.path;
        EXPECT_EQ(read.error(), c.message);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << c.path << " waited";
    }
}

TEST(Builders, a_slide_of_every_new_shape_with_text_passes_xmllint) {
    pptx_file::Package package = package_of({{kSlidePart, slide("")}});
    auto loaded = SlideDoc::load(package, kSlidePart);
    ASSERT_TRUE(loaded.ok());
    // A reference into the loaded result, so every step below changes the same document that is
    // written back at the end.
    SlideDoc& slide_doc = *loaded;
    // append returns the index by which the setters find the shape. The id is asked for anew with
    // each shape, after the previous one is in the slide; asking for all of them beforehand would
    // give the same id each time.
    const std::size_t box = slide_doc.append(shapes::new_textbox(slide_doc.ns, slide_doc.next_shape_id(), "TextBox 1",
                                                                 Frame{914400, 914400, 914400, 457200}));
    // The ampersand and the angle bracket need escaping, and the line break must not end up as a
    // raw character in the run, so this text tries the writer harder than a plain word.
    const auto spec = pptx::text::TextSpec::from({{"text", "Tom & Jerry <3\nsecond"}, {"bold", true}});
    ASSERT_TRUE(spec.ok());
    ASSERT_TRUE(slide_doc.set_text(box, *spec).ok());
    const std::size_t shape = slide_doc.append(shapes::new_autoshape(slide_doc.ns, slide_doc.next_shape_id(), "star5 2",
                                                                     "star5", Frame{0, 0, 100, 100}));
    // set_fill takes pointers, so both values need names that live through the call. The width of
    // 1.5 points comes to 19050 EMU.
    const Json fill = "#1B7A6E";
    const Json line = {{"width", 1.5}, {"color", "none"}};
    ASSERT_TRUE(slide_doc.set_fill(shape, &fill, &line).ok());
    ASSERT_TRUE(slide_doc.set_rotation(shape, 30).ok());
    slide_doc.append(shapes::new_picture(slide_doc.ns, slide_doc.next_shape_id(), "Picture 3", "a chart", "rId2",
                                         Frame{10, 10, 20, 20}));
    // Three shapes have been added and the next free id is 5, so they hold 2, 3 and 4 and the
    // count starts after an id already in the slide.
    EXPECT_EQ(slide_doc.next_shape_id(), 5u);
    // The document is a separate copy, so its changes reach the package only through this call.
    // Reading the part back from the package then checks the text that was stored, not the tree in
    // memory.
    pptx::opc::put_doc(package, kSlidePart, slide_doc.doc);
    EXPECT_EQ(xmllint_errors(part_text(package, kSlidePart)), "");
}

}  // namespace builders_test
