// Tests must not see the agent sandbox they may be run from.
#pragma once

#include "support/env.h"

namespace mcptest {

// Removes the agent-sandbox markers and the adapter's switches from the
// environment for the life of `env`.
inline void clear_agent_environment(hubtest::ScopedEnv& env) {
    for (const char* name : {"CODEX_SANDBOX", "CODEX_THREAD_ID", "CHATGPT_LOCAL_WORKSPACE", "CURSOR_SANDBOX", "SANDBOX",
                             "APP_SANDBOX_CONTAINER_ID", "PLOTWRIGHT_MCP_NO_AUTOLAUNCH", "XDG_CONFIG_HOME"}) {
        env.unset(name);
    }
}

}  // namespace mcptest
