// The "pwslide" URL scheme: "/<revision>/<index>.png?w=<pixels>" answered
// with the slide's PNG, drawn on the picture threads (picture_pool.h).
//
// Answers: 200 with the PNG, cached by the web view for a year (the URL names
// content, so the picture behind it never changes); 400 for an address that
// is not of that form; 404 with png()'s message; 503 when the picture
// threads already have as many requests waiting as they take.
#pragma once

#include "platform/shell.h"
#include "slide_render/picture_pool.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace slide_render {

inline constexpr std::string_view kBadRequestText = "expected /<revision>/<index>.png?w=<pixels>";
inline constexpr std::string_view kBusyText = "too many slide pictures are being drawn; try again";
inline constexpr std::string_view kPictureCacheControl = "max-age=31536000, immutable";

// An error answer: the status, the message as plain UTF-8 text, open to any
// origin.
platform::SchemeResponse error_response(std::uint16_t status, std::string_view message);

// Answers one request: at once when it is malformed or its picture is
// cached, otherwise from a picture thread of `pool`.
void handle_scheme(PicturePool& pool, platform::SchemeRequest request, platform::SchemeResponder respond);

// The handler that start-up registers for the scheme; it keeps the pool
// alive as long as the shell keeps the handler.
platform::SchemeHandler scheme_handler(std::shared_ptr<PicturePool> pool);

}  // namespace slide_render
