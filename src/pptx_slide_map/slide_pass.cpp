// One pass of the pull reader over a slide part: the shapes that hold text,
// with their placeholder type, a name a reader can use and their text, and a
// count of the pictures and charts anywhere on the slide.
#include "pptx_slide_map/slide_map.h"

#include "core/text.h"
#include "pptx_file/xml_reader.h"
#include "pptx_file/xml_scan.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace pptx_slide_map {
namespace {

constexpr std::string_view kParagraphSeparator = " / ";
constexpr std::string_view kEllipsis = "…";
// The placeholder type of a ph element that names none.
constexpr std::string_view kDefaultPlaceholder = "body";

// The names PowerPoint and other programs give new shapes ("TextBox 3"):
// they tell a reader nothing, so such a shape is named after its text.
constexpr std::array<std::string_view, 5> kDefaultNameStems = {
    "TextBox", "Text Box", "Rectangle", "Text Placeholder", "Content Placeholder"};

// The byte length of the first `count` code points of valid UTF-8 text
// (the whole text when it is shorter).
std::size_t prefix_bytes(std::string_view text, std::size_t count) {
    std::size_t seen = 0;
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
        const bool continuation = (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80;
        if (continuation) continue;
        if (seen == count) return pos;
        ++seen;
    }
    return text.size();
}

// "TextBox 3", "Text Box 12" and "Rectangle7" are default names; "TextBox"
// (no number) and "Title 1" (another stem) are not. `name` is trimmed.
bool is_default_name(std::string_view name) {
    std::size_t stem_end = name.size();
    while (stem_end > 0 && name[stem_end - 1] >= '0' && name[stem_end - 1] <= '9') --stem_end;
    if (stem_end == name.size()) return false;
    const std::string_view stem = core::trim_unicode_whitespace(name.substr(0, stem_end));
    return std::find(kDefaultNameStems.begin(), kDefaultNameStems.end(), stem) != kDefaultNameStems.end();
}

// The shape's own name, or its first words between typographic quotes when
// it has no name worth showing.
std::string shape_name(std::string_view own_name, std::string_view text) {
    const std::string_view trimmed = core::trim_unicode_whitespace(own_name);
    if (!trimmed.empty() && !is_default_name(trimmed)) return std::string(trimmed);
    const std::size_t head = prefix_bytes(text, kMaxNameChars);
    // The text begins with a trimmed paragraph, so trimming both ends of
    // its head only removes trailing blanks.
    const std::string_view words = core::trim_unicode_whitespace(text.substr(0, head));
    return fmt::format("“{}{}”", words, head < text.size() ? kEllipsis : std::string_view());
}

class SlidePass {
public:
    SlideContent run(std::string_view xml) {
        pptx_file::XmlReader reader(xml);
        for (;;) {
            const auto event = reader.next();
            // A fault ends the pass; what was gathered stands.
            if (!event.ok() || *event == pptx_file::XmlEvent::end) break;
            switch (*event) {
            case pptx_file::XmlEvent::start_tag: on_open(reader.tag(), false); break;
            case pptx_file::XmlEvent::empty_tag: on_open(reader.tag(), true); break;
            case pptx_file::XmlEvent::end_tag: on_close(reader.tag()); break;
            case pptx_file::XmlEvent::text:
                if (in_run_) paragraph_ += reader.raw();
                break;
            case pptx_file::XmlEvent::reference:
                // Predefined entities and character references give their
                // character; an entity no DTD here defines gives nothing.
                if (in_run_) pptx_file::append_decoded_xml(paragraph_, reader.raw());
                break;
            default: break;
            }
        }
        return std::move(content_);
    }

private:
    void on_open(const pptx_file::XmlTag& tag, bool empty) {
        const std::string_view local = pptx_file::local_name(tag.name);
        if (local == "pic" && !empty) ++content_.pictures_and_charts;
        if (local == "chart") ++content_.pictures_and_charts;
        if (local == "sp" && !empty) {
            begin_shape();
            return;
        }
        if (!in_shape_) return;
        if (local == "cNvPr") {
            name_ = pptx_slide_map::attr(tag, "name").value_or(std::string());
        } else if (local == "ph") {
            // Usually empty, but a ph may carry an extension list inside.
            placeholder_ = core::ascii_upper(pptx_slide_map::attr(tag, "type").value_or(std::string(kDefaultPlaceholder)));
        } else if (local == "p" && !empty) {
            paragraph_.clear();
        } else if (local == "t" && !empty) {
            in_run_ = true;
        } else if (local == "br") {
            // PowerPoint writes <a:br><a:rPr/></a:br>: a break with a body breaks the line too.
            paragraph_ += ' ';
        }
    }

    void on_close(const pptx_file::XmlTag& tag) {
        const std::string_view local = pptx_file::local_name(tag.name);
        if (local == "t") {
            in_run_ = false;
        } else if (local == "p" && in_shape_) {
            paragraphs_.emplace_back(core::trim_unicode_whitespace(paragraph_));
        } else if (local == "sp" && in_shape_) {
            end_shape();
        }
    }

    void begin_shape() {
        in_shape_ = true;
        placeholder_.clear();
        name_.clear();
        paragraphs_.clear();
        paragraph_.clear();
    }

    void end_shape() {
        in_shape_ = false;
        std::string text;
        for (const std::string& paragraph : paragraphs_) {
            if (paragraph.empty()) continue;
            if (!text.empty()) text += kParagraphSeparator;
            text += paragraph;
        }
        paragraphs_.clear();
        if (text.empty()) return;
        std::string name = shape_name(name_, text);
        text.resize(prefix_bytes(text, kMaxTextChars));
        content_.shapes.push_back(TextShape{std::move(placeholder_), std::move(name), std::move(text)});
        placeholder_.clear();
    }

    bool in_shape_ = false;
    bool in_run_ = false;
    std::string paragraph_;
    std::vector<std::string> paragraphs_;
    std::string placeholder_;
    std::string name_;
    SlideContent content_;
};

}  // namespace

SlideContent parse_slide(std::string_view slide_xml) {
    // Trimming and counting characters read UTF-8; bytes that are not are
    // shown as U+FFFD rather than split.
    if (!core::is_valid_utf8(slide_xml)) return SlidePass().run(core::to_utf8_lossy(slide_xml));
    return SlidePass().run(slide_xml);
}

std::optional<std::string> attr(const pptx_file::XmlTag& tag, std::string_view name) {
    return pptx_file::attr(tag, name);
}

}  // namespace pptx_slide_map
