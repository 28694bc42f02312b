// New, empty Google Slides decks and Google Docs documents, made for the
// signed-in user while the user waits (a missing grant is announced and
// waited for) and then shown in the presentation view. They carry only
// their title: no template, theme or chart defaults.
#pragma once

#include <string_view>

#include "core/json_fwd.h"
#include "core/result.h"
#include "runtime/forward.h"

namespace gslides_head {
struct App;
}
namespace pptx_preview {
struct App;
}

namespace slide_templates {

inline constexpr std::string_view kUntitledPresentation = "Untitled presentation";
inline constexpr std::string_view kUntitledDocument = "Untitled document";
inline constexpr std::string_view kSlidesPreviewPrefix = "gslides:";
inline constexpr std::string_view kDocsPreviewPrefix = "gdocs:";

// Shows a deck or document a Google head has just created: its `title` when
// that is text, else `fallback_title`; its id from a `preview_ref` that
// begins with the prefix of the kind, else "". Talks to the shell: call it
// on the blocking pool.
core::Status show_created_deck(const pptx_preview::App& view, const core::Json& created,
                               std::string_view fallback_title);
core::Status show_created_doc(const pptx_preview::App& view, const core::Json& created,
                              std::string_view fallback_title);

// "Untitled presentation" / "Untitled document": the creation's object as
// the head answers it, once the file is shown; the creation's message when
// it fails, nothing made then.
runtime::Task<core::Result<core::Json>> slide_decks_create_blank(gslides_head::App app, pptx_preview::App view);
runtime::Task<core::Result<core::Json>> doc_create_blank(gslides_head::App app, pptx_preview::App view);

}  // namespace slide_templates
