// The settings page's sign-in button: OAuth sign-in for one connector, its
// tokens stored in the connector's secret, and a fresh connection with them.
#include "connectors/connectors_state.h"
#include "connectors/editing.h"
#include "connectors/live.h"
#include "connectors/oauth/sign_in.h"
#include "connectors/secrets.h"
#include "connectors/settings_state.h"
#include "core/json.h"
#include "links/links.h"
#include "platform/browser_opener.h"
#include "runtime/mutex.h"
#include "runtime/runtime.h"

namespace connectors {
namespace {

constexpr std::string_view kOnlyUrlSignInText = "Only connectors with a URL can sign in.";

// The services' opener is used when one is set, otherwise the system browser. The returned
// function holds its own share of the opener, so the opener stays alive for as long as the sign-in
// keeps the function.
std::function<core::Status(const std::string&)> browser_of(const ConnectorsState& state) {
    std::shared_ptr<platform::BrowserOpener> browser = state.services.browser;
    if (!browser) browser = platform::make_system_browser_opener();
    return [browser](const std::string& url) { return links::open_in_browser(*browser, url); };
}

// Reads what a call or connection refused for lack of sign-in left under this id. No mark at all
// and a mark without metadata both come back as nothing, so the caller treats them alike.
runtime::Task<std::optional<std::string>> resource_metadata_of(ConnectorsState& state, std::string id) {
    auto guard = co_await state.live_lock.lock();
    const auto mark = state.live.needs_sign_in.find(id);
    co_return mark == state.live.needs_sign_in.end() ? std::nullopt : mark->second;
}

// A user connector signed in once is an OAuth connector from then on.
runtime::Task<core::Status> mark_oauth(ConnectorsState& state, std::string id) {
    auto mark = [id = std::move(id)](Store& store) -> core::Result<bool> {
        StoredConnector* found = find_user(store, id);
        // Removed meanwhile, or marked already: nothing to write.
        if (!found || found->auth == AuthKind::oauth) return false;
        found->auth = AuthKind::oauth;
        return true;
    };
    auto marked = co_await change_store(state, std::move(mark));
    co_return marked;
}

}  // namespace

runtime::Task<core::Result<core::Json>> connectors_sign_in(ConnectorsState& state, std::string id) {
    auto found = co_await find(state, id);
    if (!found) co_return found.take_error();
    const Resolved connector = std::move(found->first);
    if (!connector.url) co_return core::fail(std::string(kOnlyUrlSignInText));

    std::optional<std::string> resource_metadata = co_await resource_metadata_of(state, id);
    std::optional<oauth::ClientCredentials> client;
    if (connector.oauth_client_id) {
        client = oauth::ClientCredentials{*connector.oauth_client_id, connector.oauth_client_secret.value_or("")};
    }
    oauth::SignInOptions options{.open_browser = browser_of(state), .wait = state.services.sign_in_wait};
    std::string url = *connector.url;
    auto tokens = co_await oauth::sign_in(std::move(url), std::move(resource_metadata), std::move(client),
                                          std::move(options));
    if (!tokens) co_return tokens.take_error();

    // The tokens go to the secrets first, since the connection made at the end has to find them
    // there. If marking the connector fails after this, the sign-in ends with that error but the
    // tokens stay stored.
    co_await runtime::run_blocking(secrets::put_tokens, id, std::move(*tokens));
    if (!connector.org && connector.auth != AuthKind::oauth) {
        const core::Status marked = co_await mark_oauth(state, id);
        if (!marked) co_return core::fail(marked.error());
    }
    // The old connection and its live records go before load_tools runs. load_tools answers from
    // the cached tool list when there is one, and would then never try the new tokens.
    co_await drop_client(state, id);
    co_await forget_live(state, id, true);

    // Looked up a second time because the copy from the start is out of date: mark_oauth may have
    // changed its auth kind, and the user may have edited or removed it while the browser was
    // open. A connector that is gone ends here with the error from find.
    auto again = co_await find(state, id);
    if (!again) co_return again.take_error();
    auto loaded = co_await load_tools(state, std::move(again->first), std::move(again->second));
    (void)loaded;  // The settings state shows the tool list or its error.
    core::Json answer = co_await state_dto(state, false);
    co_return answer;
}

}  // namespace connectors
