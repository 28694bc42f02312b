// A listener on one loopback address that keeps every request reaching it
// as raw text and answers each with 404, for tests that must show which of
// several hosts a request, and the secret in it, went to. Linux answers on
// every address of 127.0.0.0/8, so two recorders on 127.0.0.1 and 127.0.0.2
// stand for two hosts.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace connectors_test {

class AddressRecorder {
public:
    // Listens on `address` (dotted IPv4) at a port the system picks.
    explicit AddressRecorder(std::string address);
    ~AddressRecorder();
    AddressRecorder(const AddressRecorder&) = delete;
    AddressRecorder& operator=(const AddressRecorder&) = delete;

    const std::string& address() const { return address_; }
    std::uint16_t port() const { return port_; }
    // "address:port"
    std::string authority() const { return address_ + ":" + std::to_string(port_); }

    // Every request so far, head and body, as received.
    std::vector<std::string> requests() const;
    // Whether some request so far holds the text.
    bool saw(const std::string& text) const;

private:
    void serve();
    void answer(int connection);

    std::string address_;
    std::uint16_t port_ = 0;
    int listener_ = -1;
    std::atomic<bool> stopping_{false};
    mutable std::mutex lock_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

}  // namespace connectors_test
