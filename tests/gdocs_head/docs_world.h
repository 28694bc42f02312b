// The Docs head's world: the Slides head's world (stand-in renderer windows,
// the fake Google on loopback, an isolated home) with the Docs head's probe
// map emptied around each test, and a builder of documents in the Docs API's
// shape, their indexes counted in UTF-16 code units as Google counts them.
//
//     DocBuilder doc("doc-7");
//     doc.paragraph("Results", "HEADING_1").picture("kix.p1", google.content_url("c.png"), 320, 180);
//     doc.table({{"a", "b"}, {"c", "d"}});
//     put_document(doc.build());
#pragma once

#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "gdocs_head/head.h"
#include "head_world.h"

namespace gdocs_head_test {

using core::Json;

// The text's length in UTF-16 code units (the text being UTF-8).
inline std::int64_t utf16_length(std::string_view text) {
    std::int64_t units = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) == 0x80) continue;  // continuation byte
        units += byte >= 0xF0 ? 2 : 1;        // four-byte sequences are surrogate pairs
    }
    return units;
}

inline Json docs_pt(double magnitude) { return Json{{"magnitude", magnitude}, {"unit", "PT"}}; }

// A document body built front to back: a section break at 0..1, then the
// paragraphs, tables and pictures added, each ending in its line feed.
class DocBuilder {
   public:
    explicit DocBuilder(std::string id, std::string title = "Test document")
        : id_(std::move(id)), title_(std::move(title)) {
        content_.push_back(Json{{"endIndex", 1}, {"sectionBreak", Json{{"sectionStyle", Json::object()}}}});
    }

    // A paragraph of one text run; the line feed is added.
    DocBuilder& paragraph(std::string_view text, std::string_view style = "NORMAL_TEXT", bool bullet = false) {
        content_.push_back(paragraph_at(next_, text, style, bullet));
        next_ = content_.back()["endIndex"].get<std::int64_t>();
        return *this;
    }

    // A paragraph holding one inline picture, sized in points.
    DocBuilder& picture(std::string object_id, std::string content_uri, double width_pt, double height_pt,
                        std::string title = {}, std::string description = {}) {
        Json embedded = Json::object();
        if (!description.empty()) embedded["description"] = description;
        embedded["imageProperties"] = Json{{"contentUri", content_uri}};
        embedded["size"] = Json{{"height", docs_pt(height_pt)}, {"width", docs_pt(width_pt)}};
        if (!title.empty()) embedded["title"] = title;
        inline_objects_[object_id] =
            Json{{"inlineObjectProperties", Json{{"embeddedObject", std::move(embedded)}}}, {"objectId", object_id}};
        Json elements = Json::array();
        elements.push_back(
            Json{{"endIndex", next_ + 1},
                 {"inlineObjectElement", Json{{"inlineObjectId", object_id}, {"textStyle", Json::object()}}},
                 {"startIndex", next_}});
        elements.push_back(run_at(next_ + 1, "\n"));
        content_.push_back(Json{{"endIndex", next_ + 2},
                                {"paragraph", Json{{"elements", std::move(elements)},
                                                   {"paragraphStyle", Json{{"namedStyleType", "NORMAL_TEXT"}}}}},
                                {"startIndex", next_}});
        next_ += 2;
        return *this;
    }

    // A table of one-paragraph cells: the table takes one index before its
    // rows, each row one before its cells, each cell one before its content.
    DocBuilder& table(const std::vector<std::vector<std::string>>& rows) {
        Json table_rows = Json::array();
        const std::int64_t table_start = next_;
        std::int64_t at = next_ + 1;
        for (const auto& cells : rows) {
            const std::int64_t row_start = at++;
            Json table_cells = Json::array();
            for (const auto& text : cells) {
                const std::int64_t cell_start = at++;
                Json paragraph = paragraph_at(at, text, "NORMAL_TEXT", false);
                at = paragraph["endIndex"].get<std::int64_t>();
                table_cells.push_back(Json{
                    {"content", Json::array({std::move(paragraph)})}, {"endIndex", at}, {"startIndex", cell_start}});
            }
            table_rows.push_back(
                Json{{"endIndex", at}, {"startIndex", row_start}, {"tableCells", std::move(table_cells)}});
        }
        next_ = at + 1;
        content_.push_back(Json{{"endIndex", next_},
                                {"startIndex", table_start},
                                {"table", Json{{"columns", rows.empty() ? 0 : rows.front().size()},
                                               {"rows", rows.size()},
                                               {"tableRows", std::move(table_rows)}}}});
        return *this;
    }

    // The index the next element would start at; the document's end index.
    std::int64_t end_index() const { return next_; }

    // {documentId, title, body, documentStyle (US Letter, 1 in margins),
    // inlineObjects}; the fake gives it a revision.
    Json build() const {
        Json document = Json::object();
        document["body"] = Json{{"content", content_}};
        document["documentId"] = id_;
        document["documentStyle"] = Json{{"marginLeft", docs_pt(72)},
                                         {"marginRight", docs_pt(72)},
                                         {"pageSize", Json{{"height", docs_pt(792)}, {"width", docs_pt(612)}}}};
        document["inlineObjects"] = inline_objects_;
        document["title"] = title_;
        return document;
    }

    static Json run_at(std::int64_t start, std::string_view text) {
        return Json{{"endIndex", start + utf16_length(text)},
                    {"startIndex", start},
                    {"textRun", Json{{"content", text}, {"textStyle", Json::object()}}}};
    }

    static Json paragraph_at(std::int64_t start, std::string_view text, std::string_view style, bool bullet) {
        const std::string with_feed = std::string(text) + "\n";
        Json paragraph = Json::object();
        if (bullet) paragraph["bullet"] = Json{{"listId", "kix.list1"}};
        paragraph["elements"] = Json::array({run_at(start, with_feed)});
        paragraph["paragraphStyle"] = Json{{"namedStyleType", style}};
        return Json{
            {"endIndex", start + utf16_length(with_feed)}, {"paragraph", std::move(paragraph)}, {"startIndex", start}};
    }

   private:
    std::string id_;
    std::string title_;
    Json content_ = Json::array();
    Json inline_objects_ = Json::object();
    std::int64_t next_ = 1;
};

class DocsWorld : public gslides_head_test::HeadWorld {
   protected:
    DocsWorld() { forget_docs_state(); }
    ~DocsWorld() override { forget_docs_state(); }

    // Empties the Docs head's probe map (as a restart does).
    static void forget_docs_state() {
        gdocs_head::Head& state = gdocs_head::head();
        std::lock_guard guard(state.probes_mutex);
        state.probes.clear();
    }

    // Whether the Docs head keeps an outcome for the key.
    static bool docs_probe_kept(const std::string& key) {
        gdocs_head::Head& state = gdocs_head::head();
        std::lock_guard guard(state.probes_mutex);
        return state.probes.contains(key);
    }

    // The document, stored in the fake; answers its id.
    std::string put_document(const Json& document) {
        google.add_document(document);
        return document.at("documentId").get<std::string>();
    }
};

}  // namespace gdocs_head_test
