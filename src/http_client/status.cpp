/*
 * Turns an answer whose status lies outside 200 to 299 into a one-line error text, and reads the
 * status back out of such a text. check_status() hands the failing answer to status_error_text(),
 * which writes the number first, then the standard phrase, then an excerpt of the body.
 * status_of_error() relies on that layout, so the two must change together. Nothing is kept
 * between calls.
 */
#include "http_client/http_client.h"

#include "core/text.h"

#include <cstdint>

namespace http_client {
namespace {

// Three bytes, added after the cut, so an excerpt can be up to three bytes longer than max_bytes.
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

bool is_continuation(char c) { return (static_cast<std::uint8_t>(c) & 0xC0) == 0x80; }

// The longest prefix of at most `max_bytes` that does not end inside a UTF-8
// sequence (a partial sequence at the cut would turn into U+FFFD).
std::string_view cut_on_boundary(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    // text[end] is the first byte dropped, and it exists because the text is longer than
    // max_bytes. While it is a continuation byte the cut would split a character, so the cut moves
    // back: "aé" (61 C3 A9) cut at 2 finds A9, steps to C3 and keeps "a".
    std::size_t end = max_bytes;
    while (end > 0 && is_continuation(text[end])) --end;
    return text.substr(0, end);
}

// Lists ASCII bytes only, so no byte of a multi-byte UTF-8 character can match.
bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string fold_white_space(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool pending_blank = false;
    for (char c : text) {
        if (is_ascii_space(c)) {
            // Stays false until something has been written, which drops leading white space;
            // trailing white space goes because a blank is written only ahead of a further
            // character. "  a \n b " becomes "a b".
            pending_blank = !out.empty();
            continue;
        }
        if (pending_blank) out += ' ';
        pending_blank = false;
        out += c;
    }
    return out;
}

}  // namespace

std::string_view reason_phrase(int status) {
    switch (status) {
        case 100: return "Continue";
        case 101: return "Switching Protocols";
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 203: return "Non-Authoritative Information";
        case 204: return "No Content";
        case 205: return "Reset Content";
        case 206: return "Partial Content";
        case 300: return "Multiple Choices";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 402: return "Payment Required";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 406: return "Not Acceptable";
        case 407: return "Proxy Authentication Required";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 411: return "Length Required";
        case 412: return "Precondition Failed";
        case 413: return "Content Too Large";
        case 414: return "URI Too Long";
        case 415: return "Unsupported Media Type";
        case 416: return "Range Not Satisfiable";
        case 417: return "Expectation Failed";
        case 421: return "Misdirected Request";
        case 422: return "Unprocessable Content";
        case 423: return "Locked";
        case 424: return "Failed Dependency";
        case 425: return "Too Early";
        case 426: return "Upgrade Required";
        case 428: return "Precondition Required";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 451: return "Unavailable For Legal Reasons";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        case 505: return "HTTP Version Not Supported";
        case 507: return "Insufficient Storage";
        case 508: return "Loop Detected";
        case 511: return "Network Authentication Required";
        // The empty phrase tells status_error_text() to leave the reason out.
        default: return "";
    }
}

std::string body_excerpt(std::string_view body, std::size_t max_bytes) {
    // Only the head of a large body is ever looked at; the slack lets the
    // folding of white space still fill the excerpt.
    const std::string_view head = cut_on_boundary(body, max_bytes * 2);
    std::string text = fold_white_space(core::to_utf8_lossy(head));
    const std::string_view kept = cut_on_boundary(text, max_bytes);
    // Either cut counts: with max_bytes 300, a 700-byte body is cut to 600 bytes first, and
    // folding may then bring those under 300 although text was lost.
    const bool cut = kept.size() < text.size() || head.size() < body.size();
    std::string out(kept);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    // A head of nothing but white space gives "", without an ellipsis, so status_error_text() adds
    // no colon.
    if (cut && !out.empty()) out += kEllipsis;
    return out;
}

std::string status_error_text(const Response& response) {
    std::string text = std::to_string(response.status);
    const std::string_view reason = reason_phrase(response.status);
    if (!reason.empty()) text.append(" ").append(reason);
    const std::string excerpt = body_excerpt(response.body);
    if (!excerpt.empty()) text.append(": ").append(excerpt);
    return text;
}

core::Result<Response> check_status(Response response) {
    if (response.ok()) return response;
    return core::fail(status_error_text(response));
}

std::optional<int> status_of_error(std::string_view error_text) {
    if (error_text.size() < 3) return std::nullopt;
    if (error_text[0] < '1' || error_text[0] > '5') return std::nullopt;
    if (error_text[1] < '0' || error_text[1] > '9' || error_text[2] < '0' || error_text[2] > '9') return std::nullopt;
    // The number must stand alone: "404 Not Found", "499: text" and a bare "404" pass, while "4040
    // bytes" does not.
    if (error_text.size() > 3 && error_text[3] != ' ' && error_text[3] != ':') return std::nullopt;
    return (error_text[0] - '0') * 100 + (error_text[1] - '0') * 10 + (error_text[2] - '0');
}

}  // namespace http_client
