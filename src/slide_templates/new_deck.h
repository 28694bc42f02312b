// New .pptx files from PowerPoint templates, and the check a .pptx or .potx
// passes before it is stored as a template.
#pragma once

#include "core/json_fwd.h"
#include "core/result.h"
#include "slide_templates/records.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace slide_templates {

// The bytes to store and the deck's slide count.
struct Prepared {
    std::string bytes;
    std::uint64_t slides = 0;
};

// Checks a package, counts its slides and turns a template package (.potx)
// into a presentation; a .pptx needing no change comes back byte for byte.
core::Result<Prepared> prepare_package(std::string_view bytes);

// Adds a written file to Recent files.
using RememberFile = std::function<void(const std::filesystem::path&)>;

// Writes a new .pptx at `path` from the PowerPoint template of that name
// (Blank when none), adds it to Recent files, records its origin; answers
// {"file_path", "slides", "template"}.
core::Result<core::Json> create_pptx(const RememberFile& remember, const std::optional<std::string>& template_name,
                                     const std::filesystem::path& path, bool overwrite);
// The same from a template already found: names may repeat across spaces,
// ids do not.
core::Result<core::Json> create_pptx_from(const RememberFile& remember, const PptxTemplate& chosen,
                                          const std::filesystem::path& path, bool overwrite);

}  // namespace slide_templates
