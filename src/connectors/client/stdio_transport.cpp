// A connector as a child process: newline-delimited JSON-RPC over its
// standard input and output. The child runs in a process group of its own so
// that closing the client also ends whatever the connector started (a shell
// wrapper, a server it launched); its standard error is discarded.
#include "connectors/client/transport.h"
#include "core/env.h"
#include "core/files.h"
#include "core/json.h"
#include "core/spawn.h"
#include "runtime/mutex.h"
#include "runtime/oneshot.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <system_error>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace connectors::client {

namespace asio = boost::asio;
using core::Json;

namespace {

// A connector that never ends a line would otherwise grow our buffer for
// ever; past this the reader gives up and the process is killed.
constexpr std::size_t kMaxLineBytes = std::size_t{64} * 1024 * 1024;
// An answer that carries a picture is some hundred kilobytes: read in 8 kB
// pieces it took a score of turns through the run time.
constexpr std::size_t kReadChunk = 256 * 1024;
// The Hub's own variables (its session token among them) are not the
// connector's business.
constexpr std::string_view kHubVariablePrefix = "PLOTWRIGHT_";
constexpr std::string_view kClosedText = "the connection was closed";

struct Pipe {
    int read = -1;
    int write = -1;
    ~Pipe() {
        if (read >= 0) ::close(read);
        if (write >= 0) ::close(write);
    }
    int take_read() { return std::exchange(read, -1); }
    int take_write() { return std::exchange(write, -1); }
};

core::Status open_pipe(Pipe& pipe) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return core::fail(core::os_error_text(errno));
    pipe.read = ends[0];
    pipe.write = ends[1];
    return {};
}

std::vector<std::string> child_environment(const std::map<std::string, std::string>& env) {
    std::vector<std::string> texts;
    for (const auto& [name, value] : core::env_all()) {
        if (name.starts_with(kHubVariablePrefix) || name == "PATH" || env.contains(name)) continue;
        texts.push_back(name + "=" + value);
    }
    for (const auto& [name, value] : env) {
        if (name != "PATH") texts.push_back(name + "=" + value);
    }
    texts.push_back("PATH=" + login_path());
    return texts;
}

// The child with stdin and stdout on the pipes, stderr on /dev/null, in a
// process group of its own.
core::Result<pid_t> spawn_child(const std::string& program, const std::vector<std::string>& args,
                                const std::map<std::string, std::string>& env, Pipe& to_child, Pipe& from_child) {
    return core::spawn_child({.program = program,
                              .args = args,
                              .environment = child_environment(env),
                              .stdin_fd = to_child.read,
                              .stdout_fd = from_child.write,
                              .detach = core::ChildLaunch::Detach::own_group});
}

void kill_group(pid_t pid) {
    if (::kill(-pid, SIGKILL) != 0) ::kill(pid, SIGKILL);
}

void wait_for_exit(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// One write() that cannot raise SIGPIPE: a connector that has exited must
// give us EPIPE, not end the Hub. The signal is held back on this thread for
// the call and a pending one is swallowed.
ssize_t write_without_sigpipe(int fd, const char* data, std::size_t size) {
    sigset_t pipe_signal, previous;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
    const ssize_t put = ::write(fd, data, size);
    const int saved = errno;
    if (put < 0 && saved == EPIPE && !sigismember(&previous, SIGPIPE)) {
        const timespec now{0, 0};
        while (::sigtimedwait(&pipe_signal, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = saved;
    return put;
}

using Slots = std::map<std::uint64_t, runtime::OneshotSender<Json>>;

// The requests waiting for their answers, shared by the client and its
// reader. The lock is held only to insert or take out one entry.
struct Pending {
    std::mutex mutex;
    Slots slots;
    // Set once nothing can answer any more (the reader ended, or the client
    // closed): a request inserted after that is dropped at once.
    bool closed = false;
    // Set once the child is reaped: its process id may be reused from then on.
    std::atomic<bool> child_reaped{false};

    // The sender of a closed table goes with this call, waking its receiver
    // with a dropped reply.
    void insert(std::uint64_t id, runtime::OneshotSender<Json> sender) {
        std::lock_guard lock(mutex);
        if (closed) return;
        slots.insert_or_assign(id, std::move(sender));
    }
    std::optional<runtime::OneshotSender<Json>> take(std::uint64_t id) {
        std::lock_guard lock(mutex);
        auto found = slots.find(id);
        if (found == slots.end()) return std::nullopt;
        auto sender = std::move(found->second);
        slots.erase(found);
        return sender;
    }
    // Wakes every waiter, and whoever inserts later, with a dropped reply.
    void drop_all() {
        Slots dropped;
        {
            std::lock_guard lock(mutex);
            closed = true;
            dropped.swap(slots);
        }
    }
};

// What the reader task owns: the child's standard output on a strand of
// its own. Only the task holds it, so it goes with the task, also when the
// run time ends first.
struct Reader {
    Reader(asio::strand<asio::io_context::executor_type> strand, int fd, pid_t child,
           std::shared_ptr<Pending> pending)
        : out(strand, fd), child(child), pending(std::move(pending)) {}

    asio::posix::stream_descriptor out;
    pid_t child;
    std::shared_ptr<Pending> pending;
};

// An answer with a non-negative integer id goes to whoever waits for it;
// everything else (log lines, server requests and notifications, odd ids) is
// dropped.
void deliver(Pending& pending, std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) return;
    auto parsed = core::read_peer_message(line);
    if (!parsed) return;
    const auto id = answer_id(*parsed);
    if (!id) return;
    auto sender = pending.take(*id);
    if (sender) (void)sender->send(std::move(*parsed));
}

// Runs until the connector's output ends (it exited, crashed or was
// closed) or a line grows too long; then the requests still waiting, and any
// made later, fail at once.
runtime::Task<void> read_answers(std::shared_ptr<Reader> reader) {
    std::string buffer;
    std::size_t scanned = 0;
    std::array<char, kReadChunk> chunk;
    for (;;) {
        boost::system::error_code error;
        const std::size_t got = co_await reader->out.async_read_some(
            asio::buffer(chunk), asio::redirect_error(asio::use_awaitable, error));
        if (error) break;
        buffer.append(chunk.data(), got);
        std::size_t start = 0;
        for (auto end = buffer.find('\n', scanned); end != std::string::npos; end = buffer.find('\n', start)) {
            deliver(*reader->pending, std::string_view(buffer).substr(start, end - start));
            start = end + 1;
        }
        buffer.erase(0, start);
        scanned = buffer.size();
        if (buffer.size() > kMaxLineBytes) {
            if (!reader->pending->child_reaped.load()) kill_group(reader->child);
            break;
        }
    }
    reader->pending->drop_all();
}

// A descriptor lent to asio for one wait, handed back (not closed) however
// the wait ends.
struct BorrowedDescriptor {
    asio::posix::stream_descriptor descriptor;
    ~BorrowedDescriptor() { descriptor.release(); }
};

// Holds nothing of the run time but the reader's address, so that a client
// dropped after the run time has gone (at the Hub's exit) is still
// destroyed safely: the group is killed and the reader, which owns the
// output, ends with it.
class StdioTransport final : public Client::Transport {
public:
    StdioTransport(int stdin_fd, pid_t child, std::shared_ptr<Pending> pending, std::weak_ptr<Reader> reader)
        : stdin_fd_(stdin_fd), child_(child), pending_(std::move(pending)), reader_(std::move(reader)) {}

    ~StdioTransport() override {
        ::close(stdin_fd_);
        if (pending_->child_reaped.load()) return;
        kill_group(child_);
        // Reaped off the run time: the destructor may run on a worker.
        try {
            std::thread([child = child_] { wait_for_exit(child); }).detach();
        } catch (const std::system_error&) {
            // No thread to spare: the child stays a zombie until the Hub exits.
        }
    }

    runtime::Task<ClientResult<Json>> exchange(Json message, std::uint64_t id, std::string method,
                                               Limits limits) override {
        auto [sender, receiver] = runtime::make_oneshot<Json>();
        pending_->insert(id, std::move(sender));
        // However this request ends (an error, a time-out, a caller that
        // stops waiting), its slot goes.
        struct Forget {
            Pending& pending;
            std::uint64_t id;
            ~Forget() { pending.take(id); }
        } forget{*pending_, id};

        auto written = co_await write_line(core::to_compact_json(message), limits, method);
        if (!written.ok()) co_return written.error();
        auto answer = co_await receiver.receive(limits.request, method);
        if (!answer && answer.error() == runtime::kReplyDroppedText) {
            co_return ClientError::message(fmt::format(fmt::runtime(kServerStoppedText), kClosedText));
        }
        if (!answer) co_return ClientError::message(fmt::format(fmt::runtime(kTimedOutText), method));
        co_return std::move(*answer);
    }

    runtime::Task<ClientResult<Done>> send_notification(Json message, Limits limits) override {
        std::string method = message.value("method", "");
        auto written = co_await write_line(core::to_compact_json(message), limits, std::move(method));
        co_return written;
    }

    runtime::Task<void> close() override {
        auto guard = co_await child_lock_.lock();
        if (pending_->child_reaped.load()) co_return;
        stop_reading();
        kill_group(child_);
        // Nothing can answer them any more.
        pending_->drop_all();
        const pid_t child = child_;
        co_await runtime::run_blocking(wait_for_exit, child);
        pending_->child_reaped.store(true);
    }

    int process_id() const override { return child_; }

private:
    // The whole line within the request limit: a connector that stops
    // reading its input (with the pipe full) times the message out instead
    // of holding this and every later message up.
    runtime::Task<ClientResult<Done>> write_line(std::string line, Limits limits, std::string method) {
        auto write = write_whole_line(std::move(line));
        auto within = co_await runtime::with_timeout(std::move(write), limits.request, method);
        if (!within) co_return ClientError::message(fmt::format(fmt::runtime(kTimedOutText), method));
        co_return std::move(*within);
    }

    // The whole line, under the stdin lock so that lines never interleave.
    runtime::Task<ClientResult<Done>> write_whole_line(std::string line) {
        line += '\n';
        auto guard = co_await stdin_lock_.lock();
        std::size_t done = 0;
        while (done < line.size()) {
            const ssize_t put = write_without_sigpipe(stdin_fd_, line.data() + done, line.size() - done);
            if (put >= 0) {
                done += static_cast<std::size_t>(put);
                continue;
            }
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                co_return ClientError::message(fmt::format(fmt::runtime(kServerStoppedText), core::os_error_text(errno)));
            }
            // The pipe is full: wait until the connector has read some.
            boost::system::error_code error;
            auto executor = co_await asio::this_coro::executor;
            BorrowedDescriptor input{asio::posix::stream_descriptor(executor, stdin_fd_)};
            co_await input.descriptor.async_wait(asio::posix::stream_descriptor::wait_write,
                                                 asio::redirect_error(asio::use_awaitable, error));
            // Cut off by the time limit: that is a time-out, not a stopped server.
            if (error == asio::error::operation_aborted) throw boost::system::system_error(error);
            if (error) co_return ClientError::message(fmt::format(fmt::runtime(kServerStoppedText), error.message()));
        }
        co_return Done{};
    }

    // Ends the reader even if something outside the group still holds the
    // connector's output open.
    void stop_reading() {
        auto reader = reader_.lock();
        if (!reader) return;
        asio::post(reader->out.get_executor(), [reader] {
            boost::system::error_code ignored;
            reader->out.close(ignored);
        });
    }

    const int stdin_fd_;
    runtime::AsyncMutex stdin_lock_;
    pid_t child_;
    runtime::AsyncMutex child_lock_;
    std::shared_ptr<Pending> pending_;
    std::weak_ptr<Reader> reader_;
};

}  // namespace

runtime::Task<ClientResult<std::unique_ptr<Client::Transport>>> start_stdio(
    std::string command, std::vector<std::string> args, std::map<std::string, std::string> env) {
    const auto could_not_start = [&command](std::string_view why) {
        return ClientError::message(fmt::format(fmt::runtime(kCouldNotStartText), command, why));
    };
    // The search looks at the disk: off the run time's workers.
    const std::string program = co_await runtime::run_blocking(resolve_command, command);
    Pipe to_child;
    Pipe from_child;
    if (auto opened = open_pipe(to_child); !opened) co_return could_not_start(opened.error());
    if (auto opened = open_pipe(from_child); !opened) co_return could_not_start(opened.error());
    auto spawned = spawn_child(program, args, env, to_child, from_child);
    if (!spawned) co_return could_not_start(spawned.error());
    const pid_t child = *spawned;
    // Our ends only: the child's copies must close when it exits, so that
    // its end of output reaches the reader.
    ::close(to_child.take_read());
    ::close(from_child.take_write());
    const int stdin_fd = to_child.take_write();
    ::fcntl(stdin_fd, F_SETFL, ::fcntl(stdin_fd, F_GETFL) | O_NONBLOCK);

    auto executor = co_await asio::this_coro::executor;
    auto& context = static_cast<asio::io_context&>(asio::query(executor, asio::execution::context));
    auto pending = std::make_shared<Pending>();
    auto reader = std::make_shared<Reader>(asio::make_strand(context), from_child.take_read(), child, pending);
    auto transport = std::make_unique<StdioTransport>(stdin_fd, child, pending, reader);
    asio::co_spawn(reader->out.get_executor(), read_answers(reader), asio::detached);
    co_return std::unique_ptr<Client::Transport>(std::move(transport));
}

}  // namespace connectors::client
