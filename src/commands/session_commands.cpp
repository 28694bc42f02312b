/*
 * Connects the page's session commands to auth, session and links. hub_login is the one task; the
 * others finish within the call. Cancelling and reopening look up the same HubLoginState that
 * hub_login hands to the sign-in, which is how they can reach one that is still waiting. Session
 * commands work on SessionState, and the link commands need just the browser opener.
 */
#include "commands/session_commands.h"

#include "auth/auth.h"
#include "runtime/runtime.h"
#include "links/links.h"
#include "platform/browser_opener.h"
#include "session/session.h"

#include <memory>

namespace commands {
namespace {

// The opener is shared with sign-in, which keeps it for as long as it waits.
core::Result<std::shared_ptr<platform::BrowserOpener>> browser_of(const Call& call) {
    auto* holder = TRY(call.state<std::shared_ptr<platform::BrowserOpener>>(kBrowserName));
    // Returns a copy of the shared_ptr, so the caller becomes a co-owner of the opener.
    return *holder;
}

}  // namespace

// Every state is looked up before the sign-in starts, so a missing one fails the command without
// opening anything.
runtime::Task<Outcome> hub_login(Call call) {
    auto logins = call.state<auth::HubLoginState>(kHubLoginStateName);
    if (!logins) co_return logins.take_error();
    auto sessions = call.state<session::SessionState>(kSessionStateName);
    if (!sessions) co_return sessions.take_error();
    auto browser = browser_of(call);
    if (!browser) co_return browser.take_error();
    // The context is a local of this coroutine and so lives until the awaited sign-in has
    // finished. The browser handle is moved into it and must not be used here afterwards.
    auth::LoginContext context{*call.app.shell, **logins, **sessions, std::move(*browser)};
    std::string base_url = call.args.text("baseUrl");
    // An omitted method stays empty and is left for auth::hub_login to deal with.
    std::optional<std::string> method = call.args.optional_text("method");
    auto signing_in = auth::hub_login(context, std::move(base_url), std::move(method));
    auto signed_in = co_await std::move(signing_in);
    if (!signed_in) co_return signed_in.take_error();
    co_return Answer(auth::to_json(*signed_in));
}

// Does not wait for the sign-in to wind down as a task would; it answers as soon as the cancel
// call returns.
Outcome hub_cancel_login(Call& call) {
    auth::HubLoginState* logins = TRY(call.state<auth::HubLoginState>(kHubLoginStateName));
    auth::hub_cancel_login(*logins);
    return Answer{};
}

// Unlike cancelling, this can fail, and the page then gets the error of auth::hub_reopen_login.
Outcome hub_reopen_login(Call& call) {
    auth::HubLoginState* logins = TRY(call.state<auth::HubLoginState>(kHubLoginStateName));
    const auto browser = TRY(browser_of(call));
    TRY(auth::hub_reopen_login(*logins, *browser));
    return Answer{};
}

Outcome hub_session_status(Call& call) {
    session::SessionState* sessions = TRY(call.state<session::SessionState>(kSessionStateName));
    return Answer(session::hub_session_status(*sessions));
}

// Takes the page's word for the flag; no token passes through here.
Outcome set_hub_authenticated(Call& call) {
    session::SessionState* sessions = TRY(call.state<session::SessionState>(kSessionStateName));
    session::set_hub_authenticated(*sessions, call.args.boolean("authenticated"));
    return Answer{};
}

Outcome hub_clear_session(Call& call) {
    session::SessionState* sessions = TRY(call.state<session::SessionState>(kSessionStateName));
    session::hub_clear_session(*sessions);
    return Answer{};
}

// Having no token is not an error: the page gets a successful answer holding null.
Outcome hub_session_token(Call& call) {
    session::SessionState* sessions = TRY(call.state<session::SessionState>(kSessionStateName));
    auto token = session::hub_session_token(*sessions);
    return token ? Answer(Json(std::move(*token))) : Answer(Json(nullptr));
}

// The opener is looked up before the link is considered, so a missing opener is the error reported
// even for a bad link. Refusals by links come back as the command's error.
Outcome hub_open_external_url(Call& call) {
    const auto browser = TRY(browser_of(call));
    TRY(links::hub_open_external_url(*browser, call.args.text("url")));
    return Answer{};
}

// Same steps as hub_open_external_url, but through the separate links function for document links;
// keep the two apart.
Outcome hub_open_document_link(Call& call) {
    const auto browser = TRY(browser_of(call));
    TRY(links::hub_open_document_link(*browser, call.args.text("url")));
    return Answer{};
}

}  // namespace commands
