// Running a real peer (node, python3) from a test and reading what it prints.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace sheetloom_model_test {

// The standard output of a shell command, or nothing when it could not run
// or exited with a failure.
inline std::optional<std::string> run_peer(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string out;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  if (pclose(pipe) != 0) return std::nullopt;
  return out;
}

}  // namespace sheetloom_model_test
