/*
 * Plays the browser's part in a sign-in without any user or real page. open() takes the redirect
 * address and the state out of the authorization address, then goes straight to the loopback
 * callback. Along the way it can hold silent connections and send garbage, to show that neither
 * keeps the real visit from being served. Answers and the done flag are shared with the waiting
 * test under mutex_.
 */
#include "connectors/oauth_browser.h"

#include "connectors/oauth/url_rules.h"
#include "core/text.h"
#include "support/eventually.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace oauth_test {
namespace {

// A connection to the port on loopback; -1 when it cannot be made.
int connect_to(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    ::close(fd);
    return -1;
}

// Connects to the port, sends the bytes and closes: a local process that
// says nothing useful.
void poke(int port, std::string_view bytes) {
    const int fd = connect_to(port);
    if (fd < 0) return;
    if (!bytes.empty()) (void)::write(fd, bytes.data(), bytes.size());
    ::close(fd);
}

}  // namespace

std::map<std::string, std::string> query_of(const std::string& url) {
    std::map<std::string, std::string> out;
    const auto parsed = connectors::oauth::parse_url(url);
    if (!parsed) return out;
    // Pairs are assigned in order, so "a=1&a=2" yields a = "2". An address that cannot be parsed
    // gives an empty map.
    for (auto& [name, value] : connectors::oauth::parse_form(parsed->query.value_or(""))) out[name] = value;
    return out;
}

core::Status ScriptedBrowser::open(std::string_view url) {
    auto query = query_of(std::string(url));
    const auto redirect = connectors::oauth::parse_url(query["redirect_uri"]);
    (void)addresses_.open(url);
    if (redirect) {
        const std::string base = redirect->origin;
        const int port = std::stoi(base.substr(base.rfind(':') + 1));
        std::vector<int> held;
        // These stay open during the visits, so a listener that serves one connection to its end
        // before the next would get stuck.
        for (int i = 0; i < silent; ++i) held.push_back(connect_to(port));
        for (const auto& bytes : garbage) poke(port, bytes);
        for (const auto& target : targets) {
            auto answer = http_client::send({.url = base + core::replace_all(target, "{state}", query["state"])});
            // The lock is taken after the request, so answers() and wait_done() are not held up by
            // the network.
            std::lock_guard lock(mutex_);
            if (answer) answers_.push_back(*answer);
        }
        for (const int fd : held) {
            if (fd >= 0) ::close(fd);
        }
    }
    std::lock_guard lock(mutex_);
    // Set even when a failure is to be reported, and never cleared.
    done_ = true;
    if (failure) return core::fail(*failure);
    return {};
}

std::function<core::Status(const std::string&)> ScriptedBrowser::opener() {
    // The function shares ownership of the browser, which must therefore already be held by a
    // shared_ptr.
    return [self = shared_from_this()](const std::string& url) { return self->open(url); };
}

std::vector<std::string> ScriptedBrowser::opened() const { return addresses_.opened(); }

std::vector<http_client::Response> ScriptedBrowser::answers() const {
    std::lock_guard lock(mutex_);
    return answers_;
}

bool ScriptedBrowser::wait_done() const {
    return hubtest::eventually(
        [this] {
            std::lock_guard lock(mutex_);
            return done_;
        },
        std::chrono::seconds(10));
}

}  // namespace oauth_test
