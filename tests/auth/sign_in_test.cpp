// The whole sign-in: the service is played on loopback by the fake server,
// and the browser by the curl command line, which follows the service's
// redirect back to the Hub's loopback listener.
#include "auth/auth.h"

#include "core/json.h"
#include "platform/browser_opener.h"
#include "platform/headless_shell.h"
#include "platform/recording_driver.h"
#include "runtime/runtime.h"
#include "session/session.h"
#include "support/env.h"
#include "support/fake_http_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <future>
#include <regex>

namespace {

using namespace std::chrono_literals;
using auth::HubAuthResult;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

using LoginResult = core::Result<HubAuthResult>;

constexpr std::string_view kEmptyPage = "<!doctype html><html><body></body></html>";
constexpr const char* kWindow = "popover-control-panel-main";

// What the Hub put into the start address.
struct StartAddress {
    // The address exactly as the browser received it; the fields below are cut out of it. They
    // keep their defaults, with port 0, when the address does not have the expected shape.
    std::string url;
    std::string path;
    int port = 0;
    std::string state;
    std::string challenge;

    // Builds the redirect the service would send to the Hub's listener. The query goes in as it
    // is, so a caller that needs escapes writes them itself.
    std::string callback(std::string_view query) const {
        return "http://127.0.0.1:" + std::to_string(port) + "/callback?" + std::string(query);
    }
};

// The start address must be exactly base, path and the four parameters.
StartAddress read_start_address(const std::string& url, const std::string& base) {
    // The groups are base, path, port, state and challenge. The redirect address has to be
    // percent-encoded, the state is 64 lower-case hex digits, and the challenge is 43 base64url
    // characters, the length of an unpadded SHA-256 digest. The pattern is anchored at both ends,
    // so an additional parameter fails the match as well.
    static const std::regex shape(
        R"(^(.*)(/auth/hub/[a-z]+)\?redirect_uri=http%3A%2F%2F127\.0\.0\.1%3A([0-9]+)%2Fcallback)"
        R"(&state=([0-9a-f]{64})&code_challenge=([A-Za-z0-9_-]{43})&brand=quenda$)");
    std::smatch match;
    StartAddress start;
    start.url = url;
    if (!std::regex_match(url, match, shape)) {
        // Records the failure and still returns, because ASSERT cannot be used in a function with
        // a result. The caller goes on with port 0 and empty strings.
        ADD_FAILURE() << "unexpected start address " << url;
        return start;
    }
    EXPECT_EQ(match[1], base);
    start.path = match[2];
    start.port = std::stoi(match[3]);
    start.state = match[4];
    start.challenge = match[5];
    return start;
}

// A connect succeeds as soon as a listener holds the port, even before it accepts. Tests use this
// after a sign-in has ended, to show that its listener was closed.
bool port_is_open(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return connected;
}

int mode_of(const std::filesystem::path& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return -1;
    // Keeps the permission bits and the set-id and sticky bits, and drops the file type, so the
    // value compares directly with 0600.
    return static_cast<int>(st.st_mode & 07777);
}

// Gives each test a Hub with one open window, a fake service and a recording browser. A test
// starts a sign-in on another thread, reads the start address from what the browser was asked to
// open, plays the browser with browse(), and then collects the result from the future.
class SignIn : public testing::Test {
protected:
    SignIn() {
        for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"}) {
            home_.env().unset(name);
        }
        // Copies the shared pointer, so the driver used by the shell is the same object the tests
        // read events from.
        shell_.set_driver_factory("", [page = page_](const auto&) { return page; });
        shell_.start();
        platform::WindowOptions hub_window;
        hub_window.label = kWindow;
        hub_window.url = "hubwindow://localhost/control-panel.html";
        EXPECT_TRUE(shell_.create_window(hub_window));
        EXPECT_TRUE(page_->wait_for_loads(1));
        // Counts how often the signed-in hook runs; tests compare the count after the sign-in has
        // returned.
        logins_.on_signed_in([this] { ++signed_in_hooks_; });
    }

    auth::LoginContext context(auth::HubLoginState& logins) { return {shell_, logins, sessions_, browser_}; }

    std::future<LoginResult> start_login(std::string base, std::optional<std::string> method = std::nullopt) {
        return start_login_with(logins_, std::move(base), std::move(method));
    }

    std::future<LoginResult> start_login_with(auth::HubLoginState& logins, std::string base,
                                              std::optional<std::string> method) {
        // The base and method are copied because they are gone once this function returns, while
        // logins is captured by reference and must outlive the future. A future from std::async
        // waits in its destructor, so a test that stops early at an ASSERT still waits for its
        // sign-in to end before the fixture is torn down.
        return std::async(std::launch::async, [this, &logins, base, method] {
            return runtime_.block_on(auth::hub_login(context(logins), base, method));
        });
    }

    // The address the browser was sent to for the `count`-th time.
    StartAddress opened(std::size_t count, const std::string& base) {
        // The count covers the whole test, not the latest sign-in: a second sign-in is read with
        // 2.
        EXPECT_TRUE(browser_->wait_for_opened(count)) << "the browser was not opened " << count << " times";
        const auto urls = browser_->opened();
        // The failure is already recorded; returning here keeps the index below within the list.
        if (urls.size() < count) return {};
        return read_start_address(urls[count - 1], base);
    }

    // Acts as the browser: follows redirects; answers "{status} {final address}".
    std::string browse(const std::string& url) {
        const auto page = home_.home() / "page.html";
        // Removes the page of an earlier call, since curl may write no file at all and the old
        // body would then pass for the new one.
        std::filesystem::remove(page);
        // With -L the status and address printed are those of the last answer in the redirect
        // chain, and the body goes to the page file. The address stands between single quotes, so
        // it must not contain one. The 10 s limit keeps a listener that never answers from
        // blocking the test.
        const std::string command = "curl -s -L --max-time 10 -o '" + page.string() +
                                    "' -w '%{http_code} %{url_effective}' '" + url + "'";
        FILE* out = ::popen(command.c_str(), "r");
        std::string answer;
        char buffer[512];
        while (out && std::fgets(buffer, sizeof(buffer), out)) answer += buffer;
        if (out) ::pclose(out);
        last_page_ = std::filesystem::exists(page) ? hubtest::read_file(page) : "";
        return answer;
    }

    std::string success_url() const { return service_.url("/auth/hub/google/success?brand=quenda"); }

    // The service's side of a sign-in that ends with a token.
    void expect_exchange(const StartAddress& start, std::string code, std::string answer) {
        // Copied out so that the body check owns its data: it runs when the request arrives, after
        // this function has returned.
        const std::string challenge = start.challenge;
        service_.expect("POST", "/api/hub/exchange")
            .header("X-Hub-Brand", "quenda")
            .body_where(
                [challenge, code](const std::string& body) {
                    // Hashing the received verifier must give the challenge from the start
                    // address, which ties the exchange to this very sign-in. A body that is not
                    // JSON simply does not match.
                    const auto sent = core::parse_json(body);
                    return sent && sent->value("code", "") == code &&
                           auth::code_challenge(sent->value("code_verifier", "")) == challenge;
                },
                "the code with the verifier of the challenge")
            .reply(200, std::move(answer));
    }

    // Declared first, so it is set up before the other members and destroyed after them.
    hubtest::IsolatedHome home_;
    hubtest::FakeHttpServer service_;
    platform::HeadlessShell shell_;
    std::shared_ptr<platform::RecordingDriver> page_ = std::make_shared<platform::RecordingDriver>();
    std::shared_ptr<platform::RecordingBrowserOpener> browser_ = std::make_shared<platform::RecordingBrowserOpener>();
    session::SessionState sessions_;
    // The callback wait of 20 s is longer than the 10 s limit of curl, so a slow browse() fails by
    // itself before the sign-in gives up. The 300 ms read limit is short so that a silent
    // connection is dropped quickly.
    auth::HubLoginState logins_{{.callback_wait = 20s, .connection_read = 300ms, .exchange = 5s}};
    // Atomic because the sign-in runs on other threads than the test that reads the count.
    std::atomic<int> signed_in_hooks_{0};
    std::string last_page_;
    // Last, so that it stops first: no task outlives what it refers to.
    runtime::Runtime runtime_;
};

TEST_F(SignIn, signs_in_through_the_browser) {
    // Trailing slashes of the base address are dropped everywhere.
    auto login = start_login(service_.base_url() + "//");
    const auto start = opened(1, service_.base_url());
    EXPECT_EQ(start.path, "/auth/hub/google");
    ASSERT_TRUE(page_->wait_for_events(std::string(auth::kAuthUrlEvent), 1));
    // The event and the pending address must be the same string the browser got, since they serve
    // as the other ways to reach the sign-in page.
    EXPECT_EQ(page_->events_named(std::string(auth::kAuthUrlEvent)).at(0), core::Json(start.url));
    EXPECT_EQ(logins_.pending_url(), start.url);

    // The service signs the user in and sends the browser back with a code.
    service_.expect("GET", "/auth/hub/google")
        .reply(302)
        .reply_header("Location", start.callback("code=code-1&state=" + start.state));
    service_.expect("GET", "/auth/hub/google/success?brand=quenda").reply(200, "signed in");
    expect_exchange(start, "code-1", R"({"token":"tok-ada","user":{"name":"Ada","email":"ada@example.com"}})");

    EXPECT_EQ(browse(start.url), "200 " + success_url());
    const auto result = login.get();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, (HubAuthResult{"tok-ada", "Ada", "ada@example.com"}));
    EXPECT_TRUE(service_.verify());

    EXPECT_EQ(session::load(sessions_), (session::Session{"tok-ada", "Ada", "ada@example.com"}));
    // The file holds the token, so its owner alone may read or write it.
    EXPECT_EQ(mode_of(home_.home() / "session.json"), 0600);
    EXPECT_EQ(signed_in_hooks_, 1);
    // A finished sign-in leaves neither a pending address nor an open listener.
    EXPECT_EQ(logins_.pending_url(), std::nullopt);
    EXPECT_FALSE(port_is_open(start.port));
    ASSERT_TRUE(shell_.settle());
    // A sign-in the service refuses leaves this count at 1 in the next test; a successful one
    // brings it to 2.
    EXPECT_EQ(shell_.activations(), 2);
    EXPECT_EQ(shell_.attention_requests(), (std::vector<std::string>{kWindow, kWindow}));
}

TEST_F(SignIn, an_error_from_the_service_fails_the_sign_in) {
    auto login = start_login(service_.base_url());
    const auto start = opened(1, service_.base_url());
    service_.expect("GET", "/auth/hub/google")
        .reply(302)
        .reply_header("Location", start.callback("error=access%5Fdenied+by+user&state=" + start.state));

    // No redirect follows an error: the Hub answers the callback itself, so the final address is
    // still the callback, with its escapes as sent.
    EXPECT_EQ(browse(start.url), "200 " + start.callback("error=access%5Fdenied+by+user&state=" + start.state));
    EXPECT_THAT(last_page_, HasSubstr("<h1>Sign-in failed</h1>"));
    EXPECT_THAT(last_page_, HasSubstr("Close this tab and try again from Quenda."));
    EXPECT_EQ(last_page_.size(), 550u);

    const auto result = login.get();
    ASSERT_FALSE(result);
    // The error text is decoded before it is shown: %5F becomes an underscore and each plus a
    // space.
    EXPECT_EQ(result.error(), "login failed: access_denied by user");
    EXPECT_TRUE(service_.verify());  // no exchange
    EXPECT_EQ(session::load(sessions_), std::nullopt);
    EXPECT_EQ(signed_in_hooks_, 0);
    ASSERT_TRUE(shell_.settle());
    // The Hub comes forward once even though the sign-in failed.
    EXPECT_EQ(shell_.activations(), 1);
}

TEST_F(SignIn, a_redirect_with_another_state_ends_the_sign_in) {
    // The state must match in full and in case. The variants are upper-cased, one digit longer,
    // one digit shorter and left out, which rules out a comparison of prefixes or one that ignores
    // case.
    const std::function<std::string(const std::string&)> wrong_states[] = {
        [](const std::string& state) {
            std::string upper = state;
            for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            return "code=c&state=" + upper;
        },
        [](const std::string& state) { return "code=c&state=" + state + "0"; },
        [](const std::string& state) { return "code=c&state=" + state.substr(1); },
        [](const std::string&) { return std::string("code=c"); },
    };
    for (std::size_t i = 0; i < std::size(wrong_states); ++i) {
        // The browser's list grows over the whole loop, so the sign-in of round i is entry i + 1.
        const std::size_t attempt = i + 1;
        auto login = start_login(service_.base_url());
        const auto start = opened(attempt, service_.base_url());
        EXPECT_EQ(browse(start.callback(wrong_states[i](start.state))), "200 " + start.callback(wrong_states[i](start.state)));
        // The sender gets the same empty page as a request that has nothing to do with signing in;
        // the mismatch shows only in the Hub's own result.
        EXPECT_EQ(last_page_, kEmptyPage);
        const auto result = login.get();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "state mismatch");
        EXPECT_FALSE(port_is_open(start.port));
    }
    // The service saw no request in any round, so the state is checked before the code is traded.
    EXPECT_TRUE(service_.requests().empty());
    EXPECT_EQ(session::load(sessions_), std::nullopt);
}

TEST_F(SignIn, requests_without_a_code_are_answered_and_the_wait_goes_on) {
    auto login = start_login(service_.base_url());
    const auto start = opened(1, service_.base_url());
    const std::string port = std::to_string(start.port);

    // A request with neither code nor error is answered and the listener keeps waiting, unlike a
    // code without a state, which ends the sign-in.
    EXPECT_EQ(browse("http://127.0.0.1:" + port + "/favicon.ico"), "200 http://127.0.0.1:" + port + "/favicon.ico");
    EXPECT_EQ(last_page_, kEmptyPage);
    // A local process that connects and says nothing is dropped after its
    // read time-out, and does not hold the sign-in up.
    const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(start.port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(silent, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // A time-out here means that the sign-in is still pending after the stray requests.
    EXPECT_EQ(login.wait_for(100ms), std::future_status::timeout);

    // Any path counts as long as the parameters are there.
    service_.expect("GET", "/auth/hub/google/success?brand=quenda").reply(200, "signed in");
    expect_exchange(start, "code-2", R"({"token":"tok-2"})");
    const auto started = std::chrono::steady_clock::now();
    // Another path and the parameters in reverse order.
    const std::string redirect = "http://127.0.0.1:" + port + "/elsewhere?state=" + start.state + "&code=code-2";
    EXPECT_EQ(browse(redirect), "200 " + success_url());
    // The silent socket is closed only after this check, so the redirect got through because the
    // Hub dropped that connection after 300 ms, not because the other side went away. The 3 s
    // bound is far below the 20 s callback wait.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    ::close(silent);

    const auto result = login.get();
    ASSERT_TRUE(result) << result.error();
    // An answer without a user still signs in, with name and email absent.
    EXPECT_EQ(*result, (HubAuthResult{"tok-2", std::nullopt, std::nullopt}));
    EXPECT_TRUE(service_.verify());
}

TEST_F(SignIn, gives_up_when_the_browser_never_comes_back) {
    // Declared before the future that refers to it, so it is destroyed after the sign-in has
    // ended. Its 300 ms wait replaces the fixture's 20 s.
    auth::HubLoginState hurried({.callback_wait = 300ms, .connection_read = 100ms, .exchange = 1s});
    const auto started = std::chrono::steady_clock::now();
    auto login = start_login_with(hurried, service_.base_url(), std::nullopt);
    const auto start = opened(1, service_.base_url());
    const auto result = login.get();
    // Leaves room for a slow machine but fails if the fixture's longer wait were used.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "login timed out");
    EXPECT_FALSE(port_is_open(start.port));
    EXPECT_EQ(hurried.pending_url(), std::nullopt);
}

TEST_F(SignIn, cancelling_ends_the_pending_sign_in) {
    EXPECT_EQ(auth::hub_reopen_login(logins_, *browser_).error(), "no login in progress");
    auth::hub_cancel_login(logins_);  // nothing pending: nothing happens

    auto login = start_login(service_.base_url());
    const auto start = opened(1, service_.base_url());
    // Reopening sends the browser to the same address again, with the same state and port. It does
    // not start another attempt, so the pending address stays as it was.
    ASSERT_TRUE(auth::hub_reopen_login(logins_, *browser_));
    EXPECT_EQ(browser_->opened(), (std::vector<std::string>{start.url, start.url}));
    EXPECT_EQ(logins_.pending_url(), start.url);

    auth::hub_cancel_login(logins_);
    const auto result = login.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "login cancelled");
    EXPECT_EQ(logins_.pending_url(), std::nullopt);
    // Once cancelled, an attempt can no longer be reopened: its listener is gone and the address
    // would lead nowhere.
    EXPECT_EQ(auth::hub_reopen_login(logins_, *browser_).error(), "no login in progress");
    EXPECT_FALSE(port_is_open(start.port));
}

TEST_F(SignIn, a_sign_in_cut_off_by_shutdown_leaves_nothing_pending) {
    StartAddress start;
    {
        runtime::Runtime short_lived;
        // Declared after the runtime it uses, so the future is destroyed, and its thread finished,
        // before the runtime goes.
        auto login = std::async(std::launch::async, [&] {
            return short_lived.block_on(auth::hub_login(context(logins_), service_.base_url(), std::nullopt));
        });
        start = opened(1, service_.base_url());
        // Stopping makes block_on return the stopped text although no callback, cancel or time-out
        // has come.
        short_lived.stop();
        const auto result = login.get();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), runtime::kStoppedText);
    }
    // Checked after the block, when the short-lived runtime is destroyed too. A sign-in that never
    // ran to its end must still withdraw its entry and close its listener.
    EXPECT_EQ(logins_.pending_url(), std::nullopt);
    const auto reopened = auth::hub_reopen_login(logins_, *browser_);
    ASSERT_FALSE(reopened);
    EXPECT_EQ(reopened.error(), "no login in progress");
    EXPECT_FALSE(port_is_open(start.port));
}

TEST_F(SignIn, a_newer_sign_in_supersedes_the_older) {
    auto older = start_login(service_.base_url());
    const auto first = opened(1, service_.base_url());
    // Starting a sign-in cancels the one in progress; the test sends no cancel of its own.
    auto newer = start_login(service_.base_url(), "password");
    const auto second = opened(2, service_.base_url());
    EXPECT_EQ(second.path, "/auth/hub/password");
    // Each attempt has its own state and listener, so a late redirect meant for the first cannot
    // complete the second.
    EXPECT_NE(second.state, first.state);
    EXPECT_NE(second.port, first.port);

    const auto cancelled = older.get();
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error(), "login cancelled");
    EXPECT_FALSE(port_is_open(first.port));
    // The older one cleaned up without touching the newer one's entry.
    EXPECT_EQ(logins_.pending_url(), second.url);

    service_.expect("GET", "/auth/hub/google/success?brand=quenda").reply(200, "signed in");
    expect_exchange(second, "code-new", R"({"token":"tok-new","user":{"email":"n@example.com"}})");
    EXPECT_EQ(browse(second.callback("code=code-new&state=" + second.state)), "200 " + success_url());
    const auto result = newer.get();
    ASSERT_TRUE(result) << result.error();
    // The answer names an email but no name, and the missing one stays absent instead of turning
    // into an empty string.
    EXPECT_EQ(*result, (HubAuthResult{"tok-new", std::nullopt, "n@example.com"}));
}

TEST_F(SignIn, the_method_picks_the_start_page_and_a_bad_one_still_cancels) {
    // Spaces around the method are trimmed, and an empty or absent method means google.
    const std::pair<std::optional<std::string>, std::string> methods[] = {
        {" sso ", "/auth/hub/sso"}, {"", "/auth/hub/google"}, {std::nullopt, "/auth/hub/google"}};
    std::size_t count = 0;
    for (const auto& [method, path] : methods) {
        auto login = start_login(service_.base_url(), method);
        EXPECT_EQ(opened(++count, service_.base_url()).path, path);
        // Nobody plays the browser in this loop, so without the cancel the get() below would wait
        // out the 20 s callback limit.
        auth::hub_cancel_login(logins_);
        EXPECT_EQ(login.get().error(), "login cancelled");
    }

    auto waiting = start_login(service_.base_url());
    opened(++count, service_.base_url());
    // The unsupported method is reported to its own caller, yet the sign-in that was waiting is
    // cancelled as well. The browser count checked at the end stays the same, so the refusal comes
    // before anything is opened.
    const auto refused = start_login(service_.base_url(), "Google").get();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "unsupported hub login method: Google");
    EXPECT_EQ(waiting.get().error(), "login cancelled");
    EXPECT_EQ(browser_->opened().size(), count);
}

TEST_F(SignIn, refuses_a_service_address_that_would_expose_the_code) {
    // In turn: plain http to a host other than loopback, an empty address, one without a scheme,
    // and a scheme that is not http at all, even though its host is loopback.
    for (const char* base : {"http://service.example", "", "service.example", "ftp://127.0.0.1"}) {
        const auto result = start_login(base).get();
        ASSERT_FALSE(result) << base;
        EXPECT_THAT(result.error(), StartsWith("refusing the service address")) << base;
    }
    // Neither the browser nor the front end learned of an address, so the check comes before the
    // start address is handed out.
    EXPECT_TRUE(browser_->opened().empty());
    ASSERT_TRUE(shell_.settle());
    EXPECT_TRUE(page_->events_named(std::string(auth::kAuthUrlEvent)).empty());
}

TEST_F(SignIn, a_session_that_cannot_be_stored_still_signs_in) {
    // A folder cannot be created below a regular file, whatever rights the test runs with, so
    // storing the session fails reliably.
    hubtest::write_file(home_.home() / "blocked", "a file, not a folder");
    home_.env().set("PLOTWRIGHT_HOME", (home_.home() / "blocked" / "home").string());
    auto login = start_login(service_.base_url());
    const auto start = opened(1, service_.base_url());
    service_.expect("GET", "/auth/hub/google/success?brand=quenda").reply(200, "signed in");
    expect_exchange(start, "c", R"({"token":"tok-secret-77"})");

    // Capturing starts before the callback is sent and ends after the result is in, so the message
    // about the failed save falls in between.
    testing::internal::CaptureStderr();
    EXPECT_EQ(browse(start.callback("code=c&state=" + start.state)), "200 " + success_url());
    const auto result = login.get();
    const std::string log = testing::internal::GetCapturedStderr();

    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->token, "tok-secret-77");
    EXPECT_THAT(log, HasSubstr("[auth] could not persist session: failed to create " +
                              (home_.home() / "blocked" / "home").string() + ": "));
    // The message gives the reason and the path, but the token must not reach the log.
    EXPECT_THAT(log, Not(HasSubstr("tok-secret")));
    // The hook does not run when the session was not stored, although the caller still receives
    // the token.
    EXPECT_EQ(signed_in_hooks_, 0);
}

TEST_F(SignIn, a_browser_that_cannot_be_opened_leaves_the_sign_in_waiting) {
    browser_->set_failure("failed to open browser: No such file or directory");
    testing::internal::CaptureStderr();
    auto login = start_login(service_.base_url());
    // The address is taken from the event here, not from opened(), because opening the browser is
    // what fails in this test.
    ASSERT_TRUE(page_->wait_for_events(std::string(auth::kAuthUrlEvent), 1));
    const auto url = page_->events_named(std::string(auth::kAuthUrlEvent)).at(0).get<std::string>();
    const auto start = read_start_address(url, service_.base_url());
    // The failed opener does not end the sign-in. The wait also gives the log line time to be
    // written before the capture is read.
    EXPECT_EQ(login.wait_for(200ms), std::future_status::timeout);
    const std::string log = testing::internal::GetCapturedStderr();
    // The words appear twice because the sign-in puts its own prefix before the opener's message,
    // which starts the same way.
    EXPECT_EQ(log, "[auth] hub_login: failed to open browser: failed to open browser: No such file or directory\n");

    // The front end had the address from the event; the user can still finish.
    service_.expect("GET", "/auth/hub/google/success?brand=quenda").reply(200, "signed in");
    expect_exchange(start, "c", R"({"token":"tok-3"})");
    EXPECT_EQ(browse(start.callback("code=c&state=" + start.state)), "200 " + success_url());
    EXPECT_TRUE(login.get());
}

}  // namespace
