// The add-in's HTTPS listener: the PowerPoint add-in runs in a browser
// context that only talks to https origins, so the Hub serves the very same
// routes, behind the same layers, over TLS on a second loopback port.
//
// Nothing here fails the Hub's start. When the listener cannot serve, the
// reason is logged, kept as a short label for the status-bar menu
// (`pptx_bridge_status` of the bridge state) and announced to the front end
// with the application-wide event "pptx-bridge-unavailable" {reason, detail}.
#pragma once

#include "core/result.h"
#include "mcp_http/http_server.h"
#include "mcp_http/http_state.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mcp_http {

inline constexpr std::string_view kBridgeUnavailableEvent = "pptx-bridge-unavailable";
inline constexpr const char* kCertificateFolder = "pptx-bridge";
inline constexpr const char* kCertificateFile = "localhost.crt";
inline constexpr const char* kKeyFile = "localhost.key";

// Why the listener is not serving.
inline constexpr std::string_view kMissingCert = "missing-cert";
inline constexpr std::string_view kCertLoadFailed = "cert-load-failed";
inline constexpr std::string_view kPortUnavailable = "port-unavailable";
inline constexpr std::string_view kListenerStopped = "listener-stopped";

// The label people see for a reason ("secure certificate missing", ...).
std::string_view unavailable_label(std::string_view reason);

// PLOTWRIGHT_PPTX_TLS_PORT when it reads as a port ("+" allowed, digits only,
// at most 65535), else 5848 to 5852.
std::vector<std::uint16_t> candidate_pptx_ports();

struct CertificatePair {
    std::filesystem::path certificate;
    std::filesystem::path key;
    bool operator==(const CertificatePair&) const = default;
};

// Where the certificate comes from, the first that applies: both
// PLOTWRIGHT_PPTX_TLS_CERT and _KEY set (taken as given); the pair in
// "pptx-bridge" of the application-data folder when both files exist; the
// pair in ".office-addin-dev-certs" of the home folder when both exist;
// otherwise a pair this Hub makes and keeps in "pptx-bridge" (see
// make_localhost_certificate). Blocking.
core::Result<CertificatePair> choose_certificate_pair();

// Makes a self-signed certificate for localhost, 127.0.0.1 and ::1 with its
// private key, written into `folder` (created 0700) as localhost.crt and
// localhost.key, the key 0600. Blocking.
core::Result<CertificatePair> make_localhost_certificate(const std::filesystem::path& folder);

// The first candidate that binds on 127.0.0.1, or nothing.
std::optional<Listener> bind_first_free_pptx_port(runtime::Executor executor, const std::vector<std::uint16_t>& ports);

// Logs, keeps the label and emits the event; never fails.
void report_pptx_bridge_unavailable(const HttpState& http, std::string_view reason, const std::string& detail);

// Starts the listener task, unless the Hub runs isolated; returns at once.
void spawn_pptx_tls_listener(const HttpState& http, Handler handler);

// The listener task itself, with everything chosen: certificate, key,
// candidate ports. Each failure is one report, and ends the task.
runtime::Task<void> run_pptx_tls_listener(HttpState http, Handler handler, core::Result<CertificatePair> pair,
                                          std::vector<std::uint16_t> ports);

}  // namespace mcp_http
