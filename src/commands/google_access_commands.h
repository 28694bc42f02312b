// Commands of Google access: opening the grant page of a file and listing
// the grant prompts still open.
#pragma once

#include "commands/command_table.h"

namespace gslides::client {
struct Google;
}

namespace commands {

inline constexpr std::string_view kGoogleAccessName = "GoogleAccess";

// Google access as the call's state holds it.
core::Result<gslides::client::Google> google_of(const Call& call);

runtime::Task<Outcome> gslides_open_grant_page(Call call);
Outcome gslides_pending_grants(Call& call);

}  // namespace commands
