// Starting tasks, waiting for them from outside, and the blocking pool.
#include "runtime/runtime.h"

#include "helpers.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <future>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace runtime_test;
using runtime::Runtime;
using runtime::Task;

// Exercises the run time from the outside: block_on for a task's value or error, spawn for
// detached tasks, the number and start of worker threads, and run_blocking for calls moved to a
// separate pool. Small coroutines supply the behaviour under test, usually after a short sleep so
// that they really suspend and resume. Detached tasks return nothing, so they report through
// shared counters and a Signal held by shared_ptr. Thread counts are proved either by tasks that
// must all be running to meet or by listing the process's threads.
Task<int> answer_after_a_pause(int value) {
    co_await runtime::sleep(1ms);
    co_return value;
}

// The task's own value is a Result, so its refusal is an ordinary return and not an exception.
Task<core::Result<int>> refuse(std::string why) {
    co_await runtime::sleep(1ms);
    co_return core::fail(why);
}

Task<int> throw_after_a_pause(std::string what) {
    co_await runtime::sleep(1ms);
    throw std::runtime_error(what);
}

TEST(BlockOn, gives_the_value_of_the_task) {
    Runtime rt;
    auto value = rt.block_on(answer_after_a_pause(42));
    ASSERT_TRUE(value.ok());
    EXPECT_EQ(*value, 42);
}

TEST(BlockOn, keeps_a_result_task_error_as_it_is) {
    Runtime rt;
    // The error arrives unchanged, without the "task failed: " prefix that an escaped exception
    // gets.
    core::Result<int> refused = rt.block_on(refuse("the user said no"));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "the user said no");
}

TEST(BlockOn, turns_an_escaping_exception_into_an_error) {
    Runtime rt;
    auto failed = rt.block_on(throw_after_a_pause("disk on fire"));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "task failed: disk on fire");
}

TEST(BlockOn, is_refused_on_a_worker_thread) {
    // With a single worker, a nested block_on would wait on the very thread that has to run the
    // awaited task, so the call throws std::logic_error instead.
    Runtime rt({.worker_threads = 1});
    auto refused = rt.block_on([&rt]() -> Task<bool> {
        try {
            (void)rt.block_on(answer_after_a_pause(1));
        } catch (const std::logic_error&) {
            co_return true;
        }
        co_return false;
    }());
    ASSERT_TRUE(refused.ok());
    EXPECT_TRUE(*refused);
}

// Kind 0 throws without having suspended and kind 1 after a resume. Kind 2 throws an int, which
// carries no what(), so the log can only say "unknown exception".
Task<void> fail_detached(int kind) {
    if (kind == 1) co_await runtime::sleep(1ms);
    if (kind == 2) throw 7;
    throw std::runtime_error(kind == 0 ? "failed at once" : "failed after a pause");
}

TEST(Spawn, logs_an_escaping_exception_and_keeps_running) {
    struct Case {
        int kind;
        const char* line;
    };
    const Case cases[] = {
        {0, "[runtime] task failed: failed at once\n"},
        {1, "[runtime] task failed: failed after a pause\n"},
        {2, "[runtime] task failed: unknown exception\n"},
    };
    Runtime rt({.worker_threads = 2});
    for (const auto& c : cases) {
        // Capturing starts before the spawn so the log line cannot slip past, and a new capture
        // per case keeps earlier lines out.
        StderrCapture captured;
        rt.spawn(fail_detached(c.kind));
        EXPECT_TRUE(captured.wait_for(c.line)) << c.line << " missing from: " << captured.text();
    }
    // The run time is still whole after the failures.
    EXPECT_EQ(*rt.block_on(answer_after_a_pause(5)), 5);
}

Task<void> count_up(std::shared_ptr<std::atomic<int>> counter, std::shared_ptr<Signal> done, int target) {
    co_await runtime::sleep(1ms);
    // The old value plus one equals the target for one task only, so the signal is raised once, by
    // the last to count.
    if (counter->fetch_add(1) + 1 == target) done->raise();
}

TEST(Spawn, runs_many_tasks_from_many_threads) {
    Runtime rt;
    auto counter = std::make_shared<std::atomic<int>>(0);
    auto done = std::make_shared<Signal>();
    constexpr int kThreads = 4;
    constexpr int kEach = 250;
    std::vector<std::thread> spawners;
    for (int t = 0; t < kThreads; ++t) {
        // Capturing by reference works because the threads are joined before these locals go away.
        spawners.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) rt.spawn(count_up(counter, done, kThreads * kEach));
        });
    }
    for (auto& s : spawners) s.join();
    // The joins above only prove that all 1000 tasks were spawned; this waits until they have run.
    ASSERT_TRUE(done->wait());
    EXPECT_EQ(counter->load(), kThreads * kEach);
}

TEST(Runtime, worker_count_follows_the_options) {
    EXPECT_GE(Runtime().worker_count(), 2u);
    EXPECT_EQ(Runtime({.worker_threads = 1}).worker_count(), 1u);
    EXPECT_EQ(Runtime({.worker_threads = 3}).worker_count(), 3u);
}

// A process kept to a few of the machine's cores (taskset, a container's
// CPU set) gets a worker per core it may use, not per core the machine has.
TEST(Runtime, default_workers_follow_the_cores_this_process_may_use) {
    cpu_set_t allowed;
    // A pid of 0 means the calling thread. The mask is kept so that it can be put back.
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    cpu_set_t fewer;
    // A cpu_set_t starts with indeterminate contents, so it is cleared before bits are set.
    CPU_ZERO(&fewer);
    int kept = 0;
    // Picks the first three permitted cores, or as many as there are; core numbers may have gaps
    // when the process is already confined.
    for (int cpu = 0; cpu < CPU_SETSIZE && kept < 3; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &fewer);
            ++kept;
        }
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof fewer, &fewer), 0);
    // The temporary Runtime is built and destroyed while the narrow mask is in force.
    const std::size_t workers = Runtime().worker_count();
    // Restored before the result is checked, so a wrong count does not leave later tests confined.
    ASSERT_EQ(sched_setaffinity(0, sizeof allowed, &allowed), 0);
    // Never below two workers: one permitted core still gives 2, three give 3.
    EXPECT_EQ(workers, std::max<std::size_t>(2, static_cast<std::size_t>(kept)));
}

Task<void> meet_on_a_worker(std::shared_ptr<Rendezvous> meeting, std::shared_ptr<std::atomic<int>> met,
                            std::shared_ptr<Signal> done, int everyone) {
    // Blocks the worker's thread instead of suspending, so each waiting task holds a thread of its
    // own. A task whose wait ran out is not counted.
    if (meeting->arrive_and_wait() && met->fetch_add(1) + 1 == everyone) done->raise();
    // Nothing is awaited here, so this statement is what makes the function a coroutine.
    co_return;
}

// Whether `everyone` tasks run at once: they can only meet if as many
// threads run them. (Blocking a worker like this is for the test only.)
bool tasks_meet(Runtime& rt, int everyone) {
    // Shared ownership lets tasks that are still blocked go on using these objects if the wait
    // below gives up first.
    auto meeting = std::make_shared<Rendezvous>(everyone);
    auto met = std::make_shared<std::atomic<int>>(0);
    auto done = std::make_shared<Signal>();
    for (int i = 0; i < everyone; ++i) rt.spawn(meet_on_a_worker(meeting, met, done, everyone));
    // With too few workers the first tasks hold every thread, the others cannot arrive, and the
    // result is false after about ten seconds.
    return done->wait() && met->load() == everyone;
}

// Every worker must be a real thread.
TEST(Runtime, runs_tasks_on_as_many_threads_as_asked) {
    Runtime rt({.worker_threads = 3});
    EXPECT_TRUE(tasks_meet(rt, 3));
}

// The ids of this process's threads. A thread that was joined may stay
// listed for a moment after the join returns, while the kernel reaps it.
std::set<std::string> threads_of_this_process() {
    // Linux lists each thread of the process as a directory here, named by its thread id.
    std::set<std::string> threads;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        threads.insert(task.path().filename().string());
    return threads;
}

// How many threads run now that were not among `before`.
std::size_t threads_started_since(const std::set<std::string>& before) {
    std::size_t started = 0;
    // Threads that have ended since the snapshot do not lower the count; only ids missing from it
    // are counted.
    for (const auto& id : threads_of_this_process()) started += before.contains(id) ? 0 : 1;
    return started;
}

// Waits until the threads started since `before` are all gone.
bool threads_since_end(const std::set<std::string>& before) {
    // Polls up to a deadline because, as noted above, a joined thread can stay listed for a
    // moment.
    const auto deadline = std::chrono::steady_clock::now() + kGenerous;
    while (threads_started_since(before) != 0) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(Runtime, starts_the_other_workers_only_when_asked) {
    // Taken before the Runtime exists, so threads that were already there are left out of the
    // counts.
    const auto before = threads_of_this_process();
    Runtime rt({.worker_threads = 3, .workers_at_start = 1});
    EXPECT_EQ(rt.worker_count(), 3u);
    EXPECT_EQ(threads_started_since(before), 1u);
    // The one worker carries tasks and waits from outside on its own.
    EXPECT_EQ(rt.block_on(answer_after_a_pause(7)).value(), 7);

    rt.start_all_workers();
    // The second call must add nothing: the count goes from 1 to 3 and stays there.
    rt.start_all_workers();
    EXPECT_EQ(threads_started_since(before), 3u);
    EXPECT_TRUE(tasks_meet(rt, 3));
}

TEST(Runtime, starts_no_worker_once_stopped) {
    const auto before = threads_of_this_process();
    Runtime rt({.worker_threads = 4, .workers_at_start = 2});
    // A second snapshot with the two workers in it. They may linger in the list after stop, and
    // measured against this one they are not mistaken for new threads.
    const auto with_workers = threads_of_this_process();
    EXPECT_EQ(threads_started_since(before), 2u);
    rt.stop();
    rt.start_all_workers();
    EXPECT_EQ(threads_started_since(with_workers), 0u);
    // Measured against the first snapshot, this waits for the two original workers to disappear.
    EXPECT_TRUE(threads_since_end(before));
    // A stopped run time answers with an error instead of leaving the caller waiting.
    EXPECT_FALSE(rt.block_on(answer_after_a_pause(1)).ok());
}

// Both flags start at the opposite of what the test expects, so one that is never written makes it
// fail.
struct ThreadTrail {
    std::thread::id before;
    std::thread::id blocking;
    std::thread::id after;
    bool blocking_on_worker = true;
    bool after_on_worker = false;
};

TEST(RunBlocking, runs_off_the_workers_and_resumes_on_them) {
    Runtime rt({.worker_threads = 1});
    // The captures live in the closure, a temporary that lasts until the whole statement ends.
    // block_on returns after the task has finished, so the coroutine can use them throughout.
    auto trail = rt.block_on([&rt]() -> Task<ThreadTrail> {
        ThreadTrail trail;
        trail.before = std::this_thread::get_id();
        // The pool thread writes into this frame's trail while the coroutine is suspended, so the
        // two never touch it at once.
        trail.blocking = co_await runtime::run_blocking([&] {
            trail.blocking_on_worker = rt.in_worker_thread();
            return std::this_thread::get_id();
        });
        trail.after = std::this_thread::get_id();
        trail.after_on_worker = rt.in_worker_thread();
        co_return trail;
    }());
    ASSERT_TRUE(trail.ok());
    EXPECT_NE(trail->blocking, trail->before);
    EXPECT_FALSE(trail->blocking_on_worker);
    // One worker only, so "its own executor" means that very thread.
    EXPECT_EQ(trail->after, trail->before);
    EXPECT_TRUE(trail->after_on_worker);
}

Task<void> raise_soon(std::shared_ptr<std::promise<void>> go) {
    co_await runtime::sleep(1ms);
    go->set_value();
}

// With one worker, a blocking call that waits for another task can only
// finish if it does not occupy that worker.
TEST(RunBlocking, does_not_stall_other_tasks) {
    Runtime rt({.worker_threads = 1});
    auto go = std::make_shared<std::promise<void>>();
    auto status = rt.block_on([&rt, go]() -> Task<std::future_status> {
        // The future is taken before the other task is spawned, and stays in this frame while the
        // pool waits on it.
        auto released = go->get_future();
        rt.spawn(raise_soon(go));
        // Run on the only worker, this wait would keep raise_soon from resuming and would end as a
        // timeout instead of ready.
        co_return co_await runtime::run_blocking([&] { return released.wait_for(kGenerous); });
    }());
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(*status, std::future_status::ready);
}

TEST(RunBlocking, passes_exceptions_and_move_only_values_back) {
    Runtime rt;
    auto outcome = rt.block_on([]() -> Task<std::string> {
        // Owning a unique_ptr makes the callable move-only, and so is the value it returns; both
        // have to get through run_blocking without a copy.
        auto multiply = [seed = std::make_unique<int>(6)] { return std::make_unique<int>(*seed * 7); };
        auto owned = co_await runtime::run_blocking(std::move(multiply));
        try {
            // The exception is thrown on a pool thread and comes out of the co_await here, so an
            // ordinary catch handles it.
            co_await runtime::run_blocking([] { throw std::runtime_error("no space left on device"); });
        } catch (const std::runtime_error& e) {
            co_return std::to_string(*owned) + " then " + e.what();
        }
        co_return "no exception";
    }());
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(*outcome, "42 then no space left on device");
}

Task<void> meet_on_the_pool(std::shared_ptr<Rendezvous> meeting, std::shared_ptr<std::atomic<int>> met,
                            std::shared_ptr<Signal> done, int everyone) {
    // Hands over a member function and the object to call it on; the shared_ptr serves as that
    // object. The task suspends meanwhile, so one worker can have all four calls under way.
    const bool all_met = co_await runtime::run_blocking(&Rendezvous::arrive_and_wait, meeting);
    if (all_met && met->fetch_add(1) + 1 == everyone) done->raise();
}

// Four calls can only all meet if the pool grows to four threads.
TEST(RunBlocking, pool_grows_so_calls_run_side_by_side) {
    // With only three pool threads, the fourth call could not start while the others wait for it,
    // and the meeting would run out of time.
    Runtime rt({.worker_threads = 1, .max_blocking_threads = 4});
    auto meeting = std::make_shared<Rendezvous>(4);
    auto met = std::make_shared<std::atomic<int>>(0);
    auto done = std::make_shared<Signal>();
    for (int i = 0; i < 4; ++i) rt.spawn(meet_on_the_pool(meeting, met, done, 4));
    EXPECT_TRUE(done->wait());
    EXPECT_EQ(met->load(), 4);
}

// Written by pool threads and by workers at the same time, so the numbers are atomic.
struct Occupancy {
    std::atomic<int> inside{0};
    std::atomic<int> peak{0};
    std::atomic<int> finished{0};
    Signal all_finished;
};

Task<void> occupy_the_pool(std::shared_ptr<Occupancy> occupancy, int calls) {
    // Binds a plain reference; the shared_ptr in this suspended frame keeps the object alive until
    // the call returns.
    co_await runtime::run_blocking([&occupancy = *occupancy] {
        const int now = occupancy.inside.fetch_add(1) + 1;
        int seen = occupancy.peak.load();
        // A failed exchange reloads seen with the current peak. If this call saw 2 but another has
        // already stored 2, the loop ends; the peak never goes down.
        while (now > seen && !occupancy.peak.compare_exchange_weak(seen, now)) {
        }
        // Stays inside long enough for calls to overlap, so a third thread would show up in the
        // peak.
        std::this_thread::sleep_for(2ms);
        occupancy.inside.fetch_sub(1);
    });
    if (occupancy->finished.fetch_add(1) + 1 == calls) occupancy->all_finished.raise();
}

TEST(RunBlocking, pool_never_exceeds_its_limit) {
    Runtime rt({.worker_threads = 2, .max_blocking_threads = 2});
    auto occupancy = std::make_shared<Occupancy>();
    constexpr int kCalls = 8;
    for (int i = 0; i < kCalls; ++i) rt.spawn(occupy_the_pool(occupancy, kCalls));
    ASSERT_TRUE(occupancy->all_finished.wait());
    // Eight calls are queued at once, and no more than two may be inside together.
    EXPECT_LE(occupancy->peak.load(), 2);
    // Only shows that the calls were counted; reaching 2 depends on timing and is not required.
    EXPECT_GE(occupancy->peak.load(), 1);
}

}  // namespace
