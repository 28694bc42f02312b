/*
 * Keeps each conversation as a JSON file of its own, while its title, project, time and place in
 * the list live in the shared index. An id must pass the character check in conversation_path
 * before it becomes a file name, and the commands that change the index do so under state::STATE()
 * and write it back with save_index. A new conversation gets only an index entry; its file appears
 * once a body is written. Saving touches both, the file first and then the index.
 */
#include "workspaces/conversations.h"

#include "core/files.h"
#include "core/json.h"
#include "pptx_file/write_atomic.h"
#include "workspaces/projects.h"

#include <algorithm>
#include <mutex>
#include <system_error>

namespace workspaces {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kUnreadableText = "Could not read the conversation: {}";
// The largest conversation file read: a long chat with its agents' log
// takes a few megabytes.
constexpr std::uint64_t kMaxConversationBytes = std::uint64_t{128} * 1024 * 1024;

// The id becomes part of a file name, so dots and slashes are refused: "a1-b2" passes, "../a1" and
// an empty id do not. The ranges are compared directly, so the locale has no say.
bool valid_conversation_id(std::string_view id) {
    return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    });
}

// The body to store: the front end's, with the stored log carried over when
// the body is an object that has none of its own.
core::Json with_stored_log(const core::Json& stored, core::Json body) {
    // A body with its own log wins over the stored one, and a body that is not an object has no
    // place for a log; both are stored as given.
    if (!body.is_object() || body.contains(kMcpLogKey)) return body;
    if (stored.is_object()) {
        if (auto log = stored.find(kMcpLogKey); log != stored.end()) body[std::string(kMcpLogKey)] = *log;
    }
    return body;
}

}  // namespace

core::Result<fs::path> conversation_path(std::string_view conversation_id) {
    if (!valid_conversation_id(conversation_id)) return core::fail(std::string(kInvalidConversationIdText));
    return TRY(app_data_folder()) / kConversationsFolder / (std::string(conversation_id) + ".json");
}

core::Status make_conversations_folder(const fs::path& file) { return make_folder(file.parent_path()); }

// A conversation file that cannot be read at all is not written over: its
// log is unknown, and the read may work next time.
core::Result<std::optional<std::string>> read_body_text(const fs::path& file) {
    return core::read_own_file(file, kMaxConversationBytes);
}

core::Json body_of(const std::optional<std::string>& text) {
    if (!text) return core::Json::object();
    auto value = core::read_json(*text);
    if (!value.ok()) return core::Json::object();
    return std::move(value).value();
}

core::Result<core::Json> read_body(const fs::path& file) { return body_of(TRY(read_body_text(file))); }

core::Status write_body(const fs::path& file, const core::Json& body) {
    return pptx_file::write_atomic(file, core::to_portable_compact_json(body));
}

ConversationSummary* bring_to_front(Index& index, std::string_view conversation_id) {
    auto& list = index.conversations;
    auto it = std::find_if(list.begin(), list.end(), [&](const ConversationSummary& c) { return c.id == conversation_id; });
    if (it == list.end()) return nullptr;
    it->updated_at_ms = now_ms();
    // Moves one entry and keeps the order of the rest: A, B, C with C found becomes C, A, B. The
    // time is stamped before this, because `it` may refer to another summary afterwards.
    std::rotate(list.begin(), it, it + 1);
    return &list.front();
}

core::Result<core::Json> create_conversation(std::string_view workspace_id) {
    std::lock_guard lock(state::STATE());
    Index& index = index_mut();
    // Checked under the same lock as the insertion, so the project cannot disappear between the
    // two.
    if (!find_workspace(index, workspace_id)) return core::fail(std::string(kWorkspaceGoneText));
    ConversationSummary summary;
    summary.id = new_id();
    summary.workspace_id = std::string(workspace_id);
    summary.title = std::string(kNewChatTitle);
    summary.updated_at_ms = now_ms();
    index.conversations.insert(index.conversations.begin(), summary);
    TRY(save_index(index));
    return summary_json(summary);
}

core::Result<core::Json> load_conversation(std::string_view conversation_id) {
    const fs::path file = TRY(conversation_path(conversation_id));
    auto text = TRY(core::read_own_file(file, kMaxConversationBytes));
    // A conversation that was created but never saved has no file, which is no error. Broken JSON
    // does fail below, unlike in read_body, which turns it into an empty object.
    if (!text) return core::Json();
    auto value = core::read_json(*text);
    if (!value.ok()) return core::fail(fmt::format(fmt::runtime(kUnreadableText), value.error()));
    return std::move(value).value();
}

core::Status save_conversation(std::string_view conversation_id, std::string_view title, const core::Json& body) {
    const fs::path file = TRY(conversation_path(conversation_id));
    TRY(make_conversations_folder(file));
    // Held from reading the stored log to writing the file, so an agent's
    // log entry appended meanwhile is never lost.
    std::lock_guard files(state::CONVERSATION_FILES());
    TRY(write_body(file, with_stored_log(TRY(read_body(file)), body)));
    // Taken while the file lock is still held, as both guards last until the function returns.
    // Code that needs both locks must take them in this order, or two threads can block each
    // other.
    std::lock_guard lock(state::STATE());
    Index& index = index_mut();
    ConversationSummary* summary = bring_to_front(index, conversation_id);
    if (!summary) return core::fail(std::string(kConversationGoneText));
    // A conversation of kind kMcpKind keeps its title whatever the front end sends, but still
    // moves to the front.
    if (summary->kind != kMcpKind) summary->title = std::string(title);
    return save_index(index);
}

core::Status delete_conversation(std::string_view conversation_id) {
    const fs::path file = TRY(conversation_path(conversation_id));
    std::error_code ignored;
    // A conversation that was never saved has no file to remove, so the outcome is not looked at
    // and the index entry goes either way.
    fs::remove(file, ignored);
    std::lock_guard lock(state::STATE());
    Index& index = index_mut();
    std::erase_if(index.conversations, [&](const ConversationSummary& c) { return c.id == conversation_id; });
    return save_index(index);
}

core::Status set_conversation_merged(std::string_view conversation_id, const std::optional<std::string>& into) {
    std::lock_guard lock(state::STATE());
    Index& index = index_mut();
    auto it = std::find_if(index.conversations.begin(), index.conversations.end(),
                           [&](const ConversationSummary& c) { return c.id == conversation_id; });
    if (it == index.conversations.end()) return core::fail(std::string(kNoSuchConversationText));
    // An empty `into` clears the mark. The conversation's time and place in the list stay as they
    // were.
    it->merged_into = into;
    return save_index(index);
}

}  // namespace workspaces
