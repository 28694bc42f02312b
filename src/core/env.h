// Reading the process environment. Nothing is cached: every call reads the
// environment afresh. The program changes its own environment only first
// thing in main, before any thread exists (main/allocator.h); tests change
// it through testing::ScopedEnv.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace core {

// The variable's value; absent when it is unset or not valid UTF-8.
std::optional<std::string> env_var(const char* name);

// The value with Unicode white space trimmed from both ends; absent when
// unset, not valid UTF-8, or empty after trimming.
std::optional<std::string> env_var_trimmed(const char* name);

// True when the variable is exactly "1" or "true" in any letter case.
bool env_flag_one_or_true(const char* name);

// Every variable of the environment as (name, value) byte strings, in the
// order the environment holds them. Never fails.
std::vector<std::pair<std::string, std::string>> env_all();

// How many processors this process may run on: its CPU affinity (taskset, a
// container's CPU set), which can be far fewer than the machine has. At
// least 1.
std::size_t usable_cores();

}  // namespace core
