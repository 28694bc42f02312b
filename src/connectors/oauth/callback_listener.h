// The loopback listener the browser is sent back to after the authorization
// page; private to the OAuth module.
#pragma once

#include "core/result.h"
#include "runtime/forward.h"

#include <chrono>
#include <memory>
#include <string>

namespace connectors::oauth {

// Listens on 127.0.0.1 and a port the system picks; closed when destroyed.
class CallbackListener {
public:
    // "Could not open the sign-in callback: {}" when it cannot be bound.
    static runtime::Task<core::Result<std::unique_ptr<CallbackListener>>> open();
    ~CallbackListener();
    CallbackListener(const CallbackListener&) = delete;
    CallbackListener& operator=(const CallbackListener&) = delete;

    // "http://127.0.0.1:{port}/callback".
    std::string redirect_uri() const;

    struct Socket;
    Socket& socket() { return *socket_; }

private:
    explicit CallbackListener(std::unique_ptr<Socket> socket, int port);
    std::unique_ptr<Socket> socket_;
    int port_ = 0;
};

// Serves the listener one connection at a time until a request to
// "/callback" arrives; other paths get 404 and the wait goes on. A
// connection that sends nothing within `connection_read` is dropped and the
// next one served. Ends with the code, or with the refusal, mismatch or
// no-code text. Never ends by itself otherwise: the caller bounds it.
runtime::Task<core::Result<std::string>> wait_for_code(CallbackListener& listener, std::string state,
                                                       std::chrono::milliseconds connection_read);

}  // namespace connectors::oauth
