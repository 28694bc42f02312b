// Strict member readers for the registry's JSON records: a member of the
// wrong type makes the record invalid, a missing one keeps the default the
// caller put in place, and null is accepted only where a text is optional.
#pragma once

#include "connectors/store.h"
#include "core/json_fwd.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace connectors::json_fields {

// Required text: false when missing or not a text.
bool read_text(const core::Json& object, std::string_view key, std::string& out);
// Text, null or missing (absent).
bool read_optional_text(const core::Json& object, std::string_view key, std::optional<std::string>& out);
// A list of texts, or missing (left as it is).
bool read_texts(const core::Json& object, std::string_view key, std::vector<std::string>& out);
// A boolean, or missing (left as it is).
bool read_bool(const core::Json& object, std::string_view key, bool& out);
// The "auth" member: one of auth_text's words, or missing (left as it is).
bool read_auth(const core::Json& object, AuthKind& out);

}  // namespace connectors::json_fields
