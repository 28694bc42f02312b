// The shell's command gate for the Hub: every call a page makes passes here
// before anything runs.
#pragma once

#include "app_config/permissions.h"
#include "platform/shell.h"

#include <memory>

namespace app_config {

// Judges each call by the calling page's address (local or remote content),
// the command's kind and the permission table; a refusal answers
// "Command {} not allowed by ACL". The channel fetch passes unchecked.
// The table is shared, read-only, for the life of the shell.
platform::CommandGate make_command_gate(std::shared_ptr<const PermissionTable> table,
                                        LocalContentRules rules = hub_local_content());

}  // namespace app_config
