// The adapter's MCP server on standard input and output.
//
// Messages arrive in either of two framings, told apart per message: a line
// of JSON, or "Content-Length: N" headers, a blank line and N bytes of body.
// Each reply goes out in the framing of the message it answers. Only replies
// are written to standard output; diagnostics go to standard error.
//
// Messages are handled strictly one after another, all in one task that the
// calling thread waits for: reading, answering and writing each message
// happen on the run-time worker that runs it.
#pragma once

#include "core/json_fwd.h"
#include "core/result.h"
#include "runtime/forward.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace mcp {
class HubClient;
}

namespace mcp::stdio {

// A Content-Length above this is refused unread (its body is skipped, so
// the stream stays in step) rather than allocated.
inline constexpr std::uint64_t kMaxContentLength = std::uint64_t{64} * 1024 * 1024;

// A file descriptor read through an 8 KiB buffer.
class Input {
public:
    explicit Input(int fd) : fd_(fd), buffer_(kBufferSize) {}

    // Bytes in the buffer, at least `wanted` of them (or all there are
    // before the end of input, or up to a line feed when `stop_at_line_end`).
    // The error is the system's text.
    core::Result<std::string_view> peek(std::size_t wanted, bool stop_at_line_end = false);
    void consume(std::size_t count);
    // Up to and including the next line feed, or to the end of input; empty
    // only at the end of input. A line longer than `limit` keeps only its
    // first `limit` bytes and sets `cut`; the rest of it is read and dropped.
    core::Result<std::string> read_line(std::uint64_t limit = std::numeric_limits<std::uint64_t>::max(), bool* cut = nullptr);
    // Exactly `count` bytes; fewer only when the input ends first.
    core::Result<std::string> read_exact(std::size_t count);
    // Drops `count` bytes; false when the input ends first.
    core::Result<bool> skip(std::uint64_t count);

private:
    static constexpr std::size_t kBufferSize = 8 * 1024;
    // Reads more; false at the end of input.
    core::Result<bool> fill();

    int fd_;
    std::vector<char> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

struct RawMessage {
    std::string text;
    bool content_length = false;
    // Set, with an empty text, for a Content-Length above kMaxContentLength,
    // or a message line longer than that (then it is the limit + 1: how long
    // the line really was is not counted).
    std::optional<std::uint64_t> refused_length;
    // The message is not valid UTF-8: answered as a parse error, like any
    // other text that is not JSON.
    bool invalid_utf8 = false;
};

// The next message; none at the end of input; an error that ends the server.
core::Result<std::optional<RawMessage>> read_raw_message(Input& input);
// The body after the Content-Length headers (their first byte is next).
core::Result<RawMessage> read_content_length_body(Input& input);

// Asks for a larger pipe when `fd` is one, so that a reply of pictures
// leaves in one write; anything else is left as it is.
void enlarge_output_pipe(int fd);

// Writes the reply, compact with sorted keys, in the given framing.
core::Status write_message(int fd, const core::Json& reply, bool content_length);
// The same for a reply already written as compact JSON.
core::Status write_message_text(int fd, std::string json, bool content_length);

// Runs until the input ends (success) or a read or write fails (the error).
// A worker of `runtime` waits on `in_fd` between messages, so nothing else
// that needs one may share a single-worker run time with it.
core::Status serve(int in_fd, int out_fd, HubClient& client, runtime::Runtime& runtime);

// The client notice, sent once per process with the first message that has
// a `method`; never launches the Hub.
runtime::Task<void> note_client_once(const core::Json& message, HubClient& client);

// The commands of this process and its parents, upward, joined by blanks;
// at most 8, and never the process whose parent is 0.
std::string process_ancestors();

namespace testing {
// Lets the next message send the client notice again.
void reset_notice();
}  // namespace testing

}  // namespace mcp::stdio

namespace mcp {

// Runs the adapter on standard input and output; answers the process's exit
// code: 0 when the input ended, 1 after a fatal failure (reported on
// standard error as "[mcp-adapter] fatal: ...").
int run_stdio_adapter();

}  // namespace mcp
