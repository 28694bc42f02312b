/*
 * Connects the template store to the modules that call it back. install hands the Google heads,
 * the slide renderer, the sharing object and the chart defaults their functions, and uninstall
 * puts empty ones in three of those places. The name lookups read the store on each call, so a
 * template saved after install is found without registering again.
 */
#include "slide_templates/hooks.h"

#include <optional>
#include <string>

#include "chart_templates/defaults_commands.h"
#include "gslides_head/create.h"
#include "sharing/sharing.h"
#include "slide_render/deck_commands.h"
#include "slide_templates/deck_defaults.h"
#include "slide_templates/files.h"
#include "slide_templates/lookup.h"
#include "slide_templates/shared.h"
#include "slide_templates/store.h"

namespace slide_templates {
namespace {

// Both record types have id, name and shared, but each names its Google file id differently, so
// the caller passes that in. Without a space, the three space fields keep their defaults.
template <class T>
gslides_head::SavedTemplate saved_template(const T& record, const std::string& file_id) {
    gslides_head::SavedTemplate saved;
    saved.id = record.id;
    saved.name = record.name;
    saved.file_id = file_id;
    if (record.shared.space) {
        saved.space_type = record.shared.space->type;
        saved.space_id = record.shared.space->id;
        saved.space_name = record.shared.space->name;
    }
    saved.guide_version = static_cast<double>(record.shared.guide_version);
    return saved;
}

gslides_head::TemplateServices head_services() {
    gslides_head::TemplateServices services;
    services.find_slides = [](std::string_view name,
                              std::optional<std::string> project) -> core::Result<gslides_head::SavedTemplate> {
        // TRY hands the lookup's error on unchanged, so the caller gets its full text, such as the
        // list of templates that share the name.
        const SlideTemplate found = TRY(find_by_name(name, project));
        return saved_template(found, found.presentation_id);
    };
    services.find_docs = [](std::string_view name,
                            std::optional<std::string> project) -> core::Result<gslides_head::SavedTemplate> {
        const DocTemplate found = TRY(find_doc_by_name(name, project));
        return saved_template(found, found.document_id);
    };
    services.remember_origin = [](std::string_view kind, std::string_view file_id, std::string_view template_id) {
        remember_origin(kind, file_id, template_id);
    };
    // Copies are named from a template's guide: the template guides add
    // edition_name when they install.
    services.is_doc_template = [](std::string_view name, std::optional<std::string> project) {
        return is_doc_template(name, project);
    };
    return services;
}

}  // namespace

void install(sharing::Sharing& sharing) {
    gslides_head::set_template_services(head_services());
    slide_render::set_template_lookup([](const std::string& id) { return pptx_template_bytes(id); });
    // Registered on the object passed in rather than through a process-wide setter; uninstall has
    // no counterpart for it.
    sharing.register_templates(template_store());
    // A chart default that goes is no longer any template's own.
    chart_templates::set_clear_chart_defaults([](std::string_view id) { clear_chart_defaults(id); });
}

void uninstall() {
    gslides_head::set_template_services({});
    slide_render::set_template_lookup({});
    chart_templates::set_clear_chart_defaults({});
}

}  // namespace slide_templates
