/*
 * Lets one process per product folder act as the running instance and passes the arguments and
 * working folder of later processes to it. claim_single_instance loops over two attempts: take the
 * flock and go on to become_first, or send the launch with forward. The winner binds the socket
 * and starts one thread, where serve waits for connections and answer decodes, hands over and
 * acknowledges them one after another. The lock descriptor moves from the claim into the guard's
 * State, so it stays held until the guard's destructor has stopped the thread and removed the
 * socket file.
 */
#include "platform/single_instance.h"

#include "core/files.h"
#include "core/log.h"
#include "paths/paths.h"
#include "platform/relaunch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <thread>

namespace platform {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr char kMagic[4] = {'Q', 'S', 'I', '1'};
constexpr char kAck = 'K';
// Checked against the count field before any argument is read; a count of exactly 65536 still
// passes.
constexpr std::uint32_t kMaxArgs = 65536;
constexpr std::uint32_t kMaxMessage = 4 * 1024 * 1024;
// How long either side waits for the other in the middle of a message.
constexpr int kIoTimeoutMs = 3000;
// The pause between rounds in claim_single_instance, so that waiting for a holder that is still
// starting doesn't spin.
constexpr auto kRetryPause = std::chrono::milliseconds(20);

// A descriptor closed when it goes out of scope.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    // The source is left at -1, so exactly one object closes the descriptor. become_first relies
    // on this when the lock changes hands.
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        // Without this test, a self-move would close the descriptor and then keep -1.
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    // Zero is a valid descriptor, so the test is against negative values, which is also what a
    // failed open or socket call stores here.
    explicit operator bool() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// The address of a socket file. sun_path holds 107 bytes; a deeper product
// folder is reached through this process's descriptor of the folder
// (/proc/self/fd/N/...), which names the same file by a short path.
struct SocketAddress {
    sockaddr_un address{};
    Fd folder;  // keeps the short path valid while it is used
};

// Fills in an address for bind or connect. The caller has to keep the whole result alive until
// that call returns, because a shortened path resolves through the folder descriptor held beside
// it.
core::Result<SocketAddress> socket_address(const fs::path& socket_file) {
    SocketAddress result;
    result.address.sun_family = AF_UNIX;
    std::string path = socket_file.string();
    // The size leaves out the terminating zero. With a sun_path of 108 bytes, a path of 107 still
    // fits directly, and one of 108 takes the detour through the folder.
    if (path.size() >= sizeof(result.address.sun_path)) {
        result.folder = Fd(::open(socket_file.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!result.folder) {
            return core::fail("could not open {}: {}", socket_file.parent_path().string(), core::os_error_text(errno));
        }
        // With descriptor 7 and the name instance.sock this gives /proc/self/fd/7/instance.sock,
        // 29 bytes however deep the folder lies.
        path = "/proc/self/fd/" + std::to_string(result.folder.get()) + "/" + socket_file.filename().string();
        if (path.size() >= sizeof(result.address.sun_path)) {
            return core::fail("the socket name {} is too long", socket_file.filename().string());
        }
    }
    // Copies the terminating zero as well; the checks above guarantee room for it.
    std::memcpy(result.address.sun_path, path.c_str(), path.size() + 1);
    return result;
}

// The limit applies to each single send or recv call, not to a whole message. A call that runs out
// of time returns -1, which send_all and receive_exactly report as false.
void set_io_timeouts(int fd) {
    timeval tv{};
    // 3000 ms becomes 3 s and 0 µs; 2500 would become 2 s and 500000 µs.
    tv.tv_sec = kIoTimeoutMs / 1000;
    tv.tv_usec = (kIoTimeoutMs % 1000) * 1000;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool send_all(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // A stream socket may take only part of the data, hence the loop. MSG_NOSIGNAL turns a
        // peer that has gone into an EPIPE error; otherwise SIGPIPE would by default end the
        // process.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// True only when all the bytes arrived. A peer that closes early gives 0 and a timeout gives -1;
// both end in false, with the buffer possibly part filled.
bool receive_exactly(int fd, char* into, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::recv(fd, into + got, size - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// Writes the highest byte first, whatever the machine's byte order: 258 becomes 00 00 01 02.
void append_u32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xff));
}

void append_bytes(std::string& out, const std::string& bytes) {
    append_u32(out, static_cast<std::uint32_t>(bytes.size()));
    out += bytes;
}

// Must stay in step with MessageReader::read, field for field. The single argument "a" with the
// working folder "/" gives 4 + 4 + (4 + 1) + (4 + 1) = 18 bytes.
std::string encode(const Launch& launch) {
    std::string out(kMagic, sizeof kMagic);
    append_u32(out, static_cast<std::uint32_t>(launch.args.size()));
    for (const auto& arg : launch.args) append_bytes(out, arg);
    append_bytes(out, launch.working_dir);
    return out;
}

// Reads one message, refusing anything malformed or oversized before it
// allocates for it.
class MessageReader {
public:
    explicit MessageReader(int fd) : fd_(fd) {}

    // Reads the fields in the order encode writes them. The first short read or refused value
    // abandons the message, so a caller never gets a partly filled Launch. Use a new reader for
    // each connection, since total_ keeps counting.
    std::optional<Launch> read() {
        char magic[sizeof kMagic];
        if (!receive_exactly(fd_, magic, sizeof magic) || std::memcmp(magic, kMagic, sizeof magic) != 0) {
            return std::nullopt;
        }
        const auto count = u32();
        if (!count || *count > kMaxArgs) return std::nullopt;
        Launch launch;
        for (std::uint32_t i = 0; i < *count; ++i) {
            auto arg = bytes();
            if (!arg) return std::nullopt;
            launch.args.push_back(std::move(*arg));
        }
        auto folder = bytes();
        if (!folder) return std::nullopt;
        launch.working_dir = std::move(*folder);
        return launch;
    }

private:
    std::optional<std::uint32_t> u32() {
        // Unsigned bytes matter here: a signed 0xff would widen to a negative number and spoil the
        // bits above it.
        unsigned char raw[4];
        if (!receive_exactly(fd_, reinterpret_cast<char*>(raw), sizeof raw)) return std::nullopt;
        total_ += sizeof raw;
        return (std::uint32_t{raw[0]} << 24) | (std::uint32_t{raw[1]} << 16) | (std::uint32_t{raw[2]} << 8) | raw[3];
    }

    std::optional<std::string> bytes() {
        const auto size = u32();
        if (!size || *size > kMaxMessage - total_) return std::nullopt;
        // A length of zero is valid and gives an empty string; receive_exactly then returns true
        // without touching the socket.
        std::string out(*size, '\0');
        if (!receive_exactly(fd_, out.data(), out.size())) return std::nullopt;
        total_ += *size;
        return out;
    }

    int fd_;
    std::uint32_t total_ = 0;
};

// True when the socket's peer runs as this user; the folder is private
// already, this only refuses what got in some other way.
bool peer_is_this_user(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    // The kernel supplies these credentials, not the peer's message. If they can't be read, the
    // peer counts as another user.
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
}

enum class Forward { delivered, nobody_listening };

// Sends the launch to the socket's listener; nobody_listening when there is
// no socket file yet or nothing accepts on it (the holder is starting).
core::Result<Forward> forward(const fs::path& socket_file, const Launch& launch) {
    // Kept in a local variable to the end of the function, so the folder descriptor is still open
    // when connect resolves the path.
    auto address = TRY(socket_address(socket_file));
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return core::fail("could not make a socket: {}", core::os_error_text(errno));
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address.address), sizeof address.address) != 0) {
        // ENOENT fits a holder that hasn't bound yet, ECONNREFUSED one that has bound but not
        // called listen, or a file left by a dead process. The caller retries on these two; other
        // errors end the claim.
        if (errno == ENOENT || errno == ECONNREFUSED) return Forward::nobody_listening;
        return core::fail("could not connect to {}: {}", socket_file.string(), core::os_error_text(errno));
    }
    set_io_timeouts(fd.get());
    if (!send_all(fd.get(), encode(launch))) {
        return core::fail("could not send the launch to the running instance: {}", core::os_error_text(errno));
    }
    char ack = 0;
    // The byte comes only after the other side's handler has returned, so a handler that takes
    // longer than kIoTimeoutMs makes this launch fail although it was received. A connection
    // closed without the byte means the message was refused or the process stopped.
    if (!receive_exactly(fd.get(), &ack, 1) || ack != kAck) {
        return core::fail("the running instance did not acknowledge the launch");
    }
    return Forward::delivered;
}

}  // namespace

// Everything the guard owns. Once the thread runs, it uses listener, wake and on_second_launch
// without a lock, so these must not be changed or closed until it has been joined.
struct SingleInstanceGuard::State {
    fs::path lock_file;
    fs::path socket_file;
    Fd lock;
    Fd listener;
    Fd wake;  // an eventfd that ends the listening thread
    SecondLaunchHandler on_second_launch;
    std::thread thread;

    void serve();
    void answer(int connection);
};

// The body of the listening thread. It sleeps in poll without a time limit and handles one
// connection at a time, so further launches wait in the listen queue while answer runs.
void SingleInstanceGuard::State::serve() {
    for (;;) {
        pollfd watched[2] = {{listener.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR) continue;
            core::log_line("shell", "the single-instance listener stopped: {}", core::os_error_text(errno));
            return;
        }
        // Looked at before the listener, so a shutdown wins over a connection that arrives at the
        // same moment. The event is never read back and so stays signalled.
        if (watched[1].revents != 0) return;
        if ((watched[0].revents & POLLIN) == 0) continue;
        Fd connection(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!connection) continue;
        answer(connection.get());
    }
}

void SingleInstanceGuard::State::answer(int connection) {
    // Checked before a byte is read, so another user's message is never parsed. Returning here
    // closes the connection, which the sender sees as a missing acknowledgement.
    if (!peer_is_this_user(connection)) {
        core::log_line("shell", "refused a launch message from another user");
        return;
    }
    set_io_timeouts(connection);
    auto launch = MessageReader(connection).read();
    if (!launch) {
        core::log_line("shell", "ignored a malformed launch message");
        return;
    }
    // The handler comes before the acknowledgement, so the sender can't exit believing its launch
    // was taken while it is still pending here. An empty handler is allowed; the launch is then
    // acknowledged and dropped.
    if (on_second_launch) on_second_launch(std::move(*launch));
    send_all(connection, std::string(1, kAck));
}

SingleInstanceGuard::SingleInstanceGuard(std::unique_ptr<State> state) : state_(std::move(state)) {}

SingleInstanceGuard::~SingleInstanceGuard() {
    // An eventfd takes exactly eight bytes per write; a value above zero makes it readable and so
    // wakes poll in serve.
    const std::uint64_t one = 1;
    if (::write(state_->wake.get(), &one, sizeof one) != sizeof one) {
        core::log_line("shell", "could not wake the single-instance listener: {}", core::os_error_text(errno));
    }
    // Must come before the descriptors are closed, since the thread polls them, and before State
    // is destroyed, since a thread still joinable at that point would terminate the process.
    if (state_->thread.joinable()) state_->thread.join();
    state_->listener.reset();
    // Removed while the lock is still held, so it can only be our own file.
    ::unlink(state_->socket_file.c_str());
    // Last on purpose: as soon as the lock is free, another process may bind its own socket at the
    // same path.
    state_->lock.reset();
}

const fs::path& SingleInstanceGuard::socket_path() const { return state_->socket_file; }

core::Result<Launch> current_launch() {
    Launch launch;
    launch.args = TRY(own_arguments());
    // With an error code, current_path reports a working folder that has been deleted or can't be
    // read through ec instead of throwing.
    std::error_code ec;
    launch.working_dir = fs::current_path(ec).string();
    if (ec) return core::fail("could not read the working folder: {}", ec.message());
    return launch;
}

namespace {

// This process holds the lock: replace whatever is at the socket path and
// listen there.
core::Result<std::unique_ptr<SingleInstanceGuard>> become_first(Fd lock, const fs::path& lock_file,
                                                                 const fs::path& socket_file,
                                                                 SecondLaunchHandler on_second_launch) {
    auto state = std::make_unique<SingleInstanceGuard::State>();
    state->lock_file = lock_file;
    state->socket_file = socket_file;
    state->lock = std::move(lock);
    state->on_second_launch = std::move(on_second_launch);

    // bind refuses a path that already exists, even if the process that made it is dead. Holding
    // the lock is what makes the removal right: no other holder can be listening there.
    if (::unlink(socket_file.c_str()) != 0 && errno != ENOENT) {
        return core::fail("could not remove the old socket {}: {}", socket_file.string(), core::os_error_text(errno));
    }
    auto address = TRY(socket_address(socket_file));
    state->listener = Fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!state->listener) return core::fail("could not make a socket: {}", core::os_error_text(errno));
    if (::bind(state->listener.get(), reinterpret_cast<const sockaddr*>(&address.address), sizeof address.address) != 0) {
        return core::fail("could not listen on {}: {}", socket_file.string(), core::os_error_text(errno));
    }
    // From here on launches can connect; up to the backlog they queue in the kernel until the
    // thread below starts accepting.
    if (::listen(state->listener.get(), 16) != 0) {
        // Saved first because unlink may overwrite errno.
        const int err = errno;
        ::unlink(socket_file.c_str());
        return core::fail("could not listen on {}: {}", socket_file.string(), core::os_error_text(err));
    }
    state->wake = Fd(::eventfd(0, EFD_CLOEXEC));
    if (!state->wake) {
        const int err = errno;
        ::unlink(socket_file.c_str());
        return core::fail("could not make an event descriptor: {}", core::os_error_text(err));
    }
    // The thread keeps a plain pointer. Moving the unique_ptr into the guard leaves the State
    // object at the same address, so the pointer holds until the destructor has joined the thread.
    auto* serving = state.get();
    state->thread = std::thread([serving] { serving->serve(); });
    return std::make_unique<SingleInstanceGuard>(std::move(state));
}

}  // namespace

core::Result<InstanceClaim> claim_single_instance(const Launch& launch, SecondLaunchHandler on_second_launch,
                                                  std::chrono::milliseconds wait) {
    const fs::path folder = TRY(paths::create_plotwright_dir());
    const fs::path lock_file = folder / kInstanceLockFile;
    const fs::path socket_file = folder / kInstanceSocketFile;

    // O_CLOEXEC matters for the lock itself: a flock belongs to the open file, so a program
    // started from here that inherited the descriptor would keep the lock held after this process
    // ends. O_NOFOLLOW refuses a symbolic link under the lock's name.
    Fd lock(::open(lock_file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!lock) return core::fail("could not open {}: {}", lock_file.string(), core::os_error_text(errno));

    const auto deadline = Clock::now() + wait;
    for (;;) {
        // Tried again on every round, so if the holder exits or dies while this process waits,
        // this process becomes the first instead of running into the deadline.
        if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
            InstanceClaim claim;
            // The lock and the handler are moved out inside a loop, which works because this
            // branch always returns: TRY passes a failure straight up, and there is no further
            // round.
            claim.guard = TRY(become_first(std::move(lock), lock_file, socket_file, std::move(on_second_launch)));
            return claim;
        }
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return core::fail("could not lock {}: {}", lock_file.string(), core::os_error_text(errno));

        if (TRY(forward(socket_file, launch)) == Forward::delivered) return InstanceClaim{};
        // Checked after the attempt, so even a wait of zero tries the lock and the socket once.
        if (Clock::now() >= deadline) {
            return core::fail("another instance holds {} but does not answer on {}", lock_file.string(),
                              socket_file.string());
        }
        std::this_thread::sleep_for(kRetryPause);
    }
}

}  // namespace platform
