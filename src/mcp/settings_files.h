// Reading and writing AI clients' settings files so that an edit keeps
// everything it does not change: JSON and JSONC through json5::Document,
// TOML through toml_edit::Document.
#pragma once

#include "core/result.h"
#include "json5/document.h"
#include "toml_edit/document.h"

#include <filesystem>
#include <string>

namespace mcp::settings_files {

namespace fs = std::filesystem;

// A missing or blank file is an empty object. Errors: "Could not read {}: {}",
// "Existing {} is not valid JSON/JSONC: {}", "{} root must be an object.".
core::Result<json5::Document> load_json_object(const fs::path& path);

// A missing or blank file is an empty document. Errors: "Could not read {}: {}",
// "Existing {} is not valid TOML: {}".
core::Result<toml_edit::Document> load_toml(const fs::path& path);

// Replaces the file with `text` unless it holds that already: the folder is
// made when missing ("Could not create {}: {}"), the previous file is copied
// beside it with the backup suffix, and the new text is written atomically
// with the old file's permission bits ("Could not write {}: {}"). A file
// reached through a symbolic link is written where the link points.
// A new file ends with a line break.
core::Status write_text(const fs::path& path, std::string text);

}  // namespace mcp::settings_files
