// The Slides and Drive requests of the Hub: reading a deck whole or through a
// field mask, thumbnails, the deck's revision stamp, the batch update, and
// the Drive copy, template tag and file creation.
//
// Reads and updates go through `call` with its retry rules. The copy, the
// tag and the creation send their own single request: a refusal ends them.
//
// Every id placed in an address travels as one percent-encoded path segment;
// an id that is empty, "." or ".." is refused before anything is sent.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json_fwd.h"
#include "gslides/client.h"
#include "runtime/forward.h"

namespace gslides::client {

inline constexpr std::string_view kTemplateTagKey = "plotwrightTemplate";
inline constexpr std::string_view kCreateTokenPath = "/api/google/create-token";

inline constexpr std::string_view kThemeQueryHead =
    "?fields=title,pageSize,masters(objectId,pageProperties(colorScheme,pageBackgroundFill),";
inline constexpr std::string_view kMasterElementsMask =
    "pageElements(objectId,size,transform,image(contentUrl),shape(shapeType,placeholder(type),"
    "shapeProperties(shapeBackgroundFill(solidFill(color))),text(textElements(textRun(content,style(fontFamily,"
    "fontSize,bold,foregroundColor))))))";
inline constexpr std::string_view kColorSchemeQuery = "?fields=masters(pageProperties/colorScheme/colors)";
inline constexpr std::string_view kThemeFontQuery =
    "?fields=masters(pageElements(shape(placeholder(type),text(textElements(textRun(style(fontFamily,"
    "weightedFontFamily)))))))";
inline constexpr std::string_view kSlideStampQuery = "?fields=revisionId,slides(objectId)";
inline constexpr std::string_view kDriveLocationQuery =
    "?supportsAllDrives=true&fields=driveId,ownedByMe,owners(displayName)";
inline constexpr std::string_view kTemplateTagQuery = "?supportsAllDrives=true&fields=appProperties";
inline constexpr std::string_view kSetTemplateTagQuery = "?supportsAllDrives=true&fields=id";
inline constexpr std::string_view kCopyQuery = "/copy?supportsAllDrives=true&fields=id,name";

inline constexpr std::string_view kNoSlidesText = "slides in this deck";
inline constexpr std::string_view kNoCopyIdText = "Google copied no presentation id";
inline constexpr std::string_view kTagFailedText = "tagging the copy with its template";
inline constexpr std::string_view kNoCreationTokenText = "the backend sent no Google token";
inline constexpr std::string_view kNoCreateRouteText =
    "this Plotwright server does not offer /api/google/create-token yet (404). Creating decks needs a backend "
    "update.";
inline constexpr std::string_view kCreateTokenStatusText = "HTTP {} from /api/google/create-token";
inline constexpr std::string_view kBadIdText =
    "refusing the Google file id \"{}\": an id is never empty, \".\" or \"..\"";

// The id as one path segment, or Api 400 for an empty, "." or ".." id.
GResult<std::string> id_segment(std::string_view id);

runtime::Task<GResult<core::Json>> get_presentation(Google google, std::string presentation_id);
// The same reply as the text Google sent.
runtime::Task<GResult<std::string>> get_presentation_text(Google google, std::string presentation_id);
runtime::Task<GResult<core::Json>> get_theme(Google google, std::string presentation_id);
runtime::Task<GResult<core::Json>> get_color_scheme(Google google, std::string presentation_id);
runtime::Task<GResult<core::Json>> get_theme_font(Google google, std::string presentation_id);

struct SlideStamp {
    std::string revision_id;  // "" when the deck has none
    std::string first_slide_id;
    bool operator==(const SlideStamp&) const = default;
};
runtime::Task<GResult<SlideStamp>> first_slide_stamp(Google google, std::string presentation_id);

// A page's thumbnail reply ({"contentUrl", "width", "height"}), LARGE or MEDIUM.
runtime::Task<GResult<core::Json>> thumbnail(Google google, std::string presentation_id, std::string page_id,
                                             bool large);

// {"requests"} or, with a revision id, {"requests", "writeControl":
// {"requiredRevisionId"}}.
core::Json batch_update_body(core::Json requests, const std::optional<std::string>& required_revision_id);
runtime::Task<GResult<core::Json>> batch_update(Google google, std::string presentation_id, core::Json requests,
                                                std::optional<std::string> required_revision_id = std::nullopt);

runtime::Task<GResult<core::Json>> drive_location(Google google, std::string file_id);

// {"presentationId", "title"} of the new copy, whose token is the source's.
runtime::Task<GResult<core::Json>> copy_presentation(Google google, std::string source_id, std::string name);
runtime::Task<GStatus> set_template_tag(Google google, std::string file_id, std::string template_id);
// The template a copy was made from; nothing on any failure.
runtime::Task<std::optional<std::string>> template_tag(Google google, std::string file_id);

// A token for creating a new file, from the service.
runtime::Task<GResult<std::string>> create_token(Google google);
runtime::Task<GResult<core::Json>> create_presentation(Google google, std::string title);
// POST {"title"} to an API base with a creation token; the new file (named by
// the reply's `id_member`) keeps that token, and a document is marked as one.
runtime::Task<GResult<core::Json>> create_file(Google google, std::string base, std::string title,
                                               std::string_view id_member, bool document);

}  // namespace gslides::client
