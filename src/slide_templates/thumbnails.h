// Pictures of saved Google templates for the template screens. A cached
// picture is answered at once and brought up to date by a refresh that runs
// on its own, at most one per Google file in the whole process; only a
// template without a cached picture waits for Google.
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"
#include "gslides/client.h"
#include "runtime/forward.h"
#include "thumb_cache/templates.h"

namespace slide_templates {

// What a picture request needs besides the template's id: Google access,
// the run time the refresh is left running on, and the windows to tell.
struct ThumbnailServices {
    gslides::client::Google google;
    runtime::Runtime* runtime = nullptr;  // no run time: no refresh
    thumb_cache::Emit emit;
};

// The PNG bytes of the template's first slide (or first page), or a
// rejection text: "That template is no longer saved.", the store's error,
// "no-access" when Google access is missing, else Google's message.
runtime::Task<core::Result<std::string>> slide_template_thumbnail(ThumbnailServices services, std::string id);
runtime::Task<core::Result<std::string>> doc_template_thumbnail(ThumbnailServices services, std::string id);

// The refresh of one template's picture: nothing when the key ("slides:{}",
// "docs:{}" with the file id) is already refreshing; "template-thumb-updated"
// with the template's id when a new picture was stored; failures dropped.
runtime::Task<void> refresh_template_thumbnail(gslides::client::Google google, thumb_cache::Emit emit, std::string kind,
                                               std::string template_id, std::string file_id);

}  // namespace slide_templates
