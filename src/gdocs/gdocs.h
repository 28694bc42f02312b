// Google Docs: how agents, the front end and the local HTTP API name a
// document and an inline picture in it.
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"

namespace gdocs {

// The id of the document a text names: a "gdocs:" reference, an editor
// address ".../document/d/{id}/..." or a bare id, read as Slides reads a
// presentation's. The error quotes the trimmed text.
core::Result<std::string> document_id(std::string_view text);

// One inline picture in a document: "gdocs:{document}/{image}".
struct GDocsRef {
    std::string document;
    std::string image;

    // The "gdocs:" prefix is optional; the error quotes the text as given.
    static core::Result<GDocsRef> parse(std::string_view text);

    bool operator==(const GDocsRef&) const = default;
};

}  // namespace gdocs
