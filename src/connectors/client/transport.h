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
#include <string>
#include <utility>
#include <vector>

namespace connectors::client {

inline constexpr std::string_view kCouldNotStartText = "Could not start {}: {}";
inline constexpr std::string_view kServerStoppedText = "The server stopped: {}";
inline constexpr std::string_view kTimedOutText = "{} timed out.";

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
