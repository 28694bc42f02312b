// The small files tests/support/hostile_inputs.py writes, whose headers ask
// for gigabytes: written once per test program into a temporary folder that
// is removed when the program ends. Programs that use this define
// HUB_HOSTILE_INPUTS as the script's path; the test names /usr/bin/python3
// as its peer first (HUB_NEED).
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace hubtest {

class HostileInputs {
 public:
  // The folder with every fixture, or an empty path when the script failed.
  static const std::filesystem::path& folder() {
    static const HostileInputs written;
    return written.folder_;
  }

  static std::vector<std::uint8_t> read(const std::string& name) {
    std::ifstream in(folder() / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  HostileInputs()
      : written_(std::filesystem::temp_directory_path() / ("hostile-inputs-" + std::to_string(::getpid()))) {
    const std::string command =
        "/usr/bin/python3 '" + std::string(HUB_HOSTILE_INPUTS) + "' '" + written_.string() + "' >/dev/null";
    if (std::system(command.c_str()) == 0) folder_ = written_;
  }
  ~HostileInputs() {
    std::error_code ignored;
    std::filesystem::remove_all(written_, ignored);
  }

  std::filesystem::path written_;
  std::filesystem::path folder_;
};

}  // namespace hubtest
