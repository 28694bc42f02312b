// Pictures of saved Google templates: the first slide of a Slides template
// and the first page of a Docs template, kept under "templates/{kind}" in the
// thumbnail cache with the revision of the file they were taken from, so that
// a background refresh downloads again only when the file has changed.
//
// Every Google call here runs with a missing grant kept quiet: the templates
// screen asks for pictures of many files at once, and none of them should
// raise a grant prompt.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_fwd.h"
#include "core/result.h"
#include "gslides/client.h"
#include "runtime/forward.h"

namespace thumb_cache {

inline constexpr std::string_view kTemplatesFolder = "templates";
inline constexpr std::string_view kSlidesKind = "slides";
inline constexpr std::string_view kDocsKind = "docs";
inline constexpr std::string_view kTemplateThumbUpdatedEvent = "template-thumb-updated";
inline constexpr std::string_view kThumbnailWithoutUrlText = "Google sent a thumbnail without a URL.";

// Where a template's picture and the revision it shows are kept.
struct TemplatePaths {
    std::filesystem::path picture;   // "{safe id}.png"
    std::filesystem::path revision;  // "{safe id}.rev"
    bool operator==(const TemplatePaths&) const = default;
};

// The paths under "<root>/templates/{safe kind}", that folder made.
// The root's error, or "Could not store thumbnails: {}".
core::Result<TemplatePaths> template_paths(std::string_view kind, std::string_view id);

// The cached picture; nothing when the paths fail, the file cannot be read
// or it is empty.
std::optional<std::string> read_template_png(std::string_view kind, std::string_view id);

// Writes the picture and, only when that worked, the revision. Failures are
// ignored: the next refresh finds no matching revision and downloads again.
void write_template(const std::filesystem::path& picture_path, std::string_view picture,
                    const std::filesystem::path& revision_path, std::string_view revision);

// The revision file's text trimmed; "" when it cannot be read.
std::string read_revision(const std::filesystem::path& revision_path);

// Deletes the template's picture and revision, ignoring failures.
void forget_template(std::string_view kind, std::string_view id);

// The refreshes running in this process, by key ("slides:{id}", "docs:{id}"):
// begin_refresh answers false when the key is already running.
bool begin_refresh(std::string_view key);
void end_refresh(std::string_view key);

// An event to every window.
using Emit = std::function<void(std::string_view event, const core::Json& payload)>;

// "template-thumb-updated" {"id", "kind"}; an empty emitter or a failure to
// emit is ignored.
void note_updated(const Emit& emit, std::string_view id, std::string_view kind);

// The first slide's picture (size MEDIUM) of the deck, stored with the deck's
// revision when the cache can hold it.
runtime::Task<gslides::client::GResult<std::string>> fetch_slide_template(gslides::client::Google google,
                                                                          std::string presentation_id);
// The document's picture, stored with its revision.
runtime::Task<gslides::client::GResult<std::string>> fetch_doc_template(gslides::client::Google google,
                                                                        std::string document_id);

// Downloads and stores a new picture unless the stored one shows the file's
// current (non-empty) revision; answers whether it stored one.
runtime::Task<gslides::client::GResult<bool>> refresh_slide_template(gslides::client::Google google,
                                                                     std::string presentation_id);
runtime::Task<gslides::client::GResult<bool>> refresh_doc_template(gslides::client::Google google,
                                                                   std::string document_id);

}  // namespace thumb_cache
