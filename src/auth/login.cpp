// The sign-in itself: one pending sign-in at a time, the listener, the
// browser, the wait and the exchange.
#include "auth/callback_listener.h"
#include "core/json.h"
#include "core/log.h"
#include "core/text.h"
#include "crypto/crypto.h"
#include "links/links.h"
#include "paths/paths.h"
#include "platform/browser_opener.h"
#include "platform/shell.h"
#include "runtime/oneshot.h"
#include "session/session.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include <fcntl.h>

#include <thread>
#include <variant>

namespace auth {

// Owned by HubLoginState while pending. Destroying an entry drops its sender, which wakes
// watch_for_cancel just as a sent signal does, so removing an entry also ends a wait that is still
// running.
struct PendingLogin {
    std::string url;
    std::string login_id;
    runtime::OneshotSender<std::monostate> cancel;
};

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using CancelSignal = runtime::OneshotReceiver<std::monostate>;

// Sent or dropped, the signal means the same: this sign-in is over.
runtime::Task<void> watch_for_cancel(const CancelSignal* signal) { (void)co_await signal->receive(); }

// Hands its result out through `outcome`, which leaves an exception as the one thing the parallel
// group has to report. The pointers lead to objects that wait_for_redirect keeps alive until this
// coroutine has finished.
runtime::Task<void> serve_callback(tcp::acceptor* listener, std::string state, std::string base_url,
                                   runtime::Duration read_limit, std::optional<core::Result<Redirect>>* outcome) {
    auto redirect = co_await wait_for_callback(*listener, std::move(state), std::move(base_url), read_limit);
    outcome->emplace(std::move(redirect));
}

// The first of three: the cancel signal, a usable redirect, the deadline.
// The other two are cancelled and have unwound when this returns.
runtime::Task<core::Result<Redirect>> wait_for_redirect(tcp::acceptor& listener, const CancelSignal& signal,
                                                        std::string state, std::string base_url,
                                                        const LoginTimings& timings) {
    namespace experimental = asio::experimental;
    auto executor = co_await asio::this_coro::executor;
    // The clock starts here and covers the whole wait, however many connections are served;
    // connection_read limits a single connection.
    asio::steady_timer deadline(executor, timings.callback_wait);
    std::optional<core::Result<Redirect>> redirect;
    auto cancel_watch = watch_for_cancel(&signal);
    auto callback_wait = serve_callback(&listener, std::move(state), std::move(base_url), timings.connection_read,
                                        &redirect);
    // order[0] is the position of the operation that finished first, counted in the order the
    // three are passed below. Reordering them means renumbering the cases of the switch.
    auto [order, cancel_error, callback_error, deadline_error] =
        co_await experimental::make_parallel_group(
            asio::co_spawn(executor, std::move(cancel_watch), asio::deferred),
            asio::co_spawn(executor, std::move(callback_wait), asio::deferred),
            deadline.async_wait(asio::deferred))
            .async_wait(experimental::wait_for_one(), asio::use_awaitable);
    switch (order[0]) {
        case 0:
            // Thrown only when the whole sign-in was cancelled from outside.
            if (cancel_error) std::rethrow_exception(cancel_error);
            co_return core::fail(std::string(kCancelledText));
        case 1:
            if (callback_error) std::rethrow_exception(callback_error);
            // Set whenever there was no exception, because filling it is the last step of
            // serve_callback.
            co_return std::move(*redirect);
        default:
            if (deadline_error) throw boost::system::system_error(deadline_error);
            co_return core::fail(std::string(kTimedOutText));
    }
}

std::string trim_trailing_slashes(std::string text) {
    while (text.ends_with('/')) text.pop_back();
    return text;
}

// No method means "google". Text that is not UTF-8 skips the trimming and goes on as given, for
// auth_start_path to refuse.
std::string trimmed_method(const std::optional<std::string>& method) {
    const std::string given = method.value_or("google");
    if (!core::is_valid_utf8(given)) return given;
    return std::string(core::trim_unicode_whitespace(given));
}

// The browser may take seconds to start; nobody waits for it, and a browser
// that cannot be opened leaves the sign-in waiting (the page can be reopened).
void open_browser_in_background(std::shared_ptr<platform::BrowserOpener> browser, std::string url) {
    // Captures nothing and owns its arguments, since the detached thread may outlive the sign-in
    // that started it.
    const auto open = [](std::shared_ptr<platform::BrowserOpener> opener, std::string address) {
        if (auto opened = links::open_in_browser(*opener, address); !opened) {
            core::log_line("auth", "hub_login: failed to open browser: {}", opened.error());
        }
    };
    try {
        std::thread(open, std::move(browser), std::move(url)).detach();
    } catch (const std::system_error& e) {
        core::log_line("auth", "hub_login: failed to open browser: {}", e.what());
    }
}

struct PendingEntryCleanup {
    HubLoginState& logins;
    std::string login_id;
    ~PendingEntryCleanup() { logins.clear_if(login_id); }
};

core::Status persist_session(session::SessionState* sessions, session::Session fresh) {
    return session::store(*sessions, std::move(fresh));
}

// Takes its strings by value, so the worker has its own copies behind the views that exchange_code
// expects.
core::Result<HubAuthResult> exchange(std::string base_url, std::string code, std::string verifier,
                                     std::chrono::milliseconds timeout) {
    return exchange_code(base_url, code, verifier, timeout);
}

}  // namespace

// ---------------------------------------------------------------- HubLoginState

HubLoginState::HubLoginState(LoginTimings timings) : timings_(timings) {}

// Defined here, where PendingLogin is complete, as unique_ptr needs the full type to delete it.
HubLoginState::~HubLoginState() = default;

// The entry is taken out under the lock but signalled after its release, so a sign-in that wakes
// up and calls clear_if does not meet a mutex held here.
void HubLoginState::cancel_current() {
    std::unique_ptr<PendingLogin> taken;
    {
        std::lock_guard lock(mutex_);
        taken = std::move(pending_);
    }
    if (taken) (void)taken->cancel.send(std::monostate{});
}

void HubLoginState::clear_if(std::string_view login_id) {
    // Declared before the lock so that it is destroyed after the unlock; dropping the entry fires
    // its cancel signal.
    std::unique_ptr<PendingLogin> finished;
    std::lock_guard lock(mutex_);
    if (pending_ && pending_->login_id == login_id) finished = std::move(pending_);
}

void HubLoginState::begin(std::unique_ptr<PendingLogin> login) {
    std::unique_ptr<PendingLogin> replaced;
    {
        std::lock_guard lock(mutex_);
        // hub_login has cancelled the older sign-in already, but another one may have registered
        // since then; the exchange catches that one.
        replaced = std::exchange(pending_, std::move(login));
    }
    // Dropping its sender ends the replaced sign-in.
}

std::optional<std::string> HubLoginState::pending_url() const {
    std::lock_guard lock(mutex_);
    if (!pending_) return std::nullopt;
    return pending_->url;
}

void HubLoginState::on_signed_in(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    signed_in_hooks_.push_back(std::move(hook));
}

// Returns a copy, so the hooks run without the lock and may call back into this object.
std::vector<std::function<void()>> HubLoginState::signed_in_hooks() const {
    std::lock_guard lock(mutex_);
    return signed_in_hooks_;
}

// ---------------------------------------------------------------- commands

runtime::Task<core::Result<HubAuthResult>> hub_login(LoginContext context, std::string base_url,
                                                     std::optional<std::string> method) {
    // A newer sign-in always ends the one still waiting, even if this one
    // fails straight away.
    context.logins.cancel_current();

    const std::string base = trim_trailing_slashes(std::move(base_url));
    const std::string method_name = trimmed_method(method);
    auto start_path = auth_start_path(method_name);
    if (!start_path) co_return start_path.take_error();
    if (auto secure = session::check_service_address(base); !secure) co_return secure.take_error();

    // The verifier stays in this coroutine until the exchange and the browser gets just its
    // challenge, so a code picked up on the way is of no use without it.
    const std::string verifier = make_code_verifier();
    const std::string challenge = code_challenge(verifier);
    const std::string state = make_state();

    auto executor = co_await asio::this_coro::executor;
    tcp::acceptor listener(executor);
    boost::system::error_code error;
    listener.open(tcp::v4(), error);
    // Port 0 lets the system choose a free port, read back through local_endpoint below. Each step
    // runs only if the one before succeeded, so `error` keeps the first failure.
    if (!error) listener.bind(tcp::endpoint(asio::ip::address_v4::loopback(), 0), error);
    if (!error) listener.listen(asio::socket_base::max_listen_connections, error);
    if (error) co_return core::fail("failed to bind loopback listener: {}", error.message());
    // Programs the Hub starts meanwhile must not inherit the listener and
    // keep its port after the sign-in is over.
    ::fcntl(listener.native_handle(), F_SETFD, FD_CLOEXEC);
    const auto bound = listener.local_endpoint(error);
    if (error) co_return core::fail("failed to read loopback port: {}", error.message());

    const std::string redirect_uri = fmt::format("http://127.0.0.1:{}/callback", bound.port());
    const std::string start_url = fmt::format("{}{}?redirect_uri={}&state={}&code_challenge={}&brand={}", base,
                                              *start_path, urlencode(redirect_uri), urlencode(state),
                                              urlencode(challenge), paths::kBrandWord);

    const std::string login_id = crypto::uuid_v4();
    auto [cancel_sender, cancel_signal] = runtime::make_oneshot<std::monostate>();
    auto pending = std::make_unique<PendingLogin>();
    pending->url = start_url;
    pending->login_id = login_id;
    pending->cancel = std::move(cancel_sender);
    // Registered before the address is announced, so that reopening or cancelling works as soon as
    // a window knows of it. The listener is already listening, so a quick browser finds the port
    // open.
    context.logins.begin(std::move(pending));
    // Removed whichever way this ends, a cancellation of the task included;
    // a newer sign-in's entry is left alone.
    const PendingEntryCleanup cleanup{context.logins, login_id};

    context.shell.emit(kAuthUrlEvent, core::Json(start_url));
    open_browser_in_background(context.browser, start_url);

    auto redirect = co_await wait_for_redirect(listener, cancel_signal, state, base, context.logins.timings());
    // Cleared here rather than at the end: from now on hub_cancel_login no longer reaches this
    // sign-in and hub_reopen_login finds nothing pending. The later clear_if from the cleanup then
    // does nothing.
    context.logins.clear_if(login_id);
    // Nothing is served once the wait is over.
    listener.close(error);
    if (!redirect) co_return redirect.take_error();

    focus_hub_window(context.shell);
    if (redirect->error) co_return core::fail("login failed: {}", *redirect->error);

    // Runs on a worker because the HTTP request blocks. The code is present, since a redirect
    // without an error carries one.
    auto exchanged = co_await runtime::run_blocking(exchange, base, *redirect->code, verifier,
                                                    context.logins.timings().exchange);
    if (!exchanged) co_return exchanged.take_error();

    session::Session fresh;
    fresh.token = exchanged->token;
    fresh.name = exchanged->name;
    fresh.email = exchanged->email;
    auto stored = co_await runtime::run_blocking(persist_session, &context.sessions, std::move(fresh));
    // A session that cannot be stored is logged and does not fail the sign-in: the caller still
    // gets the token, but the hooks, which are promised a stored session, do not run.
    if (stored) {
        for (const auto& hook : context.logins.signed_in_hooks()) hook();
    } else {
        core::log_line("auth", "could not persist session: {}", stored.error());
    }

    focus_hub_window(context.shell);
    co_return std::move(exchanged).value();
}

// Works on a copy of the address, so the lock is not held while the browser is being opened.
core::Status hub_reopen_login(HubLoginState& logins, platform::BrowserOpener& browser) {
    const auto url = logins.pending_url();
    if (!url) return core::fail(std::string(kNoLoginText));
    return links::open_in_browser(browser, *url);
}

void hub_cancel_login(HubLoginState& logins) { logins.cancel_current(); }

void focus_hub_window(platform::Shell& shell) {
    // Captures the shell's address, not a copy, so the shell must still exist when the main thread
    // runs this.
    shell.post([shell = &shell] {
        shell->activate_app();
        const auto labels = shell->window_labels();
        for (const auto& label : labels) {
            (void)shell->unminimize(label);
            (void)shell->show(label);
        }
        // Without windows the application is still activated, but front() on an empty list would
        // be undefined.
        if (labels.empty()) return;
        (void)shell->set_focus(labels.front());
        shell->request_user_attention(labels.front());
    });
}

}  // namespace auth
