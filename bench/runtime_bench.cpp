// What the run time's building blocks cost: starting and awaiting tasks, the
// blocking pool, deadlines, one-shot replies, channels and the async mutex.
#include "runtime/channel.h"
#include "runtime/mutex.h"
#include "runtime/oneshot.h"
#include "runtime/runtime.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

using runtime::Runtime;
using runtime::Task;
using namespace std::chrono_literals;

constexpr int kBatch = 1000;

Runtime& shared_runtime() {
    static Runtime rt;
    return rt;
}

Task<int> trivial(int value) { co_return value; }

// A round trip from a plain thread: spawn onto a strand, run, wake the caller.
void BM_BlockOnRoundTrip(benchmark::State& state) {
    auto& rt = shared_runtime();
    for (auto _ : state) benchmark::DoNotOptimize(rt.block_on(trivial(1)));
}
BENCHMARK(BM_BlockOnRoundTrip)->UseRealTime();

Task<void> run_blocking_batch() {
    for (int i = 0; i < kBatch; ++i) {
        const int one = co_await runtime::run_blocking([] { return 1; });
        benchmark::DoNotOptimize(one);
    }
}

// Hand-off to the blocking pool and back onto the task's strand.
void BM_RunBlockingRoundTrip(benchmark::State& state) {
    auto& rt = shared_runtime();
    for (auto _ : state) (void)rt.block_on(run_blocking_batch());
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_RunBlockingRoundTrip)->UseRealTime();

Task<void> with_timeout_batch() {
    for (int i = 0; i < kBatch; ++i) {
        auto got = co_await runtime::with_timeout(trivial(i), 20s, "the benchmark");
        benchmark::DoNotOptimize(got);
    }
}

// The price of a deadline around a task that answers at once.
void BM_WithTimeoutOverhead(benchmark::State& state) {
    auto& rt = shared_runtime();
    for (auto _ : state) (void)rt.block_on(with_timeout_batch());
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_WithTimeoutOverhead)->UseRealTime();

Task<void> oneshot_batch() {
    for (int i = 0; i < kBatch; ++i) {
        auto [sender, receiver] = runtime::make_oneshot<int>();
        (void)sender.send(i);
        auto got = co_await receiver.receive();
        benchmark::DoNotOptimize(got);
    }
}

// A reply that is already there when it is awaited: the common case for a
// table of pending requests under light load.
void BM_OneshotReadyReply(benchmark::State& state) {
    auto& rt = shared_runtime();
    for (auto _ : state) (void)rt.block_on(oneshot_batch());
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_OneshotReadyReply)->UseRealTime();

Task<void> echo(runtime::Channel<int> in, runtime::Channel<int> out) {
    while (auto item = co_await in.receive()) (void)co_await out.send(*item);
    out.close();
}

Task<void> ping_pong(runtime::Channel<int> to_echo, runtime::Channel<int> from_echo) {
    for (int i = 0; i < kBatch; ++i) {
        (void)co_await to_echo.send(i);
        auto got = co_await from_echo.receive();
        benchmark::DoNotOptimize(got);
    }
}

// Every item parks one task and wakes the other: the suspension path.
void BM_ChannelPingPong(benchmark::State& state) {
    auto& rt = shared_runtime();
    runtime::Channel<int> to_echo;
    runtime::Channel<int> from_echo;
    rt.spawn(echo(to_echo, from_echo));
    for (auto _ : state) (void)rt.block_on(ping_pong(to_echo, from_echo));
    to_echo.close();
    state.SetItemsProcessed(state.iterations() * kBatch * 2);
}
BENCHMARK(BM_ChannelPingPong)->UseRealTime();

Task<void> produce(runtime::Channel<int> channel, int count) {
    for (int i = 0; i < count; ++i) (void)co_await channel.send(i);
    channel.close();
}

Task<long> consume(runtime::Channel<int> channel) {
    long sum = 0;
    while (auto item = co_await channel.receive()) sum += *item;
    co_return sum;
}

// A producer and a consumer through a bounded channel.
void BM_ChannelThroughput(benchmark::State& state) {
    auto& rt = shared_runtime();
    const auto capacity = static_cast<std::size_t>(state.range(0));
    constexpr int kItems = 10 * kBatch;
    for (auto _ : state) {
        runtime::Channel<int> channel(capacity);
        rt.spawn(produce(channel, kItems));
        benchmark::DoNotOptimize(rt.block_on(consume(channel)));
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_ChannelThroughput)->Arg(1)->Arg(64)->Arg(static_cast<int64_t>(1) << 20)->UseRealTime();

Task<void> lock_repeatedly(runtime::AsyncMutex& lock, long& counter, int rounds, runtime::Channel<int> finished) {
    for (int i = 0; i < rounds; ++i) {
        auto guard = co_await lock.lock();
        ++counter;
    }
    (void)finished.try_send(1);
}

// The lock and the counter live in this frame, which outlasts every task
// that uses them: it waits for all of them to report.
Task<long> contend(int tasks, int rounds) {
    runtime::AsyncMutex lock;
    long counter = 0;
    runtime::Channel<int> finished;
    for (int t = 0; t < tasks; ++t) shared_runtime().spawn(lock_repeatedly(lock, counter, rounds, finished));
    for (int t = 0; t < tasks; ++t) (void)co_await finished.receive();
    co_return counter;
}

// Tasks on every worker taking turns with one lock.
void BM_MutexContended(benchmark::State& state) {
    auto& rt = shared_runtime();
    const int tasks = static_cast<int>(state.range(0));
    const int rounds = kBatch / tasks;
    for (auto _ : state) benchmark::DoNotOptimize(rt.block_on(contend(tasks, rounds)));
    state.SetItemsProcessed(state.iterations() * tasks * rounds);
}
BENCHMARK(BM_MutexContended)->Arg(1)->Arg(8)->Arg(64)->UseRealTime();

}  // namespace
