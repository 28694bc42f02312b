/*
 * Forwards the page's acknowledgement or reply to the relay by request id, and answers null in
 * both cases.
 */
#include "commands/editor_relay_commands.h"

#include "mcp_editor/mcp_editor.h"

namespace commands {

Outcome mcp_editor_ack(Call& call) {
    mcp_editor::mcp_editor_ack(call.args.text("requestId"));
    return Answer();
}

Outcome mcp_editor_reply(Call& call) {
    mcp_editor::mcp_editor_reply(call.args.text("requestId"), call.args.take_json("reply"));
    return Answer();
}

}  // namespace commands
