#include "http_client/http_client.h"

#include "http_client/curl_library.h"

#include "core/log.h"
#include "core/text.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

namespace http_client {
namespace {

// The words of a body refused for its size, between the host and the limit.
constexpr std::string_view kSizeLimitWords = "exceeds the limit of ";

constexpr std::string_view kLogTag = "http";
// curl of this vintage puts no bound on the total size of the headers, so a
// server could stream header lines for ever; they get a fixed budget of their
// own, apart from the body's.
constexpr std::size_t kMaxHeaderBytes = std::size_t{1} * 1024 * 1024;
constexpr long kMaxRedirects = 10;
// What curl reads from the socket at a time (its default is 16 kB): an
// answer carrying a slide picture is some hundred kilobytes, read in one or
// two calls instead of a score of them. The buffer belongs to the thread's
// handle, which is kept from one request to the next.
constexpr long kReceiveBufferBytes = 256L * 1024;

struct CurlListDeleter {
    const CurlLibrary* curl;
    void operator()(curl_slist* list) const { curl->slist_free_all(list); }
};

// One easy handle per thread, kept for the thread's life: its connection
// cache lets repeated requests to the same host skip the TCP and TLS set-up.
// Options are cleared before every request so nothing carries over but the
// open connections.
CURL* thread_handle(const CurlLibrary& curl) {
    struct Owner {
        const CurlLibrary& curl;
        CURL* handle = curl.easy_init();
        ~Owner() {
            if (handle) curl.easy_cleanup(handle);
        }
    };
    thread_local Owner owner{curl};
    if (owner.handle) curl.easy_reset(owner.handle);
    return owner.handle;
}

// The parts of a URL that may appear in texts. Userinfo and query are left
// out on purpose: both carry credentials often enough.
struct UrlParts {
    std::string scheme;
    std::string host;  // "host" or "host:port" when the URL names a port
    std::string path;
};

std::string url_part(const CurlLibrary& curl, CURLU* url, CURLUPart part) {
    char* raw = nullptr;
    if (curl.url_get(url, part, &raw, 0) != CURLUE_OK) return {};
    const std::unique_ptr<char, CurlTextDeleter> text(raw, {&curl});
    return text ? std::string(text.get()) : std::string();
}

core::Result<UrlParts> parse_url(const CurlLibrary& curl, const std::string& url) {
    std::unique_ptr<CURLU, CurlUrlDeleter> handle(curl.url(), {&curl});
    if (!handle) return core::fail("could not parse the URL: out of memory");
    // The URL text is left out of the error: it may hold a key in its query.
    const CURLUcode code = curl.url_set(handle.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME);
    if (code != CURLUE_OK) return core::fail("invalid URL: {}", curl.url_strerror(code));
    UrlParts parts;
    parts.scheme = core::ascii_lower(url_part(curl, handle.get(), CURLUPART_SCHEME));
    if (parts.scheme != "http" && parts.scheme != "https") {
        return core::fail("unsupported URL scheme \"{}\": only http and https are allowed", parts.scheme);
    }
    parts.host = url_part(curl, handle.get(), CURLUPART_HOST);
    if (parts.host.empty()) return core::fail("invalid URL: no host");
    const std::string port = url_part(curl, handle.get(), CURLUPART_PORT);
    if (!port.empty()) parts.host += ":" + port;
    parts.path = url_part(curl, handle.get(), CURLUPART_PATH);
    return parts;
}

bool is_token_char(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (!is_token_char(c)) return false;
    }
    return true;
}

bool has_header(const Headers& headers, std::string_view name) {
    for (const auto& header : headers) {
        if (core::iequals_ascii(header.name, name)) return true;
    }
    return false;
}

// Refuses what would let a value smuggle extra header lines or break the
// request line. Values are never quoted back: they may be tokens.
core::Status check_request(const Request& request) {
    if (!is_token(request.method)) return core::fail("invalid HTTP method \"{}\"", core::to_utf8_lossy(request.method));
    if (request.method == "HEAD" && !request.body.empty()) return core::fail("a HEAD request cannot carry a body");
    if (request.timeout <= std::chrono::milliseconds::zero()) return core::fail("the request time-out must be positive");
    if (request.connect_timeout && *request.connect_timeout <= std::chrono::milliseconds::zero()) {
        return core::fail("the connect time-out must be positive");
    }
    for (const auto& header : request.headers) {
        if (!is_token(header.name)) return core::fail("invalid request header name \"{}\"", core::to_utf8_lossy(header.name));
        if (header.value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
            return core::fail("request header \"{}\" has a line break or NUL in its value", header.name);
        }
    }
    return {};
}

core::Result<std::unique_ptr<curl_slist, CurlListDeleter>> header_list(const CurlLibrary& curl, const Request& request,
                                                                        bool sends_body) {
    std::unique_ptr<curl_slist, CurlListDeleter> list(nullptr, {&curl});
    const auto add = [&](const std::string& line) -> core::Status {
        curl_slist* grown = curl.slist_append(list.get(), line.c_str());
        if (!grown) return core::fail("could not build the request headers: out of memory");
        list.release();
        list.reset(grown);
        return {};
    };
    for (const auto& header : request.headers) {
        // curl reads "Name:" as "drop this header" and "Name;" as "send it empty".
        TRY(add(header.value.empty() ? header.name + ";" : header.name + ": " + header.value));
    }
    // Without this curl holds back bodies over 1 MiB for up to a second,
    // waiting for a "100 Continue" that many servers never send.
    if (!has_header(request.headers, "Expect")) TRY(add("Expect:"));
    // curl would otherwise label every body as a submitted form.
    if (sends_body && !has_header(request.headers, "Content-Type")) TRY(add("Content-Type:"));
    return list;
}

struct Transfer {
    const CurlLibrary* curl = nullptr;
    CURL* handle = nullptr;
    Response response;
    std::size_t max_body = 0;
    std::size_t header_bytes = 0;
    bool body_too_large = false;
    bool headers_too_large = false;
};

// Room for the whole body the server announced, so that a reply of
// megabytes is not copied each time it outgrows its buffer. Only a hint: an
// announced length over the limit never gets here, and a body may still end
// up shorter or, decoded, longer.
void reserve_announced_body(Transfer& transfer) {
    constexpr std::size_t kMaxReserved = std::size_t{64} << 20;
    curl_off_t announced = -1;
    if (transfer.curl->easy_getinfo(transfer.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) != CURLE_OK) return;
    if (announced <= 0) return;
    transfer.response.body.reserve(std::min({static_cast<std::size_t>(announced), transfer.max_body, kMaxReserved}));
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    if (length > transfer.max_body - transfer.response.body.size()) {
        transfer.body_too_large = true;
        return 0;  // anything but `length` makes curl abort the transfer
    }
    if (transfer.response.body.empty()) reserve_announced_body(transfer);
    transfer.response.body.append(data, length);
    return length;
}

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    transfer.header_bytes += length;
    if (transfer.header_bytes > kMaxHeaderBytes) {
        transfer.headers_too_large = true;
        return 0;
    }
    std::string_view line(data, length);
    auto& headers = transfer.response.headers;
    if (line.starts_with("HTTP/")) {
        // A new status line starts a new answer (after a 100 Continue or a
        // followed redirect); only the last answer's headers and body count.
        headers.clear();
        transfer.response.body.clear();
        return length;
    }
    if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
        // An obsolete folded continuation of the previous header's value.
        if (!headers.empty()) {
            const std::string_view more = trim_blanks(line);
            if (!more.empty()) headers.back().value.append(" ").append(more);
        }
        return length;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return length;  // blank end line or junk
    headers.push_back({std::string(line.substr(0, colon)), std::string(trim_blanks(line.substr(colon + 1)))});
    return length;
}

std::string seconds_text(std::chrono::milliseconds duration) {
    return fmt::format("{:g}", static_cast<double>(duration.count()) / 1000.0);
}

bool is_reach_failure(CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_INVALIDCERTSTATUS:
            return true;
        default:
            return false;
    }
}

core::Error transport_error(const CurlLibrary& curl, CURL* handle, CURLcode code, const char* error_buffer, const Request& request,
                            const UrlParts& url, const Transfer& transfer) {
    if (transfer.body_too_large || code == CURLE_FILESIZE_EXCEEDED) {
        return core::fail("response from {} {}{} bytes", url.host, kSizeLimitWords, request.max_response_bytes);
    }
    if (transfer.headers_too_large) {
        return core::fail("response headers from {} exceed the limit of {} bytes", url.host, kMaxHeaderBytes);
    }
    if (code == CURLE_OPERATION_TIMEDOUT) {
        curl_off_t connected_after = 0;
        curl.easy_getinfo(handle, CURLINFO_CONNECT_TIME_T, &connected_after);
        if (connected_after == 0 && request.connect_timeout && *request.connect_timeout < request.timeout) {
            return core::fail("could not reach {}: connection timed out after {} s", url.host,
                              seconds_text(*request.connect_timeout));
        }
        return core::fail("request to {} timed out after {} s", url.host, seconds_text(request.timeout));
    }
    std::string message = error_buffer[0] != '\0' ? std::string(error_buffer) : std::string(curl.easy_strerror(code));
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
    if (is_reach_failure(code)) return core::fail("could not reach {}: {}", url.host, message);
    return core::fail("request to {} failed: {}", url.host, message);
}

template <typename Value>
core::Status set_option(const CurlLibrary& curl, CURL* handle, CURLoption option, Value value) {
    const CURLcode code = curl.easy_setopt(handle, option, value);
    if (code != CURLE_OK) return core::fail("could not set up the request: {}", curl.easy_strerror(code));
    return {};
}

core::Status configure(const CurlLibrary& curl, CURL* handle, const Request& request, Transfer& transfer, curl_slist* headers,
                       char* error_buffer) {
    TRY(set_option(curl, handle, CURLOPT_ERRORBUFFER, error_buffer));
    TRY(set_option(curl, handle, CURLOPT_URL, request.url.c_str()));
    TRY(set_option(curl, handle, CURLOPT_PROTOCOLS_STR, "http,https"));
    TRY(set_option(curl, handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"));
    // Signals for time-outs are unsafe with threads; curl then times name
    // look-ups with its threaded resolver instead.
    TRY(set_option(curl, handle, CURLOPT_NOSIGNAL, 1L));
    TRY(set_option(curl, handle, CURLOPT_BUFFERSIZE, kReceiveBufferBytes));
    TRY(set_option(curl, handle, CURLOPT_SSL_VERIFYPEER, 1L));
    TRY(set_option(curl, handle, CURLOPT_SSL_VERIFYHOST, 2L));
    TRY(set_option(curl, handle, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2)));
    TRY(set_option(curl, handle, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count())));
    if (request.connect_timeout) {
        TRY(set_option(curl, handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout->count())));
    }
    TRY(set_option(curl, handle, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L));
    TRY(set_option(curl, handle, CURLOPT_MAXREDIRS, kMaxRedirects));
    // Lets curl refuse an over-long answer from its Content-Length before
    // reading any of it; on_body catches answers that do not announce one.
    const auto announced_limit = std::min<std::uint64_t>(request.max_response_bytes, std::numeric_limits<curl_off_t>::max());
    TRY(set_option(curl, handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(announced_limit)));
    TRY(set_option(curl, handle, CURLOPT_WRITEFUNCTION, &on_body));
    TRY(set_option(curl, handle, CURLOPT_WRITEDATA, &transfer));
    TRY(set_option(curl, handle, CURLOPT_HEADERFUNCTION, &on_header));
    TRY(set_option(curl, handle, CURLOPT_HEADERDATA, &transfer));
    TRY(set_option(curl, handle, CURLOPT_HTTPHEADER, headers));
    return {};
}

bool method_sends_body(const Request& request) {
    return !request.body.empty() || request.method == "POST" || request.method == "PUT" || request.method == "PATCH";
}

core::Status set_method_and_body(const CurlLibrary& curl, CURL* handle, const Request& request) {
    if (request.method == "HEAD") return set_option(curl, handle, CURLOPT_NOBODY, 1L);
    if (request.method == "GET" && request.body.empty()) return set_option(curl, handle, CURLOPT_HTTPGET, 1L);
    if (method_sends_body(request)) {
        TRY(set_option(curl, handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size())));
        TRY(set_option(curl, handle, CURLOPT_POSTFIELDS, request.body.data()));
    }
    // A body alone makes a POST. Naming POST explicitly would also force it
    // onto the GET that a followed 303 asks for.
    if (request.method == "POST") return {};
    return set_option(curl, handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
}

}  // namespace

std::optional<std::string> Response::header(std::string_view name) const {
    for (const auto& header : headers) {
        if (core::iequals_ascii(header.name, name)) return header.value;
    }
    return std::nullopt;
}

std::vector<std::string> Response::header_values(std::string_view name) const {
    std::vector<std::string> values;
    for (const auto& header : headers) {
        if (core::iequals_ascii(header.name, name)) values.push_back(header.value);
    }
    return values;
}

bool is_size_limit_error(std::string_view error_text) {
    return error_text.starts_with("response from ") && error_text.find(kSizeLimitWords) != std::string_view::npos &&
           error_text.ends_with(" bytes");
}

core::Result<Response> send(const Request& request) {
    bool answer_begun = false;
    return send_noting_answer_begun(request, answer_begun);
}

core::Result<Response> send_noting_answer_begun(const Request& request, bool& answer_begun) {
    answer_begun = false;
    const CurlLibrary& curl = *TRY(curl_library());
    TRY(check_request(request));
    const UrlParts url = TRY(parse_url(curl, request.url));

    CURL* handle = thread_handle(curl);
    if (!handle) return core::fail("could not start a request to {}: out of memory", url.host);

    const bool sends_body = request.method != "HEAD" && method_sends_body(request);
    auto headers = TRY(header_list(curl, request, sends_body));
    Transfer transfer;
    transfer.curl = &curl;
    transfer.handle = handle;
    transfer.max_body = request.max_response_bytes;
    char error_buffer[CURL_ERROR_SIZE] = {};
    TRY(configure(curl, handle, request, transfer, headers.get(), error_buffer));
    TRY(set_method_and_body(curl, handle, request));

    const auto started = std::chrono::steady_clock::now();
    const CURLcode code = curl.easy_perform(handle);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    // Nothing of this request may outlive the call inside the kept handle.
    curl.easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
    curl.easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);

    const std::string shown_url = url.scheme + "://" + url.host + url.path;
    if (code != CURLE_OK) {
        long begun_status = 0;
        curl.easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &begun_status);
        answer_begun = begun_status != 0;
        core::Error error = transport_error(curl, handle, code, error_buffer, request, url, transfer);
        core::log_debug(kLogTag, "{} {} failed after {} ms: {}", request.method, shown_url, elapsed.count(),
                        error.message);
        return error;
    }
    long status = 0;
    curl.easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    transfer.response.status = static_cast<int>(status);
    core::log_debug(kLogTag, "{} {} -> {} in {} ms", request.method, shown_url, status, elapsed.count());
    return std::move(transfer.response);
}

core::Result<Response> send_checked(const Request& request) {
    return check_status(TRY(send(request)));
}

}  // namespace http_client
