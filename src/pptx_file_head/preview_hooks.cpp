/*
 * Holds one process-wide pair of lookup functions, guarded by a mutex, through which the file head
 * asks the preview services. Registering replaces the pair as a whole. Each query copies its
 * function under the lock and calls the copy after releasing it, so a lookup that reads a file
 * does not hold up other callers.
 */
#include "pptx_file_head/preview_hooks.h"

#include "pptx_preview/file_facts.h"
#include "pptx_preview/recent.h"
#include "pptx_preview/view.h"

#include <mutex>

namespace pptx_file_head {
namespace {

std::mutex lookups_mutex;
PreviewLookups installed;

}  // namespace

void set_preview_lookups(PreviewLookups lookups) {
    std::lock_guard guard(lookups_mutex);
    installed = std::move(lookups);
}

std::optional<std::string> recent_presentation_by_id(std::string_view reference) {
    std::function<std::optional<std::string>(std::string_view)> lookup;
    {
        std::lock_guard guard(lookups_mutex);
        lookup = installed.recent_presentation_by_id;
    }
    // Calling an empty std::function throws, so an unset lookup is answered here.
    return lookup ? lookup(reference) : std::nullopt;
}

std::optional<ActivePresentation> active_presentation() {
    std::function<std::optional<ActivePresentation>()> lookup;
    {
        std::lock_guard guard(lookups_mutex);
        lookup = installed.active_presentation;
    }
    return lookup ? lookup() : std::nullopt;
}

// Both closures copy the shared pointer, which keeps the services alive while the lookups stay
// installed.
void use_preview_services(std::shared_ptr<pptx_preview::Services> services) {
    PreviewLookups lookups;
    lookups.recent_presentation_by_id = [services](std::string_view reference) -> std::optional<std::string> {
        auto path = pptx_preview::recent_presentation_by_id(*services, reference);
        if (!path) return std::nullopt;
        return pptx_preview::path_text(*path);
    };
    lookups.active_presentation = [services]() -> std::optional<ActivePresentation> {
        auto active = pptx_preview::active_presentation(services->presentations);
        if (!active) return std::nullopt;
        return ActivePresentation{std::move(active->first), pptx_preview::path_text(active->second)};
    };
    set_preview_lookups(std::move(lookups));
}

}  // namespace pptx_file_head
