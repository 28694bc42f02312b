#include "gdocs/gdocs.h"

namespace gdocs {

core::Result<std::string> document_id(std::string_view text) {
    return core::fail("\"{}\" is not a Google Doc: pass its URL (https://docs.google.com/document/d/\u2026) or a gdocs: ref.",
                      text);
}

}  // namespace gdocs
