// Placeholder until the document previews land.
#include "gdocs_head/preview.h"
#include "runtime/runtime.h"

namespace gdocs_head {

runtime::Task<core::Result<Json>> preview_doc(App, std::string) { co_return core::fail("not built yet"); }
runtime::Task<core::Result<std::string>> preview_html(App, std::string) { co_return core::fail("not built yet"); }
std::string sanitize_html(std::string_view) { return {}; }

}  // namespace gdocs_head
