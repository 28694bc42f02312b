/*
 * Binds the permission table and the local-content rules into one callable, which answers nothing
 * to let a call run and the refusal text to stop it.
 */
#include "app_config/command_gate.h"

namespace app_config {

platform::CommandGate make_command_gate(std::shared_ptr<const PermissionTable> table, LocalContentRules rules) {
    // The closure owns its share of the table and its rules, so it outlives this function's
    // arguments.
    return [table = std::move(table), rules = std::move(rules)](
               const platform::InvokeRequest& request) -> std::optional<std::string> {
        if (request.command == kChannelFetchCommand) return std::nullopt;
        const bool local = is_local_content(request.origin, rules);
        auto checked = check_command(*table, request.command, request.window_label, local);
        if (checked.ok()) return std::nullopt;
        return checked.error();
    };
}

}  // namespace app_config
