/*
 * Reads document ids and inline picture refs by passing the Docs prefix, address marker and error
 * texts to the parsers shared with Slides.
 */
#include "gdocs/gdocs.h"
#include "gslides/gslides.h"

namespace gdocs {
namespace {

constexpr std::string_view kDocsPrefix = "gdocs:";

constexpr gslides::refs::FileKind kDocument{
    .prefix = kDocsPrefix,
    .address_marker = "/document/",
    .names_none = "\"{}\" names no document.",
    .not_a_file =
        "\"{}\" is not a Google Doc: pass its URL (https://docs.google.com/document/d/\u2026) or a "
        "gdocs: ref.",
};

}  // namespace

core::Result<std::string> document_id(std::string_view text) { return gslides::refs::file_id(text, kDocument); }

core::Result<GDocsRef> GDocsRef::parse(std::string_view text) {
    // Exactly two pieces are asked for, document and image, which is why the return below can
    // index both without a further check.
    auto pieces = gslides::refs::chart_ref_pieces(text, kDocsPrefix, 2);
    if (!pieces) {
        return core::fail(
            "\"{}\" is not a Google Docs chart ref: expected {}<document id>/<image id>, as inspect_presentation "
            "returns.",
            text, kDocsPrefix);
    }
    return GDocsRef{std::move((*pieces)[0]), std::move((*pieces)[1])};
}

}  // namespace gdocs
