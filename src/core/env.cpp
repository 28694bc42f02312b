/*
 * Looks up environment variables and counts the processors open to the process. The trimmed and
 * flag lookups build on env_var, so a value that is not valid UTF-8 counts as unset for them too,
 * while env_all walks environ directly and passes the bytes on unchecked.
 */
#include "core/env.h"

#include "core/text.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace core {

std::optional<std::string> env_var(const char* name) {
    const char* raw = std::getenv(name);
    if (raw == nullptr) return std::nullopt;
    std::string value(raw);
    if (!is_valid_utf8(value)) return std::nullopt;
    return value;
}

std::optional<std::string> env_var_trimmed(const char* name) {
    auto value = env_var(name);
    if (!value) return std::nullopt;
    auto trimmed = trim_unicode_whitespace(*value);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

bool env_flag_one_or_true(const char* name) {
    auto value = env_var(name);
    return value && (*value == "1" || iequals_ascii(*value, "true"));
}

std::vector<std::pair<std::string, std::string>> env_all() {
    std::vector<std::pair<std::string, std::string>> out;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const char* eq = std::strchr(*entry, '=');
        if (eq == nullptr) {
            out.emplace_back(*entry, std::string());
        } else {
            // Splits at the first "=", so "A=b=c" gives the name "A" and the value "b=c".
            out.emplace_back(std::string(static_cast<const char*>(*entry), eq), std::string(eq + 1));
        }
    }
    return out;
}

std::size_t usable_cores() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        return static_cast<std::size_t>(std::max(1, CPU_COUNT(&allowed)));
    }
    // Reached when the affinity query fails; hardware_concurrency may return 0 for unknown, hence
    // the floor of 1.
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace core
