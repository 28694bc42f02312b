/*
 * Turns the arguments of the chart template commands into calls on chart_templates and passes each
 * result through json_answer. The commands that change the list first fetch the sharing state and
 * stop with the lookup's error if that fails, before the list is touched; listing needs no such
 * state.
 */
#include "commands/chart_defaults_commands.h"

#include <string>
#include <utility>
#include <vector>

#include "chart_templates/defaults_commands.h"
#include "commands/sharing_commands.h"
#include "sharing/sharing.h"

namespace commands {
namespace {

// A changed list is told to every window and synchronised through the
// sharing state's handle.
core::Result<sharing::Sharing*> chart_defaults_handle(const Call& call) {
    return call.state<sharing::Sharing>(kSharingName);
}


}  // namespace

Outcome chart_templates_list(Call&) { return json_answer(chart_templates::chart_templates_list()); }

Outcome chart_templates_save(Call& call) {
    sharing::Sharing* app = TRY(chart_defaults_handle(call));
    chart_templates::SaveRequest request;
    // An absent id or thumbnail stays an empty optional, which keeps it distinct from an empty
    // string.
    request.id = call.args.optional_text("id");
    request.name = call.args.text("name");
    request.style = call.args.json("style");
    request.thumbnail = call.args.optional_text("thumbnail");
    return json_answer(chart_templates::chart_templates_save(*app, request));
}

Outcome chart_templates_remove(Call& call) {
    sharing::Sharing* app = TRY(chart_defaults_handle(call));
    return json_answer(chart_templates::chart_templates_remove(*app, call.args.text("id")));
}

Outcome chart_templates_reorder(Call& call) {
    sharing::Sharing* app = TRY(chart_defaults_handle(call));
    std::vector<std::string> ids;
    // get<std::string>() throws on an item that is not a string, so "ids" has to be declared as a
    // list of texts. Order and duplicates are passed on as sent.
    for (const auto& id : call.args.json("ids")) ids.push_back(id.get<std::string>());
    return json_answer(chart_templates::chart_templates_reorder(*app, ids));
}

Outcome chart_templates_duplicate(Call& call) {
    sharing::Sharing* app = TRY(chart_defaults_handle(call));
    return json_answer(chart_templates::chart_templates_duplicate(*app, call.args.text("id")));
}

Outcome chart_templates_ensure_first(Call& call) {
    sharing::Sharing* app = TRY(chart_defaults_handle(call));
    return json_answer(chart_templates::chart_templates_ensure_first(*app, call.args.json("style"),
                                                                  call.args.optional_text("thumbnail")));
}

}  // namespace commands
