// New shapes for a slide's shape tree, and what a picture file tells of
// itself. The builders take the id and name from the caller (the id from
// SlideDoc::next_shape_id) and make elements with the part's own prefixes;
// the result goes into the tree with SlideDoc::append.
#pragma once

#include "core/json_fwd.h"
#include "core/result.h"
#include "pptx/shapes.h"
#include "pptx/xml.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace pptx::shapes {

// A picture stretched over its frame, showing the image of relationship
// `image_rel` (an r:embed of the slide's relationships).
xml::Element new_picture(const xml::Ns& ns, std::uint32_t id, std::string_view name, std::string_view description,
                         std::string_view image_rel, const Frame& frame);

// An empty text box without fill that grows with its text.
xml::Element new_textbox(const xml::Ns& ns, std::uint32_t id, std::string_view name, const Frame& frame);

// A preset-geometry shape styled by the theme (accent1 line and fill, the
// minor font in lt1), its text centred in the middle.
xml::Element new_autoshape(const xml::Ns& ns, std::uint32_t id, std::string_view name, std::string_view geometry,
                           const Frame& frame);

// a:prstGeom of the preset, with an empty a:avLst; the name is not checked.
xml::Element rect_geometry(std::string_view a_prefix, std::string_view preset);

// a:noFill for "none", a:solidFill for a hex colour; `label` names the
// value in the message for anything else.
core::Result<xml::Element> color_fill(const core::Json& value, std::string_view a_prefix, std::string_view label);

// The pixel size a PNG, GIF or JPEG states in its first bytes; nothing for
// anything else or a header cut short.
std::optional<std::pair<std::uint32_t, std::uint32_t>> image_size(std::string_view bytes);

// A picture file an agent names: its bytes and its extension in lower case.
struct PictureFile {
    std::string bytes;
    std::string extension;
};

// Reads a picture file only when it can be placed: the extension must be an
// image type the editor registers, the path a regular file of at most
// 512 MiB (a FIFO or a device is refused without waiting on it), and its
// first bytes those of its type. Fails with the media type's message or
// "could not read {path}: {reason}".
core::Result<PictureFile> read_picture_file(std::string_view path);

}  // namespace pptx::shapes
