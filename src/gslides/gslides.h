// Google Slides: how agents, the front end and the local HTTP API name a
// presentation and a chart picture in it, turned into ids.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace gslides {

// The id of the presentation a text names, read from (after trimming white
// space) a "gslides:" reference (its first piece, chart references
// included), an editor address ".../presentation/d/{id}/...", or a bare id
// of at least 20 id characters. The error quotes the trimmed text.
core::Result<std::string> presentation_id(std::string_view text);

// One picture in a deck: "gslides:{presentation}/{slide}/{image}".
struct GSlidesRef {
    std::string presentation;
    std::string slide;
    std::string image;

    // The "gslides:" prefix is optional; the error quotes the text as given.
    static core::Result<GSlidesRef> parse(std::string_view text);
    std::string to_ref() const;

    bool operator==(const GSlidesRef&) const = default;
};

// How Google files of one kind are named; Google Docs reads its references
// with the same rules.
namespace refs {

// True when `piece` may be a file or object id in a reference or a bare id:
// ASCII letters, digits, "-", "_", "." and ":". "." and ".." are refused,
// since ids also name folders of cached files.
bool is_id(std::string_view piece);

struct FileKind {
    std::string_view prefix;          // "gslides:"
    std::string_view address_marker;  // "/presentation/"
    std::string_view names_none;      // format of the message for a bad reference
    std::string_view not_a_file;      // format of the message for anything else
};

// The id of the file `text` names: a prefixed reference, an editor address
// or a bare id.
core::Result<std::string> file_id(std::string_view text, const FileKind& kind);

// The `count` ids of a chart reference, with or without `prefix`; nothing
// when the text is not one.
std::optional<std::vector<std::string>> chart_ref_pieces(std::string_view text, std::string_view prefix,
                                                         std::size_t count);

}  // namespace refs

}  // namespace gslides
