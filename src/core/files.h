// Plain file reading. Writing documents goes through pptx_file::write_atomic.
#pragma once

#include "core/result.h"

#include <filesystem>
#include <string>

namespace core {

// The whole file as bytes; the error is "could not read {path}: {os error}".
Result<std::string> read_file(const std::filesystem::path& path);

// Creates the folder with all missing parents; "could not create {path}: {os error}".
Result<void> create_dirs(const std::filesystem::path& path);

}  // namespace core
