#include "main/allocator.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace {

using hub::AllocatorStart;
using Env = std::map<std::string, std::string>;

std::optional<std::string> value_in(const Env& env, std::string_view name) {
    const auto found = env.find(std::string(name));
    if (found == env.end()) return std::nullopt;
    return found->second;
}

// One start of the Hub as the environment `env` sees it: the plan, applied.
AllocatorStart start(Env& env) {
    AllocatorStart plan =
        hub::plan_allocator_start(value_in(env, hub::kTunablesVariable), value_in(env, hub::kCallerTunablesVariable));
    for (const auto& [name, value] : plan.changes) {
        if (value) {
            env[name] = *value;
        } else {
            env.erase(name);
        }
    }
    return plan;
}

TEST(AllocatorStartTest, the_first_start_turns_the_caches_off_and_the_second_gives_the_environment_back) {
    struct Case { const char* what; std::optional<std::string> tunables; std::string in_force; };
    const Case cases[] = {
        {"no tunables", std::nullopt, "glibc.malloc.tcache_count=0"},
        {"empty tunables", "", "glibc.malloc.tcache_count=0"},
        {"other tunables", "glibc.malloc.check=3", "glibc.malloc.check=3:glibc.malloc.tcache_count=0"},
        {"several", "glibc.malloc.check=3:glibc.malloc.mxfast=0",
         "glibc.malloc.check=3:glibc.malloc.mxfast=0:glibc.malloc.tcache_count=0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Env env{{"HOME", "/home/someone"}};
        if (c.tunables) env[std::string(hub::kTunablesVariable)] = *c.tunables;
        const Env caller = env;

        EXPECT_TRUE(start(env).restart);
        EXPECT_EQ(value_in(env, hub::kTunablesVariable), c.in_force);

        EXPECT_FALSE(start(env).restart);
        EXPECT_EQ(env, caller);
    }
}

TEST(AllocatorStartTest, a_cache_size_the_caller_chose_is_kept_without_a_restart) {
    for (const std::string tunables : {"glibc.malloc.tcache_count=7", "glibc.malloc.check=3:glibc.malloc.tcache_count=0"}) {
        const AllocatorStart plan = hub::plan_allocator_start(tunables, std::nullopt);
        EXPECT_FALSE(plan.restart) << tunables;
        EXPECT_TRUE(plan.changes.empty()) << tunables;
    }
}

TEST(AllocatorStartTest, an_unknown_saved_value_leaves_the_tunables_and_never_restarts) {
    Env env{{std::string(hub::kTunablesVariable), "glibc.malloc.tcache_count=0"},
            {std::string(hub::kCallerTunablesVariable), "something else"}};
    EXPECT_FALSE(start(env).restart);
    EXPECT_EQ(env, (Env{{std::string(hub::kTunablesVariable), "glibc.malloc.tcache_count=0"}}));
}

}  // namespace
