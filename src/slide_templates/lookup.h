// Reaching saved templates: the lists of each kind, lookups by id and by the
// name a person or an agent types ("Weekly", "Marketing / Weekly"), template
// names, a template's chart defaults, and the journal of what was made from
// which template.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.h"
#include "slide_templates/records.h"

namespace slide_templates {

inline constexpr std::string_view kGiveNameText = "Give the template a name.";
inline constexpr std::string_view kNameTakenText = "A template named \"{}\" is already saved.";
inline constexpr std::size_t kMaxNameChars = 80;
inline constexpr std::size_t kMaxOrigins = 400;

// ------------------------------------------------------------------ lists
core::Result<std::vector<SlideTemplate>> list();
core::Result<std::vector<DocTemplate>> list_docs();
// Blank first (with the store's Blank chart defaults), then the saved ones;
// fills in missing theme colours from the stored files.
core::Result<std::vector<PptxTemplate>> list_pptx();
core::Result<std::vector<OfficeFileTemplate>> office_templates(OfficeKind kind);

// ------------------------------------------------------------------ by id
core::Result<SlideTemplate> find_slides(std::string_view id);
core::Result<DocTemplate> find_doc(std::string_view id);
// Blank ("blank") included.
core::Result<PptxTemplate> find_pptx(std::string_view id);
core::Result<OfficeFileTemplate> find_office(OfficeKind kind, std::string_view id);

// ------------------------------------------------------------------ by name
// The space's label: its name for a project, "Organization ({})", else
// "Personal".
std::string space_label(const TemplateSpace& space);
// A Google template's label: its name, or "{space label} / {name}".
std::string shared_label(const Shared& shared, std::string_view name);
// Whether the space a person or an agent named is the template's.
bool in_space(const Shared& shared, std::string_view space_text);

// What `select` found: nothing, one template, or an ambiguity message.
struct NoTemplate {};
template <class T>
using Selection = std::variant<NoTemplate, T, core::Error>;

Selection<SlideTemplate> select(const std::vector<SlideTemplate>& templates, std::string_view reference,
                                const std::optional<std::string>& project_id);
Selection<DocTemplate> select(const std::vector<DocTemplate>& templates, std::string_view reference,
                              const std::optional<std::string>& project_id);

core::Result<SlideTemplate> find_by_name(std::string_view reference, const std::optional<std::string>& project_id);
core::Result<DocTemplate> find_doc_by_name(std::string_view reference, const std::optional<std::string>& project_id);
bool is_doc_template(std::string_view reference, const std::optional<std::string>& project_id);

// ------------------------------------------------------------------ names
// White space trimmed at both ends (Unicode white space; ASCII blanks only
// for text that is not UTF-8), as names, references and paths are taken.
std::string_view trim_text(std::string_view text);
// Trimmed, the first 80 characters; kGiveNameText when blank.
core::Result<std::string> clean_name(std::string_view name);
// The saved name the new name clashes with ("Blank" included).
std::optional<std::string> name_taken(const File& store, std::string_view name);
core::Status insert(File& store, SlideTemplate record);
core::Status insert_doc(File& store, DocTemplate record);
core::Status insert_pptx(File& store, PptxTemplate record);
core::Status insert_office(File& store, OfficeKind kind, OfficeFileTemplate record);

// ------------------------------------------------------------------ chart defaults
// Sets (or, with a blank value, clears) a template's own chart defaults;
// "blank" sets the Blank presentation's.
core::Status assign(File& store, std::string_view template_id, const std::optional<std::string>& chart_defaults_id);
// The trimmed text; nothing when absent or blank.
std::optional<std::string> filled(const std::optional<std::string>& text);
// A Google template's own chart defaults, else its space's.
std::optional<std::string> effective(const std::optional<std::string>& own, const Shared& shared);
// The service's version of the Google template; 0 when there is none.
std::uint64_t template_version(std::string_view id);

// ------------------------------------------------------------------ origins
// What a file or deck was made from.
struct CopyOrigin {
    std::string template_id;
    std::string template_sha;
    std::uint64_t guide_version = 0;
    std::uint64_t at = 0;
    bool operator==(const CopyOrigin&) const = default;
};
struct Copy {
    std::string kind;
    std::string target;
    std::uint64_t at = 0;
    bool operator==(const Copy&) const = default;
};

// Records that `target` ("pptx": a canonical path; "slides", "docs": a file
// id) was made from the template. Failures are not reported.
void remember_origin(std::string_view kind, std::string_view target, std::string_view template_id);
std::optional<CopyOrigin> origin_of(std::string_view kind, std::string_view target);
std::vector<Copy> copies_of(std::string_view template_id);

// ------------------------------------------------------------------ paths
// The canonical absolute path as text; the path as given when that fails.
std::string canonical_display(const std::filesystem::path& path);
// The nine characters a file name cannot hold become "-".
std::string sanitize_file_name(std::string_view text);

}  // namespace slide_templates
