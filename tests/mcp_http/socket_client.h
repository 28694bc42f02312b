// A plain socket to the server under test, for what no HTTP client library
// will do on purpose: stall half-way, close its sending side early, send too
// much.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mcp_http_test {

class RawConnection {
public:
    explicit RawConnection(std::uint16_t port);
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return fd_ >= 0; }
    bool send(std::string_view bytes);
    // Ends our sending side; the server can still answer.
    void finish_sending();
    // Everything the server sends until it closes or `limit` passes.
    std::string read_all(std::chrono::milliseconds limit);
    // What the server sends until `marker` has come (included), it closes or
    // `limit` passes; an empty marker never comes.
    std::string read_until(std::string_view marker, std::chrono::milliseconds limit);
    // Whether the server closed the connection within `limit`; what it sent
    // before is dropped.
    bool closed_within(std::chrono::milliseconds limit);

private:
    int fd_ = -1;
};

// A bridge peer's opening request on `path`, asking for a WebSocket.
std::string websocket_upgrade_request(std::string_view path);
// A text frame as a client sends it (masked, as clients must).
std::string client_text_frame(std::string_view text);

// The status code of the first response in `bytes`, or nothing.
std::optional<int> status_of(std::string_view bytes);

// Runs a program with the arguments (no shell) and answers what it wrote to
// its standard output, or nothing when it could not be started.
std::optional<std::string> run_capturing(const std::vector<std::string>& argv);

}  // namespace mcp_http_test
