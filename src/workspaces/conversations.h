// Conversations: one compact JSON file per conversation in "conversations",
// its summary in the projects index.
#pragma once

#include "core/json.h"
#include "core/result.h"

#include <filesystem>
#include <string_view>

namespace workspaces {

inline constexpr std::string_view kInvalidConversationIdText = "Invalid conversation id.";

// "{id}.json" in "conversations"; the id must be letters, digits and '-'.
core::Result<std::filesystem::path> conversation_path(std::string_view conversation_id);
// The stored value; an empty object when the file is missing, unreadable or
// not JSON.
core::Json read_body(const std::filesystem::path& file);

}  // namespace workspaces
