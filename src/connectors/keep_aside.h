// A store file that exists but does not read is never overwritten: before
// the next write replaces it, it is renamed beside itself under a dated
// name, so whatever it held can still be recovered by hand.
#pragma once

#include "core/result.h"

#include <filesystem>
#include <string_view>

namespace connectors {

// Renames `path` to `damaged_pattern` (one "{}" for the unix seconds) in the
// same folder, never over an earlier kept file. Nothing to do when the file
// is gone. With `make_private` the kept file is made 0600. The error is the
// file system's text.
core::Status keep_aside(const std::filesystem::path& path, std::string_view damaged_pattern, bool make_private);

}  // namespace connectors
