// The whole sign-in against a scripted authorization server, with a scripted
// browser that visits the loopback listener: registration, the authorization
// address, the redirect's outcomes, the wait limit and the code exchange.
#include "connectors/oauth/sign_in.h"
#include "auth/auth.h"
#include "connectors/oauth/callback_listener.h"
#include "connectors/oauth_browser.h"
#include "connectors/oauth/url_rules.h"
#include "core/json.h"
#include "core/text.h"
#include "crypto/crypto.h"
#include "http_client/http_client.h"
#include "runtime/runtime.h"
#include "support/fake_http_server.h"
#include "support/stderr_capture.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace connectors::oauth {
namespace {

using hubtest::FakeHttpServer;

using oauth_test::query_of;
using oauth_test::ScriptedBrowser;

// Runs the sign-in against a fake server that plays both the connector's service and its
// authorization server. A test first scripts the server's replies and the addresses the browser
// will visit, then calls sign(), which blocks until the flow ends, and last compares the recorded
// requests, opened address and pages with the result. Replies and targets must be in place before
// sign(), because the flow uses them while it runs. Tests that loop over cases build a server and
// browser for each, so that no expectation or record carries over.
class OAuthSignIn : public testing::Test {
protected:
    // Scripts the two discovery documents. An empty resource object makes the flow fall back to
    // the connector's own URL and send no scope. Without a registration endpoint the test has to
    // pass a client to sign(), or the flow ends before the browser.
    void script_metadata(core::Json resource, bool registration = true, std::string authorize = "/authorize") {
        server_.expect("GET", "/.well-known/oauth-protected-resource/mcp").reply(200, core::to_compact_json(resource));
        core::Json metadata{{"authorization_endpoint", server_.url(authorize)}, {"token_endpoint", server_.url("/token")}};
        if (registration) metadata["registration_endpoint"] = server_.url("/register");
        server_.expect("GET", "/.well-known/oauth-authorization-server").reply(200, core::to_compact_json(metadata));
    }

    // Pass browses as false when the flow should end before anything is opened, as the browser
    // then has no run to finish.
    core::Result<OAuthTokens> sign(std::optional<ClientCredentials> client = {},
                                   std::chrono::milliseconds wait = std::chrono::seconds(30), bool browses = true,
                                   std::chrono::milliseconds connection_read = SignInOptions{}.connection_read) {
        SignInOptions options{.open_browser = browser_->opener(), .wait = wait, .connection_read = connection_read};
        auto result = runtime_.block_on(sign_in(server_.url("/mcp"), std::nullopt, std::move(client), options));
        if (browses) {
            // The browser works apart from the flow and may still be visiting targets when sign_in
            // returns, so its record is read only after it is done.
            EXPECT_TRUE(browser_->wait_done());
        }
        return result;
    }

    // Gives the first opened address, or an empty string when the browser was never asked, which
    // tests also use to show that it was not.
    std::string opened() {
        const auto all = browser_->opened();
        return all.empty() ? "" : all.front();
    }
    std::vector<http_client::Response> answers() { return browser_->answers(); }
    // Returns the first recorded request for the path. An empty result serves as proof that the
    // flow never got that far.
    std::optional<hubtest::RecordedRequest> request_to(std::string_view path) const {
        for (const auto& request : server_.requests()) {
            if (request.path() == path) return request;
        }
        return std::nullopt;
    }

    runtime::Runtime runtime_;
    FakeHttpServer server_;
    std::shared_ptr<ScriptedBrowser> browser_ = std::make_shared<ScriptedBrowser>();
};

TEST_F(OAuthSignIn, registers_sends_the_browser_and_exchanges_the_code) {
    // The second scope contains a space on purpose: joined with spaces the list reads "read write
    // all", and form encoding turns that into read+write+all.
    script_metadata({{"resource", "https://mcp.example/mcp"}, {"scopes_supported", {"read", "write all"}}});
    // The registration asks for the method "none", but the server's answer names
    // client_secret_post. The answer decides, so the secret goes into the body of the exchange.
    server_.expect("POST", "/register")
        .reply(201, R"({"client_id":"cid-1","client_secret":"sec","token_endpoint_auth_method":"client_secret_post"})");
    server_.expect("POST", "/token").reply(200, R"({"access_token":"at","refresh_token":"rt","expires_in":3600})");
    // The icon request comes first to show that a visit to another path does not end the wait. The
    // plus sign must be decoded, so the exchange below sends "the code" with a space.
    browser_->targets = {"/favicon.ico", "/callback?code=the+code&state={state}"};

    // Taken before the flow starts, so that adding the lifetime of 3600 gives a lower bound for
    // the expiry however long the sign-in takes.
    const std::int64_t before = static_cast<std::int64_t>(std::time(nullptr));
    const auto tokens = sign();
    ASSERT_TRUE(tokens.ok()) << tokens.error();
    EXPECT_TRUE(server_.verify());

    // The registration, with its members in order.
    const auto registration = request_to("/register");
    ASSERT_TRUE(registration);
    EXPECT_EQ(registration->header("Content-Type"), "application/json");
    const auto address = query_of(opened());
    // The test does not fix the redirect address but reads it back from the opened one.
    // Registration, authorization and exchange must then all carry this same value.
    const std::string redirect_uri = address.at("redirect_uri");
    EXPECT_EQ(registration->body,
              R"({"client_name":"Quenda","grant_types":["authorization_code","refresh_token"],"redirect_uris":[")" +
                  redirect_uri + R"("],"response_types":["code"],"token_endpoint_auth_method":"none"})");

    // The authorization address: its pairs in order, the redirect on loopback.
    const auto parsed = parse_url(redirect_uri);
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed->host, "127.0.0.1");
    EXPECT_EQ(parsed->path, "/callback");
    const std::string state = address.at("state");
    EXPECT_EQ(state.size(), 64u);
    EXPECT_EQ(opened(), server_.url("/authorize") + "?" +
                            form({{"response_type", "code"},
                                  {"client_id", "cid-1"},
                                  {"redirect_uri", redirect_uri},
                                  {"state", state},
                                  {"code_challenge", address.at("code_challenge")},
                                  {"code_challenge_method", "S256"},
                                  {"resource", "https://mcp.example/mcp"},
                                  {"scope", "read write all"}}));
    // The expected address above is built with form(), so this literal pins the encoding without
    // relying on it.
    EXPECT_NE(opened().find("&scope=read+write+all"), std::string::npos);

    // The loopback answered 404 for the icon and the exact page for the code.
    const auto pages = answers();
    // Asserted because the lines below index both pages.
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].status, 404);
    EXPECT_EQ(pages[0].body, "");
    EXPECT_EQ(pages[1].status, 200);
    EXPECT_EQ(pages[1].header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(pages[1].body, kSignedInPage);
    // The comparison above follows the constant wherever it goes; the literal length notices when
    // the page itself changes size.
    EXPECT_EQ(pages[1].body.size(), 447u);

    // The exchange proves the verifier behind the challenge, secret in the body.
    const auto exchange = request_to("/token");
    ASSERT_TRUE(exchange);
    const auto pairs = parse_form(exchange->body);
    std::map<std::string, std::string> sent(pairs.begin(), pairs.end());
    // A missing verifier would read as an empty string here, and its challenge would not match the
    // one in the address.
    EXPECT_EQ(auth::code_challenge(sent["code_verifier"]), address.at("code_challenge"));
    // The state travels openly in the authorization address. A verifier equal to it would be
    // exposed there, and the challenge would prove nothing.
    EXPECT_NE(sent["code_verifier"], state);
    EXPECT_EQ(exchange->body, form({{"grant_type", "authorization_code"},
                                    {"code", "the code"},
                                    {"redirect_uri", redirect_uri},
                                    {"client_id", "cid-1"},
                                    {"code_verifier", sent["code_verifier"]},
                                    {"resource", "https://mcp.example/mcp"},
                                    {"client_secret", "sec"}}));
    // The secret is sent in one place only, so with client_secret_post there is no Authorization
    // header.
    EXPECT_FALSE(exchange->header("Authorization"));

    EXPECT_EQ(tokens->access_token, "at");
    EXPECT_EQ(tokens->refresh_token, "rt");
    // Only a lower bound is checked, since the clock moves on between the first reading and the
    // exchange.
    EXPECT_GE(*tokens->expires_at, before + 3600);
    EXPECT_EQ(tokens->token_endpoint, server_.url("/token"));
    EXPECT_EQ(tokens->client_id, "cid-1");
    EXPECT_EQ(tokens->client_secret, "sec");
    EXPECT_TRUE(tokens->secret_in_body);
    EXPECT_EQ(tokens->resource, "https://mcp.example/mcp");
}

// With a configured client no registration takes place, and the metadata offers no endpoint for
// it. The authorization endpoint already has a query, so the flow's pairs are appended with an
// ampersand instead of a second question mark.
TEST_F(OAuthSignIn, uses_a_configured_client_and_keeps_the_endpoint_query) {
    script_metadata(core::Json::object(), false, "/authorize?tenant=a%20b");
    server_.expect("POST", "/token").reply(200, R"({"access_token":"at"})");
    // Here the state comes before the code, the reverse of the other tests, as the order of the
    // pairs must not matter.
    browser_->targets = {"/callback?state={state}&code=c"};

    const auto tokens = sign(ClientCredentials{"my client", "pw"});
    ASSERT_TRUE(tokens.ok()) << tokens.error();
    EXPECT_TRUE(server_.verify());
    const auto address = query_of(opened());
    // No scope pair; the connector's URL is the resource.
    EXPECT_TRUE(opened().starts_with(server_.url("/authorize?tenant=a%20b&response_type=code&client_id=my+client&")));
    EXPECT_FALSE(address.contains("scope"));
    EXPECT_EQ(address.at("resource"), server_.url("/mcp"));
    const auto exchange = request_to("/token");
    ASSERT_TRUE(exchange);
    // The id and secret are joined as they are, space included, and then encoded for the Basic
    // header.
    EXPECT_EQ(exchange->header("Authorization"), "Basic " + crypto::base64_encode("my client:pw"));
    // query_of reads the query of an address, so the form body is put behind a made-up one.
    EXPECT_EQ(query_of("http://x/?" + exchange->body).at("resource"), server_.url("/mcp"));
    EXPECT_FALSE(tokens->secret_in_body);
    EXPECT_EQ(tokens->client_secret, "pw");
    // The token reply had neither member. Both stay unset, so no expiry is invented.
    EXPECT_FALSE(tokens->refresh_token);
    EXPECT_FALSE(tokens->expires_at);
}

TEST_F(OAuthSignIn, registers_when_the_configured_client_id_is_blank) {
    script_metadata(core::Json::object());
    // A 200 is taken as a successful registration just like a 201. The method client_secret_basic
    // sends the secret in the header.
    server_.expect("POST", "/register").reply(200, R"({"client_id":"reg","client_secret":"s","token_endpoint_auth_method":"client_secret_basic"})");
    server_.expect("POST", "/token").reply(200, R"({"access_token":"at"})");
    browser_->targets = {"/callback?code=c&state={state}"};
    // An id of only spaces and tabs counts as no client at all. The secret given with it is
    // dropped too, and the registered pair is used.
    const auto tokens = sign(ClientCredentials{"  \t", "ignored"});
    ASSERT_TRUE(tokens.ok()) << tokens.error();
    EXPECT_TRUE(server_.verify());
    EXPECT_EQ(tokens->client_id, "reg");
    EXPECT_FALSE(tokens->secret_in_body);
    EXPECT_EQ(request_to("/token")->header("Authorization"), "Basic " + crypto::base64_encode("reg:s"));
}

TEST_F(OAuthSignIn, stops_before_the_browser_when_registration_fails) {
    // registration tells whether the metadata offers the endpoint; status and body are its reply
    // and go unused without one. The expected text may hold {server}, which is filled in once the
    // case's server is known.
    struct Case {
        bool registration;
        int status;
        std::string body;
        std::string expected;
    };
    // The reason in brackets is the error description if there is one, else the error code, else
    // "refused", as for the body "oops". A success status is not enough: without a client id, or
    // with a body that is not JSON, the flow ends with its own text. In the last case the padding
    // alone is as long as the limit, so the JSON around it takes the answer over. The doubled
    // braces leave a literal {server} after formatting.
    const std::vector<Case> cases = {
        {false, 0, "", std::string(kNoRegistrationText)},
        {true, 403, R"({"error":"access_denied","error_description":"Only approved apps"})",
         "This service did not let Hub register for sign-in (Only approved apps). It may only allow apps it approved."},
        {true, 400, R"({"error":"invalid_client_metadata"})",
         "This service did not let Hub register for sign-in (invalid_client_metadata). It may only allow apps it "
         "approved."},
        {true, 500, "oops", "This service did not let Hub register for sign-in (refused). It may only allow apps it approved."},
        {true, 201, R"({"client_secret":"s"})", std::string(kNoClientIdText)},
        {true, 201, "not json", std::string(kNoClientIdText)},
        // An answer beyond the limit is not read at all.
        {true, 201, R"({"client_id":"c","padding":")" + std::string(kMaxAnswerBytes, 'x') + R"("})",
         fmt::format("Registration failed: response from {{server}} exceeds the limit of {} bytes", kMaxAnswerBytes)},
    };
    for (const auto& c : cases) {
        // Cut short because one body is longer than the answer limit.
        SCOPED_TRACE(c.body.substr(0, 100));
        FakeHttpServer server;
        // The base URL has no path, so this is the only resource address tried. Its 404 does not
        // end the flow, which goes on to the server's own metadata.
        server.expect("GET", "/.well-known/oauth-protected-resource").reply(404);
        core::Json metadata{{"authorization_endpoint", server.url("/a")}, {"token_endpoint", server.url("/t")}};
        if (c.registration) {
            metadata["registration_endpoint"] = server.url("/register");
            // Expected only when the endpoint is offered, since verify() below would otherwise
            // miss a request that rightly never came.
            server.expect("POST", "/register").reply(c.status, c.body);
        }
        server.expect("GET", "/.well-known/oauth-authorization-server").reply(200, core::to_compact_json(metadata));
        auto browser = std::make_shared<ScriptedBrowser>();
        // Short, so that a registration wrongly taken ends the case soon.
        SignInOptions options{.open_browser = browser->opener(), .wait = std::chrono::seconds(2)};
        const auto tokens = runtime_.block_on(sign_in(server.base_url(), std::nullopt, std::nullopt, options));
        EXPECT_EQ(tokens.error(), core::replace_all(c.expected, "{server}", server.base_url().substr(7)));
        EXPECT_TRUE(browser->opened().empty());
        EXPECT_TRUE(server.verify());
    }
}

TEST_F(OAuthSignIn, ends_with_the_redirect_failure_and_shows_a_failure_page) {
    struct Case {
        std::string target;
        std::string expected;
    };
    // An error ends the sign-in even when a code and the right state come with it. A state that
    // differs or is absent is a mismatch, whatever the code. With the right state, a missing code
    // is reported as such, and an error_description alone is no refusal. A state given twice is a
    // mismatch although the first value is right.
    const std::vector<Case> cases = {
        {"/callback?error=access_denied&code=c&state={state}", "Sign-in was refused: access_denied"},
        {"/callback?code=c&state=not-this-one", std::string(kMismatchText)},
        {"/callback?code=c", std::string(kMismatchText)},
        {"/callback?state={state}&error_description=x", std::string(kNoCodeText)},
        {"/callback?state={state}&state=other&code=c", std::string(kMismatchText)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        FakeHttpServer server;
        server.expect("GET", "/.well-known/oauth-protected-resource").reply(404);
        server.expect("GET", "/.well-known/oauth-authorization-server")
            .reply(200, core::to_compact_json(core::Json{{"authorization_endpoint", server.url("/a")},
                                                         {"token_endpoint", server.url("/t")}}));
        auto browser = std::make_shared<ScriptedBrowser>();
        // The wait ends at the first callback: the second visit finds no listener.
        browser->targets = {c.target, "/callback?code=c&state={state}"};
        SignInOptions options{.open_browser = browser->opener()};
        const auto tokens =
            runtime_.block_on(sign_in(server.base_url(), std::nullopt, ClientCredentials{"cid", ""}, options));
        // The client id is set and the metadata has no registration endpoint, so the flow reaches
        // the redirect directly.
        EXPECT_EQ(tokens.error(), c.expected);
        ASSERT_TRUE(browser->wait_done());
        const auto pages = browser->answers();
        // Two addresses were visited but just one was answered, so even a correct callback cannot
        // rescue a sign-in that has already failed.
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(pages[0].status, 200);
        EXPECT_EQ(pages[0].body, kSignInFailedPage);
        // Looks for the success wording itself, so the check still means something if the two page
        // constants are mixed up.
        EXPECT_EQ(pages[0].body.find("Connector signed in"), std::string::npos);
        EXPECT_TRUE(server.verify());
    }
}

TEST_F(OAuthSignIn, serves_on_after_connections_that_send_no_request) {
    script_metadata(core::Json::object(), false);
    server_.expect("POST", "/token").reply(200, R"({"access_token":"at"})");
    // Two connections that stay open and silent come first: each is dropped
    // after its read limit, well within the wait, and the callback is served.
    browser_->silent = 2;
    // These connections do send bytes or close, yet none carries a complete request: nothing, an
    // empty line, and a method without a target. The listener has to get past each of them.
    browser_->garbage = {"", "\r\n", "GET\r\n"};
    browser_->targets = {"/callback?code=c&state={state}"};
    const auto tokens =
        sign(ClientCredentials{"cid", ""}, std::chrono::seconds(3), true, std::chrono::milliseconds(200));
    ASSERT_TRUE(tokens.ok()) << tokens.error();
    // Only the callback leaves an answer in the record; the silent and malformed connections add
    // none.
    ASSERT_EQ(answers().size(), 1u);
    EXPECT_EQ(answers().at(0).body, kSignedInPage);
}

TEST_F(OAuthSignIn, times_out_and_closes_the_listener) {
    script_metadata(core::Json::object(), false);
    // Has to exist before the flow starts, or the line about the browser would be written
    // uncaught.
    hubtest::StderrCapture stderr_text;
    // A browser that fails to open does not end the sign-in. The failure is only logged, and the
    // wait runs on to its limit, so the result is the timeout and not this text.
    browser_->failure = "failed to open browser: no opener here";
    const auto tokens = sign(ClientCredentials{"cid", ""}, std::chrono::milliseconds(300));
    EXPECT_EQ(tokens.error(), kTimedOutText);
    EXPECT_TRUE(stderr_text.wait_for("[connectors] could not open the browser: failed to open browser: no opener here\n"));
    // Nothing listens on the redirect's port any more.
    const auto redirect = query_of(opened()).at("redirect_uri");
    // The timeout keeps the test from hanging if something did accept the connection.
    const auto late = http_client::send({.url = redirect + "?code=c", .timeout = std::chrono::seconds(5)});
    EXPECT_FALSE(late.ok());
    // No code ever arrived, so there was nothing to exchange.
    EXPECT_FALSE(request_to("/token"));
}

TEST_F(OAuthSignIn, reports_an_authorization_endpoint_that_does_not_parse) {
    // The connector's URL has a path, so the address with that path is tried first, then the one
    // without, and after both 404s the authorization server's metadata.
    server_.expect("GET", "/.well-known/oauth-protected-resource/mcp").reply(404);
    server_.expect("GET", "/.well-known/oauth-protected-resource").reply(404);
    server_.expect("GET", "/.well-known/oauth-authorization-server")
        .reply(200, R"({"authorization_endpoint":"/authorize","token_endpoint":"https://as.example/token"})");
    // The address is parsed before the browser is opened, so there is no browser run to wait for.
    const auto tokens = sign(ClientCredentials{"cid", ""}, std::chrono::seconds(30), false);
    EXPECT_EQ(tokens.error(), "Invalid sign-in URL: relative URL without a base");
    EXPECT_TRUE(opened().empty());
}

// Opens the callback listener in a forked child once every descriptor its
// limit allows is taken, so that this process keeps its own; what the child
// got ("opened" or the failure's text) comes back through a pipe.
std::string open_listener_without_descriptors() {
    // The child writes to channel[1] and the parent reads from channel[0]; each closes the end it
    // does not use.
    int channel[2];
    if (::pipe(channel) != 0) return "no pipe";
    // The descriptor limit belongs to a process, so lowering it in the child leaves the test
    // program untouched.
    const pid_t child = ::fork();
    if (child < 0) return "no fork";
    if (child == 0) {
        ::close(channel[0]);
        std::string outcome;
        {
            // The inner block ends the runtime before the outcome is written and the child exits.
            runtime::Runtime runtime;
            // A first listener makes the runtime's reactor, as the Hub's
            // earlier requests have by the time a sign-in starts.
            const bool warmed = runtime.block_on(CallbackListener::open()).ok();
            rlimit limit{};
            ::getrlimit(RLIMIT_NOFILE, &limit);
            // Only the soft limit is lowered, which needs no privilege. With 64 the loop below
            // ends after a few dozen copies at most.
            limit.rlim_cur = 64;
            ::setrlimit(RLIMIT_NOFILE, &limit);
            // Each dup takes the lowest free number until none is left under the limit. The errno
            // of the last, failed call is read further down, so no other call may come in between.
            while (::dup(channel[1]) >= 0) {
            }
            if (!warmed) {
                outcome = "the first listener did not open";
            } else if (errno != EMFILE) {
                // Had dup stopped for another reason, descriptors might still be free and the next
                // open would prove nothing.
                outcome = "descriptors not used up";
            } else {
                // The reactor exists already, so the descriptor missing now is the listener's own,
                // and the failure has to come back as a result.
                auto opened = runtime.block_on(CallbackListener::open());
                outcome = opened.ok() ? "opened" : opened.error();
            }
        }
        // The write uses a descriptor that is already open, so it works even with none left.
        // Leaving through _exit skips the exit handlers and buffered output the child inherited
        // from the test program.
        const ssize_t written = ::write(channel[1], outcome.data(), outcome.size());
        ::_exit(written == static_cast<ssize_t>(outcome.size()) ? 0 : 1);
    }
    ::close(channel[1]);
    std::string outcome;
    char buffer[256];
    // read returns 0 only when every copy of the write end is closed. That takes the parent's own
    // close just above and the child's exit, which also closes all the copies made by dup.
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;) outcome.append(buffer, got);
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child that crashed or could not write everything adds this suffix, so the comparison fails
    // even if the expected text came through.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) outcome += " (the child failed)";
    return outcome;
}

TEST(OAuthCallbackListener, one_that_cannot_be_opened_is_a_failure_giving_the_reason) {
    // The part after the colon is the system's text for EMFILE.
    EXPECT_EQ(open_listener_without_descriptors(), "Could not open the sign-in callback: Too many open files");
}

}  // namespace
}  // namespace connectors::oauth
