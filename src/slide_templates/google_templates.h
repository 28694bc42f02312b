// The Google templates of the Templates screen: saving a deck or a document
// as a template (on this Hub while signed out, on the service while signed
// in), making a new deck or document from one, removing one, moving one to
// another space and having the service copy one into a space.
//
// Store writes go through update_store, one read-modify-write under the
// store's lock; nothing holds that lock across a Google or service call.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"
#include "gslides/client.h"
#include "gslides_head/head.h"
#include "runtime/forward.h"
#include "slide_templates/shared.h"

namespace pptx_preview {
struct App;
}

namespace sharing {
class Sharing;
}

namespace slide_templates {

inline constexpr std::string_view kReopenTemplatesText = "The template was saved; reopen Templates to see it.";
inline constexpr std::string_view kSavedOnlyHereText =
    "This template is saved only on this Hub. Sign in so Hub can upload it, then move it.";

// What the front end sends to save a template.
struct NewTemplate {
    std::string name;
    std::string url;  // an editor address, a "gslides:"/"gdocs:" reference or a bare id
    std::optional<SpaceRef> space;
    bool via_agent = false;
};

// The stored record, as the store writes it.
runtime::Task<core::Result<core::Json>> slide_templates_add(std::shared_ptr<sharing::Sharing> app,
                                                            gslides::client::Google google, NewTemplate request);
runtime::Task<core::Result<core::Json>> doc_templates_add(std::shared_ptr<sharing::Sharing> app,
                                                          gslides::client::Google google, NewTemplate request);

// A new deck or document copied from the template and shown in the Hub; the
// creation's reply.
runtime::Task<core::Result<core::Json>> slide_templates_copy(gslides_head::App head, const pptx_preview::App& view,
                                                             std::string id);
runtime::Task<core::Result<core::Json>> doc_templates_copy(gslides_head::App head, const pptx_preview::App& view,
                                                           std::string id);

runtime::Task<core::Status> slide_templates_remove(std::shared_ptr<sharing::Sharing> app, std::string id,
                                                   bool via_agent);
runtime::Task<core::Status> doc_templates_remove(std::shared_ptr<sharing::Sharing> app, std::string id, bool via_agent);
runtime::Task<core::Status> document_template_move(std::shared_ptr<sharing::Sharing> app, std::string id,
                                                   SpaceRef space);
runtime::Task<core::Status> document_template_copy_to(std::shared_ptr<sharing::Sharing> app, std::string id,
                                                      std::optional<SpaceRef> space, std::optional<std::string> name,
                                                      bool via_agent);

}  // namespace slide_templates
