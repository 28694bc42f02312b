// What the editor's preview shows in an empty placeholder: the prompt text
// and the placeholder's own emptiness test.
#pragma once

#include <optional>
#include <string_view>

#include "model/resolve.h"

namespace sheetloom_render {

// A placeholder other than a picture or media shape with no text body or
// an empty one.
bool empty_placeholder(const sheetloom_model::Shape& shape);

// The built-in prompt of a placeholder type; none for the date, footer,
// slide number, header and slide image.
std::optional<std::string_view> prompt_text(sheetloom_model::PhType type);

// The prompt body of an empty placeholder: its parent's text when the
// parent carries a custom prompt, else (on slides only) the built-in prompt,
// anchored at the bottom, centred, unbulleted and 14 points for the types
// that offer an icon. None for a shape that is no placeholder or has no
// prompt.
std::optional<sheetloom_model::text::TextBody> prompt_body(const sheetloom_model::resolve::Ctx& resolve,
                                                           const sheetloom_model::Shape& shape);

}  // namespace sheetloom_render
