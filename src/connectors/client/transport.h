// The two ways a Client reaches its connector, behind one interface. Private
// to the client module.
#pragma once

#include "connectors/client/client.h"
#include "core/json.h"
#include "runtime/runtime.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace connectors::client {

inline constexpr std::string_view kCouldNotStartText = "Could not start {}: {}";
inline constexpr std::string_view kServerStoppedText = "The server stopped: {}";
inline constexpr std::string_view kTimedOutText = "{} timed out.";

// The request id a message answers: an object without a method whose id is
// a non-negative integer. Nothing for log lines, notifications, the server's
// own requests and answers under any other kind of id.
inline std::optional<std::uint64_t> answer_id(const core::Json& message) {
    if (!message.is_object() || message.contains("method")) return std::nullopt;
    const auto id = message.find("id");
    if (id == message.end() || !id->is_number_unsigned()) return std::nullopt;
    return id->get<std::uint64_t>();
}

struct Client::Transport {
    virtual ~Transport() = default;

    // Sends one request and gives the whole answer message. `method` names
    // the request in a time-out text.
    virtual runtime::Task<ClientResult<core::Json>> exchange(core::Json message, std::uint64_t id, std::string method,
                                                             Limits limits) = 0;
    virtual runtime::Task<ClientResult<Done>> send_notification(core::Json message, Limits limits) = 0;
    virtual runtime::Task<void> close() = 0;
    virtual int process_id() const = 0;
};

// Starts the child process and its reader on the calling task's run time.
// The error is "Could not start {command}: {system text}".
runtime::Task<ClientResult<std::unique_ptr<Client::Transport>>> start_stdio(
    std::string command, std::vector<std::string> args, std::map<std::string, std::string> env);

std::unique_ptr<Client::Transport> make_http(std::string url, std::vector<std::pair<std::string, std::string>> headers);

}  // namespace connectors::client
