// The records of the templates store, "slide-templates.json": the Google
// Slides, PowerPoint, Google Docs, Excel and Word templates the user saved,
// the chart defaults of the built-in Blank presentation and the journal of
// what was made from which template.
//
// Keys are written in the order of the fields below; optional members are
// left out when unset, as the comments say. Reading is strict: a member of
// the wrong type, a required member missing or a key given twice anywhere
// makes the whole text unreadable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_fwd.h"
#include "core/result.h"

namespace slide_templates {

// Where a template is shared: "user", "project" or "organization".
struct TemplateSpace {
    std::string type;
    std::string id;
    std::string name;
    bool operator==(const TemplateSpace&) const = default;
};

// How a Google template is shared; its keys sit inside the template's object.
struct Shared {
    std::optional<TemplateSpace> space;  // written only when set
    bool can_edit = true;
    std::uint64_t version = 0;
    std::uint64_t guide_version = 0;
    std::optional<std::string> inherited_chart_defaults_id;  // written only when set
    bool operator==(const Shared&) const = default;
};

struct SlideTemplate {
    std::string id;
    std::string name;
    std::string url;
    std::string presentation_id;
    std::optional<std::string> chart_defaults_id;  // written only when set
    Shared shared;
    bool operator==(const SlideTemplate&) const = default;
};

struct DocTemplate {
    std::string id;
    std::string name;
    std::string url;
    std::string document_id;
    std::optional<std::string> chart_defaults_id;  // written only when set
    Shared shared;
    bool operator==(const DocTemplate&) const = default;
};

// A PowerPoint template's file as the service holds it.
struct SharedFile {
    TemplateSpace space;
    bool can_edit = false;
    std::uint64_t version = 0;
    std::string sha256;
    std::uint64_t file_version = 0;
    std::uint64_t guide_version = 0;
    std::optional<std::string> unsynced_copy;  // written only when set; null reads as unset
    bool operator==(const SharedFile&) const = default;
};

struct PptxTemplate {
    std::string id;
    std::string name;
    std::string file_name;
    std::uint64_t slides = 0;
    bool builtin = false;
    std::vector<std::string> colors;
    std::optional<std::string> chart_defaults_id;  // written only when set
    std::optional<SharedFile> shared_file;         // written only when set
    bool operator==(const PptxTemplate&) const = default;
};

// An Excel workbook or Word document used as a template.
struct OfficeFileTemplate {
    std::string id;
    std::string name;
    std::string file_name;
    bool operator==(const OfficeFileTemplate&) const = default;
};

enum class OfficeKind { excel, word };

// The kinds of thing an origin records: a local .pptx file (keyed by its
// canonical path), a Google Slides deck and a Google Docs document (keyed by
// their file ids).
inline constexpr std::string_view kPptxKind = "pptx";
inline constexpr std::string_view kSlidesKind = "slides";
inline constexpr std::string_view kDocsKind = "docs";

// One journal entry: `target` was made from the template.
struct Origin {
    std::string kind;  // "pptx", "slides" or "docs"
    std::string target;
    std::string template_id;
    std::uint64_t guide_version = 0;
    std::string template_sha;  // written only when not empty
    std::uint64_t at = 0;      // whole seconds since 1970
    bool operator==(const Origin&) const = default;
};

// The whole store.
struct File {
    std::vector<SlideTemplate> google_slides;
    std::vector<PptxTemplate> powerpoint;
    std::vector<DocTemplate> google_docs;
    std::vector<OfficeFileTemplate> excel;
    std::vector<OfficeFileTemplate> word;
    std::optional<std::string> blank_chart_defaults_id;  // written only when set
    std::vector<Origin> origins;                         // written only when not empty
    bool operator==(const File&) const = default;

    std::vector<OfficeFileTemplate>& office(OfficeKind kind) { return kind == OfficeKind::excel ? excel : word; }
    const std::vector<OfficeFileTemplate>& office(OfficeKind kind) const {
        return kind == OfficeKind::excel ? excel : word;
    }
};

// The records as JSON objects, keys in the order above, optional members
// skipped as above. Command replies use these too.
core::Json to_json(const TemplateSpace& space);
core::Json to_json(const SlideTemplate& record);
core::Json to_json(const DocTemplate& record);
core::Json to_json(const SharedFile& file);
core::Json to_json(const PptxTemplate& record);
core::Json to_json(const OfficeFileTemplate& record);
core::Json to_json(const Origin& record);
core::Json to_json(const File& file);

// The store file's text: two-space indent, no newline after the last brace.
std::string store_text(const File& file);

// Reads a store file's text under the strict rules; the error names the
// first fault found.
core::Result<File> parse_store(std::string_view text);

}  // namespace slide_templates
