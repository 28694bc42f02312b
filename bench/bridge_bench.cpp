// What registering chart sessions costs as their number grows: every
// registration active and on a tab of its own, spread over connections of
// 400 sessions each, as a busy extension and add-in send them. The session
// table's indexes keep it linear; the fitted complexity should read O(N).
#include "browser_bridge/addin_sessions.h"
#include "browser_bridge/extension_sessions.h"
#include "browser_bridge/state.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using browser_bridge::SessionPayload;

constexpr std::int64_t kSessionsPerConnection = 400;

SessionPayload nth_session(std::int64_t n) {
    return SessionPayload{.session_id = "s" + std::to_string(n), .tab_id = n / kSessionsPerConnection, .is_active = true};
}

std::string owner_of(std::int64_t n, std::int64_t count) {
    return "c" + std::to_string(n % (count / kSessionsPerConnection));
}

void BM_RegisterExtensionSessions(benchmark::State& state) {
    const std::int64_t count = state.range(0);
    for (auto _ : state) {
        browser_bridge::BrowserBridgeState bridge;
        for (std::int64_t n = 0; n < count; ++n) {
            benchmark::DoNotOptimize(browser_bridge::upsert_session(bridge, owner_of(n, count), nth_session(n), true));
        }
    }
    state.SetComplexityN(count);
}
BENCHMARK(BM_RegisterExtensionSessions)->RangeMultiplier(2)->Range(2'500, 20'000)->Complexity(benchmark::oN);

void BM_RegisterAddinSessions(benchmark::State& state) {
    const std::int64_t count = state.range(0);
    for (auto _ : state) {
        browser_bridge::BrowserBridgeState bridge;
        for (std::int64_t n = 0; n < count; ++n) {
            SessionPayload session = nth_session(n);
            session.tab_id.reset();
            benchmark::DoNotOptimize(browser_bridge::upsert_pptx_session(bridge, owner_of(n, count), session, true));
        }
    }
    state.SetComplexityN(count);
}
BENCHMARK(BM_RegisterAddinSessions)->RangeMultiplier(2)->Range(2'500, 20'000)->Complexity(benchmark::oN);

}  // namespace
