// Plain file reading. Writing documents goes through pptx_file::write_atomic.
#pragma once

#include "core/result.h"

#include <filesystem>
#include <string>

namespace core {

// The whole file as bytes; the error is "could not read {path}: {os error}".
Result<std::string> read_file(const std::filesystem::path& path);

// The same, the error being the operating system's text alone, for callers
// that word their own message.
Result<std::string> read_file_bytes(const std::filesystem::path& path);

// The operating system's text for an errno value; safe on any thread.
std::string os_error_text(int err);

// Creates the folder with all missing parents; "could not create {path}: {os error}".
Result<void> create_dirs(const std::filesystem::path& path);

}  // namespace core
