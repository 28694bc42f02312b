/*
 * Answers the install command by turning the presence of the extension into an offer, opening the
 * store page when there is something to offer, and reporting both as JSON.
 */
#include "chrome_policy/install.h"

#include "chrome_policy/policy.h"
#include "core/json.h"
#include "links/links.h"

namespace chrome_policy {

core::Result<core::Json> install_chrome_extension(const slides_presence::SlidesPresence& presence,
                                                  platform::BrowserOpener& browser) {
    const auto offer = install_offer(presence.extension_installed);
    const bool opening = offer == ExtensionInstallOffer::web_store;
    // A failed opening returns its error here, so "opened" is true only after the call succeeded.
    if (opening) TRY(links::hub_open_external_url(browser, web_store_page_address()));
    return core::Json{{"opened", opening}, {"path", to_text(offer)}};
}

core::Result<core::Json> install_chrome_extension(platform::BrowserOpener& browser) {
    return install_chrome_extension(slides_presence::slides_presence(), browser);
}

}  // namespace chrome_policy
