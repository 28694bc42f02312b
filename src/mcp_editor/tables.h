// The relay's three process-wide tables, each made on first use, behind its
// own mutex and kept until the process ends. A mutex is held for one lookup,
// insertion or removal only: never across a wait or an emission, and never
// two at once.
#pragma once

#include "core/json.h"
#include "runtime/mutex.h"
#include "runtime/oneshot.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

namespace mcp_editor {

struct Pending {
    std::optional<runtime::OneshotSender<core::Json>> responder;  // empty once answered
    bool acked = false;
};

template <typename T>
struct Guarded {
    std::mutex mutex;
    T value;
};

namespace pending {
// Request id -> its answer channel, from the announcement to the request's end.
Guarded<std::unordered_map<std::string, Pending>>& P();
}  // namespace pending

namespace shown {
// Canonical paths of files the relay sent to the editor with a file action;
// added, never removed.
Guarded<std::set<std::string>>& S();
}  // namespace shown

// Canonical path -> its lock. The table shares its name with the lookup
// below, as a type, so that it reads `file_lock::L()`.
struct file_lock {
    static Guarded<std::map<std::string, std::unique_ptr<runtime::AsyncMutex>>>& L();
};
// The lock of a canonical path, made on first use and never removed: calls
// on one path hold it for their whole exchange.
runtime::AsyncMutex& file_lock(const std::string& canonical_path);

}  // namespace mcp_editor
