/*
 * Tells the front end about Google grants and opens the page where one is given. Opening first
 * tries for a token: success answers true without a browser, and an error that carries a page
 * address has that page opened on the blocking pool and answers false. Both commands depend on the
 * access state registered under kGoogleAccessName.
 */
#include "commands/google_access_commands.h"

#include <memory>

#include "commands/session_commands.h"
#include "gslides/client.h"
#include "links/links.h"
#include "platform/browser_opener.h"
#include "runtime/runtime.h"

namespace commands {

namespace gc = gslides::client;

core::Result<gc::Google> google_of(const Call& call) {
    gc::Access* access = TRY(call.state<gc::Access>(kGoogleAccessName));
    return gc::Google{*access};
}

runtime::Task<Outcome> gslides_open_grant_page(Call call) {
    auto access = call.state<gc::Access>(kGoogleAccessName);
    if (!access) co_return access.take_error();
    auto browser = call.state<std::shared_ptr<platform::BrowserOpener>>(kBrowserName);
    if (!browser) co_return browser.take_error();
    // One try, no prompt and no waiting: the user is looking at the prompt.
    auto asking = gc::request_token(gc::Google{**access}, call.args.text("presentationId"));
    auto token = co_await std::move(asking);
    if (token.ok()) co_return Answer(Json(true));
    std::string page;
    // Only these two errors carry an address to open; another failure, which no grant page would
    // settle, rejects with its message.
    if (const auto* picker = token.error().get<gc::NeedsPermission>()) {
        page = picker->url;
    } else if (const auto* reconnect = token.error().get<gc::ReauthRequired>()) {
        page = reconnect->url;
    } else {
        co_return core::fail(token.error().message());
    }
    // The job takes its own share of the opener, so it stays alive while the pool uses it.
    std::shared_ptr<platform::BrowserOpener> opener = **browser;
    auto open = [opener, page] { return links::open_in_browser(*opener, page); };
    auto opened = co_await runtime::run_blocking(std::move(open));
    if (!opened.ok()) co_return opened.take_error();
    co_return Answer(Json(false));
}

Outcome gslides_pending_grants(Call& call) {
    gc::Access* access = TRY(call.state<gc::Access>(kGoogleAccessName));
    // Starts as an array so that no open prompts answers [] and not null.
    Json grants = Json::array();
    for (const auto& grant : access->pending_grants()) grants.push_back(gc::to_json(grant));
    return Answer(std::move(grants));
}

}  // namespace commands
