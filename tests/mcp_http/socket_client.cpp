/*
 * Drives one loopback TCP connection by hand and builds or reads the few raw bytes a test needs.
 * The constructor leaves a descriptor that every later call shares, or -1 when connecting failed,
 * so callers check that first. Both reading paths turn their limit into one fixed deadline and
 * wait on it before each receive, so a server that trickles bytes cannot stretch the wait. The
 * free functions stand apart: they build an upgrade request and a masked frame, parse a status and
 * capture a child's output.
 */
#include "socket_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>

extern char** environ;

namespace mcp_http_test {
namespace {

// Whether the socket has something to read (or has ended) before the deadline.
bool readable_before(int fd, std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd wait{fd, POLLIN, 0};
    // A hang-up or socket error also makes poll return a positive count, so the receive that
    // follows is what tells data from an ended connection.
    return ::poll(&wait, 1, static_cast<int>(left.count())) > 0;
}

}  // namespace

RawConnection::RawConnection(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

RawConnection::~RawConnection() {
    if (fd_ >= 0) ::close(fd_);
}

// One send may take only part of the bytes, so the loop drops what was accepted and offers the
// rest. MSG_NOSIGNAL turns a write to a closed peer into a false result instead of a SIGPIPE that
// would end the test program.
bool RawConnection::send(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

void RawConnection::finish_sending() { ::shutdown(fd_, SHUT_WR); }

std::string RawConnection::read_all(std::chrono::milliseconds limit) { return read_until({}, limit); }

std::string RawConnection::read_until(std::string_view marker, std::chrono::milliseconds limit) {
    std::string received;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The marker is searched for in all that has arrived, so one split across two receives is
    // still found. Bytes after it in the same receive are returned too.
    while ((marker.empty() || received.find(marker) == std::string::npos) && readable_before(fd_, deadline)) {
        char buffer[4096];
        const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        received.append(buffer, static_cast<std::size_t>(got));
    }
    return received;
}

bool RawConnection::closed_within(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (readable_before(fd_, deadline)) {
        char buffer[4096];
        // Zero is an orderly close and a negative result, such as a reset, counts as closed as
        // well.
        if (::recv(fd_, buffer, sizeof buffer, 0) <= 0) return true;
    }
    return false;
}

std::string websocket_upgrade_request(std::string_view path) {
    return "GET " + std::string(path) +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
}

std::string client_text_frame(std::string_view text) {
    std::string frame(1, static_cast<char>(0x81));  // the last frame of a text message
    const std::uint64_t size = text.size();
    if (size < 126) {
        frame += static_cast<char>(0x80 | size);
    } else if (size <= 0xFFFF) {
        // Lengths above 125 go big-endian after a marker: 300 bytes give 0xFE, 0x01, 0x2C.
        frame += static_cast<char>(0x80 | 126);
        for (int shift = 8; shift >= 0; shift -= 8) frame += static_cast<char>((size >> shift) & 0xFF);
    } else {
        frame += static_cast<char>(0x80 | 127);
        for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>((size >> shift) & 0xFF);
    }
    const unsigned char mask[4] = {0x12, 0x34, 0x56, 0x78};
    frame.append(reinterpret_cast<const char*>(mask), 4);
    for (std::size_t i = 0; i < text.size(); ++i) frame += static_cast<char>(text[i] ^ mask[i % 4]);
    return frame;
}

std::optional<int> status_of(std::string_view bytes) {
    if (!bytes.starts_with("HTTP/1.") || bytes.size() < 12) return std::nullopt;
    int status = 0;
    // In "HTTP/1.1 200" the code fills offsets 9 to 11, hence the minimum of 12 bytes.
    const auto [end, error] = std::from_chars(bytes.data() + 9, bytes.data() + 12, status);
    if (error != std::errc()) return std::nullopt;
    return status;
}

std::optional<std::string> run_capturing(const std::vector<std::string>& argv) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate on standard output loses the close-on-exec flag, while both original pipe ends
    // close in the child.
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    if (spawned != 0) {
        ::close(pipe_fds[0]);
        return std::nullopt;
    }
    std::string output;
    char buffer[4096];
    // End of file comes only once no write end is open, which is why the parent closed its own.
    // Draining before waitpid keeps a child with much output from blocking on a full pipe.
    for (ssize_t got; (got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<std::size_t>(got));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return output;
}

}  // namespace mcp_http_test
