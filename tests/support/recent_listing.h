// Putting a local file into Recent files the way an opening does, for tests
// of the commands that find their file there. Suites that include it link
// hub::pptx_preview.
#pragma once

#include "pptx_preview/file_facts.h"
#include "pptx_preview/presentations.h"
#include "pptx_preview/recent.h"

#include <filesystem>
#include <string>

namespace hubtest {

// Lists the file first and answers its reference, "pptx-file:" and its id.
inline std::string list_recent(pptx_preview::Presentations& record, const std::filesystem::path& path) {
    const std::filesystem::path canonical = std::filesystem::canonical(path);
    std::string id = pptx_preview::preview_id(canonical);
    auto held = record.lock();
    pptx_preview::push_recent(*held, id, canonical);
    return std::string(pptx_preview::kLocalPrefix) + id;
}

}  // namespace hubtest
