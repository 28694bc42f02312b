// The add-in's HTTPS listener on the Hub's own routes and layers, and what it
// reports when it cannot serve.
#include "hub_fixture.h"
#include "mcp_http/addin_listener.h"
#include "mcp_http/http_server.h"
#include "mcp_http/routes.h"
#include "socket_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <gmock/gmock.h>

#include <mutex>
#include <thread>

namespace {

using namespace mcp_http_test;
using namespace std::chrono_literals;

// Runs the add-in's TLS listener against a hub fixture and watches it from outside, through page
// events, the bridge status text, curl and a websocket client. Listeners expected to give up are
// run to their end by run_listener, after which the event and the status text must agree on the
// cause. Listeners expected to serve are started in the background by serve_on_free_port, which
// hands back the port and the certificate a client must trust. Clients have to retry their first
// connection, since the port number is known before anything listens on it.
class AddinListenerOfHub : public HubFixture {
protected:
    // Copies the text while the slot's mutex is held, so the caller compares its own value after
    // the lock is released. An empty optional means no trouble has been recorded.
    std::optional<std::string> status_label() {
        auto& slot = state->bridge.pptx_bridge_status;
        std::lock_guard lock(slot.mutex);
        return slot.value;
    }

    void run_listener(core::Result<mcp_http::CertificatePair> pair, std::vector<std::uint16_t> ports) {
        // Blocks until the listener's task ends, so this suits cases where it cannot serve. The
        // result is still expected to be ok then: the failure travels by event and status text,
        // not as an error.
        auto ran = runtime.block_on(mcp_http::run_pptx_tls_listener(http, handler, std::move(pair), std::move(ports)));
        ASSERT_TRUE(ran.ok()) << ran.error();
    }

    // Serves the listener on a free port (found by binding and letting go) with a fresh
    // self-made certificate; answers the port.
    std::uint16_t serve_on_free_port(mcp_http::CertificatePair& pair) {
        auto made = mcp_http::make_localhost_certificate(dir / "certs");
        // EXPECT with an early return stands in for ASSERT, which needs a void function. The 0
        // returned is the failure mark that callers test for.
        EXPECT_TRUE(made.ok());
        if (!made.ok()) return 0;
        pair = *made;
        std::uint16_t port = 0;
        {
            // Port 0 lets the system pick a free port. The inner scope destroys the probe before
            // the listener is started, as both could not hold the same port.
            auto probe = mcp_http::bind_loopback(runtime.executor(), 0);
            EXPECT_TRUE(probe.ok());
            if (!probe.ok()) return 0;
            port = probe->port();
        }
        runtime.spawn(mcp_http::run_pptx_tls_listener(http, handler, pair, {port}));
        return port;
    }
};

TEST_F(AddinListenerOfHub, reports_why_it_cannot_serve) {
    auto page = event_watcher();
    run_listener(mcp_http::CertificatePair{dir / "none.crt", dir / "none.key"}, {5848});
    // The expected count grows from 1 to 3 through this test because the watcher keeps earlier
    // events; that is also why later steps look at the last one.
    ASSERT_TRUE(page->wait_for_events("pptx-bridge-unavailable", 1));
    EXPECT_EQ(page->events_named("pptx-bridge-unavailable").front(),
              (Json{{"detail", "secure loopback certificate not found at " + (dir / "none.crt").string() +
                                   " (development: run `npm run pptx:certs`)"},
                    {"reason", "missing-cert"}}));
    EXPECT_EQ(status_label(), "secure certificate missing");

    // Both files exist here but hold no usable PEM, which separates the invalid case from the
    // missing one.
    hubtest::write_file(dir / "bad.crt", "not a certificate");
    hubtest::write_file(dir / "bad.key", "not a key");
    run_listener(mcp_http::CertificatePair{dir / "bad.crt", dir / "bad.key"}, {5848});
    ASSERT_TRUE(page->wait_for_events("pptx-bridge-unavailable", 2));
    EXPECT_EQ(page->events_named("pptx-bridge-unavailable").back()["reason"], "cert-load-failed");
    EXPECT_EQ(status_label(), "secure certificate invalid");

    const auto pair = mcp_http::make_localhost_certificate(dir / "certs");
    ASSERT_TRUE(pair.ok());
    auto taken = mcp_http::bind_loopback(runtime.executor(), 0);
    ASSERT_TRUE(taken.ok());
    // The socket in taken stays open, so neither candidate can be bound. Passing the same port
    // twice shows that the list is reported as given: with port 50123 the detail ends in "(50123,
    // 50123)".
    run_listener(*pair, {taken->port(), taken->port()});
    ASSERT_TRUE(page->wait_for_events("pptx-bridge-unavailable", 3));
    const std::string busy = std::to_string(taken->port());
    EXPECT_EQ(page->events_named("pptx-bridge-unavailable").back(),
              (Json{{"detail", "every candidate port is in use (" + busy + ", " + busy + ")"}, {"reason", "port-unavailable"}}));
    EXPECT_EQ(status_label(), "local bridge ports busy");
}

TEST_F(AddinListenerOfHub, serves_the_same_routes_behind_the_same_layers) {
    mcp_http::CertificatePair pair;
    const std::uint16_t port = serve_on_free_port(pair);
    ASSERT_NE(port, 0);
    const std::string base = "https://localhost:" + std::to_string(port);
    auto status = [&](std::vector<std::string> options, const std::string& path) {
        // The body is thrown away and the HTTP code alone goes to standard output. The self-made
        // certificate is named as the authority, and refused connections are retried while the
        // listener is still starting.
        std::vector<std::string> argv{"curl", "--silent", "--cacert", pair.certificate.string(), "--output", "/dev/null",
                                      "--write-out", "%{http_code}", "--retry", "5", "--retry-connrefused", "--retry-delay", "0"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(base + path);
        // If curl cannot be run the answer is an empty string, which matches none of the expected
        // codes.
        return run_capturing(argv).value_or("");
    };
    EXPECT_EQ(status({}, "/mcp/port"), "200");
    EXPECT_EQ(status({}, "/mcp/windows"), "401");
    EXPECT_EQ(status({"--header", "X-Plotwright-Token: " + token()}, "/mcp/windows"), "200");
    // A foreign Origin gives 403, distinct from the 401 for a missing token.
    EXPECT_EQ(status({"--header", "Origin: https://attacker.example"}, "/mcp/pptx/config"), "403");
    EXPECT_FALSE(status_label().has_value());
}

TEST_F(AddinListenerOfHub, the_addin_says_hello_over_a_secure_websocket) {
    // Has to be the same secret that the hello message carries further down.
    set_bridge_token("bridge-secret");
    mcp_http::CertificatePair pair;
    const std::uint16_t port = serve_on_free_port(pair);
    ASSERT_NE(port, 0);

    namespace net = boost::asio;
    namespace ssl = net::ssl;
    namespace websocket = boost::beast::websocket;
    net::io_context io;
    ssl::context client(ssl::context::tls_client);
    client.load_verify_file(pair.certificate.string());
    client.set_verify_mode(ssl::verify_peer);
    websocket::stream<ssl::stream<net::ip::tcp::socket>> ws(io, client);
    boost::system::error_code error;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Connects by address, while the certificate is checked against the name localhost below.
        // Up to 100 tries with 20 ms pauses allow about two seconds for the listener to start.
        ws.next_layer().next_layer().connect({net::ip::make_address("127.0.0.1"), port}, error);
        if (!error) break;
        // The failed socket is closed so that the next connect opens a fresh one.
        ws.next_layer().next_layer().close();
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_FALSE(error) << error.message();
    // The server name and the verification callback must both be set before the TLS handshake,
    // which is when they are used. The websocket upgrade follows inside the encrypted stream.
    SSL_set_tlsext_host_name(ws.next_layer().native_handle(), "localhost");
    ws.next_layer().set_verify_callback(ssl::host_name_verification("localhost"));
    ws.next_layer().handshake(ssl::stream_base::client);
    ws.handshake("localhost:" + std::to_string(port), "/mcp/pptx/ws");
    ws.text(true);
    ws.write(net::buffer(core::to_compact_json(Json{
        {"type", "hello"},
        {"payload", {{"token", "bridge-secret"}, {"bridgeId", "tls-addin"}, {"protocolVersion", 4}, {"clientKind", "pptx-coordinator"}}}})));
    boost::beast::flat_buffer buffer;
    ws.read(buffer);
    const Json hello = Json::parse(boost::beast::buffers_to_string(buffer.data()));
    EXPECT_EQ(hello["type"], "hello_ok");
    EXPECT_EQ(hello["payload"]["hubEpoch"], state->bridge.hub_epoch());
    // Checked while the socket is still open, because closing it ends the connection being asked
    // about.
    EXPECT_TRUE(state->bridge.pptx_connected());
    ws.close(websocket::close_code::normal);
}

}  // namespace
