// Commands of the signed-in session, signing in and opening links.
#pragma once

#include "commands/command_table.h"

namespace commands {

// Names passed to the state look-up. The state behind kBrowserName is a
// std::shared_ptr<platform::BrowserOpener>, not a bare opener.
inline constexpr std::string_view kSessionStateName = "SessionState";
inline constexpr std::string_view kHubLoginStateName = "HubLoginState";
inline constexpr std::string_view kBrowserName = "BrowserOpener";

// Takes baseUrl and an optional method; completes when the sign-in ends.
runtime::Task<Outcome> hub_login(Call call);
Outcome hub_cancel_login(Call& call);
Outcome hub_reopen_login(Call& call);
Outcome hub_session_status(Call& call);
Outcome set_hub_authenticated(Call& call);
Outcome hub_clear_session(Call& call);
// The token, or null when there is none.
Outcome hub_session_token(Call& call);
Outcome hub_open_external_url(Call& call);
Outcome hub_open_document_link(Call& call);

}  // namespace commands
