#include "mcp_editor/log_queue.h"

#include "core/log.h"
#include "mcp_editor/mcp_editor.h"
#include "platform/shell.h"
#include "runtime/runtime.h"
#include "workspaces/mcp_log.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

namespace mcp_editor {
namespace {

struct Queued {
    platform::Shell* shell;
    std::string conversation_id;
    core::Json entry;
};

struct Queue {
    std::mutex mutex;
    std::condition_variable idle;
    std::deque<Queued> entries;
    bool writing = false;
};

Queue& queue() {
    static Queue made;
    return made;
}

// Ends the writer's turn however its task ends, so that a later call starts
// a writer again. A run time that stops midway drops the writer: the entries
// still queued go with it, since the shell they would be announced on may be
// going too (the Hub's exit waits for the queue before it stops anything).
class WriterTurn {
public:
    WriterTurn() = default;
    WriterTurn(const WriterTurn&) = delete;
    WriterTurn& operator=(const WriterTurn&) = delete;
    ~WriterTurn() {
        if (!ended_) {
            std::lock_guard lock(queue().mutex);
            queue().entries.clear();
            end();
        }
    }
    // With the queue's lock held.
    void end() {
        ended_ = true;
        queue().writing = false;
        queue().idle.notify_all();
    }

private:
    bool ended_ = false;
};

// One conversation's consecutive entries, written together.
runtime::Task<void> write_run(std::deque<Queued>::const_iterator from, std::deque<Queued>::const_iterator to) {
    std::vector<core::Json> records;
    for (auto at = from; at != to; ++at) records.push_back(at->entry);
    auto append = [id = from->conversation_id, records = std::move(records)] {
        return workspaces::append_mcp_log_records(id, records);
    };
    const auto appended = co_await runtime::run_blocking(std::move(append));
    // A failed append is no failure of the calls, and announces nothing.
    if (!appended.ok()) co_return;
    for (auto at = from; at != to; ++at) {
        at->shell->emit(event_names::log_appended, core::Json{{"conversation_id", at->conversation_id}, {"entry", at->entry}});
    }
}

runtime::Task<void> write_queued() {
    WriterTurn turn;
    for (;;) {
        std::deque<Queued> batch;
        {
            std::lock_guard lock(queue().mutex);
            if (queue().entries.empty()) {
                turn.end();
                co_return;
            }
            batch.swap(queue().entries);
        }
        for (auto from = batch.cbegin(); from != batch.cend();) {
            const auto to = std::find_if(from, batch.cend(), [&](const Queued& next) {
                return next.conversation_id != from->conversation_id || next.shell != from->shell;
            });
            try {
                co_await write_run(from, to);
            } catch (const std::exception& failure) {
                core::log_line("mcp_editor", "could not write the tool-call log: {}", failure.what());
            }
            from = to;
        }
    }
}

}  // namespace

bool log_queue::add(platform::Shell& shell, std::string conversation_id, core::Json entry) {
    std::lock_guard lock(queue().mutex);
    queue().entries.push_back(Queued{&shell, std::move(conversation_id), std::move(entry)});
    if (queue().writing) return false;
    queue().writing = true;
    return true;
}

runtime::Task<void> log_queue::start_writer() {
    auto executor = co_await boost::asio::this_coro::executor;
    boost::asio::co_spawn(boost::asio::make_strand(executor), write_queued(), [](std::exception_ptr failure) {
        if (!failure) return;
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            core::log_line("mcp_editor", "the tool-call log's writer failed: {}", error.what());
        } catch (...) {
            core::log_line("mcp_editor", "the tool-call log's writer failed");
        }
    });
}

bool wait_for_log(std::chrono::milliseconds limit) {
    std::unique_lock lock(queue().mutex);
    return queue().idle.wait_for(lock, limit, [] { return queue().entries.empty() && !queue().writing; });
}

}  // namespace mcp_editor
