// Every route of the running server, asked by the curl command line with and
// without the token, from no origin, a web page, the extension and the
// add-in, with this machine's name or another as the Host: the protective
// layers decide first, and the route answers only what they let through.
#include "features/features.h"
#include "hub_fixture.h"
#include "mcp_http/layers.h"
#include "mcp_http/routes.h"
#include "mcp_http/slides_head_context.h"
#include "session/session.h"
#include "socket_client.h"

#include <gmock/gmock.h>

#include <map>
#include <sstream>

namespace {

using namespace mcp_http_test;
using mcp_http::Route;
using testing::HasSubstr;

// The right token travels in the X-Plotwright-Token header and the wrong one as an Authorization
// bearer, so the matrix exercises both headers. describe() prints these values as numbers, so the
// order here decides what a failure message says: 0 none, 1 wrong, 2 right.
enum class Token { none, wrong, right };
enum class Origin { none, web_page, extension, addin };

// Takes the first allowed id, so the list must not be empty. The server has to accept this origin,
// because the tests expect its preflight to succeed.
std::string extension_origin() { return "chrome-extension://" + features::allowed_chrome_extension_ids().front(); }
// Takes the first identity in the container, which must not be empty; the tests rely on the
// running server accepting that identity's origin on the add-in paths.
std::string addin_origin() { return features::office_channel_identities().begin()->second.origin; }

// What each route answers to a bare request that the layers let through:
// no query, no body, no content type.
int bare_answer(const Route& route) {
    // Holds GET routes only and is looked up by exact path. The statuses are those of a request
    // that has already passed the layers, so a 401 or 403 here comes from the route itself.
    static const std::map<std::string_view, int> kGets{
        {"/mcp/wait_ready", 400},          // the query lacks window_label
        {"/mcp/windows", 200},
        {"/mcp/eval_result", 403},          // refused in this build
        {"/mcp/dev/hub_session", 403},
        {"/mcp/get", 400},                 // "path is required"
        {"/mcp/file/sessions", 200},
        {"/mcp/port", 200},
        {"/mcp/browser/config", 200},
        {"/mcp/pptx/config", 200},
        {"/mcp/browser/ws", 426},          // not an upgrade request
        {"/mcp/pptx/ws", 426},
        {"/mcp/browser/windows", 401},     // "invalid bridge token"
        {"/mcp/browser/export_png", 400},  // the query lacks window_label
        {"/mcp/browser/chart", 400},
        {"/mcp/browser/sessions", 200},
        {"/mcp/sessions", 200},
        {"/mcp/presentations", 404},       // a preview tool on the production channel
        {"/mcp/pptx/sessions", 200},
        {"/mcp/pptx/windows", 401},
        {"/mcp/pptx/chart", 400},
    };
    // at() throws for a GET route that has no entry, so adding a route without stating its answer
    // fails the test instead of passing unnoticed.
    if (route.method == "GET") return kGets.at(route.path);
    // Must come before the 415 at the end: these uploads check the bridge token before they look
    // at the content type, so a bare request gets 401.
    if (route.path.ends_with("/export_upload")) return 401;  // the bridge token, before anything else
    if (route.path == "/mcp/file/projects") return 200;      // reads no body: the list whatever is sent
    // The bare POST carries no Content-Type header, which is what a JSON route refuses first. A
    // new POST route that answers otherwise needs its own line above this one.
    return 415;  // every other POST reads a JSON body
}

// One cell of the matrix. Three tokens, four origins and two hosts make 24 cases, each sent to the
// whole route table.
struct Case {
    Token token;
    Origin origin;
    bool loopback_host;
};

// The layers' verdict, worked out from their rules, or nothing when they
// let the request through to its route.
std::optional<int> layer_verdict(std::string_view path, const Case& c) {
    // The Host check outranks the others: a wrong token sent with another machine's name gives
    // 403, not 401.
    if (!c.loopback_host) return 403;
    // The order of the checks in this function is the order of the layers, and the first that
    // objects sets the status. A path that counted as both add-in and extension would be judged as
    // an add-in path, because the second test is an else branch.
    if (mcp_http::is_addin_path(path)) {
        // Each bridge's paths refuse web pages and the other bridge's origin. A request with no
        // Origin header passes here and is left to the token check.
        if (c.origin == Origin::web_page || c.origin == Origin::extension) return 403;
    } else if (mcp_http::is_extension_path(path) && (c.origin == Origin::web_page || c.origin == Origin::addin)) {
        return 403;
    }
    // Runs after the origin check, so a web page without a token gets 403 on a bridge path but 401
    // on an ordinary one such as /mcp/windows.
    if (!mcp_http::is_token_exempt_path(path) && c.token != Token::right) return 401;
    // Guarded paths turn away any request that names an origin, even with the right token. As this
    // follows the token check, a missing token on such a path still shows as 401.
    if (mcp_http::is_guarded_path(path) && c.origin != Origin::none) return 403;
    return std::nullopt;
}

// Gives, for example, "token 2, origin 1, host foreign" for the right token sent from a web page
// under another machine's name.
std::string describe(const Case& c) {
    std::ostringstream out;
    out << "token " << static_cast<int>(c.token) << ", origin " << static_cast<int>(c.origin) << ", host "
        << (c.loopback_host ? "loopback" : "foreign");
    return out.str();
}

class RouteMatrix : public HubFixture {
protected:
    // The comma operator fixes the order: both variables are unset before start_server() runs, and
    // its result becomes the port. The base class is built first, so home already exists here.
    RouteMatrix() : port((home.env().unset("PLOTWRIGHT_ENV").unset("PLOTWRIGHT_HUB_ENV"), start_server())) {}

    // Sends every route once with the case's headers, in one curl run.
    std::vector<int> statuses(const Case& c) {
        std::vector<std::string> argv{"curl", "--silent", "--max-time", "20"};
        bool first = true;
        for (const Route& route : mcp_http::route_table()) {
            // curl forgets a request's own options at --next, so the headers are added again for
            // each route and none leaks into the following one. The separator goes between
            // requests, hence not before the first.
            if (!first) argv.push_back("--next");
            first = false;
            // Bodies are dropped and one status is printed per line, in table order. curl itself
            // turns the backslash and n into a line break. A transfer that gets no answer prints
            // 000, which is read as 0, so later statuses keep their places.
            argv.insert(argv.end(), {"--output", "/dev/null", "--write-out", "%{http_code}\\n", "--request",
                                     std::string(route.method)});
            argv.insert(argv.end(), {"--header", c.loopback_host ? "Host: 127.0.0.1:" + std::to_string(port)
                                                                  : "Host: attacker.example:" + std::to_string(port)});
            if (c.token == Token::right) argv.insert(argv.end(), {"--header", "X-Plotwright-Token: " + token()});
            if (c.token == Token::wrong) argv.insert(argv.end(), {"--header", "Authorization: Bearer " + std::string(32, '0')});
            if (c.origin == Origin::web_page) argv.insert(argv.end(), {"--header", "Origin: https://attacker.example"});
            if (c.origin == Origin::extension) argv.insert(argv.end(), {"--header", "Origin: " + extension_origin()});
            if (c.origin == Origin::addin) argv.insert(argv.end(), {"--header", "Origin: " + addin_origin()});
            argv.push_back("http://127.0.0.1:" + std::to_string(port) + std::string(route.path));
        }
        const auto output = run_capturing(argv);
        // An ASSERT cannot be used in a function that returns a value. When curl does not start,
        // the list stays empty and the caller's size check ends the test.
        EXPECT_TRUE(output.has_value()) << "curl could not be started";
        std::vector<int> codes;
        std::istringstream lines(output.value_or(""));
        // Reading stops at the first text that is not a number, so unexpected output shortens the
        // list and the caller's size check catches it.
        for (int code; lines >> code;) codes.push_back(code);
        return codes;
    }

    // One request with curl, answering the status line and headers.
    std::string headers_of(const std::vector<std::string>& options, const std::string& path) {
        // The dash sends the headers to standard output while the body goes to /dev/null, so the
        // result holds no body. It is empty when curl cannot be run, and the callers' status
        // checks then fail.
        std::vector<std::string> argv{"curl", "--silent", "--max-time", "20", "--output", "/dev/null", "--dump-header", "-"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back("http://127.0.0.1:" + std::to_string(port) + path);
        return run_capturing(argv).value_or("");
    }

    // The port start_server() returned. URLs and Host headers are built from it, since the layers
    // compare a port named in Host with the listener's own.
    std::uint16_t port;
};

// Runs curl once per case, 24 times in all, with 54 requests each: 1296 answers compared with the
// rules restated above.
TEST_F(RouteMatrix, every_route_under_every_token_origin_and_host) {
    ASSERT_NE(port, 0);
    // Pins the size of the table. Whoever adds or removes a route must change this number and
    // check what bare_answer() says about it.
    ASSERT_EQ(mcp_http::route_table().size(), 54u);
    for (const Token token : {Token::none, Token::wrong, Token::right}) {
        for (const Origin origin : {Origin::none, Origin::web_page, Origin::extension, Origin::addin}) {
            for (const bool loopback : {true, false}) {
                const Case c{token, origin, loopback};
                const std::vector<int> got = statuses(c);
                // Statuses are matched to routes by position alone, so a list of another length
                // must end the test before any are compared.
                ASSERT_EQ(got.size(), mcp_http::route_table().size()) << describe(c);
                for (std::size_t i = 0; i < got.size(); ++i) {
                    const Route& route = mcp_http::route_table()[i];
                    // A layer's refusal wins over the route's own answer. bare_answer() is
                    // evaluated even when the layers refuse, so a GET route missing from its table
                    // throws in the very first case.
                    const int expected = layer_verdict(route.path, c).value_or(bare_answer(route));
                    EXPECT_EQ(got[i], expected) << route.method << " " << route.path << " with " << describe(c);
                }
            }
        }
    }
}

TEST_F(RouteMatrix, cross_origin_answers_and_preflights) {
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port);
    // An accepted extension's preflight never reaches the token layer.
    std::string head = headers_of({"--request", "OPTIONS", "--header", host, "--header", "Origin: " + extension_origin()},
                                  "/mcp/create");
    // No token was sent, yet the answer is 204: the preflight is settled before the token check,
    // as a browser sends no custom headers with it.
    EXPECT_EQ(status_of(head), 204) << head;
    EXPECT_THAT(head, HasSubstr("access-control-allow-origin: " + extension_origin()));
    EXPECT_THAT(head, HasSubstr("access-control-allow-methods: GET, POST, OPTIONS"));
    EXPECT_THAT(head, HasSubstr("access-control-allow-headers: content-type, x-plotwright-token, authorization, "
                                "x-plotwright-bridge-token"));
    EXPECT_THAT(head, HasSubstr("access-control-allow-private-network: true"));
    head = headers_of({"--request", "OPTIONS", "--header", host}, "/mcp/create");
    // Without an Origin header the same OPTIONS request is no preflight from an accepted caller,
    // so it goes on to the token check and fails there.
    EXPECT_EQ(status_of(head), 401);

    // The add-in asks for private-network access only when it says so.
    head = headers_of({"--request", "OPTIONS", "--header", host, "--header", "Origin: " + addin_origin()}, "/mcp/pptx/config");
    EXPECT_EQ(status_of(head), 204);
    // The add-in is allowed extra request headers, which the extension's list above does not end
    // with.
    EXPECT_THAT(head, HasSubstr("x-plotwright-hub-epoch, x-plotwright-width, x-plotwright-height"));
    // The extension got this header without asking for it; the add-in gets it only on request. The
    // next request asks with "TRUE" in capitals, so the value is matched without regard to case.
    EXPECT_THAT(head, testing::Not(HasSubstr("access-control-allow-private-network")));
    head = headers_of({"--request", "OPTIONS", "--header", host, "--header", "Origin: " + addin_origin(), "--header",
                       "Access-Control-Request-Private-Network: TRUE"},
                      "/mcp/pptx/config");
    EXPECT_THAT(head, HasSubstr("access-control-allow-private-network: true"));

    // An inner refusal still carries the headers an accepted origin needs to read it.
    head = headers_of({"--header", host, "--header", "Origin: " + extension_origin()}, "/mcp/windows");
    // The token check refused the request, but the cross-origin headers are still added on the way
    // out, so the extension's script can read the 401.
    EXPECT_EQ(status_of(head), 401);
    EXPECT_THAT(head, HasSubstr("access-control-allow-origin: " + extension_origin()));
    // A web page gets its answer without them, so its browser withholds it.
    head = headers_of({"--header", host, "--header", "Origin: https://attacker.example", "--header",
                       "X-Plotwright-Token: " + token()},
                      "/mcp/windows");
    // This path belongs to neither bridge and is not guarded, so with the right token a web page's
    // request reaches the route and is answered.
    EXPECT_EQ(status_of(head), 200);
    EXPECT_THAT(head, testing::Not(HasSubstr("access-control-allow-origin")));
    // The add-in's origin counts on its own paths only.
    head = headers_of({"--header", host, "--header", "Origin: " + addin_origin(), "--header", "X-Plotwright-Token: " + token()},
                      "/mcp/windows");
    EXPECT_THAT(head, testing::Not(HasSubstr("access-control-allow-origin")));
}

TEST_F(RouteMatrix, tokens_are_compared_exactly_and_exempt_paths_exactly) {
    const std::string host = "Host: localhost:" + std::to_string(port);
    std::string upper = token();
    // The cast to unsigned char is needed because toupper() is undefined for negative values. The
    // probe needs a token with a lower-case letter; otherwise upper would equal the token itself.
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Options are curl arguments in pairs. A probe that sets its own Host must put it last,
    // because the loop below looks only at the last argument.
    struct Probe { std::vector<std::string> options; std::string path; int status; };
    // Each refused port form differs from an accepted one in a single way. A leading zero is
    // refused although the number is equal, so numeric equality is not enough. port + 1 is
    // computed as int and cannot wrap to 0. "Host:" with no value makes curl leave the header out,
    // so that probe covers a request without any Host.
    const std::vector<Probe> probes{
        {{"--header", "X-Plotwright-Token: " + upper}, "/mcp/windows", 401},
        {{"--header", "Authorization: bearer " + token()}, "/mcp/windows", 401},
        {{"--header", "Authorization: Bearer " + token()}, "/mcp/windows", 200},
        // A readable header wins, even when it is wrong and the bearer is right.
        {{"--header", "X-Plotwright-Token: nope", "--header", "Authorization: Bearer " + token()}, "/mcp/windows", 401},
        {{}, "/mcp/port/", 401},
        {{}, "/mcp/portx", 401},
        {{}, "/mcp/port?x=1", 200},
        {{"--header", "Host: [::1]:" + std::to_string(port)}, "/mcp/port", 200},
        {{"--header", "Host: LOCALHOST"}, "/mcp/port", 403},
        {{"--header", "Host: 127.0.0.2"}, "/mcp/port", 403},
        {{"--header", "Host:"}, "/mcp/port", 403},
        // Loopback names with and without the listener's port; nothing else.
        {{"--header", "Host: 127.0.0.1"}, "/mcp/port", 200},
        {{"--header", "Host: localhost"}, "/mcp/port", 200},
        {{"--header", "Host: [::1]"}, "/mcp/port", 200},
        {{"--header", "Host: localhost:" + std::to_string(port) + "@evil.com"}, "/mcp/port", 403},
        {{"--header", "Host: localhost:evil"}, "/mcp/port", 403},
        {{"--header", "Host: localhost:"}, "/mcp/port", 403},
        {{"--header", "Host: localhost:" + std::to_string(port + 1)}, "/mcp/port", 403},
        {{"--header", "Host: localhost:0" + std::to_string(port)}, "/mcp/port", 403},
        {{"--header", "Host: [::1]evil"}, "/mcp/port", 403},
        {{"--header", "Host: [::1"}, "/mcp/port", 403},
        {{"--header", "Host: localhost.evil.com"}, "/mcp/port", 403},
        {{"--header", "Host: 127.0.0.1.nip.io:" + std::to_string(port)}, "/mcp/port", 403},
    };
    for (const auto& probe : probes) {
        // The emptiness test comes first because back() on an empty vector is undefined, and some
        // probes send no options.
        const bool own_host = !probe.options.empty() && probe.options.back().starts_with("Host:");
        std::vector<std::string> options;
        // Probes about tokens and paths get an accepted Host, so that the Host check cannot be
        // what decides their status.
        if (!own_host) options = {"--header", host};
        options.insert(options.end(), probe.options.begin(), probe.options.end());
        EXPECT_EQ(status_of(headers_of(options, probe.path)), probe.status) << probe.path << " " << probe.options.back();
    }
}

// The requests are built by hand and handed to the handler without a socket, so both Host entries
// arrive exactly as listed. Two entries that both name this machine are refused too: it is the
// number of them that counts.
TEST_F(RouteMatrix, a_second_host_header_is_refused_whatever_it_names) {
    const std::string local = "127.0.0.1:" + std::to_string(port);
    struct Case { std::vector<std::string> hosts; int status; };
    const std::vector<Case> cases{
        {{local}, 200},
        {{local, "evil.example"}, 403},
        {{local, local}, 403},
        {{"evil.example", local}, 403},
    };
    for (const auto& c : cases) {
        mcp_http::HttpRequest request = mcp_http::HttpRequest::make("GET", "/mcp/port");
        // No connection supplies the port here, so it is set to the one that local names.
        request.local_port = port;
        for (const auto& host : c.hosts) request.headers.emplace_back("Host", host);
        EXPECT_EQ(send(handler, std::move(request)).status, c.status) << testing::PrintToString(c.hosts);
    }
}

// mark_authenticated is the callback through which the layers tell the server that a connection
// showed the token. The server tests show what depends on it: such connections are not counted
// among the strangers that may be shed.
TEST_F(RouteMatrix, only_a_request_past_the_token_check_vouches_for_its_connection) {
    struct Case {
        const char* path;
        bool with_token;
        bool vouches;
    };
    // The unknown route vouches because the token is checked before the route is looked up. The
    // last three paths do not, even with the right token: they are exempt, so the token is not
    // examined.
    const Case cases[] = {
        {"/mcp/windows", true, true},
        {"/mcp/windows", false, false},
        {"/mcp/no_such_route", true, true},
        {"/mcp/file/sessions", true, true},
        {"/mcp/port", true, false},
        {"/mcp/browser/config", true, false},
        {"/mcp/browser/ws", true, false},
    };
    for (const auto& c : cases) {
        mcp_http::HttpRequest request = mcp_http::HttpRequest::make("GET", c.path);
        request.headers = {{"Host", "127.0.0.1:5847"}};
        if (c.with_token) request.headers.emplace_back("X-Plotwright-Token", token());
        bool vouched = false;
        request.mark_authenticated = [&vouched] { vouched = true; };
        // The status does not matter here, only whether the callback ran. The flag lives on this
        // stack frame, and it is read after send() has returned its reply.
        static_cast<void>(send(handler, std::move(request)));
        EXPECT_EQ(vouched, c.vouches) << c.path << (c.with_token ? " with the token" : " without it");
    }
}

TEST_F(RouteMatrix, with_the_token_check_off_only_local_programs_go_without_it) {
    // The server has been running since the constructor, so this takes effect only because the
    // variable is read while requests are handled. The second change below relies on the same.
    home.env().set("PLOTWRIGHT_MCP_REQUIRE_AUTH", "0");
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port);
    EXPECT_EQ(status_of(headers_of({"--header", host}, "/mcp/windows")), 200);
    // Switching the check off does not help a caller that names a web origin; it still has to show
    // the token.
    EXPECT_EQ(status_of(headers_of({"--header", host, "--header", "Origin: https://attacker.example"}, "/mcp/windows")), 401);
    // A bare POST past the layers would get 415, so 401 shows that this path still demands the
    // token and does so before the body is looked at.
    EXPECT_EQ(status_of(headers_of({"--header", host, "--request", "POST"}, "/mcp/gdocs/commit")), 401);
    EXPECT_EQ(status_of(headers_of({"--header", "Host: attacker.example"}, "/mcp/windows")), 403);
    // The guarded paths still demand the token; the guard trims what it is given.
    EXPECT_EQ(status_of(headers_of({"--header", host}, "/mcp/file/sessions")), 401);
    // Two spaces follow "Bearer" here. The token is still accepted on this path because the guard
    // trims it before comparing.
    EXPECT_EQ(status_of(headers_of({"--header", host, "--header", "Authorization: Bearer  " + token()}, "/mcp/file/sessions")), 200);
    home.env().set("PLOTWRIGHT_MCP_REQUIRE_AUTH", "False");
    // "0" turns the check off but "False" leaves it on, so the same request that got 200 above now
    // gets 401.
    EXPECT_EQ(status_of(headers_of({"--header", host}, "/mcp/windows")), 401);
}

TEST_F(RouteMatrix, bodies_over_two_mebibytes_are_refused) {
    // The filler alone is 2,097,152 bytes and the JSON around it adds 19, so the body is just over
    // the limit. It is valid JSON with the right token and content type, which leaves size as the
    // only ground for refusal.
    const std::string big = "{\"window_label\":\"" + std::string(2 * 1024 * 1024, 'x') + "\"}";
    // The body goes through a file because Linux does not accept a single command-line argument of
    // this length.
    const auto file = dir / "big.json";
    hubtest::write_file(file, big);
    const std::string head = headers_of({"--header", "Host: 127.0.0.1:" + std::to_string(port), "--header",
                                         "X-Plotwright-Token: " + token(), "--header", "Content-Type: application/json",
                                         "--data-binary", "@" + file.string()},
                                        "/mcp/close");
    EXPECT_EQ(status_of(head), 413) << head;
}

TEST_F(RouteMatrix, the_developer_routes_refuse_whatever_the_environment_says) {
    home.env().set("PLOTWRIGHT_DEV_TOOLS", "1");
    const std::vector<std::string> base{"--header", "Host: 127.0.0.1:" + std::to_string(port), "--header",
                                        "X-Plotwright-Token: " + token(), "--header", "Content-Type: application/json"};
    struct Probe { std::string method; std::string path; std::string body; int status; std::string text; };
    // The two /mcp/eval probes show the order inside that route: a body without window_label is
    // answered 422, and only a well-formed one reaches the 403. The other routes refuse at once
    // with the small bodies sent here.
    const std::vector<Probe> probes{
        {"POST", "/mcp/dev/tool", "{}", 403, "dev tools are dev-only; launch with PLOTWRIGHT_DEV_TOOLS=1"},
        {"POST", "/mcp/dev/invoke", "[1]", 403, "dev commands are dev-only; launch with PLOTWRIGHT_DEV_TOOLS=1"},
        {"POST", "/mcp/eval", R"({"window_label":"w","script":"1"})", 403, "eval is dev-only; launch with PLOTWRIGHT_DEV_TOOLS=1"},
        {"POST", "/mcp/eval", "{}", 422, "Failed to deserialize the JSON body into the target type: missing field `window_label`"},
        {"POST", "/mcp/eval_result", "null", 403, "eval_result is dev-only; launch with PLOTWRIGHT_DEV_TOOLS=1"},
        {"GET", "/mcp/eval_result", "", 403, "eval_result is dev-only; launch with PLOTWRIGHT_DEV_TOOLS=1"},
        {"POST", "/mcp/screenshot", "{}", 403, "screenshot is dev-only; launch with PLOTWRIGHT_DEV_TOOLS=1"},
        {"GET", "/mcp/dev/hub_session", "", 403, "hub_session is dev-only; launch with PLOTWRIGHT_DEV_TOOLS=1"},
    };
    for (const auto& probe : probes) {
        std::vector<std::string> argv{"curl", "--silent", "--request", probe.method};
        argv.insert(argv.end(), base.begin(), base.end());
        // Data is left out for the GET probes, because curl would otherwise attach a body to them.
        if (!probe.body.empty()) argv.insert(argv.end(), {"--data-binary", probe.body});
        // The line break puts the status on a last line of its own, so the checks below can match
        // the text at the start of the output and the status at its end.
        argv.insert(argv.end(), {"--write-out", "\n%{http_code}", "http://127.0.0.1:" + std::to_string(port) + probe.path});
        const std::string output = run_capturing(argv).value_or("");
        EXPECT_TRUE(output.starts_with(probe.text)) << probe.path << ": " << output;
        EXPECT_TRUE(output.ends_with("\n" + std::to_string(probe.status))) << probe.path << ": " << output;
    }
}

TEST_F(RouteMatrix, liveness_and_bridge_configuration) {
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port);
    // Sends no token, since these paths are exempt from the token check. A failed run gives an
    // empty string, which Json::parse rejects by throwing.
    auto body_of = [&](const std::string& path) {
        return run_capturing({"curl", "--silent", "--header", host, "http://127.0.0.1:" + std::to_string(port) + path}).value_or("");
    };
    EXPECT_EQ(body_of("/mcp/port"), "{\"port\":" + std::to_string(port) + "}");
    const Json browser = Json::parse(body_of("/mcp/browser/config"));
    EXPECT_EQ(browser["wsPath"], "/mcp/browser/ws");
    EXPECT_EQ(browser["protocolVersion"], 4);
    EXPECT_EQ(browser["heartbeatIntervalMs"], 25000);
    // A UUID has 32 hexadecimal digits and four hyphens, 36 characters in all.
    EXPECT_EQ(browser["token"].get<std::string>().size(), 36u);  // a hyphenated UUID
    const std::string pptx = body_of("/mcp/pptx/config");
    // Compared as raw text, so the order of the keys and the absence of spaces are pinned as well
    // as the values.
    EXPECT_THAT(pptx, testing::StartsWith(R"({"heartbeatIntervalMs":25000,"protocolVersion":4,"service":"plotwright-hub-pptx-bridge","token":")"));
    // Both bridges are given the same token, so a change that issues one per bridge fails here.
    EXPECT_EQ(Json::parse(pptx)["token"], browser["token"]);
}

// A route not built yet, and the Google Docs routes in a Hub without Google
// access, reach their answer only past the body check and the gate.
TEST_F(RouteMatrix, routes_check_their_bodies_and_the_gate_before_their_work) {
    // gated marks routes that need a signed-in session. For these the good body gives status and
    // text while signed in, and 401 after signing out.
    struct Probe {
        std::string path;
        std::string good;   // a body the route's work will take
        std::string wrong;  // a body of the wrong shape
        std::string wrong_text;
        bool gated;
        int status;  // of the good body's answer when signed in
        std::string text;
    };
    const std::string no_google(mcp_http::kNoGoogleAccessText);
    // Each good body gets past parsing and then fails in the route's own work, which proves how
    // far it came. The editor probe needs /tmp/a.pptx to be absent. The preview body may be an
    // array in field order: four elements pass, three give "invalid length 3".
    const std::vector<Probe> probes{
        {"/mcp/file/editor", R"({"action":"open","file_path":"/tmp/a.pptx"})", R"({"action":"open"})",
         "missing field `file_path`", true, 400, "No file at /tmp/a.pptx."},
        {"/mcp/gdocs/inspect", R"({"document_url":"u"})", R"({"document_url":[]})",
         "document_url: invalid type: sequence, expected a string", false, 400, "\"u\" is not a Google Doc"},
        {"/mcp/gdocs/commit", R"({"edits":[{"op":"x"}]})", R"({"edits":{}})",
         "edits: invalid type: map, expected a sequence", true, 500, no_google},
        {"/mcp/presentation_preview", R"([null,null,"gdocs:doc",null])", R"(["/tmp/a.pptx",null,null])",
         "invalid length 3, expected struct PresentationPreviewBody with 4 elements", true, 500, no_google},
    };
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port);
    auto post = [&](const std::string& path, const std::string& body) {
        const std::string output =
            run_capturing({"curl", "--silent", "--max-time", "20", "--header", host, "--header", "X-Plotwright-Token: " + token(),
                           "--header", "Content-Type: application/json", "--data-binary", body, "--write-out",
                           "\n%{http_code}", "http://127.0.0.1:" + std::to_string(port) + path})
                .value_or("");
        // The status follows the last line break, so breaks inside the body do no harm. Without
        // any break, the status becomes 0 and the whole output is kept as the body.
        const auto cut = output.rfind('\n');
        return Reply{cut == std::string::npos ? 0 : std::atoi(output.c_str() + cut + 1), output.substr(0, cut), {}};
    };
    for (const auto& probe : probes) {
        const Reply wrong = post(probe.path, probe.wrong);
        EXPECT_EQ(wrong.status, 422) << probe.path << ": " << wrong.body;
        EXPECT_THAT(wrong.body, HasSubstr(probe.wrong_text)) << probe.path;
        const Reply good = post(probe.path, probe.good);
        EXPECT_EQ(good.status, probe.status) << probe.path << ": " << good.body;
        EXPECT_THAT(good.body, HasSubstr(probe.text)) << probe.path;
    }

    // Signs out in the state the running server uses, so the second round needs no restart. It
    // must come after the first loop, which expects a signed-in session.
    session::clear(*states->find<session::SessionState>());
    for (const auto& probe : probes) {
        const Reply good = post(probe.path, probe.good);
        // The route that is not gated must answer exactly as before, so signing out changes
        // nothing for it.
        EXPECT_EQ(good.status, probe.gated ? 401 : probe.status) << probe.path << ": " << good.body;
        if (probe.gated) {
            EXPECT_THAT(good.body, HasSubstr("\"error\":\"not_authenticated\"")) << probe.path;
        }
        // A wrong body is refused before the gate is asked.
        EXPECT_EQ(post(probe.path, probe.wrong).status, 422) << probe.path;
    }
}

}  // namespace
