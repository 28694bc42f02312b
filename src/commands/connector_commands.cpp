/*
 * Bridges the front end's connector commands to the functions of the connectors module. The
 * coroutines here share one path: find the ConnectorsState, return the lookup error if it is
 * missing, pass on the arguments read by key, await the module's function and wrap its result as
 * an Outcome. Nothing is validated or stored here; the required keys must already be in call.args,
 * which the dispatcher fills from the command's row before the body runs. Listing the import
 * candidates is the exception: it runs synchronously and needs no state.
 */
#include "commands/connector_commands.h"

#include "connectors/connectors_state.h"
#include "connectors/editing.h"
#include "connectors/import.h"
#include "connectors/live.h"
#include "connectors/settings_state.h"
#include "core/json.h"
#include "runtime/runtime.h"

namespace commands {

namespace {

// Used only for the text of the missing-state error; the lookup itself goes by the type
// ConnectorsState, so changing this string does not change which state is found.
constexpr std::string_view kStateName = "ConnectorsState";

}  // namespace

// Call is taken by value, here and in the other coroutines, so the arguments live in the
// coroutine's own frame across the co_await. A reference could dangle once the caller has
// returned.
runtime::Task<Outcome> connectors_state(Call call) {
    auto state = call.state<connectors::ConnectorsState>(kStateName);
    if (!state.ok()) co_return state.take_error();
    // Without a refresh argument this is false, so a refresh happens only on an explicit true.
    const bool refresh = call.args.optional_boolean("refresh").value_or(false);
    auto answer = co_await connectors::state_dto(**state, refresh);
    co_return Answer(std::move(answer));
}

runtime::Task<Outcome> connectors_save(Call call) {
    auto state = call.state<connectors::ConnectorsState>(kStateName);
    if (!state.ok()) co_return state.take_error();
    auto answer = co_await connectors::connectors_save(**state, call.args.json("input"));
    co_return json_answer(std::move(answer));
}

runtime::Task<Outcome> connectors_remove(Call call) {
    auto state = call.state<connectors::ConnectorsState>(kStateName);
    if (!state.ok()) co_return state.take_error();
    auto answer = co_await connectors::connectors_remove(**state, call.args.text("id"));
    co_return json_answer(std::move(answer));
}

runtime::Task<Outcome> connectors_set_enabled(Call call) {
    auto state = call.state<connectors::ConnectorsState>(kStateName);
    if (!state.ok()) co_return state.take_error();
    auto answer = co_await connectors::connectors_set_enabled(**state, call.args.text("id"), call.args.boolean("enabled"));
    co_return json_answer(std::move(answer));
}

runtime::Task<Outcome> connectors_set_tool(Call call) {
    auto state = call.state<connectors::ConnectorsState>(kStateName);
    if (!state.ok()) co_return state.take_error();
    // Both flags go on as optionals, not defaulted to false, so the module can tell "leave unset"
    // from "turn off". With only alwaysAllow given, enabled arrives empty.
    auto answer = co_await connectors::connectors_set_tool(**state, call.args.text("id"), call.args.text("tool"),
                                                           call.args.optional_boolean("enabled"),
                                                           call.args.optional_boolean("alwaysAllow"));
    co_return json_answer(std::move(answer));
}

runtime::Task<Outcome> connectors_sign_out(Call call) {
    auto state = call.state<connectors::ConnectorsState>(kStateName);
    if (!state.ok()) co_return state.take_error();
    auto answer = co_await connectors::connectors_sign_out(**state, call.args.text("id"));
    co_return json_answer(std::move(answer));
}

// Takes Call& because a synchronous body finishes before the dispatcher's Call goes away.
Outcome connectors_import_candidates(Call&) { return Answer(connectors::connectors_import_candidates()); }

runtime::Task<Outcome> connectors_import(Call call) {
    auto state = call.state<connectors::ConnectorsState>(kStateName);
    if (!state.ok()) co_return state.take_error();
    auto answer = co_await connectors::connectors_import(**state, call.args.json("picks"));
    co_return json_answer(std::move(answer));
}

runtime::Task<Outcome> connectors_chat_tools(Call call) {
    auto state = call.state<connectors::ConnectorsState>(kStateName);
    if (!state.ok()) co_return state.take_error();
    auto answer = co_await connectors::connectors_chat_tools(**state);
    // Wrapped directly, without json_answer, because the list carries no error of its own; the
    // state lookup above is the one error returned here.
    co_return Answer(std::move(answer));
}

runtime::Task<Outcome> connectors_call(Call call) {
    auto state = call.state<connectors::ConnectorsState>(kStateName);
    if (!state.ok()) co_return state.take_error();
    auto answer = co_await connectors::connectors_call(**state, call.args.text("id"), call.args.text("tool"),
                                                       call.args.json("arguments"));
    co_return json_answer(std::move(answer));
}

runtime::Task<Outcome> connectors_test(Call call) {
    auto state = call.state<connectors::ConnectorsState>(kStateName);
    if (!state.ok()) co_return state.take_error();
    auto answer = co_await connectors::connectors_test(**state, call.args.text("id"));
    co_return json_answer(std::move(answer));
}

runtime::Task<Outcome> connectors_sign_in(Call call) {
    auto state = call.state<connectors::ConnectorsState>(kStateName);
    if (!state.ok()) co_return state.take_error();
    auto answer = co_await connectors::connectors_sign_in(**state, call.args.text("id"));
    co_return json_answer(std::move(answer));
}

}  // namespace commands
