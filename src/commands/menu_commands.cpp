#include "commands/menu_commands.h"

#include "commands/report_commands.h"
#include "context_menu/context_menu.h"
#include "native_color/native_color.h"
#include "popup/app_state.h"
#include "runtime/runtime.h"

namespace commands {

Outcome show_context_menu(Call& call) {
    popup::AppState* state = TRY(call.state<popup::AppState>(kAppStateName));
    // The dispatcher read the request's outline; its nodes are the context
    // menu's to read, and a bad one is refused as any unreadable argument is.
    auto request = context_menu::read_request(call.args.json("request"));
    if (!request) return core::fail(fmt::format(fmt::runtime(kInvalidArgsText), "request", call.command, request.error()));
    TRY(context_menu::show_context_menu(*call.app.shell, call.window_label, *state, *request));
    return Answer{};
}

runtime::Task<Outcome> pick_native_color(Call call) {
    auto picker = call.state<native_color::ColorPicker>(kColorPickerName);
    if (!picker) co_return picker.take_error();
    std::optional<std::string> initial_hex = call.args.optional_text("initialHex");
    auto chosen = co_await (*picker)->pick_native_color(*call.app.shell, std::move(initial_hex));
    if (!chosen) co_return chosen.take_error();
    co_return Answer(Json(std::move(chosen).value()));
}

}  // namespace commands
