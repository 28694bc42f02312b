#include "main/allocator.h"

#include "platform/relaunch.h"

#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define HUB_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HUB_SANITIZER_ALLOCATOR 1
#endif
#endif

namespace hub {

namespace {

constexpr std::string_view kCallerUnset = "unset";
constexpr std::string_view kCallerSet = "set:";
constexpr std::string_view kThreadCacheTunable = "glibc.malloc.tcache_count=";

std::string name_of(std::string_view variable) { return std::string(variable); }

}  // namespace

AllocatorStart plan_allocator_start(const std::optional<std::string>& tunables,
                                    const std::optional<std::string>& caller_tunables) {
    AllocatorStart plan;
    if (caller_tunables) {
        // The second start: the setting is in force; give back the caller's.
        if (*caller_tunables == kCallerUnset) {
            plan.changes.emplace_back(name_of(kTunablesVariable), std::nullopt);
        } else if (caller_tunables->starts_with(kCallerSet)) {
            plan.changes.emplace_back(name_of(kTunablesVariable), caller_tunables->substr(kCallerSet.size()));
        }
        plan.changes.emplace_back(name_of(kCallerTunablesVariable), std::nullopt);
        return plan;
    }
    // Whoever started the Hub chose the caches' size themselves.
    if (tunables && tunables->find(kThreadCacheTunable) != std::string::npos) return plan;
    plan.restart = true;
    std::string wanted = tunables && !tunables->empty() ? *tunables + ":" : std::string();
    wanted += kNoThreadCaches;
    plan.changes.emplace_back(name_of(kTunablesVariable), std::move(wanted));
    plan.changes.emplace_back(name_of(kCallerTunablesVariable),
                              tunables ? std::string(kCallerSet) + *tunables : std::string(kCallerUnset));
    return plan;
}

#if defined(__GLIBC__) && !defined(HUB_SANITIZER_ALLOCATOR)
namespace {

std::optional<std::string> raw_env(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

void set_env(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name.c_str());
    }
}

}  // namespace
#endif

void settle_the_allocator(const Arguments& args) {
#if defined(__GLIBC__)
#if !defined(HUB_SANITIZER_ALLOCATOR)
    // A sanitizer brings its own allocator, which reads no tunables.
    const AllocatorStart plan = plan_allocator_start(raw_env(kTunablesVariable), raw_env(kCallerTunablesVariable));
    std::vector<std::pair<std::string, std::optional<std::string>>> before;
    for (const auto& [name, value] : plan.changes) {
        before.emplace_back(name, raw_env(name));
        set_env(name, value);
    }
    if (plan.restart) {
        // Returns only when the program could not be started again.
        (void)platform::exec_program("/proc/self/exe", args);
        // Not started again (no /proc, or the program file is gone): run as
        // we are, with the caller's environment.
        for (const auto& [name, value] : before) set_env(name, value);
    }
#else
    static_cast<void>(args);
#endif
    // Blocks this large are mapped on their own and unmapped when freed; a
    // fixed threshold also stops glibc raising it after every large reply.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    mallopt(M_ARENA_MAX, 1);
#else
    static_cast<void>(args);
#endif
}

}  // namespace hub
