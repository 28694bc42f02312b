/*
 * Accepts loopback connections on a background thread and answers each request from scripted rules
 * or a handler function. Impl owns the Asio objects and that thread; each accepted socket goes to
 * a Session, which reads a request, passes it to Script::answer(), waits out the reply's delay and
 * writes the bytes. Script holds the rules, the log and the counters behind one mutex, so test
 * threads can add rules and read results while requests come in. An Expectation is just a pointer
 * and an index, through which its chained calls edit one rule in place.
 */
#include "support/fake_http_server.h"

#include "core/text.h"

#include <fmt/format.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace hubtest {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;

// Generous enough for any upload a test sends, small enough that a runaway
// client fails its test instead of eating the machine's memory.
constexpr std::uint64_t kMaxRequestBody = std::uint64_t{64} * 1024 * 1024;
// Going over either limit makes the read fail, so the session closes the connection and the
// request is neither answered nor logged.
constexpr std::uint32_t kMaxRequestHeader = 1024 * 1024;

// One scripted expectation: what a request must look like, how often it may arrive, and the reply
// it gets. Script changes `uses` under its lock.
struct Rule {
    std::string method;
    std::string target;
    FakeHeaders headers;
    std::optional<std::string> body;
    std::function<bool(const std::string&)> body_test;
    std::string body_test_description;
    // Together with max_uses this means "exactly once" by default. times(n) sets both to n;
    // repeatedly() keeps 1 here and clears the upper bound.
    int min_uses = 1;
    std::optional<int> max_uses = 1;  // nothing: no upper bound
    int uses = 0;
    FakeReply reply;

    // A times(0) rule is exhausted from the start (0 >= 0) and also satisfied, so it answers
    // nothing and is not reported as unmet.
    bool exhausted() const { return max_uses && uses >= *max_uses; }
    bool satisfied() const { return uses >= min_uses; }
};

// Without a "?" find() gives npos and substr() keeps the whole text. The result is a view into the
// caller's string and must not outlive it.
std::string_view path_of(std::string_view target) { return target.substr(0, target.find('?')); }

// A rule for "/a" takes "/a?x=1", while a rule for "/a?x=1" refuses "/a?x=1&y=2".
bool target_matches(const Rule& rule, const RecordedRequest& request) {
    if (rule.target.find('?') != std::string::npos) return rule.target == request.target;
    return rule.target == path_of(request.target);
}

// Goes on past a header whose name fits but whose value differs, so a repeated header matches if
// one of its occurrences has the value.
bool has_header(const FakeHeaders& headers, std::string_view name, std::string_view value) {
    for (const auto& [have_name, have_value] : headers) {
        if (core::iequals_ascii(have_name, name) && have_value == value) return true;
    }
    return false;
}

// Compares content only and ignores how often the rule was used; callers check exhausted()
// themselves. The body test comes last, so it runs only for requests that pass all the other
// conditions.
bool matches(const Rule& rule, const RecordedRequest& request) {
    if (rule.method != request.method || !target_matches(rule, request)) return false;
    for (const auto& [name, value] : rule.headers) {
        if (!has_header(request.headers, name, value)) return false;
    }
    if (rule.body && *rule.body != request.body) return false;
    if (rule.body_test) {
        // A throwing test is a test that does not hold; letting it escape would
        // take the server's thread down with it.
        try {
            if (!rule.body_test(request.body)) return false;
        } catch (...) {
            return false;
        }
    }
    return true;
}

// Keeps long bodies from flooding failure messages. The limit counts bytes: a 100-byte body comes
// out as its first 80 bytes plus "...".
std::string short_text(std::string_view text) {
    constexpr std::size_t kMax = 80;
    if (text.size() <= kMax) return std::string(text);
    return std::string(text.substr(0, kMax)) + "...";
}

// Builds the one-line form used in unmet lists, hints and misuse reports. A body test can't be
// printed, so its description stands in for it.
std::string describe(const Rule& rule) {
    std::string text = rule.method + " " + rule.target;
    for (const auto& [name, value] : rule.headers) text += " [header " + name + ": " + value + "]";
    if (rule.body) text += " [body \"" + short_text(*rule.body) + "\"]";
    if (rule.body_test) text += " [body: " + rule.body_test_description + "]";
    return text;
}

// The requests script and the log: everything the test and the server's
// thread share, behind one lock.
class Script {
public:
    explicit Script(FakeHttpServer::Order order) : order_(order) {}
    explicit Script(FakeHandler handler) : order_(FakeHttpServer::Order::by_match), handler_(std::move(handler)) {}

    // Returns the rule's index, which stays valid because rules are only ever appended.
    std::size_t add(Rule rule) {
        std::lock_guard lock(mutex_);
        // Must come before the move below, which empties the rule. expect() passes a fresh rule,
        // so the line shows just method and target.
        if (handler_) misuse_.push_back("expectation scripted on a handler-mode server: " + describe(rule));
        rules_.push_back(std::move(rule));
        return rules_.size() - 1;
    }

    // Runs `change` on the live rule with the lock held, so the server's thread can't be matching
    // against a half-edited rule. `change` must not call back into Script, since the mutex is not
    // recursive.
    template <typename Edit>
    void edit(std::size_t index, Edit&& change) {
        std::lock_guard lock(mutex_);
        change(rules_.at(index));
    }

    int new_connection() {
        std::lock_guard lock(mutex_);
        return ++connections_;
    }

    // Records the request and picks its reply.
    FakeReply answer(RecordedRequest request) {
        // Tested without the lock, which is fine because handler_ is const and set before the
        // server's thread starts.
        if (handler_) return answer_by_handler(std::move(request));
        FakeReply reply;
        {
            std::lock_guard lock(mutex_);
            if (const auto index = choose(request)) {
                // Copies the reply, so the session can use it after the lock is released and later
                // edits of the rule don't touch an answer already chosen.
                reply = rules_[*index].reply;
            } else {
                // The flag and the error text have to be set before the request is moved into the
                // log.
                request.unexpected = true;
                reply.status = 500;
                reply.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
                reply.body = "unexpected request: " + request.method + " " + request.target + " (" + hint(request) + ")";
            }
            log_.push_back(std::move(request));
        }
        arrived_.notify_all();
        return reply;
    }

    // Returns a copy, because the server's thread may append to the log as soon as the lock is
    // released.
    std::vector<RecordedRequest> requests() const {
        std::lock_guard lock(mutex_);
        return log_;
    }

    std::vector<RecordedRequest> unexpected_requests() const {
        std::lock_guard lock(mutex_);
        std::vector<RecordedRequest> out;
        for (const auto& request : log_) {
            if (request.unexpected) out.push_back(request);
        }
        return out;
    }

    std::vector<std::string> misuse() const {
        std::lock_guard lock(mutex_);
        return misuse_;
    }

    // Depends on the handler being callable: an empty std::function leaves the server in rule
    // mode.
    bool handler_mode() const { return static_cast<bool>(handler_); }

    // Rules with an upper bound report "arrived 1 of 2 times"; unbounded ones have no total to
    // show and name their minimum instead.
    std::vector<std::string> unmet() const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        if (handler_) return out;
        for (const auto& rule : rules_) {
            if (rule.satisfied()) continue;
            if (rule.max_uses) {
                out.push_back(describe(rule) + ": arrived " + std::to_string(rule.uses) + " of " +
                              std::to_string(*rule.max_uses) + " times");
            } else {
                out.push_back(describe(rule) + ": arrived " + std::to_string(rule.uses) + " times, expected at least " +
                              std::to_string(rule.min_uses));
            }
        }
        return out;
    }

    // Counts every request logged since construction, not just new ones, so it returns at once
    // when `count` have already arrived. The mutex is released during the wait, which lets the
    // server's thread log.
    bool wait_for(std::size_t count, std::chrono::milliseconds timeout) const {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, timeout, [&] { return log_.size() >= count; });
    }

private:
    // The handler runs without the lock held: it keeps its own state and may
    // take its own lock, which a test thread reading that state also takes.
    FakeReply answer_by_handler(RecordedRequest request) {
        FakeReply reply;
        std::optional<std::string> failure;
        try {
            // The handler sees the request before it is logged, so a request still being handled
            // does not yet show up in requests() or count for wait_for().
            reply = handler_(request);
        } catch (const std::exception& error) {
            failure = error.what();
        } catch (...) {
            failure = "unknown exception";
        }
        if (failure) {
            reply = FakeReply{};
            reply.status = 500;
            reply.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
            reply.body = "fake handler failed: " + *failure;
        }
        {
            std::lock_guard lock(mutex_);
            if (failure) misuse_.push_back("handler threw on " + request.method + " " + request.target + ": " + *failure);
            // Logged even when the handler threw, so the log shows every request that reached the
            // handler.
            log_.push_back(std::move(request));
        }
        arrived_.notify_all();
        return reply;
    }

    // Finds the rule that answers a request and counts the use. The caller must hold mutex_; body
    // tests therefore run under it and must not call the server's own methods.
    std::optional<std::size_t> choose(const RecordedRequest& request) {
        if (order_ == FakeHttpServer::Order::by_match) {
            for (std::size_t i = 0; i < rules_.size(); ++i) {
                if (!rules_[i].exhausted() && matches(rules_[i], request)) {
                    ++rules_[i].uses;
                    return i;
                }
            }
            return std::nullopt;
        }
        // Example with rules A (once), B (repeatedly), C (once): A is used at index 0; a B request
        // passes the satisfied A and moves the cursor to 1; a C request passes B, which has had
        // its minimum, and moves it to 2. Another B request then finds nothing, as the search
        // starts at C.
        for (std::size_t i = cursor_; i < rules_.size(); ++i) {
            Rule& rule = rules_[i];
            if (!rule.exhausted() && matches(rule, request)) {
                ++rule.uses;
                // Stays on the matched rule rather than moving past it, so a rule with uses left
                // can match again. Without a match the cursor is left alone.
                cursor_ = i;
                return i;
            }
            // A rule still short of its minimum blocks everything declared after it; this is what
            // enforces the order.
            if (!rule.satisfied()) break;
        }
        return std::nullopt;
    }

    // Why nothing matched, for the 500 body a confused test author reads.
    std::string hint(const RecordedRequest& request) const {
        if (order_ == FakeHttpServer::Order::in_sequence) {
            for (std::size_t i = cursor_; i < rules_.size(); ++i) {
                if (!rules_[i].exhausted()) return "expected next: " + describe(rules_[i]);
            }
            return "every expectation is used up";
        }
        for (const auto& rule : rules_) {
            // Use counts are ignored here on purpose: choose() has just turned the request down,
            // so a rule that matches must have run out of uses.
            if (matches(rule, request)) return "every expectation it matches is used up";
        }
        return "no expectation matches it";
    }

    // This and handler_ are const and can be read without the lock; the members below the mutex
    // need it.
    const FakeHttpServer::Order order_;
    const FakeHandler handler_;
    mutable std::mutex mutex_;
    std::vector<std::string> misuse_;
    mutable std::condition_variable arrived_;
    std::deque<Rule> rules_;
    // Used by in_sequence only: index of the earliest rule that may still answer. It never moves
    // back.
    std::size_t cursor_ = 0;
    std::vector<RecordedRequest> log_;
    int connections_ = 0;
};

// Copies everything into plain strings, so the record doesn't depend on Beast's message.
// `unexpected` stays false here; Script::answer() sets it when no rule fits.
RecordedRequest to_record(const http::request<http::string_body>& request, int connection) {
    RecordedRequest record;
    record.method = std::string(request.method_string());
    record.target = std::string(request.target());
    for (const auto& field : request) {
        record.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    record.body = request.body();
    record.connection = connection;
    return record;
}

// Recognises only a value that is exactly "close" in any letter case, not a list containing it.
bool asks_to_close(const FakeHeaders& headers) {
    for (const auto& [name, value] : headers) {
        if (core::iequals_ascii(name, "Connection") && core::iequals_ascii(value, "close")) return true;
    }
    return false;
}

bool has_header_named(const FakeHeaders& headers, std::string_view name) {
    for (const auto& header : headers) {
        if (core::iequals_ascii(header.first, name)) return true;
    }
    return false;
}

// The reply as bytes on the wire. Written by hand rather than through Beast's
// serializer, which regroups headers of the same name and rejects some
// replies a test may want to send; the scripted headers go out exactly in
// their order and spelling.
std::string serialize(const FakeReply& reply, bool head_request, bool keep_alive) {
    // HTTP gives these statuses no body, so sending one would make the client read it as the start
    // of the next response.
    const bool bodiless_status = (reply.status >= 100 && reply.status < 200) || reply.status == 204 || reply.status == 304;
    std::string reason(http::obsolete_reason(http::int_to_status(static_cast<unsigned>(reply.status))));
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason + "\r\n";
    for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
    // Tells the client about the coming close unless the script already has a Connection header of
    // its own.
    if (!keep_alive && !has_header_named(reply.headers, "Connection")) out += "Connection: close\r\n";
    if (reply.chunked) {
        out += "Transfer-Encoding: chunked\r\n";
    } else if (!bodiless_status && !has_header_named(reply.headers, "Content-Length")) {
        // A HEAD answer announces the length of the body it leaves out.
        out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    }
    out += "\r\n";
    if (head_request || bodiless_status) return out;
    if (reply.chunked) {
        // The whole body goes out as one chunk with its size in hex: 26 bytes start with "1a". An
        // empty body skips this, because a zero-size chunk already means the end.
        if (!reply.body.empty()) out += fmt::format("{:x}\r\n", reply.body.size()) + reply.body + "\r\n";
        out += "0\r\n\r\n";
    } else {
        out += reply.body;
    }
    return out;
}

// One accepted connection: reads requests one after the other and answers
// each before reading the next, as long as both sides keep it alive.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, Script& script, int connection)
        : socket_(std::move(socket)), timer_(socket_.get_executor()), script_(script), connection_(connection) {}

    // Separate from the constructor because shared_from_this() works only once a shared_ptr owns
    // the session. From here on each pending operation holds a reference, and the session dies
    // when the last one is finished or dropped.
    void start() { read_next(); }

private:
    void read_next() {
        // A Beast parser handles a single message, so each request gets a new one. buffer_ is
        // kept, since it may already hold the first bytes of the next request.
        parser_.emplace();
        parser_->body_limit(kMaxRequestBody);
        parser_->header_limit(kMaxRequestHeader);
        http::async_read(socket_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_request(ec); });
    }

    void on_request(beast::error_code ec) {
        // Also the normal end of a connection: a client that closes it makes the read fail.
        if (ec) return close();
        const http::request<http::string_body> request = parser_->release();
        // The request is logged here, before the delay, so wait_for_requests() can return while
        // the reply is still pending.
        reply_ = script_.answer(to_record(request, connection_));
        // Kept in members because `request` is gone by the time respond() runs.
        keep_alive_ = request.keep_alive();
        head_request_ = request.method() == http::verb::head;
        // A timer rather than a sleep, which would hold up the other connections on this one
        // thread. A zero delay takes the same path.
        timer_.expires_after(reply_.delay);
        timer_.async_wait([self = shared_from_this()](beast::error_code wait_error) {
            if (wait_error) return self->close();
            self->respond();
        });
    }

    void respond() {
        if (reply_.hang_up) return close();
        // The bytes live in a member because async_write() reads them until its completion handler
        // runs.
        wire_ = serialize(reply_, head_request_, keep_alive_);
        net::async_write(socket_, net::buffer(wire_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
            // A scripted "Connection: close" is honoured too, even if the client wanted to keep
            // the connection open.
            if (ec || !self->keep_alive_ || asks_to_close(self->reply_.headers)) return self->close();
            self->read_next();
        });
    }

    // Errors are ignored because the peer may already have gone. No new operation is started, so
    // the session is freed once its last handler returns.
    void close() {
        beast::error_code ignored;
        timer_.cancel();
        socket_.shutdown(tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
    }

    tcp::socket socket_;
    net::steady_timer timer_;
    Script& script_;
    const int connection_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::string wire_;
    FakeReply reply_;
    bool keep_alive_ = true;
    bool head_request_ = false;
};

}  // namespace

struct FakeHttpServer::Impl {
    // Declared first so it outlives the I/O objects: sessions still queued
    // in the io_context refer to it while they are destroyed.
    Script script;
    net::io_context io;
    tcp::acceptor acceptor{io};
    std::uint16_t port = 0;
    std::thread thread;

    explicit Impl(Order order) : script(order) { start(); }
    explicit Impl(FakeHandler handler) : script(std::move(handler)) { start(); }

    // Binds and listens before the constructor returns, so a client can connect at once. The
    // thread starts last: `port` is never written after that and can be read without a lock.
    void start() {
        // Port 0 lets the system pick a free one; the real number is known only after bind().
        const tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), 0);
        acceptor.open(endpoint.protocol());
        acceptor.bind(endpoint);
        acceptor.listen(net::socket_base::max_listen_connections);
        port = acceptor.local_endpoint().port();
        // Must come before the thread starts, because io.run() returns immediately when it has no
        // work.
        accept_next();
        thread = std::thread([this] { run(); });
    }

    ~Impl() {
        // stop() makes run() return without finishing pending reads, delays or writes. A handler
        // or body test already running is not interrupted, so join() waits for it. The join must
        // precede the members' destruction, as the thread uses them.
        io.stop();
        thread.join();
    }

    void accept_next() {
        acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
            if (ec == net::error::operation_aborted) return;
            if (!ec) std::make_shared<Session>(std::move(socket), script, script.new_connection())->start();
            // Queues the next accept after success and after other errors alike; one accept always
            // pending is also what keeps io.run() from running out of work.
            accept_next();
        });
    }

    void run() {
        // A throwing handler must not end the server for the rest of the
        // test; report it and keep serving.
        for (;;) {
            try {
                // Asio allows run() to be entered again after an exception without restart(), and
                // work already queued is kept.
                io.run();
                return;
            } catch (const std::exception& error) {
                std::fprintf(stderr, "fake HTTP server: %s\n", error.what());
            }
        }
    }
};

FakeHttpServer::FakeHttpServer(Order order) : impl_(std::make_unique<Impl>(order)) {}
FakeHttpServer::FakeHttpServer(FakeHandler handler) : impl_(std::make_unique<Impl>(std::move(handler))) {}
// Defined here, where Impl is a complete type, as the unique_ptr needs that to delete it.
FakeHttpServer::~FakeHttpServer() = default;

std::string FakeHttpServer::base_url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }
std::string FakeHttpServer::url(std::string_view target) const { return base_url() + std::string(target); }
std::uint16_t FakeHttpServer::port() const { return impl_->port; }

// The rule is live as soon as it is added, before the chained calls refine it, so script it before
// the client starts sending.
FakeHttpServer::Expectation FakeHttpServer::expect(std::string method, std::string target) {
    Rule rule;
    rule.method = std::move(method);
    rule.target = std::move(target);
    return Expectation(impl_.get(), impl_->script.add(std::move(rule)));
}

std::vector<RecordedRequest> FakeHttpServer::requests() const { return impl_->script.requests(); }
std::vector<RecordedRequest> FakeHttpServer::unexpected_requests() const { return impl_->script.unexpected_requests(); }
std::vector<std::string> FakeHttpServer::unmet_expectations() const { return impl_->script.unmet(); }

// The two lists are read under separate locks and are not one snapshot; call this once the client
// has finished its requests.
testing::AssertionResult FakeHttpServer::verify() const {
    if (impl_->script.handler_mode()) {
        const auto misuse = impl_->script.misuse();
        if (misuse.empty()) return testing::AssertionSuccess();
        auto failure = testing::AssertionFailure();
        failure << "misuse of the handler-mode server:";
        for (const auto& line : misuse) failure << "\n  " << line;
        return failure;
    }
    const auto unexpected = unexpected_requests();
    const auto unmet = unmet_expectations();
    if (unexpected.empty() && unmet.empty()) return testing::AssertionSuccess();
    auto failure = testing::AssertionFailure();
    if (!unexpected.empty()) {
        failure << "unexpected requests:";
        for (const auto& request : unexpected) failure << "\n  " << request.method << " " << request.target;
        if (!unmet.empty()) failure << "\n";
    }
    if (!unmet.empty()) {
        failure << "unmet expectations:";
        for (const auto& line : unmet) failure << "\n  " << line;
    }
    return failure;
}

bool FakeHttpServer::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
    return impl_->script.wait_for(count, timeout);
}

template <typename Edit>
FakeHttpServer::Expectation& FakeHttpServer::Expectation::edit(Edit&& change) {
    server_->script.edit(index_, [&](Rule& rule) { change(rule); });
    return *this;
}

FakeHttpServer::Expectation& FakeHttpServer::Expectation::header(std::string name, std::string value) {
    return edit([&](Rule& rule) { rule.headers.emplace_back(std::move(name), std::move(value)); });
}

FakeHttpServer::Expectation& FakeHttpServer::Expectation::body(std::string exact) {
    return edit([&](Rule& rule) { rule.body = std::move(exact); });
}

// Adds to body() rather than replacing it: when both are set, both must hold. A second
// body_where() replaces the first.
FakeHttpServer::Expectation& FakeHttpServer::Expectation::body_where(std::function<bool(const std::string&)> test,
                                                                     std::string description) {
    return edit([&](Rule& rule) {
        rule.body_test = std::move(test);
        rule.body_test_description = std::move(description);
    });
}

FakeHttpServer::Expectation& FakeHttpServer::Expectation::times(int count) {
    return edit([&](Rule& rule) {
        rule.min_uses = count;
        rule.max_uses = count;
    });
}

FakeHttpServer::Expectation& FakeHttpServer::Expectation::repeatedly() {
    return edit([&](Rule& rule) {
        rule.min_uses = 1;
        rule.max_uses.reset();
    });
}

// Discards headers, delay, chunking and hang-up set earlier, so call it before the methods that
// adjust the reply.
FakeHttpServer::Expectation& FakeHttpServer::Expectation::reply(FakeReply reply) {
    return edit([&](Rule& rule) { rule.reply = std::move(reply); });
}

FakeHttpServer::Expectation& FakeHttpServer::Expectation::reply(int status, std::string body) {
    return edit([&](Rule& rule) {
        rule.reply.status = status;
        rule.reply.body = std::move(body);
    });
}

FakeHttpServer::Expectation& FakeHttpServer::Expectation::reply_header(std::string name, std::string value) {
    return edit([&](Rule& rule) { rule.reply.headers.emplace_back(std::move(name), std::move(value)); });
}

FakeHttpServer::Expectation& FakeHttpServer::Expectation::delay(std::chrono::milliseconds delay) {
    return edit([&](Rule& rule) { rule.reply.delay = delay; });
}

FakeHttpServer::Expectation& FakeHttpServer::Expectation::chunked() {
    return edit([&](Rule& rule) { rule.reply.chunked = true; });
}

// Of the reply only the delay still matters. The request is logged and counts as a use like any
// other.
FakeHttpServer::Expectation& FakeHttpServer::Expectation::hang_up() {
    return edit([&](Rule& rule) { rule.reply.hang_up = true; });
}

std::string RecordedRequest::path() const { return std::string(path_of(target)); }

// For "/s?q=a+b&flag&q=c", "q" gives "a b", "flag" gives an empty string and "x" gives nothing.
// Names are decoded before the comparison, so pass the plain name.
std::optional<std::string> RecordedRequest::query_value(std::string_view name) const {
    const std::size_t question = target.find('?');
    if (question == std::string::npos) return std::nullopt;
    std::string_view query = std::string_view(target).substr(question + 1);
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        const std::size_t equals = pair.find('=');
        if (core::percent_decode(pair.substr(0, equals), core::PlusSign::space) == name) {
            // A parameter without "=" is present but has no value, hence an empty string instead
            // of nothing.
            return equals == std::string_view::npos ? std::string() : core::percent_decode(pair.substr(equals + 1), core::PlusSign::space);
        }
        // Needed to end the loop: npos + 1 wraps to 0, so remove_prefix() would drop nothing and
        // the last pair would be read forever.
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return std::nullopt;
}

// Gives only the first value of a repeated header; go through `headers` to see the others.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [have_name, value] : headers) {
        if (core::iequals_ascii(have_name, name)) return value;
    }
    return std::nullopt;
}

}  // namespace hubtest
