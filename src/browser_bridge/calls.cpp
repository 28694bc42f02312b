/*
 * Matches calls sent to a connection with the answers that arrive later, by request id. call()
 * stores an entry holding the sending half of a one-shot reply, sends the envelope and waits on
 * the receiving half. Whoever ends the call, be it an answer, an upload, a cancellation or a lost
 * connection, first takes the entry out of the table under its lock, so one entry is answered at
 * most once. An exported picture is written to a file that travels with the reply and is deleted
 * along with whichever object holds it last.
 */
#include "browser_bridge/calls.h"

#include "core/files.h"
#include "core/text.h"
#include "paths/paths.h"
#include "pptx_file/write_atomic.h"
#include "runtime/oneshot.h"
#include "runtime/runtime.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

namespace browser_bridge {
namespace {

namespace fs = std::filesystem;

// Longer than any call is ever given; beyond it the clock arithmetic of the
// timer could overflow, so such a call simply waits for its answer.
constexpr std::chrono::milliseconds kUnlimited = std::chrono::hours(24 * 366);

// A parked PNG upload. It goes with the answer through the one-shot reply, so
// whichever way the answer ends (read by the caller, dropped because the
// waiter timed out or left, never claimed) the file is removed with it.
class ParkedFile {
public:
    // An object without a path owns nothing. Because the moves are declared, the class has no
    // copies, so a file has one owner at a time.
    ParkedFile() = default;
    explicit ParkedFile(fs::path path) : path_(std::move(path)) {}
    // The source is emptied explicitly, because a moved-from path is left in an unspecified state.
    // If it kept its text, the source's destructor would delete the file that now belongs to this
    // object.
    ParkedFile(ParkedFile&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    ParkedFile& operator=(ParkedFile&& other) noexcept {
        // Without this test a self-move would delete the very file the object holds.
        if (this != &other) {
            remove();
            path_ = std::exchange(other.path_, {});
        }
        return *this;
    }
    ~ParkedFile() { remove(); }

    const fs::path& path() const { return path_; }
    bool empty() const { return path_.empty(); }

private:
    void remove() {
        if (path_.empty()) return;
        // The destructor runs this, so errors are taken as a code and dropped instead of thrown. A
        // file that has already gone is no error.
        std::error_code ignored;
        fs::remove(path_, ignored);
        path_.clear();
    }

    fs::path path_;
};

// `png` is filled by complete_export_upload alone; the other answers pass an empty ParkedFile.
struct Delivery {
    core::Json payload;
    ParkedFile png;
};

// Accepts 1 to 64 characters, each a hex digit or '-'. A UUID of 36 characters passes; "../a"
// fails at its first dot, so no accepted id can leave the export folder.
bool is_request_id_text(std::string_view id) {
    if (id.empty() || id.size() > 64) return false;
    for (char c : id) {
        if (c != '-' && core::hex_digit_value(c) < 0) return false;
    }
    return true;
}

// This is an ordinary payload with ok false. call() therefore returns it as a delivered answer,
// not as an error of its own, and its caller has to look at "ok".
core::Json disconnected_answer(Peer peer) {
    core::Json answer = core::Json::object();
    answer["ok"] = false;
    answer["error"] = std::string(peer == Peer::addin ? kAddinDisconnectedText : kExtensionDisconnectedText);
    return answer;
}

}  // namespace

// The take functions move entries out under the lock and hand them to the caller, so replies are
// sent or destroyed once the lock is free.
struct PendingCalls::Table {
    struct Entry {
        runtime::OneshotSender<Delivery> reply;
        std::string connection_id;
        Peer peer = Peer::extension;
        std::string type;  // the envelope's "type"
        // Tells a call from a later one registered under the same request id,
        // so the earlier call's clean-up never removes its successor.
        std::uint64_t serial = 0;
    };

    mutable std::mutex mutex;
    std::unordered_map<std::string, Entry> entries;
    // Raised before use, so the first call gets 1 and the default 0 marks an entry that was never
    // added.
    std::uint64_t next_serial = 0;

    // Registers the call; answers its serial and the entry it replaced.
    std::pair<std::uint64_t, std::optional<Entry>> add(const std::string& id, Entry entry) {
        // A replaced entry is moved out and returned, which leaves it to the caller to drop it
        // after the lock is released.
        std::lock_guard lock(mutex);
        entry.serial = ++next_serial;
        const auto serial = entry.serial;
        std::optional<Entry> replaced;
        if (auto found = entries.find(id); found != entries.end()) {
            replaced = std::move(found->second);
            found->second = std::move(entry);
        } else {
            entries.emplace(id, std::move(entry));
        }
        return {serial, std::move(replaced)};
    }

    std::optional<Entry> take(const std::string& id) {
        std::lock_guard lock(mutex);
        auto found = entries.find(id);
        if (found == entries.end()) return std::nullopt;
        Entry entry = std::move(found->second);
        entries.erase(found);
        return entry;
    }

    // If call A registers id x with serial 1 and call B replaces it with serial 2, A's clean-up
    // asks for x with serial 1, finds 2 and leaves B's entry alone.
    std::optional<Entry> take_own(const std::string& id, std::uint64_t serial) {
        std::lock_guard lock(mutex);
        auto found = entries.find(id);
        if (found == entries.end() || found->second.serial != serial) return std::nullopt;
        Entry entry = std::move(found->second);
        entries.erase(found);
        return entry;
    }

    // An answer from a connection the call was not sent to leaves the entry where it is, still
    // waiting for the right one.
    std::optional<Entry> take_from(const std::string& connection_id, const std::string& id) {
        std::lock_guard lock(mutex);
        auto found = entries.find(id);
        if (found == entries.end() || found->second.connection_id != connection_id) return std::nullopt;
        Entry entry = std::move(found->second);
        entries.erase(found);
        return entry;
    }

    std::vector<Entry> take_all_of(const std::string& connection_id) {
        std::vector<Entry> taken;
        std::lock_guard lock(mutex);
        // erase() returns the next position, so the iterator is advanced by hand only when nothing
        // was erased.
        for (auto it = entries.begin(); it != entries.end();) {
            if (it->second.connection_id == connection_id) {
                taken.push_back(std::move(it->second));
                it = entries.erase(it);
            } else {
                ++it;
            }
        }
        return taken;
    }

    class EntryGuard;
};

// Removes a call's own entry however its task ends, including a task
// destroyed by a stopping run time, so no entry outlives its waiter.
class PendingCalls::Table::EntryGuard {
public:
    EntryGuard(std::weak_ptr<Table> table, std::string id, std::uint64_t serial)
        : table_(std::move(table)), id_(std::move(id)), serial_(serial) {}
    EntryGuard(const EntryGuard&) = delete;
    EntryGuard& operator=(const EntryGuard&) = delete;
    ~EntryGuard() {
        if (auto table = table_.lock()) {
            // Dropped here, outside the table's lock, because a sender's
            // destructor takes the reply's own lock.
            auto entry = table->take_own(id_, serial_);
        }
    }

private:
    // Weak, because a waiting call may outlive the PendingCalls object; once the table is gone
    // there is nothing left to remove.
    std::weak_ptr<Table> table_;
    std::string id_;
    std::uint64_t serial_;
};

PendingCalls::PendingCalls() : table_(std::make_shared<Table>()) {}
PendingCalls::~PendingCalls() = default;

// Registers, sends, then waits. The entry has to be in the table before the envelope goes out,
// since an answer may arrive before send() returns. A failed send, a timeout and a dropped reply
// are errors; an answer that reports failure is still a CallAnswer.
runtime::Task<core::Result<CallAnswer>> PendingCalls::call(CallRequest request, SendEnvelope send) {
    auto [reply, receiver] = runtime::make_oneshot<Delivery>();
    Table::Entry entry;
    entry.reply = std::move(reply);
    entry.connection_id = request.connection_id;
    entry.peer = request.peer;
    // Read before the envelope is moved into send(). target_of() later reports it for a pending
    // call; without a string "type" it stays empty.
    if (const auto type = request.envelope.find("type"); type != request.envelope.end() && type->is_string()) {
        entry.type = type->get<std::string>();
    }
    auto [serial, replaced] = table_->add(request.request_id, std::move(entry));
    replaced.reset();  // wakes the call it replaces with "bridge rpc cancelled"
    // From here each way out passes through the guard. After a normal answer the entry has already
    // been taken, and the guard finds nothing to do.
    Table::EntryGuard guard(table_, request.request_id, serial);

    auto sent = send(request.connection_id, std::move(request.envelope));
    if (!sent) co_return sent.take_error();

    core::Result<Delivery> delivered = core::fail(std::string(kCallCancelledText));
    if (request.timeout >= kUnlimited) {
        delivered = co_await receiver.receive();
    } else {
        // A negative timeout is raised to zero, so -5 ms waits as long as 0 ms does.
        const runtime::Duration limit = request.timeout < std::chrono::milliseconds::zero()
                                            ? runtime::Duration::zero()
                                            : runtime::Duration(request.timeout);
        delivered = co_await receiver.receive(limit, "bridge rpc");
    }
    if (!delivered) {
        // The two failures are told apart by their text. kReplyDroppedText means the entry was
        // destroyed unanswered, by cancel() or by a later call with the same id; any other error
        // is reported as a timeout in the wording for the peer.
        if (delivered.error() == runtime::kReplyDroppedText) co_return core::fail(std::string(kCallCancelledText));
        co_return core::fail(std::string(request.peer == Peer::addin ? kAddinTimeoutText : kExtensionTimeoutText));
    }

    // This local owns the parked file until the coroutine ends, so the picture stays on disk while
    // it is read and goes afterwards, also when the read fails.
    Delivery delivery = std::move(delivered).value();
    CallAnswer answer{std::move(delivery.payload), std::nullopt};
    if (!delivery.png.empty()) {
        // Captures a copy of the path, not the ParkedFile, so the reading job neither owns the
        // file nor refers to this coroutine's locals.
        auto read = [path = delivery.png.path()] { return core::read_file_bytes(path); };
        auto bytes = co_await runtime::run_blocking(std::move(read));
        if (!bytes) co_return core::fail("failed to read png: {}", bytes.error());
        answer.png = std::move(*bytes);
    }
    co_return answer;
}

// Goes by request id alone, without asking where the answer came from; complete_from adds that
// check. An unknown id, or a second answer to the same call, is ignored.
void PendingCalls::complete(const std::string& request_id, core::Json payload) {
    auto entry = table_->take(request_id);
    if (!entry) return;
    // A waiter that already left drops the answer; a late answer is harmless.
    (void)entry->reply.send(Delivery{std::move(payload), ParkedFile()});
}

void PendingCalls::complete_from(const std::string& connection_id, const std::string& request_id,
                                 core::Json payload) {
    auto entry = table_->take_from(connection_id, request_id);
    if (!entry) return;
    (void)entry->reply.send(Delivery{std::move(payload), ParkedFile()});
}

void PendingCalls::cancel(const std::string& request_id) {
    // Taking the entry is the whole work: it is destroyed on return, after the table's lock is
    // released, and the dropped reply wakes the caller with kCallCancelledText.
    auto entry = table_->take(request_id);
}

bool PendingCalls::has_pending(const std::string& request_id) const {
    std::lock_guard lock(table_->mutex);
    return table_->entries.contains(request_id);
}

// Returns copies, so the result stays valid when the call ends, but the call may be over by the
// time the caller reads it.
std::optional<PendingCalls::Target> PendingCalls::target_of(const std::string& request_id) const {
    std::lock_guard lock(table_->mutex);
    const auto found = table_->entries.find(request_id);
    if (found == table_->entries.end()) return std::nullopt;
    return Target{found->second.peer, found->second.connection_id, found->second.type};
}

std::size_t PendingCalls::pending_count() const {
    std::lock_guard lock(table_->mutex);
    return table_->entries.size();
}

void PendingCalls::connection_ended(const std::string& connection_id) {
    // The entries leave the table together and are answered without its lock. Each answer is
    // worded for the peer its own entry names.
    for (auto& entry : table_->take_all_of(connection_id)) {
        (void)entry.reply.send(Delivery{disconnected_answer(entry.peer), ParkedFile()});
    }
}

core::Result<std::string> PendingCalls::complete_export_upload(const std::string& request_id, std::string_view png,
                                                               std::optional<std::uint32_t> width,
                                                               std::optional<std::uint32_t> height) {
    // The id names a file, so it must never carry a path of its own.
    if (!is_request_id_text(request_id)) return core::fail("invalid request id");
    const fs::path folder = TRY(paths::plotwright_dir()) / kExportsFolder;
    std::error_code created;
    // A folder that already exists is not an error here.
    fs::create_directories(folder, created);
    if (created) return core::fail("failed to create mcp-exports dir: {}", created.message());

    // The id "ab-12" gives "ce-export-ab-12.png". A second upload for the same id writes to the
    // same path.
    const fs::path file = folder / ("ce-export-" + request_id + ".png");
    TRY_OR(pptx_file::write_atomic(file, png), "failed to write png: {}");
    // Takes charge of the file as soon as it is written, so each later way out removes it unless
    // it is handed to a waiter.
    ParkedFile parked(file);
    std::string path_text = core::to_utf8_lossy(file.string());

    core::Json payload = core::Json::object();
    payload["ok"] = true;
    if (width) payload["pngWidth"] = *width;
    if (height) payload["pngHeight"] = *height;
    // Looked up after the write, so a waiter that wakes finds the whole file. The returned path
    // tells where the picture was written; by then the file may already have been read and
    // removed.
    auto entry = table_->take(request_id);
    // With nobody waiting, `parked` removes the picture on the way out.
    if (entry) (void)entry->reply.send(Delivery{std::move(payload), std::move(parked)});
    return path_text;
}

// Empties the folder but keeps the folder itself. It doesn't consult the table of pending calls,
// so an upload still waiting to be read would lose its file too.
core::Status clean_export_folder() {
    const fs::path folder = TRY(paths::plotwright_dir()) / kExportsFolder;
    std::error_code failed;
    fs::directory_iterator entries(folder, failed);
    if (failed) {
        // A missing folder leaves nothing to clean and counts as success.
        if (failed == std::errc::no_such_file_or_directory) return {};
        return core::fail("failed to clean mcp-exports: {}", failed.message());
    }
    for (const auto& entry : entries) {
        std::error_code removed;
        fs::remove_all(entry.path(), removed);
        // Stops at the first entry that can't be removed; those after it stay in place.
        if (removed) return core::fail("failed to clean mcp-exports: {}", removed.message());
    }
    return {};
}

}  // namespace browser_bridge
