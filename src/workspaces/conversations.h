// Conversations: one compact JSON file per conversation in "conversations",
// its summary in the projects index.
#pragma once

#include "core/json.h"
#include "core/result.h"
#include "workspaces/state.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace workspaces {

inline constexpr std::string_view kInvalidConversationIdText = "Invalid conversation id.";

inline constexpr std::string_view kConversationsFolder = "conversations";
inline constexpr std::string_view kNewChatTitle = "New chat";
inline constexpr std::string_view kMcpLogKey = "mcp_log";
inline constexpr std::string_view kConversationGoneText = "That conversation is no longer in Hub.";
inline constexpr std::string_view kNoSuchConversationText = "No such conversation";

// "{id}.json" in "conversations"; the id must be letters, digits and '-'.
core::Result<std::filesystem::path> conversation_path(std::string_view conversation_id);
// Makes the folder the conversation file goes in.
core::Status make_conversations_folder(const std::filesystem::path& file);
// The stored value; an empty object when the file is missing or not JSON,
// core::kCouldNotReadText when something there cannot be read at all.
core::Result<core::Json> read_body(const std::filesystem::path& file);
// read_body in two steps: the stored bytes (none when the file is missing),
// then the value they hold.
core::Result<std::optional<std::string>> read_body_text(const std::filesystem::path& file);
core::Json body_of(const std::optional<std::string>& text);
// Writes the value compactly, replacing the file whole.
core::Status write_body(const std::filesystem::path& file, const core::Json& body);

// With state::STATE() held: moves the summary to the front, stamped now;
// null when the index has none.
ConversationSummary* bring_to_front(Index& index, std::string_view conversation_id);

// The front end's commands. A new conversation belongs to an existing
// project and is answered as its summary object; loading answers null
// while nothing was saved; saving keeps a stored "mcp_log" the body lacks
// and moves the conversation to the front; merging only records the mark.
core::Result<core::Json> create_conversation(std::string_view workspace_id);
core::Result<core::Json> load_conversation(std::string_view conversation_id);
core::Status save_conversation(std::string_view conversation_id, std::string_view title, const core::Json& body);
core::Status delete_conversation(std::string_view conversation_id);
core::Status set_conversation_merged(std::string_view conversation_id, const std::optional<std::string>& into);

}  // namespace workspaces
