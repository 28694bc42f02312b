// Reading chart pictures out of a slide's XML and writing tags parts: single
// passes of the pull reader, no tree.
#include "pptx_file/chart_pictures.h"

#include "core/text.h"
#include "pptx_file/numbers.h"
#include "pptx_file/xml_reader.h"
#include "pptx_file/xml_scan.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <functional>

namespace pptx_file {
namespace {

constexpr std::string_view kDrawingMlNs = "http://schemas.openxmlformats.org/drawingml/2006/main";
constexpr std::string_view kPresentationMlNs = "http://schemas.openxmlformats.org/presentationml/2006/main";

// A missing attribute and an unreadable number both come out as none.
std::optional<std::uint32_t> read_u32(const std::optional<std::string>& text) {
    return text ? parse_u32(*text) : std::nullopt;
}

// A signed decimal with an optional sign and nothing around it.
std::optional<std::int64_t> read_i64(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    std::string_view digits = *text;
    // std::from_chars takes a minus sign but no plus, so one plus is removed first: "+12" is read
    // as 12.
    if (digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty() || digits.front() == '+') return std::nullopt;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars stops without an error at the first character it cannot use, so "12px" is caught
    // by comparing `end`. A value too large for 64 bits is caught through `ec`.
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// Both numbers or none: a pair with one attribute missing or malformed is dropped whole.
std::optional<EmuPair> read_pair(const XmlTag& tag, std::string_view a, std::string_view b) {
    const auto first = read_i64(attr(tag, a));
    const auto second = read_i64(attr(tag, b));
    if (!first || !second) return std::nullopt;
    return EmuPair{*first, *second};
}

// "p:pic" gives "p"; a name without a colon gives an empty prefix.
std::string_view prefix_of(std::string_view qualified) {
    const std::size_t colon = qualified.find(':');
    return colon == std::string_view::npos ? std::string_view() : qualified.substr(0, colon);
}

// The scan of one slide: a stack of open local names and the picture being read.
class PictureScan {
public:
    explicit PictureScan(std::string_view xml) : reader_(xml) {}

    core::Result<std::vector<RawPic>> run() {
        for (;;) {
            // Taken before next() because the check below needs to know whether an element was
            // open when the end tag was met.
            const std::size_t open_before = reader_.depth();
            const XmlEvent event = TRY_OR(reader_.next(), "slide XML: {}");
            switch (event) {
                // Holds only the pictures that finish() has stored. The list is moved out, so a
                // scan object is good for one run.
                case XmlEvent::end: return std::move(pictures_);
                case XmlEvent::start_tag:
                case XmlEvent::empty_tag: on_tag(event == XmlEvent::empty_tag); break;
                case XmlEvent::end_tag:
                    if (open_before == 0) {
                        return core::fail("slide XML: the end tag </{}> has no start tag",
                                          core::to_utf8_lossy(reader_.tag().name));
                    }
                    on_end_tag();
                    break;
                default: break;
            }
        }
    }

private:
    // Names an enclosing element, 0 being the nearest, or gives an empty name beyond the root.
    // This works because on_tag() records before it pushes and on_end_tag() pops before it looks:
    // in both, above(0) is the parent of the tag at hand, not the tag itself.
    std::string_view above(std::size_t levels) const {
        return stack_.size() > levels ? stack_[stack_.size() - 1 - levels] : std::string_view();
    }
    // The bytes of the event just read, so it has to be called before the next reader_.next().
    ByteRange event_range() const { return {reader_.event_start(), reader_.offset()}; }
    // A Fallback holds the substitute for content given elsewhere in the same markup, so counting
    // its pictures would list one picture twice.
    bool inside_fallback() const {
        return std::find(stack_.begin(), stack_.end(), "Fallback") != stack_.end();
    }

    void on_tag(bool empty) {
        const XmlTag& tag = reader_.tag();
        const std::string_view name = local_name(tag.name);
        // While a picture is open, a nested "pic" starts no new one and goes to record() like
        // other tags.
        if (name == "pic" && !current_ && !inside_fallback()) {
            current_ = RawPic{};
            current_->prefix = std::string(prefix_of(tag.name));
            // The depth without the picture itself: with three elements open around it this is 3,
            // and the stack is back to 3 once its end tag has been popped.
            current_depth_ = stack_.size();
            // An empty element brings no end tag, so nothing later would store this picture.
            if (empty) finish();
        } else if (current_) {
            record(tag, name, empty);
        }
        // Pushed only after record(), which expects the parent on top. Empty elements stay off the
        // stack because no end tag would pop them.
        if (!empty) stack_.push_back(name);
    }

    // Fills the open picture from one tag. Tags are matched by local name and enclosing elements,
    // so the prefixes a slide uses make no difference.
    void record(const XmlTag& tag, std::string_view name, bool empty) {
        RawPic& pic = *current_;
        const std::string_view parent = above(0);
        const std::string_view grandparent = above(1);
        if (name == "cNvPr" && parent == "nvPicPr") {
            // A missing or malformed id becomes 0.
            pic.shape_id = read_u32(attr(tag, "id")).value_or(0);
            pic.name = attr(tag, "name").value_or("");
            pic.descr = attr(tag, "descr").value_or("");
        } else if (name == "off" && parent == "xfrm" && grandparent == "spPr") {
            pic.offset = read_pair(tag, "x", "y");
        } else if (name == "ext" && parent == "xfrm" && grandparent == "spPr") {
            // The parents matter here: entries of an extLst are called "ext" too, but carry no
            // size.
            pic.extent = read_pair(tag, "cx", "cy");
        } else if (name == "blip" && parent == "blipFill") {
            pic.embed = attr_suffix(tag, ":embed");
            pic.blip_tag = event_range();
        } else if (name == "srcRect" && parent == "blipFill" && empty) {
            pic.src_rect_tag = event_range();
        } else if (name == "nvPr" && parent == "nvPicPr" && empty) {
            // An empty nvPr is kept as a whole range, since it has no end tag to insert before.
            // One with content gets nvpr_close_at in on_end_tag() instead; custDataLst is split
            // the same way.
            pic.nvpr_empty_tag = event_range();
        } else if (name == "tags" && parent == "custDataLst") {
            pic.tags_rid = attr_suffix(tag, ":id");
        } else if (name == "custDataLst" && parent == "nvPr" && empty) {
            pic.cust_data_empty_tag = event_range();
        } else if (name == "extLst" && parent == "nvPr" && !pic.ext_lst_at) {
            // Only the first extLst counts; a later one does not move the offset.
            pic.ext_lst_at = reader_.event_start();
        }
    }

    void on_end_tag() {
        const std::string_view name = local_name(reader_.tag().name);
        if (!stack_.empty()) stack_.pop_back();
        if (!current_) return;
        const std::string_view parent = above(0);
        if (name == "nvPr" && parent == "nvPicPr") {
            // The offset where the end tag begins, which is just behind the last child.
            current_->nvpr_close_at = reader_.event_start();
        } else if (name == "custDataLst" && parent == "nvPr") {
            current_->cust_data_close_at = reader_.event_start();
        } else if (name == "pic" && stack_.size() == current_depth_) {
            finish();
        }
    }

    void finish() {
        pictures_.push_back(std::move(*current_));
        // A moved-from optional still holds a value. Without the reset no further picture would be
        // started.
        current_.reset();
    }

    XmlReader reader_;
    // Views, not copies: each name must stay valid while its element is open, across later calls
    // of reader_.next().
    std::vector<std::string_view> stack_;
    std::optional<RawPic> current_;
    std::size_t current_depth_ = 0;
    std::vector<RawPic> pictures_;
};

}  // namespace

core::Result<std::vector<RawPic>> parse_pictures(std::string_view slide_xml) { return PictureScan(slide_xml).run(); }

Picture picture_from(const Slide& slide, const std::vector<Rel>& rels, const RawPic& pic) {
    const auto target_of = [&](const std::optional<std::string>& id) -> std::optional<std::string> {
        if (!id) return std::nullopt;
        for (const Rel& rel : rels) {
            // Relationships to external targets are passed over, so an id that matches only those
            // gives none, as an unknown id does.
            if (rel.id == *id && !rel.external) return rel.target;
        }
        return std::nullopt;
    };
    Picture picture;
    // Without a size there is no frame at all, while a missing offset only falls back to the
    // default pair.
    if (pic.extent) {
        const EmuPair offset = pic.offset.value_or(EmuPair{});
        picture.frame = Frame{offset.a, offset.b, pic.extent->a, pic.extent->b};
    }
    picture.slide_part = slide.part;
    picture.slide_index = static_cast<std::uint32_t>(slide.index);
    picture.slide_id = slide.id;
    picture.shape_id = pic.shape_id;
    picture.name = pic.name;
    picture.descr = pic.descr;
    picture.media = target_of(pic.embed);
    picture.tags_part = target_of(pic.tags_rid);
    return picture;
}

// Looks at the first element only. A namespace declared as the default has no prefix and is not
// found.
std::optional<std::string> root_prefix_for(std::string_view xml, std::string_view namespace_name) {
    XmlReader reader(xml);
    for (;;) {
        const auto event = reader.next();
        if (!event.ok() || *event == XmlEvent::end || *event == XmlEvent::end_tag) return std::nullopt;
        if (*event == XmlEvent::start_tag || *event == XmlEvent::empty_tag) break;
    }
    XmlAttributes attributes = reader.tag().attributes();
    XmlAttribute attribute;
    for (;;) {
        const auto more = attributes.next(attribute);
        if (!more.ok()) continue;
        if (!*more) return std::nullopt;
        if (!attribute.name.starts_with("xmlns:")) continue;
        // Decoded before comparing, because a namespace may be written with character references.
        const auto value = decode_xml(attribute.raw_value);
        // Six is the length of "xmlns:", so "xmlns:p" gives "p".
        if (value.ok() && *value == namespace_name) return std::string(attribute.name.substr(6));
    }
}

// Keeps document order and repeated names. Malformed XML gives an empty list, a tag without a name
// is dropped, and one without "val" gets an empty value.
std::vector<Tag> parse_tags(std::string_view xml) {
    std::vector<Tag> tags;
    auto found = elements(xml, "tag");
    if (!found.ok()) return tags;
    for (const Attributes& attributes : *found) {
        const std::string* name = find_attribute(attributes, "name");
        if (!name) continue;
        const std::string* value = find_attribute(attributes, "val");
        tags.emplace_back(*name, value ? *value : std::string());
    }
    return tags;
}

std::string tags_xml(const std::vector<Tag>& tags) {
    std::string xml = fmt::format(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
        "<p:tagLst xmlns:a=\"{}\" xmlns:r=\"{}\" xmlns:p=\"{}\">",
        kDrawingMlNs, kRelationshipsNs, kPresentationMlNs);
    for (const auto& [name, value] : tags) {
        // Escaped so that a quote or an ampersand in a name or value cannot break the attribute.
        xml += fmt::format("<p:tag name=\"{}\" val=\"{}\"/>", escape_attr(name), escape_attr(value));
    }
    xml += "</p:tagLst>";
    return xml;
}

// Returns a copy of the tag with the first ":embed=" value replaced and all else unchanged:
// r:embed="rId2" with the value rId7 becomes r:embed="rId7". None when the attribute or its
// closing quote is missing.
std::optional<std::string> replace_attr_value(std::string_view tag, std::string_view value) {
    constexpr std::string_view kEmbed = ":embed=";
    const std::size_t at = tag.find(kEmbed);
    if (at == std::string_view::npos) return std::nullopt;
    const std::size_t open = at + kEmbed.size();
    if (open >= tag.size()) return std::nullopt;
    // The quote character found here also ends the value, so single and double quotes both work
    // and are kept.
    const char quote = tag[open];
    const std::size_t close = tag.find(quote, open + 1);
    if (close == std::string_view::npos) return std::nullopt;
    return fmt::format("{}{}{}", tag.substr(0, open + 1), escape_attr(value), tag.substr(close));
}

}  // namespace pptx_file
