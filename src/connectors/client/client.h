// The Hub's MCP client towards one connector: a child process spoken to over
// its standard input and output (newline-delimited JSON-RPC), or an HTTP
// endpoint in MCP's streamable-HTTP style.
//
// A Client is handed out only after its initialize handshake succeeded. It
// is shared: several requests to one client may be in flight at once, told
// apart by their ids. A stdio connector runs in a process group of its own;
// close() (or the last reference going) kills the group and reaps the child.
#pragma once

#include "core/json_fwd.h"
#include "core/result.h"
#include "runtime/forward.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace connectors::client {

inline constexpr std::string_view kProtocolVersion = "2025-06-18";
inline constexpr std::string_view kClientName = "Quenda";
inline constexpr std::string_view kClientVersion = "0.1.0";
inline constexpr std::chrono::seconds kRequestLimit{120};
inline constexpr std::chrono::seconds kHandshakeLimit{20};
// The text of a 401 (ClientError::Auth).
inline constexpr std::string_view kNeedsSignInText = "This connector needs you to sign in.";

// What every operation of a client fails with.
struct ClientError {
    // The connector answered HTTP 401 (sign-in needed); the address of the
    // challenge's resource_metadata parameter when it named one.
    struct Auth {
        std::optional<std::string> resource_metadata;
        bool operator==(const Auth&) const = default;
    };
    std::variant<std::string, Auth> value;

    static ClientError message(std::string text) { return ClientError{std::move(text)}; }
    static ClientError auth(std::optional<std::string> resource_metadata) {
        return ClientError{Auth{std::move(resource_metadata)}};
    }
    bool is_auth() const { return std::holds_alternative<Auth>(value); }
    // The message; for Auth a short text of its own.
    std::string text() const;
    const Auth* auth_error() const { return std::get_if<Auth>(&value); }
    bool operator==(const ClientError&) const = default;
};

// A value or a ClientError.
template <typename T>
struct ClientResult {
    std::variant<T, ClientError> state;

    ClientResult(T value) : state(std::in_place_index<0>, std::move(value)) {}
    ClientResult(ClientError error) : state(std::in_place_index<1>, std::move(error)) {}
    bool ok() const { return state.index() == 0; }
    T& value() { return std::get<0>(state); }
    const T& value() const { return std::get<0>(state); }
    const ClientError& error() const { return std::get<1>(state); }
};
struct Done {};

// One tool as a connector lists it.
struct ToolInfo {
    std::string name;
    std::string description;
    // The tool's inputSchema whenever present (null included), else
    // {"type": "object"}. Shared so copies of a cached list stay cheap;
    // never null.
    std::shared_ptr<const core::Json> input_schema;
    bool read_only = false;
};

// A tools/call result flattened into text and images.
struct CallResult {
    std::string text;
    // (mime type, base64 data) in content order.
    std::vector<std::pair<std::string, std::string>> images;
    bool is_error = false;
};

// Timings the tests shorten; the defaults are the product's.
struct Limits {
    std::chrono::milliseconds request = kRequestLimit;
    std::chrono::milliseconds handshake = kHandshakeLimit;
};

class Client : public std::enable_shared_from_this<Client> {
public:
    struct Transport;

    // Starts the process (in a process group of its own), its reader, and
    // the handshake. "Could not start {}: {}".
    static runtime::Task<ClientResult<std::shared_ptr<Client>>> stdio(std::string command,
                                                                      std::vector<std::string> args,
                                                                      std::map<std::string, std::string> env,
                                                                      Limits limits = {});
    // The HTTP transport and the handshake.
    static runtime::Task<ClientResult<std::shared_ptr<Client>>> http(
        std::string url, std::vector<std::pair<std::string, std::string>> headers, Limits limits = {});

    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // The answer's "result" (null when it has none).
    runtime::Task<ClientResult<core::Json>> request(std::string method, core::Json params);
    runtime::Task<ClientResult<Done>> notify(std::string method);
    // Up to 20 pages of tools/list.
    runtime::Task<ClientResult<std::vector<ToolInfo>>> list_tools();
    runtime::Task<ClientResult<CallResult>> call_tool(std::string name, core::Json arguments);
    // Kills a stdio connector's process group and reaps the child; nothing
    // for HTTP. Idempotent.
    runtime::Task<void> close();

    // The child's process id and group (0 for HTTP), for tests and the doctor.
    int process_id() const;

    explicit Client(std::unique_ptr<Transport> transport, Limits limits);

private:
    // The client after its handshake, or the handshake's error with the
    // client closed (a stdio connector's process killed and reaped).
    static runtime::Task<ClientResult<std::shared_ptr<Client>>> ready(std::unique_ptr<Transport> transport,
                                                                      Limits limits);
    runtime::Task<ClientResult<Done>> handshake();

    std::unique_ptr<Transport> transport_;
    Limits limits_;
    std::atomic<std::uint64_t> next_id_{1};
};

// The search path given to connector processes.
std::string login_path();
// The program file to start for a command.
std::string resolve_command(std::string_view command);
// The JSON messages of an event-stream body, in order.
std::vector<core::Json> sse_messages(std::string_view body);
// The resource_metadata parameter of an authentication challenge.
std::optional<std::string> resource_metadata_of(std::string_view header);
// The flattening of a tools/call result; pictures are moved out of it.
CallResult flatten_call_result(core::Json result);
// A tools/list page's tools (elements without a string name skipped).
std::vector<ToolInfo> tools_of_page(const core::Json& result);

}  // namespace connectors::client
