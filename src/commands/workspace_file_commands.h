// PENDING
#pragma once

#include "commands/command_table.h"

namespace commands {}  // namespace commands
