#include "mcp/stdio.h"

#include "core/files.h"
#include "core/json.h"
#include "core/log.h"
#include "core/text.h"
#include "mcp/dispatch.h"
#include "mcp/hub_client.h"
#include "mcp/log.h"
#include "mcp/processes.h"
#include "runtime/runtime.h"

#include <fmt/format.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <initializer_list>
#include <cerrno>
#include <cstring>

namespace mcp::stdio {
namespace {

constexpr std::string_view kHeaderName = "content-length";
constexpr const char* kNotUtf8 = "stream did not contain valid UTF-8";
constexpr const char* kEndOfInput = "unexpected end of input";
constexpr std::size_t kMaxAncestors = 8;
constexpr std::size_t kSkipChunk = 64 * 1024;
constexpr std::uint64_t kMaxHeaderLine = 8 * 1024;
// A slide picture's reply is some hundred kilobytes; through the usual 64 kB
// pipe it leaves in several turns, each waiting for the client to read. A
// megabyte is what an unprivileged process may ask for by default.
constexpr int kOutputPipeBytes = 1024 * 1024;

std::atomic<bool> g_notified{false};

bool is_framing_blank(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

bool starts_with_header_name(std::string_view bytes) {
    return bytes.size() >= kHeaderName.size() && core::iequals_ascii(bytes.substr(0, kHeaderName.size()), kHeaderName);
}

// Writes the parts in order with as few calls as the output takes: a reply
// and its framing leave in one write, so a reader woken by the first bytes
// does not wait for a second call to bring the rest.
core::Status write_all(int fd, std::initializer_list<std::string_view> parts) {
    std::array<iovec, 2> vectors{};
    std::size_t count = 0;
    for (const std::string_view part : parts) {
        if (part.empty()) continue;
        vectors.at(count++) = iovec{const_cast<char*>(part.data()), part.size()};
    }
    iovec* next = vectors.data();
    while (count > 0) {
        const ssize_t written = ::writev(fd, next, static_cast<int>(count));
        if (written < 0) {
            if (errno == EINTR) continue;
            return core::fail("stdout write error: {}", core::os_error_text(errno));
        }
        if (written == 0) return core::fail("stdout write error: the output accepted no bytes");
        auto left = static_cast<std::size_t>(written);
        while (count > 0 && left >= next->iov_len) {
            left -= next->iov_len;
            ++next;
            --count;
        }
        if (count > 0) {
            next->iov_base = static_cast<char*>(next->iov_base) + left;
            next->iov_len -= left;
        }
    }
    return {};
}

}  // namespace

void enlarge_output_pipe(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISFIFO(status.st_mode)) return;
    // Best effort: a smaller pipe only costs more turns.
    if (::fcntl(fd, F_GETPIPE_SZ) < kOutputPipeBytes) static_cast<void>(::fcntl(fd, F_SETPIPE_SZ, kOutputPipeBytes));
}

core::Result<bool> Input::fill() {
    if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    if (end_ == buffer_.size()) return true;
    while (true) {
        const ssize_t got = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
        if (got < 0) {
            if (errno == EINTR) continue;
            return core::fail(core::os_error_text(errno));
        }
        end_ += static_cast<std::size_t>(got);
        return got > 0;
    }
}

core::Result<std::string_view> Input::peek(std::size_t wanted, bool stop_at_line_end) {
    wanted = std::min(wanted, buffer_.size());
    while (end_ - begin_ < wanted) {
        if (stop_at_line_end && std::memchr(buffer_.data() + begin_, '\n', end_ - begin_)) break;
        if (!TRY(fill())) break;
    }
    return std::string_view(buffer_.data() + begin_, end_ - begin_);
}

void Input::consume(std::size_t count) { begin_ += std::min(count, end_ - begin_); }

core::Result<std::string> Input::read_line(std::uint64_t limit, bool* cut) {
    std::string line;
    if (cut) *cut = false;
    const auto keep = [&](const char* start, std::size_t length) {
        const std::uint64_t room = limit > line.size() ? limit - line.size() : 0;
        if (length > room) {
            if (cut) *cut = true;
            length = static_cast<std::size_t>(room);
        }
        line.append(start, length);
    };
    while (true) {
        if (begin_ == end_ && !TRY(fill())) return line;
        const char* start = buffer_.data() + begin_;
        const std::size_t available = end_ - begin_;
        if (const void* found = std::memchr(start, '\n', available)) {
            const std::size_t length = static_cast<const char*>(found) - start + 1;
            keep(start, length);
            begin_ += length;
            return line;
        }
        keep(start, available);
        begin_ = end_;
    }
}

core::Result<std::string> Input::read_exact(std::size_t count) {
    std::string bytes;
    bytes.reserve(count);
    while (bytes.size() < count) {
        if (begin_ == end_ && !TRY(fill())) break;
        const std::size_t take = std::min(count - bytes.size(), end_ - begin_);
        bytes.append(buffer_.data() + begin_, take);
        begin_ += take;
    }
    return bytes;
}

core::Result<bool> Input::skip(std::uint64_t count) {
    while (count > 0) {
        if (begin_ == end_ && !TRY(fill())) return false;
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(count, end_ - begin_));
        begin_ += take;
        count -= take;
    }
    return true;
}

core::Result<std::optional<RawMessage>> read_raw_message(Input& input) {
    while (true) {
        // Blank bytes between messages, in either framing.
        while (true) {
            auto bytes = input.peek(1);
            if (!bytes.ok()) return core::fail("stdin read error: {}", bytes.error());
            if (bytes->empty()) return std::optional<RawMessage>();
            if (!is_framing_blank(bytes->front())) break;
            input.consume(1);
        }
        // Wait for enough bytes to recognise the header name, unless the
        // line ends first.
        auto head = input.peek(kHeaderName.size(), true);
        if (!head.ok()) return core::fail("stdin read error: {}", head.error());
        if (starts_with_header_name(*head)) return std::optional<RawMessage>(TRY(read_content_length_body(input)));

        // A line is held whole before it is parsed, so it gets the same
        // bound as a Content-Length body; the rest of a longer one is dropped.
        bool cut = false;
        auto line = input.read_line(kMaxContentLength, &cut);
        if (!line.ok()) return core::fail("stdin read error: {}", line.error());
        if (line->empty()) return std::optional<RawMessage>();
        if (cut) return std::optional<RawMessage>(RawMessage{{}, false, kMaxContentLength + 1});
        if (!core::is_valid_utf8(*line)) return std::optional<RawMessage>(RawMessage{{}, false, std::nullopt, true});
        if (core::trim_unicode_whitespace(*line).empty()) continue;
        return std::optional<RawMessage>(RawMessage{std::move(*line), false, std::nullopt});
    }
}

core::Result<RawMessage> read_content_length_body(Input& input) {
    std::optional<std::uint64_t> length;
    while (true) {
        bool cut = false;
        auto line = input.read_line(kMaxHeaderLine, &cut);
        if (!line.ok()) return core::fail("stdin header read error: {}", line.error());
        if (cut) return core::fail("stdin header read error: a header line is longer than {} bytes", kMaxHeaderLine);
        if (line->empty()) return core::fail("stdin closed while reading Content-Length headers");
        if (!core::is_valid_utf8(*line)) return core::fail("stdin header read error: {}", kNotUtf8);
        while (!line->empty() && (line->back() == '\n' || line->back() == '\r')) line->pop_back();
        if (line->empty()) break;
        const auto colon = line->find(':');
        if (colon != kHeaderName.size() || !starts_with_header_name(*line)) continue;
        const std::string_view value = core::trim_unicode_whitespace(std::string_view(*line).substr(colon + 1));
        length = core::parse_unsigned_decimal(value);
        if (!length) return core::fail("invalid Content-Length: {}", value);
    }
    if (!length) return core::fail("Content-Length framing missing Content-Length header");

    if (*length > kMaxContentLength) {
        auto skipped = input.skip(*length);
        if (!skipped.ok()) return core::fail("stdin body read error: {}", skipped.error());
        if (!*skipped) return core::fail("stdin body read error: {}", kEndOfInput);
        return RawMessage{{}, true, *length};
    }
    auto body = input.read_exact(static_cast<std::size_t>(*length));
    if (!body.ok()) return core::fail("stdin body read error: {}", body.error());
    if (body->size() < *length) return core::fail("stdin body read error: {}", kEndOfInput);
    if (!core::is_valid_utf8(*body)) return RawMessage{{}, true, std::nullopt, true};
    return RawMessage{std::move(*body), true, std::nullopt};
}

core::Status write_message(int fd, const core::Json& reply, bool content_length) {
    return write_message_text(fd, core::to_sorted_json(reply), content_length);
}

core::Status write_message_text(int fd, std::string json, bool content_length) {
    if (content_length) return write_all(fd, {fmt::format("Content-Length: {}\r\n\r\n", json.size()), json});
    return write_all(fd, {json, "\n"});
}

runtime::Task<void> note_client_once(const core::Json& message, HubClient& client) {
    // Set before the attempt: a notice that fails is not tried again.
    if (g_notified.exchange(true, std::memory_order_acq_rel)) co_return;
    // The text at /params/clientInfo/name, else the empty text.
    std::string name;
    const core::Json* at = core::json_member(core::json_member(core::json_member(&message, "params"), "clientInfo"), "name");
    if (at && at->is_string()) name = at->get<std::string>();
    std::string ancestors = process_ancestors();
    co_await client.note_client_seen(std::move(name), std::move(ancestors));
}

std::string process_ancestors() {
    std::vector<std::string> commands;
    pid_t pid = ::getpid();
    for (std::size_t asked = 0; asked < kMaxAncestors; ++asked) {
        const auto parent = processes::parent_of(pid);
        if (!parent || *parent == 0 || *parent == pid) break;
        const auto command = processes::process_command(pid);
        if (!command) break;
        // One word per blank-separated part, as a process listing shows it.
        std::string joined;
        for (char c : core::to_utf8_lossy(*command)) {
            const bool blank = std::isspace(static_cast<unsigned char>(c));
            if (blank && (joined.empty() || joined.back() == ' ')) continue;
            joined += blank ? ' ' : c;
        }
        while (!joined.empty() && joined.back() == ' ') joined.pop_back();
        commands.push_back(std::move(joined));
        pid = *parent;
    }
    return fmt::format("{}", fmt::join(commands, " "));
}

namespace {

// The message in `raw` when the tools or the protocol must answer it; the
// ones refused or unreadable are answered here at once, and none is left.
core::Result<std::optional<core::Json>> readable_message(const RawMessage& raw, int out_fd) {
    if (raw.refused_length) {
        const std::string text =
            raw.content_length
                ? fmt::format("Content-Length {} exceeds the limit of {} bytes", *raw.refused_length, kMaxContentLength)
                : fmt::format("message line exceeds the limit of {} bytes", kMaxContentLength);
        TRY(write_message(out_fd, dispatch::error_response(nullptr, dispatch::kInvalidRequest, text), raw.content_length));
        return std::optional<core::Json>();
    }
    auto message = raw.invalid_utf8 ? core::Result<core::Json>(core::fail(kNotUtf8))
                                     : core::read_peer_message(core::trim_unicode_whitespace(raw.text));
    if (!message.ok()) {
        mcp::log("parse error: {}", message.error());
        TRY(write_message(out_fd, dispatch::error_response(nullptr, dispatch::kParseError, "Parse error"),
                          raw.content_length));
        return std::optional<core::Json>();
    }
    return std::optional<core::Json>(std::move(*message));
}

// The whole loop is one task: each message is read, answered and written on
// the worker that runs it, so no message costs a turn from the calling
// thread to a worker and back. Nothing else runs on the adapter's run time,
// so the worker waiting for input holds nothing up.
runtime::Task<core::Status> serve_messages(int in_fd, int out_fd, HubClient& client) {
    Input input(in_fd);
    while (true) {
        auto next = read_raw_message(input);
        if (!next.ok()) co_return next.take_error();
        if (!*next) co_return core::Status();
        const RawMessage& raw = **next;
        auto readable = readable_message(raw, out_fd);
        if (!readable.ok()) co_return readable.take_error();
        if (!*readable) continue;
        const core::Json& message = **readable;
        // Once the notice is out, later messages skip asking again.
        if (!g_notified.load(std::memory_order_acquire) && message.is_object() && message.contains("method")) {
            co_await note_client_once(message, client);
        }
        if (auto written = dispatch::written_reply(message)) {
            auto sent = write_message_text(out_fd, std::move(*written), raw.content_length);
            if (!sent.ok()) co_return sent;
            continue;
        }
        const auto reply = co_await dispatch::handle_message(message, client);
        if (reply) {
            auto sent = write_message(out_fd, *reply, raw.content_length);
            if (!sent.ok()) co_return sent;
        }
    }
}

}  // namespace

core::Status serve(int in_fd, int out_fd, HubClient& client, runtime::Runtime& runtime) {
    return runtime.block_on(serve_messages(in_fd, out_fd, client));
}

namespace testing {
void reset_notice() { g_notified.store(false); }
}  // namespace testing

}  // namespace mcp::stdio

namespace mcp {

int run_stdio_adapter() {
    // A client that closes its end of our output must end us through the
    // write error, not through SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    std::optional<runtime::Runtime> runtime;
    try {
        // One worker, as the run time's notes say of this mode: the adapter
        // answers one message at a time, and a second worker only woke up
        // to find nothing to do at every hand-over.
        runtime.emplace(runtime::RuntimeOptions{.worker_threads = 1});
    } catch (const std::exception& error) {
        std::fprintf(stderr, "[%s] failed to start runtime: %s\n", kLogTag.data(), error.what());
        return 1;
    }
    stdio::enlarge_output_pipe(STDOUT_FILENO);
    HubClient client;
    client.send_on_calling_thread();
    const auto served = stdio::serve(STDIN_FILENO, STDOUT_FILENO, client, *runtime);
    if (!served.ok()) {
        core::log_line(kLogTag, "fatal: {}", served.error());
        return 1;
    }
    return 0;
}

}  // namespace mcp
