// The relayed calls' log entries on their way to the conversation files.
//
// Writing an entry rewrites the conversation file and saves the projects
// index, each flushed to disk: several milliseconds that the agent waiting
// for the answer has no use for. So an answered call only queues its entry
// and replies; one writer per process takes the queue in the order the calls
// ended, and writes each run of entries of one conversation in one append.
// A call queues its entry while it still holds its path's lock, so the next
// call on the path queues after it: the log keeps the calls' order.
#pragma once

#include "core/json.h"
#include "runtime/forward.h"

#include <string>

namespace platform {
class Shell;
}

namespace mcp_editor::log_queue {

// Queues the entry; true when no writer is running, and the caller starts
// one with start_writer().
bool add(platform::Shell& shell, std::string conversation_id, core::Json entry);

// Spawns the writer on the calling task's executor: it writes what is queued
// until the queue is empty, and emits "mcp-log-appended" for each entry
// written.
runtime::Task<void> start_writer();

}  // namespace mcp_editor::log_queue
