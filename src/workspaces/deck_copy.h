// Starting a project deck as a Drive copy of an existing Google Slides deck,
// keeping only the slides the user chose, and linking the copy to the
// project. The source deck is only read.
#pragma once

#include "core/json.h"
#include "core/result.h"
#include "gslides/client.h"
#include "runtime/forward.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pptx_preview {
struct Services;
}

namespace workspaces {

inline constexpr std::string_view kNoSuchSlideText = "The deck has {} slides; there is no slide {}.";

// The `objectId`s of the deck's slides, in deck order; entries without a
// string id are not counted.
std::vector<std::string> slide_ids(const core::Json& deck);

// The slides to delete so that the 1-based positions in `keep` stay, in
// deck order; the first position that is 0 or past the last slide fails.
core::Result<std::vector<std::string>> slides_to_delete(const std::vector<std::string>& slide_ids,
                                                        const std::vector<std::uint32_t>& keep);

// The batch update that leaves the copy with the kept slides: a blank slide
// first when none are kept (from the copy's own "BLANK" layout when it has
// one), then one deleteObject per slide that goes.
core::Result<core::Json> trim_requests(const core::Json& copy, const std::vector<std::uint32_t>& keep);

// The copy's tab object with "slides" added. Only the read of the source
// waits for a missing grant; the copy stays in Drive when a later step fails.
runtime::Task<core::Result<core::Json>> copy_workspace_google_deck(gslides::client::Google google,
                                                                   pptx_preview::Services* recent,
                                                                   std::string workspace_id, std::string source,
                                                                   std::string title, std::vector<std::uint32_t> keep);

}  // namespace workspaces
