/*
 * Builds the XML elements of new slide shapes and reads the picture files meant for them. A shape
 * is assembled from the inside out: small elements get the part's prefixes, are moved into their
 * groups, and the groups into the shape, in the sequence the PresentationML schema prescribes. A
 * picture file passes from its extension to its first bytes and then to its full content, so an
 * unsuitable one is refused early. The slide and the package are not touched here; callers place
 * what is returned.
 */
#include "pptx/builders.h"

#include "core/files.h"
#include "core/json.h"
#include "core/text.h"
#include "pptx/opc.h"
#include "pptx_units/units.h"

#include <array>
#include <filesystem>

namespace pptx::shapes {
namespace {

using xml::Element;

// Picture files past this are not placed: the package keeps no larger part.
constexpr std::uint64_t kMaxPictureBytes = 512ull << 20;
// Enough of a file to tell its type, blanks before an SVG's first tag included.
constexpr std::size_t kHeadBytes = 4096;
// The rest is read in pieces into one buffer, so a large picture is held once.
constexpr std::size_t kChunkBytes = 1 << 20;

// Takes both elements by value and moves them along, so nested elements can be written as one
// expression without copying subtrees.
Element with_child(Element parent, Element child) {
    parent.children.emplace_back(std::move(child));
    return parent;
}

Element non_visual_properties(const xml::Ns& ns, std::uint32_t id, std::string_view name) {
    return Element(ns.p("cNvPr")).with_attr("id", std::to_string(id)).with_attr("name", name);
}

// The index is text because a font reference names "minor" or "major", while the line, fill and
// effect references use numbers.
Element scheme_reference(const xml::Ns& ns, std::string_view local, std::string_view idx, std::string_view color) {
    return with_child(Element(ns.a(local)).with_attr("idx", idx), Element(ns.a("schemeClr")).with_attr("val", color));
}

// Needs at + count within the bytes and a count of at most 4. The bytes 01 2C give 1 * 256 + 44 =
// 300. The cast to unsigned char keeps a byte such as 0xFF from being sign-extended into the
// higher bits.
std::uint32_t big_endian(std::string_view bytes, std::size_t at, std::size_t count) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < count; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// The low byte comes first, so 2C 01 gives 300. The caller must ensure that at + 1 is inside the
// bytes.
std::uint32_t little_endian16(std::string_view bytes, std::size_t at) {
    return static_cast<unsigned char>(bytes[at]) | (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8);
}

// Walks the JPEG segments, starting after the two-byte start marker, until a frame header states
// the size. The loop bound keeps the furthest byte read, i + 8, inside the view.
std::optional<std::pair<std::uint32_t, std::uint32_t>> jpeg_size(std::string_view b) {
    const std::size_t n = b.size();
    std::size_t i = 2;
    while (i + 9 < n) {
        if (static_cast<unsigned char>(b[i]) != 0xFF) {
            ++i;
            continue;
        }
        const unsigned marker = static_cast<unsigned char>(b[i + 1]);
        // The frame headers lie in C0 to CF, but C4 (Huffman tables), C8 (reserved) and CC
        // (arithmetic coding conditioning) share that range and hold no size.
        const bool start_of_frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        // After the marker come the length (2 bytes) and the precision (1), then the height at i +
        // 5 and the width at i + 7. The pair is returned width first.
        if (start_of_frame) return std::pair{big_endian(b, i + 7, 2), big_endian(b, i + 5, 2)};
        // The stored length counts its own two bytes but not the marker's. A segment at 2 with
        // length 16 therefore leads to 2 + 2 + 16 = 20. Even a length of 0 moves on by 2, so the
        // walk ends.
        i += 2 + big_endian(b, i + 2, 2);
    }
    return std::nullopt;
}

// Whether the first bytes are those of a picture of this type.
bool starts_like(std::string_view bytes, std::string_view extension) {
    if (extension == "png") return bytes.starts_with("\x89PNG\r\n\x1a\n");
    if (extension == "jpg" || extension == "jpeg") return bytes.starts_with("\xFF\xD8\xFF");
    if (extension == "gif") return bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a");
    if (extension == "bmp") return bytes.starts_with("BM");
    if (extension == "tif" || extension == "tiff") {
        // The explicit length of 4 is needed because the signatures contain a zero byte, at which
        // a plain literal would be cut short.
        return bytes.starts_with(std::string_view("II*\0", 4)) || bytes.starts_with(std::string_view("MM\0*", 4));
    }
    // SVG is text without a fixed signature. After an optional byte order mark and blanks, the
    // first character must be '<', which admits an XML declaration or a comment as well as the svg
    // tag.
    if (extension == "svg") {
        if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
        const std::size_t first = bytes.find_first_not_of(" \t\r\n");
        return first != std::string_view::npos && bytes[first] == '<';
    }
    // An extension without a case above is refused, so a newly supported image type needs its
    // signature added here too.
    return false;
}

// The lower-cased extension of the file a path names; empty when it has
// none or is not UTF-8.
std::string extension_of(std::string_view path) {
    if (!core::is_valid_utf8(path)) return {};
    const std::string extension = std::filesystem::path(path).extension().string();
    // Drops the dot: "Chart.PNG" gives "png" and "a.tar.gz" gives "gz". A file named just ".png"
    // has no extension by the rules of std::filesystem.
    return extension.empty() ? std::string() : core::ascii_lower(std::string_view(extension).substr(1));
}

}  // namespace

// Not limited to rectangles: new_autoshape passes its caller's geometry through here.
Element rect_geometry(std::string_view a_prefix, std::string_view preset) {
    return with_child(Element(xml::qualified_name(a_prefix, "prstGeom")).with_attr("prst", preset),
                      Element(xml::qualified_name(a_prefix, "avLst")));
}

Element new_picture(const xml::Ns& ns, std::uint32_t id, std::string_view name, std::string_view description,
                    std::string_view image_rel, const Frame& frame) {
    Element properties = non_visual_properties(ns, id, name);
    // Without a description the attribute is left out, not written empty.
    if (!description.empty()) properties.set_attr("descr", description);
    Element non_visual(ns.p("nvPicPr"));
    non_visual.children.emplace_back(std::move(properties));
    // The lock asks editors to keep the picture's proportions when a user resizes it.
    non_visual.children.emplace_back(
        with_child(Element(ns.p("cNvPicPr")), Element(ns.a("picLocks")).with_attr("noChangeAspect", "1")));
    non_visual.children.emplace_back(Element(ns.p("nvPr")));

    Element fill(ns.p("blipFill"));
    // The blip holds only the relationship id, so the image part and its relationship must be in
    // the package for the picture to show.
    fill.children.emplace_back(Element(ns.a("blip")).with_attr(ns.r("embed"), image_rel));
    fill.children.emplace_back(with_child(Element(ns.a("stretch")), Element(ns.a("fillRect"))));

    Element shape_properties(ns.p("spPr"));
    shape_properties.children.emplace_back(xfrm(ns.a_prefix, frame));
    shape_properties.children.emplace_back(rect_geometry(ns.a_prefix, "rect"));

    Element picture(ns.p("pic"));
    picture.children.emplace_back(std::move(non_visual));
    picture.children.emplace_back(std::move(fill));
    picture.children.emplace_back(std::move(shape_properties));
    return picture;
}

Element new_textbox(const xml::Ns& ns, std::uint32_t id, std::string_view name, const Frame& frame) {
    Element non_visual(ns.p("nvSpPr"));
    non_visual.children.emplace_back(non_visual_properties(ns, id, name));
    non_visual.children.emplace_back(Element(ns.p("cNvSpPr")).with_attr("txBox", "1"));
    non_visual.children.emplace_back(Element(ns.p("nvPr")));

    Element shape_properties(ns.p("spPr"));
    shape_properties.children.emplace_back(xfrm(ns.a_prefix, frame));
    shape_properties.children.emplace_back(rect_geometry(ns.a_prefix, "rect"));
    shape_properties.children.emplace_back(Element(ns.a("noFill")));

    Element body(ns.p("txBody"));
    // Text wraps at the frame's width, and the auto-fit lets the height follow the text.
    body.children.emplace_back(with_child(Element(ns.a("bodyPr")).with_attr("wrap", "square").with_attr("rtlCol", "0"),
                                          Element(ns.a("spAutoFit"))));
    body.children.emplace_back(Element(ns.a("lstStyle")));
    // The schema requires at least one paragraph in a text body, even an empty one.
    body.children.emplace_back(Element(ns.a("p")));

    Element shape(ns.p("sp"));
    shape.children.emplace_back(std::move(non_visual));
    shape.children.emplace_back(std::move(shape_properties));
    shape.children.emplace_back(std::move(body));
    return shape;
}

Element new_autoshape(const xml::Ns& ns, std::uint32_t id, std::string_view name, std::string_view geometry,
                      const Frame& frame) {
    Element non_visual(ns.p("nvSpPr"));
    non_visual.children.emplace_back(non_visual_properties(ns, id, name));
    non_visual.children.emplace_back(Element(ns.p("cNvSpPr")));
    non_visual.children.emplace_back(Element(ns.p("nvPr")));

    Element shape_properties(ns.p("spPr"));
    shape_properties.children.emplace_back(xfrm(ns.a_prefix, frame));
    shape_properties.children.emplace_back(rect_geometry(ns.a_prefix, geometry));

    // The schema wants all four references, in this order. The effect index of 0 stands for no
    // effect, so that entry cannot simply be left out.
    Element style(ns.p("style"));
    style.children.emplace_back(scheme_reference(ns, "lnRef", "1", "accent1"));
    style.children.emplace_back(scheme_reference(ns, "fillRef", "3", "accent1"));
    style.children.emplace_back(scheme_reference(ns, "effectRef", "0", "accent1"));
    style.children.emplace_back(scheme_reference(ns, "fontRef", "minor", "lt1"));

    Element body(ns.p("txBody"));
    // The anchor centres the text vertically; the paragraph's algn below centres it horizontally.
    body.children.emplace_back(Element(ns.a("bodyPr")).with_attr("rtlCol", "0").with_attr("anchor", "ctr"));
    body.children.emplace_back(Element(ns.a("lstStyle")));
    body.children.emplace_back(with_child(Element(ns.a("p")), Element(ns.a("pPr")).with_attr("algn", "ctr")));

    Element shape(ns.p("sp"));
    shape.children.emplace_back(std::move(non_visual));
    shape.children.emplace_back(std::move(shape_properties));
    shape.children.emplace_back(std::move(style));
    shape.children.emplace_back(std::move(body));
    return shape;
}

core::Result<Element> color_fill(const core::Json& value, std::string_view a_prefix, std::string_view label) {
    // Checked first because get_ref may only be asked for a string when the value is one. The
    // label appears in this message only; a string that hex_color rejects comes back with that
    // function's own error.
    if (!value.is_string()) return core::fail("{} must be a hex color like \"#1B7A6E\" or \"none\".", label);
    const std::string& text = value.get_ref<const std::string&>();
    if (text == "none") return Element(xml::qualified_name(a_prefix, "noFill"));
    const std::string hex = TRY(units::hex_color(text));
    return with_child(Element(xml::qualified_name(a_prefix, "solidFill")),
                      Element(xml::qualified_name(a_prefix, "srgbClr")).with_attr("val", hex));
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> image_size(std::string_view b) {
    // The 8-byte signature, the chunk length (4) and the chunk type (4) put the width at 16 and
    // the height at 20, hence the minimum of 24 bytes. A width stored as 00 00 03 20 reads as 800.
    if (b.size() >= 24 && b.starts_with("\x89PNG")) return std::pair{big_endian(b, 16, 4), big_endian(b, 20, 4)};
    if (b.size() >= 10 && b.starts_with("GIF8")) return std::pair{little_endian16(b, 6), little_endian16(b, 8)};
    // Unlike the others, a JPEG has no fixed place for its size. If long metadata pushes the frame
    // header past the bytes passed in, the answer is nothing.
    if (b.size() >= 12 && b.starts_with("\xFF\xD8")) return jpeg_size(b);
    return std::nullopt;
}

core::Result<PictureFile> read_picture_file(std::string_view path) {
    PictureFile picture{.bytes = {}, .extension = extension_of(path)};
    // Decided by name alone, before the disk is touched.
    if (!opc::image_content_type(picture.extension)) {
        return core::fail("images of type .{} are not supported; use png, jpg, gif, bmp, svg or tiff.",
                          picture.extension);
    }
    auto opened = core::BoundedFile::open(std::filesystem::path(std::string(path)), kMaxPictureBytes);
    if (!opened.ok()) return core::fail("could not read {}: {}", path, opened.error());
    // The head is checked before the rest is read: a large file of another
    // kind costs one small read.
    auto head = opened->read(kHeadBytes);
    if (!head.ok()) return core::fail("could not read {}: {}", path, head.error());
    if (!starts_like(*head, picture.extension)) {
        return core::fail("could not read {}: its bytes are not those of a .{} picture", path, picture.extension);
    }
    // The head becomes the start of the content, as the reads below carry on after it.
    picture.bytes = std::move(head).value();
    // Reserving the whole size up front avoids regrowing, and so copying, a large buffer.
    picture.bytes.reserve(static_cast<std::size_t>(opened->size()));
    // An empty chunk marks the end, not the size stated on opening. With full reads, a file of
    // 10,000 bytes gives a head of 4,096, a chunk of 5,904 and then an empty one.
    for (;;) {
        auto chunk = opened->read(kChunkBytes);
        if (!chunk.ok()) return core::fail("could not read {}: {}", path, chunk.error());
        if (chunk->empty()) return picture;
        picture.bytes += *chunk;
    }
}

}  // namespace pptx::shapes
