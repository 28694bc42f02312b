/*
 * Holds the process-wide record and the members of its types that need complete classes, wires the
 * system's openers into Services, and drops the active file at shutdown.
 */
#include "pptx_preview/presentations.h"

#include "core/json.h"
#include "platform/browser_opener.h"
#include "platform/file_opener.h"
#include "pptx_preview/live_reload.h"
#include "pptx_preview/outside_apps.h"
#include "presence_probe/host_tools.h"

#include <utility>

namespace pptx_preview {

namespace presentations {
Presentations STATE;
}  // namespace presentations

core::Json to_json(const OpenRequest& request) {
    return core::Json{{"preview_ref", request.preview_ref},
                      {"slide", request.slide ? core::Json(*request.slide) : core::Json(nullptr)}};
}

// Defined here, not in the header, because destroying the unique_ptr needs the complete Watcher,
// which the header only declares.
ActiveWatch::ActiveWatch() = default;
ActiveWatch::ActiveWatch(std::string id, std::filesystem::path path, std::unique_ptr<Watcher> watcher, bool google)
    : id(std::move(id)), path(std::move(path)), watcher(std::move(watcher)), google(google) {}
ActiveWatch::ActiveWatch(ActiveWatch&&) noexcept = default;
ActiveWatch& ActiveWatch::operator=(ActiveWatch&&) noexcept = default;
ActiveWatch::~ActiveWatch() = default;

Services::Services(Presentations& record)
    : presentations(record),
      opener(platform::make_system_file_opener()),
      host_tools(presence_probe::make_linux_host_tools()),
      browser(platform::make_system_browser_opener()) {}

void shutdown(Services& services) {
    // Outlives the block below, so the watcher's destructor runs after the record's lock is
    // released.
    std::optional<ActiveWatch> dropped;
    {
        auto held = services.presentations.lock();
        dropped = std::move(held->active);
        // Moving from an optional leaves it engaged, so without the reset the record would still
        // seem to show a file.
        held->active.reset();
    }
}

}  // namespace pptx_preview
