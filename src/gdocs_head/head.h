// The Google Docs head: the Hub's working memory for Google Docs documents.
//
// A document is read whole and turned into a `Doc`: its paragraphs with
// their index ranges and styles, its inline pictures with their sizes, its
// revision, its last index and its usable page width. Indexes are the Docs
// API's own positions in the body; the first editable index is 1.
//
// A picture is a chart when its PNG carries chart data; finding that out is
// a probe, cached per "{document}/{object id}" for the life of the process.
//
// State and locks. head() holds the probe map behind a blocking lock taken
// for one lookup or store only, and two asynchronous locks held across
// waits: `write_lock` around a whole commit (one at a time), and `open_lock`
// around creating and starting a hidden renderer window. `write_lock` is
// always taken before `open_lock`.
#pragma once

#include "chart_channel/outcome.h"
#include "core/json.h"
#include "gslides_head/head.h"
#include "runtime/forward.h"
#include "runtime/mutex.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace gdocs_head {

using core::Json;
using gslides_head::App;
using gslides_head::Failure;
using gslides_head::Outcome;

inline constexpr std::string_view kRefPrefix = "gdocs:";
// The usable width of a page whose size or margins say nothing sensible.
inline constexpr double kDefaultContentWidthPt = 468;

struct Paragraph {
    std::string style = "NORMAL_TEXT";  // named style type
    std::string text;                   // trailing line feeds removed
    std::int64_t start_index = 0;
    std::int64_t end_index = 0;
    bool bullet = false;
    bool in_table = false;  // inside a table cell, at any depth
};

// One inline picture.
struct Image {
    std::string object_id;
    std::string title;
    std::string description;
    std::optional<std::string> content_uri;
    std::int64_t start_index = 0;  // of the paragraph element holding it
    double width_pt = 0;
    double height_pt = 0;
};

// One read of one document; a snapshot.
struct Doc {
    std::string id;
    std::string title;
    std::vector<Paragraph> paragraphs;
    std::vector<Image> images;
    std::optional<std::string> revision_id;
    std::int64_t end_index = 0;  // the greatest endIndex of every element seen
    double content_width_pt = kDefaultContentWidthPt;
};

// Object id -> the chart data its picture carries; pictures without chart
// data are left out.
using ChartDataMap = std::unordered_map<std::string, Json>;

struct Head {
    std::mutex probes_mutex;
    // "{document}/{object id}" -> the chart data, or nullopt for a picture
    // found to carry none. Failed downloads are never kept.
    std::unordered_map<std::string, std::optional<Json>> probes;
    runtime::AsyncMutex open_lock;
    runtime::AsyncMutex write_lock;
};

// Made on first use, lives for the whole run.
Head& head();

// The document's address in the Docs editor, on the host Google access is
// configured with: "{host}/document/d/{id}/edit".
std::string document_url(const App& app, std::string_view document_id);

// "gdocs:{id}".
std::string preview_ref(std::string_view document_id);

// ---- reading

// The whole document from Google, parsed. The id is marked as a document
// first, so its token is asked for as one's.
runtime::Task<Outcome<Doc>> read(App app, std::string document_id);

// Never fails: missing members give empty texts, zeros, "NORMAL_TEXT" or
// nothing.
Doc parse(std::string_view document_id, const Json& document);

// Adds what a list of structural elements holds to the `Doc`, recursing
// into table cells and tables of contents.
void walk(const Json& content, bool in_table, const Json& document, Doc& doc);

// A Docs dimension {magnitude, unit} in points; EMU are divided by 12700,
// any other unit is taken as points; nullptr gives 0.
double magnitude_pt(const Json* dimension);

// ---- picture probes

// "{document}/{object id}".
std::string probe_key(std::string_view document_id, std::string_view object_id);

// The chart data the picture carries, or nullopt. Downloaded once per key;
// a failed download is answered as no chart data and not kept. Never fails.
runtime::Task<std::optional<Json>> probe(App app, std::string document_id, Image image);

// Every picture of the document, at most six downloads at a time.
runtime::Task<ChartDataMap> probe_images(App app, Doc doc);

// ---- inspection

// The inspection answer, members in ascending key order.
Json inspect_json(const App& app, const Doc& doc, const ChartDataMap& charts);

// One entry of the answer's `images`.
Json image_json(const Doc& doc, const Image& image, const ChartDataMap& charts);

}  // namespace gdocs_head
