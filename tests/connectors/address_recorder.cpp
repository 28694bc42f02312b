/*
 * Listens on an IPv4 address, keeps the raw text of what each accepted connection sends and
 * answers it with a fixed 404. A background thread accepts and handles connections one at a time,
 * while callers query the stored texts from their own threads; the mutex guards that shared list.
 */
#include "connectors/address_recorder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

namespace connectors_test {
namespace {

constexpr int kPollMilliseconds = 50;
constexpr std::string_view kAnswer = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// The length the head announces for its body; 0 without one.
std::size_t body_length(const std::string& head) {
    std::string lower = head;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const std::size_t at = lower.find("\r\ncontent-length:");
    if (at == std::string::npos) return 0;
    // 17 is the length of the search text, including its leading CRLF. strtoul skips the blank
    // after the colon and stops at the first non-digit.
    return std::strtoul(lower.c_str() + at + 17, nullptr, 10);
}

}  // namespace

AddressRecorder::AddressRecorder(std::string address) : address_(std::move(address)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    if (listener_ < 0 || ::inet_pton(AF_INET, address_.c_str(), &where.sin_addr) != 1 ||
        ::bind(listener_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 || ::listen(listener_, 16) != 0) {
        throw std::runtime_error("cannot listen on " + address_);
    }
    // The port was left at 0, so the kernel picked a free one at bind; getsockname reads it back.
    socklen_t size = sizeof where;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&where), &size);
    port_ = ntohs(where.sin_port);
    // Started last, because serve() needs the listening socket.
    thread_ = std::thread([this] { serve(); });
}

AddressRecorder::~AddressRecorder() {
    stopping_ = true;
    // Joining before the close keeps serve() from polling a closed descriptor.
    thread_.join();
    ::close(listener_);
}

std::vector<std::string> AddressRecorder::requests() const {
    std::lock_guard guard(lock_);
    return requests_;
}

bool AddressRecorder::saw(const std::string& text) const {
    std::lock_guard guard(lock_);
    return std::any_of(requests_.begin(), requests_.end(),
                       [&](const std::string& request) { return request.find(text) != std::string::npos; });
}

void AddressRecorder::serve() {
    while (!stopping_) {
        pollfd waiting{listener_, POLLIN, 0};
        // The timeout lets an idle loop notice stopping_ within about 50 ms.
        if (::poll(&waiting, 1, kPollMilliseconds) <= 0) continue;
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        answer(connection);
        ::close(connection);
    }
}

// One request per connection: the head, the body it announces, then the
// answer and the close.
void AddressRecorder::answer(int connection) {
    std::string received;
    char buffer[4096];
    for (;;) {
        pollfd waiting{connection, POLLIN, 0};
        // The limit applies to each wait, not the whole request; on timeout, whatever arrived is
        // still recorded.
        if (::poll(&waiting, 1, 2000) <= 0) break;
        const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        received.append(buffer, static_cast<std::size_t>(got));
        const std::size_t head_end = received.find("\r\n\r\n");
        // With head_end 34 and an announced length of 5, reading stops at 43 bytes.
        if (head_end != std::string::npos && received.size() >= head_end + 4 + body_length(received.substr(0, head_end))) {
            break;
        }
    }
    {
        // Stored before the answer goes out, so a client holding the response can already find its
        // request here.
        std::lock_guard guard(lock_);
        requests_.push_back(received);
    }
    ::send(connection, kAnswer.data(), kAnswer.size(), MSG_NOSIGNAL);
}

}  // namespace connectors_test
