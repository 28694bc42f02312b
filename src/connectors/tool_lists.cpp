/*
 * Fetches and caches each connector's tool list and puts together the list of tools the chat may
 * use. load_tools answers from the cache in the live state when it can, otherwise it connects,
 * asks the connector, and records either the list or the error. The chat's list takes the
 * connectors that are enabled and allowed by policy, loads them side by side, and then builds the
 * answer in their original order. A connector that fails stays in the answer with its error and
 * does not spoil the others.
 */
#include "connectors/connectors_state.h"
#include "connectors/live.h"
#include "connectors/policy.h"
#include "core/json.h"
#include "runtime/limited.h"
#include "runtime/mutex.h"
#include "runtime/runtime.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace connectors {
namespace {

using ToolList = std::vector<client::ToolInfo>;

// One connector as the chat sees it: its tools less those switched off, or
// why it has none.
core::Json chat_connector_json(const Resolved& connector, std::string slug, const core::Result<ToolList>& listed) {
    // Exactly one side is filled in: a listing that worked has a null error, and a failed one has
    // an empty tools array beside the error text.
    core::Json tools = core::Json::array();
    core::Json error = nullptr;
    if (listed.ok()) {
        for (const client::ToolInfo& tool : listed.value()) {
            if (connector.prefs.disables(tool.name)) continue;
            core::Json item = core::Json::object();
            item["name"] = tool.name;
            item["description"] = tool.description;
            item["input_schema"] = *tool.input_schema;
            item["read_only"] = tool.read_only;
            item["always_allow"] = connector.prefs.always_allows(tool.name);
            tools.push_back(std::move(item));
        }
    } else {
        error = listed.error();
    }
    core::Json answer = core::Json::object();
    answer["id"] = connector.id;
    answer["name"] = connector.name;
    answer["slug"] = std::move(slug);
    answer["tools"] = std::move(tools);
    answer["error"] = std::move(error);
    return answer;
}

}  // namespace

runtime::Task<core::Result<ToolList>> load_tools(ConnectorsState& state, Resolved connector, Policy policy) {
    // Kept apart because `connector` is moved into connect, while the id is still needed for the
    // cache and the error entry.
    const std::string id = connector.id;
    {
        // The lock covers just the lookup and is released at the end of this block. Holding it
        // while connecting would make the work on every other connector wait for this one.
        auto guard = co_await state.live_lock.lock();
        auto cached = state.live.tools.find(id);
        if (cached != state.live.tools.end()) co_return cached->second;
    }
    auto connecting = connect(state, std::move(connector), std::move(policy));
    auto connected = co_await std::move(connecting);
    if (!connected.ok()) co_return connected.take_error();
    std::shared_ptr<client::Client> live = std::move(connected.value());

    auto listing = live->list_tools();
    auto listed = co_await std::move(listing);
    if (listed.ok()) {
        auto guard = co_await state.live_lock.lock();
        // Only the connection still held gets the cache: a list taken over a
        // client dropped meanwhile (an edit, a sign-out) would outlive it.
        auto held = state.live.clients.find(id);
        if (held != state.live.clients.end() && held->second == live) state.live.tools[id] = listed.value();
        co_return std::move(listed.value());
    }
    // A 401 reads kNeedsSignInText.
    std::string text = listed.error().text();
    co_await drop_client(state, id);
    auto guard = co_await state.live_lock.lock();
    state.live.errors[id] = text;
    co_return core::fail(std::move(text));
}

runtime::Task<core::Json> connectors_chat_tools(ConnectorsState& state) {
    InForce found = co_await policy_and_connectors(state, false);
    // A reference into `found`, which lives until this coroutine ends. The loop below moves
    // connectors out of `found` but leaves its policy alone, so the listings can go on using it.
    const Policy& current = found.policy;
    std::vector<Resolved> kept;
    for (Resolved& connector : found.connectors) {
        if (!connector.prefs.enabled || refusal(current, connector)) continue;
        kept.push_back(std::move(connector));
    }

    // Every listing at once, as coroutines of this task; each result lands in
    // its connector's place, whatever order they end in.
    std::vector<std::optional<core::Result<ToolList>>> results(kept.size());
    // Captures `kept`, `results` and `current` by reference. That holds because the listings are
    // awaited before this function goes on, and neither vector changes size meanwhile.
    auto list_one = [&](std::size_t index) -> runtime::Task<void> {
        auto loading = load_tools(state, kept[index], current);
        auto listed = co_await std::move(loading);
        results[index].emplace(std::move(listed));
    };
    // The limit equals the number of connectors, so with 5 of them all 5 may be under way together
    // and a slow one does not hold up the start of another.
    co_await runtime::for_each_limited(kept.size(), kept.size(), list_one);

    core::Json answer = core::Json::array();
    std::vector<std::string> slugs;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        // Each slug is chosen with the earlier ones at hand. Going through `kept` in order makes
        // the slugs depend on the connectors' order and not on which listing ended first.
        std::string slug = slug_for(kept[i].name, slugs);
        slugs.push_back(slug);
        answer.push_back(chat_connector_json(kept[i], std::move(slug), *results[i]));
    }
    co_return answer;
}

}  // namespace connectors
