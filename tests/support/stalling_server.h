// A loopback HTTP server that begins an answer and never finishes it: it
// reads each request, writes the given start of an answer (a status line,
// headers, perhaps part of a body) and holds the connection open until it
// is destroyed. For the failures that come after an answer has begun.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace hubtest {

class StallingServer {
public:
    explicit StallingServer(std::string answer_start) : answer_start_(std::move(answer_start)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 8) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return;
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }

    ~StallingServer() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
        for (int connection : connections_) ::close(connection);
        if (listener_ >= 0) ::close(listener_);
    }

    StallingServer(const StallingServer&) = delete;
    StallingServer& operator=(const StallingServer&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    void serve() {
        while (!stopping_) {
            pollfd waiting{listener_, POLLIN, 0};
            if (::poll(&waiting, 1, 20) <= 0) continue;
            const int connection = ::accept(listener_, nullptr, nullptr);
            if (connection < 0) continue;
            connections_.push_back(connection);
            char request[8192];
            static_cast<void>(::recv(connection, request, sizeof request, 0));
            static_cast<void>(::send(connection, answer_start_.data(), answer_start_.size(), MSG_NOSIGNAL));
        }
    }

    std::string answer_start_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::vector<int> connections_;
    std::thread thread_;
};

}  // namespace hubtest
