// Drive's HTML export of a stored document, in the shape Drive writes it:
// one style sheet of generated classes in the head, a body of paragraphs
// (headings as h1 to h6), flat lists per nesting level, tables, and inline
// pictures as an <img> inside a sized <span>. A test may replace the export
// or add raw markup to the end of its body.
#include <fmt/format.h>

#include <cmath>
#include <map>

#include "support/fake_google_state.h"

namespace hubtest::fake_google {
namespace {

// Works in a single pass, so an ampersand it writes is never escaped again: a<b & c becomes a&lt;b
// &amp; c. Both quote characters are covered because results also go inside quoted attributes such
// as alt, title and href, not just between tags.
std::string escape_markup(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            // A vertical tab is how Docs stores a line break inside a paragraph, so it turns into
            // a tag here rather than an entity.
            case '\x0b':
                out += "<br>";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

// A missing dimension, or one whose magnitude is not a number, yields the fallback, so callers
// choose the default: 612 for page width, 72 for margins, 11 for font size, 0 for picture sides.
// The unit member is not read; results are treated as points.
double magnitude_of(const core::Json* dimension, double fallback) {
    const core::Json* magnitude = core::json_member(dimension, "magnitude");
    return magnitude && magnitude->is_number() ? magnitude->get<double>() : fallback;
}

// Returns an empty string when there is no rgbColor, which callers use to tell an unset color from
// black. A channel absent from a present rgbColor counts as 0, so red 1 with green 0.5 and no blue
// gives #ff8000: 0.5 * 255 is 127.5, which lround takes up to 128.
std::string hex_color(const core::Json* color) {
    const core::Json* rgb = core::json_member(core::json_member(color, "color"), "rgbColor");
    if (!rgb) return {};
    const auto channel = [rgb](const char* key) {
        const core::Json* value = core::json_member(rgb, key);
        const double v = value && value->is_number() ? value->get<double>() : 0.0;
        return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
    };
    return fmt::format("#{:02x}{:02x}{:02x}", channel("red"), channel("green"), channel("blue"));
}

// Font names as Drive writes them into its style sheet: only the characters
// a family name is made of.
std::string font_family(const core::Json& style) {
    // Indexing a const Json with a key it lacks is not allowed, so the member is checked first and
    // an empty Json stands in for it.
    const std::string family = string_member(
        core::json_member(&style, "weightedFontFamily") ? style["weightedFontFamily"] : core::Json(), "fontFamily");
    std::string out;
    for (const char c : family) {
        // Dropping quotes, semicolons and braces keeps the name from ending the quoted font-family
        // value it is later placed in. The cast matters because isalnum is undefined for negative
        // char values.
        if (std::isalnum(static_cast<unsigned char>(c)) || c == ' ' || c == '-') out.push_back(c);
    }
    return out;
}

bool flag(const core::Json& style, const char* key) {
    const core::Json* value = core::json_member(&style, key);
    return value && value->is_boolean() && value->get<bool>();
}

// Built for one export: html() walks the document once while the class table, counters and
// open-list state build up. A second html() call on the same object would go on numbering headings
// and tables from where the first stopped. Holds the document by reference, so it must outlive the
// exporter.
class Exporter {
   public:
    explicit Exporter(const core::Json& document) : document_(document) {}

    std::string html() {
        const core::Json* style = core::json_member(&document_, "documentStyle");
        // With nothing set in the document, the text column is 612 - 72 - 72 = 468pt wide. CSS
        // padding reads top, right, bottom, left, which fixes the argument order in the format
        // call below.
        const double width = magnitude_of(core::json_member(core::json_member(style, "pageSize"), "width"), 612);
        const auto margin = [style](const char* key) { return magnitude_of(core::json_member(style, key), 72); };
        const std::string body_class =
            class_for(fmt::format("background-color:#ffffff;max-width:{}pt;padding:{}pt {}pt {}pt {}pt",
                                  width - margin("marginLeft") - margin("marginRight"), margin("marginTop"),
                                  margin("marginRight"), margin("marginBottom"), margin("marginLeft")));
        // The body has to be rendered before the style sheet is put together, since rendering is
        // what fills classes_ and sets uses_fonts_. A sheet built first would lack the classes the
        // body refers to.
        std::string body;
        content(body, core::json_member(core::json_member(&document_, "body"), "content"));
        // A list still open after the last paragraph has no later block to end it, so it is closed
        // here.
        close_list(body);

        std::string sheet;
        // CSS ignores an @import that follows other rules, so this has to be the first thing in
        // the sheet.
        if (uses_fonts_)
            sheet += "@import url('https://themes.googleusercontent.com/fonts/css?kit=fpjTOVmNbO4Lz34iLyptLQ');";
        sheet += "ol{margin:0;padding:0}table td,table th{padding:0}";
        // The map is ordered by rule text, so classes appear in that order and not by number; c5
        // may well come before c0.
        for (const auto& [rules, name] : classes_) sheet += "." + name + "{" + rules + "}";
        sheet += ".title{padding-top:0pt;color:#000000;font-size:26pt;padding-bottom:3pt;font-family:\"Arial\"}";
        sheet += ".subtitle{padding-top:0pt;color:#666666;font-size:15pt;padding-bottom:16pt;font-family:\"Arial\"}";
        sheet += "li{color:#000000;font-size:11pt;font-family:\"Arial\"}p{margin:0;color:#000000;font-size:11pt}";
        sheet += "h1{padding-top:20pt;color:#000000;font-size:20pt;padding-bottom:6pt}";
        return "<html><head><meta content=\"text/html; charset=UTF-8\" http-equiv=\"content-type\">"
               "<style type=\"text/css\">" +
               sheet + "</style></head><body class=\"" + body_class + " doc-content\">" + body + "</body></html>";
    }

   private:
    // Identical rule text always gets the same class. The new entry is already counted when the
    // name is made, hence the minus one: the first rules become c0, the next distinct ones c1.
    // Entries are never erased, so a name handed out stays unique.
    std::string class_for(const std::string& rules) {
        auto [it, added] = classes_.emplace(rules, std::string());
        if (added) it->second = fmt::format("c{}", classes_.size() - 1);
        return it->second;
    }

    // Declarations are written in a fixed order, because class_for compares plain text and the
    // same style in another order would get a second class. Every run states its weight,
    // decoration, size, family and slant, falling back to 11pt Arial in black; a background is
    // written only when one is set.
    std::string text_class(const core::Json& style) {
        std::string rules;
        if (const std::string color = hex_color(core::json_member(&style, "foregroundColor")); !color.empty()) {
            rules += "color:" + color + ";";
        } else {
            rules += "color:#000000;";
        }
        if (const std::string back = hex_color(core::json_member(&style, "backgroundColor")); !back.empty()) {
            rules += "background-color:" + back + ";";
        }
        rules += flag(style, "bold") ? "font-weight:700;" : "font-weight:400;";
        rules += flag(style, "underline") ? "text-decoration:underline;" : "text-decoration:none;";
        rules += fmt::format("font-size:{}pt;", magnitude_of(core::json_member(&style, "fontSize"), 11));
        const std::string family = font_family(style);
        // Any family named in the document sets this, Arial included; only runs that fall back to
        // the default leave it alone.
        if (!family.empty()) uses_fonts_ = true;
        rules += "font-family:\"" + (family.empty() ? std::string("Arial") : family) + "\";";
        rules += flag(style, "italic") ? "font-style:italic" : "font-style:normal";
        return class_for(rules);
    }

    // Alignment is the one thing that varies, so paragraphs share at most four classes. A missing
    // alignment, or a value not listed, such as START, gives left.
    std::string paragraph_class(const core::Json& paragraph) {
        const core::Json* style = core::json_member(&paragraph, "paragraphStyle");
        const std::string alignment = style ? string_member(*style, "alignment") : std::string();
        const char* align = alignment == "CENTER"      ? "center"
                            : alignment == "END"       ? "right"
                            : alignment == "JUSTIFIED" ? "justify"
                                                       : "left";
        return class_for(
            fmt::format("padding-top:0pt;padding-bottom:0pt;line-height:1.15;orphans:2;widows:2;"
                        "text-align:{}",
                        align));
    }

    // Resolves an inline object id through the document's inlineObjects. An unknown id gives an
    // empty string, so the picture vanishes from the output without failing the export.
    std::string picture(const std::string& object_id) {
        const core::Json* embedded = core::json_member(
            core::json_member(core::json_member(core::json_member(&document_, "inlineObjects"), object_id),
                              "inlineObjectProperties"),
            "embeddedObject");
        if (!embedded) return {};
        const core::Json* size = core::json_member(embedded, "size");
        // Docs sizes are in points and the markup uses CSS pixels, at 96 to 72: a picture 72pt
        // wide becomes 96.00px. A missing size gives 0.00px.
        const double width = magnitude_of(core::json_member(size, "width"), 0) * 4.0 / 3.0;
        const double height = magnitude_of(core::json_member(size, "height"), 0) * 4.0 / 3.0;
        // Drive's export points at a copy on Google's picture host, never at
        // the API's contentUri.
        std::string key;
        // Everything but letters and digits becomes an underscore, so kix.ab-1 gives kix_ab_1. The
        // address depends on the id alone, which keeps it the same between exports of one
        // document.
        for (const char c : object_id) key.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
        const std::string source = "https://lh7-rt.googleusercontent.com/docsz/AD_4n" + key + "?key=fakeExportKey";
        const std::string turn =
            "transform: rotate(0.00rad) translateZ(0px); -webkit-transform: rotate(0.00rad) "
            "translateZ(0px);";
        return fmt::format(
            "<span style=\"overflow: hidden; display: inline-block; margin: 0.00px 0.00px; border: 0.00px solid "
            "#000000; {} width: {:.2f}px; height: {:.2f}px;\"><img alt=\"{}\" src=\"{}\" style=\"width: {:.2f}px; "
            "height: {:.2f}px; margin-left: 0.00px; margin-top: 0.00px; {}\" title=\"{}\"></span>",
            turn, width, height, escape_markup(string_member(*embedded, "description")), escape_markup(source), width,
            height, turn, escape_markup(string_member(*embedded, "title")));
    }

    std::string runs(const core::Json& paragraph) {
        std::string out;
        const core::Json* elements = core::json_member(&paragraph, "elements");
        if (!elements || !elements->is_array()) return out;
        for (const auto& element : *elements) {
            if (const core::Json* run = core::json_member(&element, "textRun")) {
                std::string text = string_member(*run, "content");
                while (!text.empty() && text.back() == '\n') text.pop_back();
                const core::Json* style_member = core::json_member(run, "textStyle");
                const core::Json style = style_member ? *style_member : core::Json::object();
                std::string inner = escape_markup(text);
                const core::Json* link = core::json_member(core::json_member(&style, "link"), "url");
                // Links that carry no url string, such as those to a heading or bookmark, come out
                // as plain text.
                if (link && link->is_string()) {
                    inner = "<a class=\"" + class_for("color:inherit;text-decoration:inherit") + "\" href=\"" +
                            escape_markup(link->get<std::string>()) + "\">" + inner + "</a>";
                }
                out += "<span class=\"" + text_class(style) + "\">" + inner + "</span>";
            } else if (const core::Json* object = core::json_member(&element, "inlineObjectElement")) {
                out += picture(string_member(*object, "inlineObjectId"));
            }
        }
        return out;
    }

    // Safe to repeat, since an empty key means no list is open. It picks the end tag from
    // list_numbered_, so that field must still describe the open list when this is called.
    void close_list(std::string& out) {
        if (list_key_.empty()) return;
        out += list_numbered_ ? "</ol>" : "</ul>";
        list_key_.clear();
    }

    // The bullet is looked at before the named style, so a heading that is also a list item is
    // written as a list item. Consecutive items share one list element while their key stays the
    // same; any other paragraph ends the list first.
    void paragraph(std::string& out, const core::Json& paragraph) {
        const core::Json* style = core::json_member(&paragraph, "paragraphStyle");
        const std::string named = style ? string_member(*style, "namedStyleType") : std::string();
        const std::string classes = paragraph_class(paragraph);
        const core::Json* bullet = core::json_member(&paragraph, "bullet");
        if (bullet) {
            const std::string list_id = string_member(*bullet, "listId");
            const core::Json* level_member = core::json_member(bullet, "nestingLevel");
            const int level = level_member && level_member->is_number_integer() ? level_member->get<int>() : 0;
            // The dash keeps the key non-empty even without a list id, so it can't be mistaken for
            // the closed state. Items at levels 0, 1, 0 of one list give three keys in turn and so
            // three sibling lists, not nested ones.
            const std::string key = fmt::format("{}-{}", list_id, level);
            if (key != list_key_) {
                // Must come before list_numbered_ is reassigned below, or the old list could be
                // closed with the new list's tag.
                close_list(out);
                const core::Json* levels = core::json_member(
                    core::json_member(core::json_member(core::json_member(&document_, "lists"), list_id),
                                      "listProperties"),
                    "nestingLevels");
                // A level counts as numbered when its entry has a glyphType at all, whatever the
                // value. A list or level the document doesn't define falls back to bullets.
                list_numbered_ = levels && levels->is_array() && static_cast<int>(levels->size()) > level &&
                                 (*levels)[static_cast<std::size_t>(level)].contains("glyphType");
                std::string list_class = list_id;
                for (char& c : list_class) {
                    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                }
                out += fmt::format("<{} class=\"{} lst-{}-{} start\">", list_numbered_ ? "ol" : "ul",
                                   class_for("padding:0;margin:0"), list_class, level);
                list_key_ = key;
            }
            out += "<li class=\"" + classes + " li-bullet-0\">" + runs(paragraph) + "</li>";
            return;
        }
        close_list(out);
        // HEADING_ is eight characters, so a length of nine leaves exactly one for the level:
        // HEADING_2 becomes h2. Heading ids count up from h.1 in document order.
        if (named.starts_with("HEADING_") && named.size() == 9) {
            const char level = named.back();
            out += fmt::format("<h{} class=\"{}\" id=\"h.{}\">{}</h{}>", level, classes, ++headings_, runs(paragraph),
                               level);
        } else if (named == "TITLE" || named == "SUBTITLE") {
            out +=
                "<p class=\"" + std::string(named == "TITLE" ? "title" : "subtitle") + "\">" + runs(paragraph) + "</p>";
        } else {
            out += "<p class=\"" + classes + "\">" + runs(paragraph) + "</p>";
        }
    }

    // The caller closes any open list first. The number is taken before the cells are rendered, so
    // a table nested in a cell gets a higher id than the one around it; ids start at t.0.
    void table(std::string& out, const core::Json& table) {
        out += fmt::format("<a id=\"t.{}\"></a><table class=\"{}\">", tables_++,
                           class_for("border-spacing:0;border-collapse:collapse;margin-right:auto"));
        const core::Json* rows = core::json_member(&table, "tableRows");
        for (const auto& row : rows && rows->is_array() ? *rows : core::Json::array()) {
            out += "<tr class=\"" + class_for("height:0pt") + "\">";
            const core::Json* cells = core::json_member(&row, "tableCells");
            for (const auto& cell : cells && cells->is_array() ? *cells : core::Json::array()) {
                out += "<td class=\"" +
                       class_for(
                           "border-right-style:solid;padding:5pt 5pt 5pt 5pt;border-bottom-color:#000000;"
                           "border-top-width:1pt;vertical-align:top") +
                       "\" colspan=\"1\" rowspan=\"1\">";
                // Cells hold the same kinds of blocks as the body, so this recurses, nested tables
                // included.
                content(out, core::json_member(&cell, "content"));
                // A list must end inside its cell. Left open, it would straddle the cell's end
                // tag, and an item of the same list in the next cell would be added without a
                // start tag.
                close_list(out);
                out += "</td>";
            }
            out += "</tr>";
        }
        out += "</table>";
    }

    // Renders a block sequence for the body, a table cell or a table of contents. Null or
    // non-array input writes nothing. A list may still be open on return, so a caller that writes
    // an enclosing end tag has to call close_list first.
    void content(std::string& out, const core::Json* content) {
        if (!content || !content->is_array()) return;
        for (const auto& element : *content) {
            if (const core::Json* paragraph_member = core::json_member(&element, "paragraph")) {
                paragraph(out, *paragraph_member);
            } else if (const core::Json* table_member = core::json_member(&element, "table")) {
                close_list(out);
                table(out, *table_member);
            } else if (const core::Json* contents = core::json_member(&element, "tableOfContents")) {
                close_list(out);
                // The entries of a table of contents are written straight into the surrounding
                // output with no wrapper. The parameter hides the method's name, hence this->.
                this->content(out, core::json_member(contents, "content"));
            } else if (core::json_member(&element, "sectionBreak") && core::json_member(&element, "startIndex")) {
                close_list(out);
                out += "<hr style=\"page-break-before:always;display:none;\">";
            }
        }
    }

    const core::Json& document_;
    std::map<std::string, std::string> classes_;  // rules -> class name
    bool uses_fonts_ = false;
    // List id and nesting level of the open list, or empty when none is open.
    std::string list_key_;
    // Meaningful only while list_key_ is non-empty.
    bool list_numbered_ = false;
    int headings_ = 0;
    int tables_ = 0;
};

}  // namespace

// A replacement is returned exactly as stored, and any addition for the same id is then ignored.
std::string export_document_html(const State& state, const std::string& id, const core::Json& document) {
    if (const auto replaced = state.export_replacements.find(id); replaced != state.export_replacements.end()) {
        return replaced->second;
    }
    std::string html = Exporter(document).html();
    if (const auto added = state.export_additions.find(id); added != state.export_additions.end()) {
        // html() always writes a closing body tag, so the search can't fail, and taking the last
        // one puts the addition after all rendered content. The markup goes in unescaped.
        html.insert(html.rfind("</body>"), added->second);
    }
    return html;
}

}  // namespace hubtest::fake_google
