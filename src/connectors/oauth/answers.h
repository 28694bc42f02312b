// Reading an authorization server's answers; private to the OAuth module.
#pragma once

#include "core/json.h"

#include <string>
#include <string_view>

namespace connectors::oauth {

// The body as JSON; null when it is not JSON.
core::Json body_json(const std::string& body);

// The error member of a refusal: "error_description" when present, else
// "error"; the chosen member must be a string, otherwise `fallback`.
std::string refusal_reason(const core::Json& body, std::string_view fallback);

}  // namespace connectors::oauth
