#include "mcp_editor/tables.h"

#include "mcp_editor/mcp_editor.h"

#include <utility>

namespace mcp_editor {

// The tables are never destroyed: a request may still be ending on a worker
// thread while the process runs its exit handlers.
namespace pending {
Guarded<std::unordered_map<std::string, Pending>>& P() {
    static auto* table = new Guarded<std::unordered_map<std::string, Pending>>();
    return *table;
}
}  // namespace pending

namespace shown {
Guarded<std::set<std::string>>& S() {
    static auto* table = new Guarded<std::set<std::string>>();
    return *table;
}
}  // namespace shown

Guarded<std::map<std::string, std::unique_ptr<runtime::AsyncMutex>>>& file_lock::L() {
    static auto* table = new Guarded<std::map<std::string, std::unique_ptr<runtime::AsyncMutex>>>();
    return *table;
}

runtime::AsyncMutex& file_lock(const std::string& canonical_path) {
    auto& table = file_lock::L();
    std::lock_guard lock(table.mutex);
    auto& slot = table.value[canonical_path];
    if (!slot) slot = std::make_unique<runtime::AsyncMutex>();
    return *slot;
}

void mcp_editor_ack(std::string_view request_id) {
    auto& table = pending::P();
    std::lock_guard lock(table.mutex);
    if (auto found = table.value.find(std::string(request_id)); found != table.value.end()) found->second.acked = true;
}

void mcp_editor_reply(std::string_view request_id, Json reply) {
    std::optional<runtime::OneshotSender<Json>> responder;
    {
        auto& table = pending::P();
        std::lock_guard lock(table.mutex);
        auto found = table.value.find(std::string(request_id));
        if (found == table.value.end() || !found->second.responder) return;
        responder = std::move(found->second.responder);
        found->second.responder.reset();
    }
    // Sent outside the table's lock: the send wakes the waiting request.
    static_cast<void>(responder->send(std::move(reply)));
}

}  // namespace mcp_editor
