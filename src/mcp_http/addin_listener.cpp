/*
 * Gets a TLS certificate for localhost, binds the first candidate port that is free on loopback
 * and serves the Hub's handler there. spawn_pptx_tls_listener starts a task that chooses or makes
 * the certificate off the executor and passes the result, failed or not, to run_pptx_tls_listener.
 * That coroutine takes its steps in a fixed order, and the first step that fails is passed to
 * report_pptx_bridge_unavailable and ends the task. The status label in the bridge state is
 * shared: a report sets it and a successful bind clears it, both under its mutex.
 */
#include "mcp_http/addin_listener.h"

#include "core/env.h"
#include "core/log.h"
#include "mcp/log.h"
#include "paths/paths.h"
#include "platform/shell.h"
#include "pptx_file/write_atomic.h"
#include "runtime/runtime.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <charconv>
#include <functional>
#include <memory>
#include <mutex>

namespace mcp_http {
namespace {

namespace fs = std::filesystem;

constexpr std::uint16_t kFirstPort = 5848;
// candidate_pptx_ports counts a 16-bit number up to and including this port, so it must stay below
// 65535: otherwise the counter would wrap to 0 and the loop would not end.
constexpr std::uint16_t kLastPort = 5852;
constexpr const char* kDevCertsFolder = ".office-addin-dev-certs";
// About two years, the longest validity browsers accept for a server
// certificate; a new Hub start makes a new one once it has expired.
constexpr long kValiditySeconds = 825L * 24 * 3600;

// The error_code overloads make a path that cannot be examined count as missing instead of
// throwing. Only existence is tested here; whether the files hold a usable pair shows when
// load_tls_config reads them.
bool both_exist(const CertificatePair& pair) {
    std::error_code ignored;
    return fs::exists(pair.certificate, ignored) && fs::exists(pair.key, ignored);
}

CertificatePair pair_in(const fs::path& folder) { return {folder / kCertificateFile, folder / kKeyFile}; }

std::string openssl_error() {
    // Takes the oldest entry of this thread's OpenSSL error queue, the one nearest the cause. The
    // rest is cleared below so that a later failure does not report leftovers.
    const unsigned long code = ERR_get_error();
    if (code == 0) return "unknown OpenSSL error";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    ERR_clear_error();
    return text;
}

// Owns an OpenSSL object and releases it with the given function. unique_ptr does not call its
// deleter on null, so a failed allocation can be wrapped first and tested afterwards.
template <typename T, void (*Free)(T*)>
using OpenSsl = std::unique_ptr<T, decltype([](T* p) { Free(p); })>;

core::Result<std::string> pem_of(const std::function<int(BIO*)>& write) {
    OpenSsl<BIO, BIO_free_all> bio(BIO_new(BIO_s_mem()));
    if (!bio || write(bio.get()) != 1) return core::fail(openssl_error());
    char* data = nullptr;
    // The pointer leads into the BIO's own buffer, which goes away with the BIO on return, so the
    // text is copied into a string.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

core::Status add_extension(X509* certificate, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The certificate signs itself, so it stands as both issuer and subject in the context.
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    OpenSsl<X509_EXTENSION, X509_EXTENSION_free> extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    // X509_add_ext stores a copy, so the local pointer still owns its extension and frees it. The
    // -1 appends at the end.
    if (!extension || X509_add_ext(certificate, extension.get(), -1) != 1) return core::fail(openssl_error());
    return {};
}

struct Pem {
    std::string certificate;
    std::string key;
};

core::Result<Pem> self_signed_localhost() {
    OpenSsl<EVP_PKEY, EVP_PKEY_free> key(EVP_EC_gen("P-256"));
    OpenSsl<X509, X509_free> certificate(X509_new());
    OpenSsl<BIGNUM, BN_free> serial(BN_new());
    if (!key || !certificate || !serial) return core::fail(openssl_error());
    // X.509 versions count from 0: 2 means version 3, the one that allows extensions. A 127-bit
    // serial fits in 16 bytes with the top bit clear, so it stays positive. The validity starts an
    // hour in the past so that a client whose clock runs slightly behind still accepts the
    // certificate.
    if (X509_set_version(certificate.get(), 2) != 1 || BN_rand(serial.get(), 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1 ||
        !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate.get())) ||
        !X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600) ||
        !X509_gmtime_adj(X509_getm_notAfter(certificate.get()), kValiditySeconds) ||
        X509_set_pubkey(certificate.get(), key.get()) != 1) {
        return core::fail(openssl_error());
    }
    X509_NAME* name = X509_get_subject_name(certificate.get());
    const auto* common_name = reinterpret_cast<const unsigned char*>("localhost");
    // The name belongs to the certificate and is edited in place. X509_set_issuer_name copies it,
    // so the common name has to be added first for issuer and subject to be equal.
    if (X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, common_name, -1, -1, 0) != 1 ||
        X509_set_issuer_name(certificate.get(), name) != 1) {
        return core::fail(openssl_error());
    }
    TRY(add_extension(certificate.get(), NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1"));
    TRY(add_extension(certificate.get(), NID_basic_constraints, "critical,CA:FALSE"));
    TRY(add_extension(certificate.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment"));
    TRY(add_extension(certificate.get(), NID_ext_key_usage, "serverAuth"));
    // The signature covers the names, the key and the extensions, so signing comes after all of
    // them; a later change would invalidate it. The result is the signature's size, 0 on failure.
    if (X509_sign(certificate.get(), key.get(), EVP_sha256()) == 0) return core::fail(openssl_error());
    Pem pem;
    pem.certificate = TRY(pem_of([&](BIO* bio) { return PEM_write_bio_X509(bio, certificate.get()); }));
    pem.key = TRY(pem_of([&](BIO* bio) {
        return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    }));
    return pem;
}

}  // namespace

std::string_view unavailable_label(std::string_view reason) {
    if (reason == kMissingCert) return "secure certificate missing";
    if (reason == kCertLoadFailed) return "secure certificate invalid";
    if (reason == kPortUnavailable) return "local bridge ports busy";
    if (reason == kListenerStopped) return "secure bridge stopped";
    return "secure bridge unavailable";
}

std::vector<std::uint16_t> candidate_pptx_ports() {
    if (const auto value = core::env_var("PLOTWRIGHT_PPTX_TLS_PORT")) {
        std::string_view digits = *value;
        // from_chars accepts no plus sign, so one is removed first. "+5850" gives the single
        // candidate 5850, while "5850x", "+" and "70000" fall through to the default range.
        if (digits.starts_with('+')) digits.remove_prefix(1);
        unsigned port = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
        if (!digits.empty() && error == std::errc() && end == digits.data() + digits.size() && port <= 65535) {
            return {static_cast<std::uint16_t>(port)};
        }
    }
    std::vector<std::uint16_t> ports;
    for (std::uint16_t port = kFirstPort; port <= kLastPort; ++port) ports.push_back(port);
    return ports;
}

core::Result<CertificatePair> choose_certificate_pair() {
    const auto from_env_cert = core::env_var("PLOTWRIGHT_PPTX_TLS_CERT");
    const auto from_env_key = core::env_var("PLOTWRIGHT_PPTX_TLS_KEY");
    // One variable without the other is ignored. The files are not looked at here:
    // run_pptx_tls_listener checks that they exist.
    if (from_env_cert && from_env_key) return CertificatePair{*from_env_cert, *from_env_key};
    const auto app_data = paths::app_data_dir();
    if (app_data.ok()) {
        const CertificatePair kept = pair_in(*app_data / kCertificateFolder);
        if (both_exist(kept)) return kept;
    }
    const auto home = paths::user_home_dir();
    const CertificatePair dev = pair_in((home.ok() ? *home : fs::path()) / kDevCertsFolder);
    if (both_exist(dev)) return dev;
    // A missing application-data folder matters only now: the development pair could still be used
    // without it, but a new pair needs a place to be kept.
    if (!app_data.ok()) return core::fail(app_data.error());
    return make_localhost_certificate(*app_data / kCertificateFolder);
}

core::Result<CertificatePair> make_localhost_certificate(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return core::fail("could not create {}: {}", folder.string(), error.message());
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
    // Made in memory before either file is written, so a failure in OpenSSL leaves the folder's
    // files as they were.
    const Pem pem = TRY(self_signed_localhost());
    const CertificatePair pair = pair_in(folder);
    TRY_OR(pptx_file::write_private_atomic(pair.key, pem.key), "could not write the private key: {}");
    TRY_OR(pptx_file::write_atomic(pair.certificate, pem.certificate), "could not write the certificate: {}");
    core::log_line("mcp_http", "made a certificate for the add-in's secure bridge in {}", folder.string());
    return pair;
}

std::optional<Listener> bind_first_free_pptx_port(runtime::Executor executor, const std::vector<std::uint16_t>& ports) {
    for (const std::uint16_t port : ports) {
        // The order of the ports is the order of preference. A failed bind moves on to the next
        // port and its own error text is dropped.
        auto bound = bind_loopback(executor, port);
        if (bound.ok()) return std::move(bound).value();
    }
    return std::nullopt;
}

void report_pptx_bridge_unavailable(const HttpState& http, std::string_view reason, const std::string& detail) {
    mcp::log("pptx TLS bridge unavailable ({}): {}", reason, detail);
    {
        // The inner block releases the mutex before the event goes out, so code that reads the
        // status in response does not meet a held lock.
        auto& status = http.bridge().pptx_bridge_status;
        std::lock_guard lock(status.mutex);
        status.value = std::string(unavailable_label(reason));
    }
    http.shell().emit(kBridgeUnavailableEvent, core::Json{{"detail", detail}, {"reason", reason}});
}

// The arguments are taken by value so that the coroutine's frame owns them; references could
// dangle once the caller has returned.
runtime::Task<void> run_pptx_tls_listener(HttpState http, Handler handler, core::Result<CertificatePair> pair,
                                          std::vector<std::uint16_t> ports) {
    if (!pair.ok()) {
        report_pptx_bridge_unavailable(http, kMissingCert, pair.error());
        co_return;
    }
    if (!both_exist(*pair)) {
        report_pptx_bridge_unavailable(http, kMissingCert,
                                       fmt::format("secure loopback certificate not found at {} (development: run "
                                                   "`npm run pptx:certs`)",
                                                   pair->certificate.string()));
        co_return;
    }
    auto tls = load_tls_config(pair->certificate, pair->key);
    if (!tls.ok()) {
        report_pptx_bridge_unavailable(http, kCertLoadFailed, tls.error());
        co_return;
    }
    auto listener = bind_first_free_pptx_port(http.runtime().executor(), ports);
    if (!listener) {
        report_pptx_bridge_unavailable(http, kPortUnavailable,
                                       fmt::format("every candidate port is in use ({})", fmt::join(ports, ", ")));
        co_return;
    }
    {
        // Removes the label of an earlier report. The block ends before the co_await below, so the
        // mutex is not held while the task is suspended.
        auto& status = http.bridge().pptx_bridge_status;
        std::lock_guard lock(status.mutex);
        status.value.reset();
    }
    const std::uint16_t port = listener->port();
    mcp::log("pptx TLS bridge listening on https://localhost:{}", port);
    const core::Status served = co_await serve(http.runtime(), std::move(*listener), std::move(handler), std::move(*tls));
    if (!served.ok()) report_pptx_bridge_unavailable(http, kListenerStopped, served.error());
}

void spawn_pptx_tls_listener(const HttpState& http, Handler handler) {
    if (paths::isolated_home()) return;
    // The lambda captures nothing on purpose: the closure is gone when this function returns,
    // while its coroutine may still run. Parameters live in the coroutine's frame instead.
    // Choosing the pair touches the disk and may generate a key, hence run_blocking.
    auto start = [](HttpState http, Handler handler) -> runtime::Task<void> {
        auto pair = co_await runtime::run_blocking(&choose_certificate_pair);
        co_await run_pptx_tls_listener(std::move(http), std::move(handler), std::move(pair), candidate_pptx_ports());
    };
    http.runtime().spawn(start(http, std::move(handler)));
}

}  // namespace mcp_http
