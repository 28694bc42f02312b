// Serving the local HTTP API on a listening socket: plain HTTP/1.1 on the
// loopback port, and the same over TLS for the add-in.
//
// Each connection is a task of the run time that reads one request at a
// time, runs the handler and writes its answer, keeping the connection alive
// as HTTP/1.1 asks. Every request gets an answer: a body over the limit is
// refused with 413, an oversized header with 431, a malformed request with
// 400, a request that stalls half-way with 408; then the connection is
// closed. Reads, writes and the idle wait between requests all have
// time-outs, so a slow or silent peer never holds a connection for long.
#pragma once

#include "core/result.h"
#include "mcp_http/layers.h"
#include "runtime/forward.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace mcp_http {

inline constexpr std::size_t kMaxBodyBytes = 2'097'152;

struct ServeOptions {
    std::size_t max_body_bytes = kMaxBodyBytes;
    std::size_t max_header_bytes = 64 * 1024;
    // How long a kept-alive connection may wait for its next request, and
    // how long one request may take to arrive once it has begun (after its
    // header: the body), to be written, or to finish the TLS handshake.
    std::chrono::milliseconds idle_timeout{60'000};
    std::chrono::milliseconds read_timeout{30'000};
    std::chrono::milliseconds write_timeout{30'000};
    // Connections that have not authenticated yet (no request past the token
    // check, or a bridge socket without a valid hello) that one listener
    // keeps; beyond them the oldest is closed. A Hub that could not raise its
    // descriptor limit has 1,024: its two listeners then hold at most half of
    // them for strangers and leave the rest to its files, pipes and every
    // authenticated peer; a raised limit is far above. Clients that mean to
    // talk do so within milliseconds of connecting, so a few hundred waiting
    // at once are strangers, not a crowd of real clients.
    std::size_t max_unauthenticated = 256;
    // How long an upgraded bridge socket may take to say a valid hello.
    std::chrono::milliseconds hello_timeout{10'000};
};

// A bound listening socket on 127.0.0.1. Move-only; closes on destruction.
class Listener {
public:
    Listener();
    ~Listener();
    Listener(Listener&&) noexcept;
    Listener& operator=(Listener&&) noexcept;

    std::uint16_t port() const;

    struct Impl;
    Impl& impl() { return *impl_; }
    explicit Listener(std::unique_ptr<Impl> impl);

private:
    std::unique_ptr<Impl> impl_;
};

// Binds 127.0.0.1:`port` (0: a port the system picks) and listens, in
// non-blocking mode. The error is the system's text.
core::Result<Listener> bind_loopback(runtime::Executor executor, std::uint16_t port);

// A loaded TLS server configuration: a PEM certificate chain and its key.
class TlsConfig;
core::Result<std::shared_ptr<TlsConfig>> load_tls_config(const std::filesystem::path& certificate,
                                                         const std::filesystem::path& key);

// Serves `handler` on the listener until accepting fails for good; the
// error says why. With `tls`, each accepted connection is handshaken first.
// Each connection runs as a task of its own on `runtime`. A connection counts
// as unauthenticated (ServeOptions::max_unauthenticated) until the handler
// calls `mark_authenticated` of one of its requests, or, upgraded, until its
// session admits the peer.
runtime::Task<core::Status> serve(runtime::Runtime& runtime, Listener listener, Handler handler,
                                  std::shared_ptr<TlsConfig> tls = nullptr, ServeOptions options = {});

}  // namespace mcp_http
