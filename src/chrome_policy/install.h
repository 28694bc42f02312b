// The front-end command install_chrome_extension: sends the user to the
// extension's page in the Chrome Web Store, unless it is installed already.
#pragma once

#include "chrome_policy/slides_presence.h"
#include "core/json_fwd.h"
#include "core/result.h"

namespace platform {
class BrowserOpener;
}

namespace chrome_policy {

// With the extension installed: {"opened": false, "path": "none"}, and
// nothing is opened. Otherwise the store's page goes to the browser through
// links::hub_open_external_url: {"opened": true, "path": "web_store"}, or
// that step's error text.
core::Result<core::Json> install_chrome_extension(const slides_presence::SlidesPresence& presence,
                                                  platform::BrowserOpener& browser);

// The same over the system's presence (slides_presence::slides_presence).
core::Result<core::Json> install_chrome_extension(platform::BrowserOpener& browser);

}  // namespace chrome_policy
