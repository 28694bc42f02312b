// Reading the file a command is given.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace slide_editor {

struct FileRead {
  std::vector<std::uint8_t> bytes;
  std::string error;    // why the file could not be read; empty when it was
  bool opened = false;  // whether it could at least be opened
};

// The whole regular file at `path`. It is opened without waiting and checked
// on the descriptor, so a FIFO or a device is refused at once ("it is not a
// file"; a folder: "it is a folder") instead of waiting for a writer or
// reading forever. Other errors are the system's text.
FileRead read_regular_file(const std::string& path);

}  // namespace slide_editor
