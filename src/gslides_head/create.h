// New Google Slides decks, blank or copied from a saved template, and
// showing a deck in the Hub's presentation view.
//
// Templates, the origins of files made from them, their guides' edition
// names belong to modules built on this one, and the service's project calls
// to the sharing module; they register what this head asks of them
// (set_template_services, set_service_call).
// Until they have, creating from a template answers 501.
#pragma once

#include "core/result.h"
#include "gslides/errors.h"
#include "gslides_head/head.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pptx_preview {
struct App;
}

namespace gslides_head {

// A saved Google template as creation uses it.
struct SavedTemplate {
    std::string id;
    std::string name;
    std::string file_id;  // the presentation or document to copy
    // The space it is shared in, when it is: "user", "project", ...
    std::optional<std::string> space_type;
    std::optional<std::string> space_id;
    std::optional<std::string> space_name;
    std::optional<double> guide_version;
};

// The name a new copy of the template gets from its guide; nothing when
// the guide gives none. Asynchronous: the guide may have to be fetched.
using EditionName = std::function<runtime::Task<std::optional<std::string>>(std::string template_id)>;

struct TemplateServices {
    // The template of that name (or "space / name", or id); the error text
    // says which templates there are. `project`: picks among spaces.
    std::function<core::Result<SavedTemplate>(std::string_view name, std::optional<std::string> project)>
        find_slides, find_docs;
    // Records which template a new file came from ("slides" or "docs").
    std::function<void(std::string_view kind, std::string_view file_id, std::string_view template_id)> remember_origin;
    // The name of a new copy from the template's guide, if it has a pattern.
    EditionName edition_name;
    // Whether the reference means a saved Google Docs template rather than a
    // Slides one (`project` as for find_slides).
    std::function<bool(std::string_view name, std::optional<std::string> project)> is_doc_template;
};

inline constexpr std::string_view kNoPresentationIdText = "Google created no presentation id";
inline constexpr std::string_view kNoSlidesTemplatesText =
    "Creating Google Slides decks from templates is not available in this build yet.";
inline constexpr std::string_view kNoDocsTemplatesText =
    "Creating Google Docs documents from templates is not available in this build yet.";
inline constexpr std::string_view kSharedTemplateAdvice =
    "This template belongs to {}. Ask the person who manages it to share the file with you in Google Drive, or to "
    "move it into a shared drive the team can open.";
inline constexpr std::string_view kEditionPath = "/api/projects/{}/template-editions";
// The longest name a copy gets, in characters (Unicode scalar values).
inline constexpr std::size_t kMaxCopyName = 200;

// The service's authenticated JSON call; the error text begins with the
// status. Registered on its own by the sharing module, which exists whether
// or not templates do.
using ServiceCall =
    std::function<runtime::Task<core::Result<Json>>(std::string method, std::string path, std::optional<Json> body)>;

// Registers the service call for the whole process; an empty one withdraws it.
void set_service_call(ServiceCall call);
// The registered service call; empty when there is none.
ServiceCall service_call();

// Registers the services for the whole process; services without
// find_slides and find_docs withdraw them.
void set_template_services(TemplateServices services);
// Whether a module has registered them.
bool has_template_services();
// The registered services; null when there are none.
std::shared_ptr<const TemplateServices> template_services();
// Whether the reference means a saved Google Docs template; false without
// registered services.
bool is_doc_template(std::string_view name, std::optional<std::string> project);

// The name of a copy: the title trimmed when it is not blank, else the
// edition name of the template's guide, else the template's name; at most
// kMaxCopyName characters.
runtime::Task<std::string> copy_name(std::shared_ptr<const TemplateServices> services, SavedTemplate saved,
                                     std::optional<std::string> title);
// A failed copy of the template as the head answers it: a file Google
// refuses or cannot find, in a space other than the user's own, is followed
// by advice on who can share it.
Failure shared_copy_error(const SavedTemplate& saved, gslides::client::GError error);

// {"preview_ref", "presentation_url", "slide_count", "slide_size_px",
// "slides", "title"}; 502 "Google created no presentation id" without one.
Outcome<Json> created_deck(const Json& reply, std::string_view title);

runtime::Task<Outcome<Json>> create(App app, std::string title);
runtime::Task<Outcome<Json>> create_from_template(App app, std::string template_name, std::optional<std::string> project,
                                                  std::optional<std::string> title);

// Reads the deck and shows it in the presentation view.
runtime::Task<Outcome<Json>> open_preview(std::optional<std::uint32_t> slide, App app, const pptx_preview::App& view,
                                          std::string presentation_ref);

}  // namespace gslides_head
