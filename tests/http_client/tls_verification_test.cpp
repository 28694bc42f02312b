// https:// requests to loopback servers the system cannot vouch for must fail:
// verification cannot be turned off, so nothing here can make them pass.
#include "http_client/http_client.h"

#include "support/fake_http_server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>

namespace {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
using tcp = net::ip::tcp;
using testing::HasSubstr;
using testing::StartsWith;

// Starts a TLS server on a loopback port with a certificate made in memory, and in the second test
// a plain HTTP server, and checks that an https request to either ends in an error. The
// certificate goes into the SSL context before the server listens. A background thread then
// accepts connections, counts them and starts their handshakes while the test thread sends the
// request. Both tests expect the error to begin with the host and port they called.
struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertDeleter {
    void operator()(X509* cert) const { X509_free(cert); }
};

// A certificate for 127.0.0.1 that signs itself. Its name is right, so the
// only thing wrong with it is that no trusted authority issued it.
void use_self_signed_certificate(SSL_CTX* context) {
    // These owners free the key and certificate on every path, including the throws below. The SSL
    // context takes its own references, so it keeps both after this function returns.
    std::unique_ptr<EVP_PKEY, KeyDeleter> key(EVP_EC_gen("P-256"));
    std::unique_ptr<X509, CertDeleter> cert(X509_new());
    if (!key || !cert) throw std::runtime_error("could not make a key");
    // The version field counts from zero: 2 means X.509 version 3, which extensions need.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    // Valid from an hour ago to an hour ahead, so the dates give no reason to refuse it.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    X509V3_CTX extension_context;
    X509V3_set_ctx_nodb(&extension_context);
    X509V3_set_ctx(&extension_context, cert.get(), cert.get(), nullptr, nullptr, 0);
    // The IP: prefix makes this an address entry, which is what a client compares when the URL
    // holds an address and not a host name.
    X509_EXTENSION* alt_name = X509V3_EXT_conf_nid(nullptr, &extension_context, NID_subject_alt_name, "IP:127.0.0.1");
    if (!alt_name) throw std::runtime_error("could not name the certificate");
    // The certificate stores a copy, so the extension still has to be freed here.
    X509_add_ext(cert.get(), alt_name, -1);
    X509_EXTENSION_free(alt_name);
    // Signing comes last because the signature covers all the fields set above.
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) throw std::runtime_error("could not sign");
    if (SSL_CTX_use_certificate(context, cert.get()) != 1 || SSL_CTX_use_PrivateKey(context, key.get()) != 1) {
        throw std::runtime_error("could not load the certificate");
    }
}

// Accepts TLS handshakes on loopback with the self-signed certificate and
// serves nothing after them.
class SelfSignedTlsServer {
public:
    SelfSignedTlsServer() {
        use_self_signed_certificate(context_.native_handle());
        // Port 0 lets the system pick a free port; the real number is read back once the socket is
        // bound.
        const tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), 0);
        acceptor_.open(endpoint.protocol());
        acceptor_.bind(endpoint);
        acceptor_.listen();
        port_ = acceptor_.local_endpoint().port();
        // An accept must be pending before the thread starts, or run() would find no work and
        // return at once.
        accept_next();
        thread_ = std::thread([this] { io_.run(); });
    }
    ~SelfSignedTlsServer() {
        // The handlers use the members, so the thread has to end before those are destroyed.
        // Destroying a thread that was not joined would end the program.
        io_.stop();
        thread_.join();
    }
    std::uint16_t port() const { return port_; }
    int handshakes_started() const { return handshakes_; }

private:
    void accept_next() {
        acceptor_.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
            if (ec) return;
            ++handshakes_;
            // Only the handshake's handler holds this stream. It lives until the handshake ends,
            // then closes without an answer.
            auto stream = std::make_shared<ssl::stream<tcp::socket>>(std::move(socket), context_);
            stream->async_handshake(ssl::stream_base::server, [stream](boost::system::error_code) {});
            accept_next();
        });
    }

    net::io_context io_;
    ssl::context context_{ssl::context::tls_server};
    tcp::acceptor acceptor_{io_};
    std::uint16_t port_ = 0;
    // Written on the server's thread and read on the test's.
    std::atomic<int> handshakes_ = 0;
    std::thread thread_;
};

TEST(TlsVerification, a_self_signed_certificate_is_refused) {
    SelfSignedTlsServer server;
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    auto response = http_client::send({.url = "https://" + host + "/secret", .timeout = std::chrono::seconds(10)});
    ASSERT_FALSE(response.ok()) << "status " << response->status;
    EXPECT_THAT(response.error(), StartsWith("could not reach " + host + ": "));
    EXPECT_THAT(response.error(), HasSubstr("certificate"));
    // The count goes up before the handshake begins, so a refused one is included. Exactly one
    // means the client did not try again.
    EXPECT_EQ(server.handshakes_started(), 1);
}

TEST(TlsVerification, a_server_without_tls_is_refused_and_hears_no_request) {
    hubtest::FakeHttpServer server;
    // The client opens with a TLS hello, and the path would follow only after a finished
    // handshake, so the server must never see it.
    server.expect("GET", "/secret").times(0);
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    auto response = http_client::send({.url = "https://" + host + "/secret", .timeout = std::chrono::seconds(10)});
    ASSERT_FALSE(response.ok()) << "status " << response->status;
    EXPECT_THAT(response.error(), StartsWith("could not reach " + host + ": "));
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
