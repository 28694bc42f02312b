/*
 * Runs one tool of a connector for the chat and tests a connector from the settings page. A call
 * looks the connector up, checks the preferences, connects, and turns the result into JSON with
 * its text cut to a limit. When the call itself fails the connection is dropped, and a refusal for
 * lack of sign-in is also noted in the shared live state, where the sign-in command finds it. A
 * test drops what is held, loads the tools again and answers with the whole settings state.
 */
#include "connectors/connectors_state.h"
#include "connectors/live.h"
#include "connectors/settings_state.h"
#include "core/json.h"
#include "core/text.h"
#include "runtime/mutex.h"
#include "runtime/runtime.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

namespace connectors {
namespace {

inline constexpr std::string_view kCutOffNote =
    "[Cut off: the connector returned more than {} characters. Ask it for less, for example with a filter or a "
    "smaller range.]";

core::Json call_answer_json(const client::CallResult& result) {
    core::Json images = core::Json::array();
    for (const auto& [mime, data] : result.images) {
        core::Json image = core::Json::object();
        image["mime"] = mime;
        image["data"] = data;
        images.push_back(std::move(image));
    }
    core::Json answer = core::Json::object();
    core::reserve_members(answer, 3);  // the pictures are moved in, not copied again
    answer["text"] = cap(result.text);
    answer["images"] = std::move(images);
    answer["is_error"] = result.is_error;
    return answer;
}

}  // namespace

std::string cap(std::string text) {
    const std::string_view kept = core::first_characters(text, kMaxCallTextChars);
    // `kept` is the front part of `text`, so equal byte sizes mean that nothing was cut and the
    // text goes back unchanged. Otherwise the note is added after the kept characters, so the
    // result is longer than the limit by the note.
    if (kept.size() == text.size()) return text;
    std::string cut(kept);
    cut += "\n\n";
    cut += fmt::format(kCutOffNote, kMaxCallTextChars);
    return cut;
}

runtime::Task<core::Result<core::Json>> connectors_call(ConnectorsState& state, std::string id, std::string tool,
                                                        core::Json arguments) {
    auto finding = find(state, id);
    auto found = co_await std::move(finding);
    if (!found.ok()) co_return found.take_error();
    Resolved connector = std::move(found.value().first);
    Policy policy = std::move(found.value().second);
    // Both switches are checked before connecting, so a call that the preferences rule out does
    // not open a connection.
    if (!connector.prefs.enabled) co_return core::fail(kSwitchedOffText, connector.name);
    if (connector.prefs.disables(tool)) co_return core::fail(kToolSwitchedOffText, tool, connector.name);
    // Copied now because `connector` is moved into connect below, and the sign-in message at the
    // end still needs its name.
    const std::string name = connector.name;

    auto connecting = connect(state, std::move(connector), std::move(policy));
    auto connected = co_await std::move(connecting);
    if (!connected.ok()) co_return connected.take_error();
    std::shared_ptr<client::Client> live = std::move(connected.value());

    auto calling = live->call_tool(tool, std::move(arguments));
    auto called = co_await std::move(calling);
    // A tool that reports its own failure still counts as a completed call: the answer carries
    // is_error and the connection stays open. Only a failure of the call itself goes on to the
    // code below.
    if (called.ok()) co_return call_answer_json(called.value());

    // A failed call ends the connection; the next one connects afresh.
    co_await drop_client(state, id);
    if (const auto* auth = called.error().auth_error()) {
        {
            auto guard = co_await state.live_lock.lock();
            // The next sign-in reads this entry to learn which resource metadata the server named.
            state.live.needs_sign_in[id] = auth->resource_metadata;
        }
        co_return core::fail(kSignInThenRetryText, name);
    }
    co_return core::fail(called.error().text());
}

runtime::Task<core::Result<core::Json>> connectors_test(ConnectorsState& state, std::string id) {
    auto finding = find(state, id);
    auto found = co_await std::move(finding);
    if (!found.ok()) co_return found.take_error();
    Resolved connector = std::move(found.value().first);
    Policy policy = std::move(found.value().second);

    // Without these two steps load_tools could answer from its cached list, and the test would
    // pass without reaching the connector.
    co_await drop_client(state, id);
    co_await forget_live(state, id, false);
    // The outcome shows in the state: load_tools and connect record a failure.
    auto loading = load_tools(state, std::move(connector), std::move(policy));
    auto loaded = co_await std::move(loading);
    (void)loaded;
    core::Json answer = co_await state_dto(state, false);
    co_return answer;
}

}  // namespace connectors
