// The one guarded way to hand an address to the user's browser.
//
// Whatever the Hub opens (the sign-in page, Google's grant page, a template's
// document, a link of a recent presentation, a connector's sign-in, a link
// the front end passes on) goes through open_in_browser, which admits only
// web and mail addresses. The browser's opener gets the address as a single
// argument and never through a shell, so no address can become a command.
//
// All three return as soon as the opener has been started, without waiting
// for the browser, and may be called from any thread.
#pragma once

#include "core/result.h"

#include <cstddef>
#include <string_view>

namespace platform {
class BrowserOpener;
}

namespace links {

inline constexpr std::string_view kNotWebOrMailText = "refusing to open a URL that is not http, https or mailto";
inline constexpr std::string_view kNotHttpText = "refusing to open non-http(s) URL";
inline constexpr std::string_view kRefusedLinkText = "refusing to open this link";
// Longest document link passed on, in bytes of UTF-8.
inline constexpr std::size_t kMaxDocumentLinkBytes = 2048;

// Opens an address whose scheme is http, https or mailto in any letter case
// and that holds no control character; refuses anything else with
// kNotWebOrMailText. "failed to open browser: {}" when the opener cannot be
// started.
core::Status open_in_browser(platform::BrowserOpener& browser, std::string_view url);

// Front-end command `hub_open_external_url` {url}: a plain web address,
// written with a lower-case "http://" or "https://"; mail addresses are
// refused (kNotHttpText). Then open_in_browser's own tests apply.
core::Status hub_open_external_url(platform::BrowserOpener& browser, std::string_view url);

// Front-end command `hub_open_document_link` {url}: a link found in a
// document, judged strictly (kRefusedLinkText): at most 2048 bytes, no white
// space or control character, an absolute URL by the WHATWG URL Standard
// with scheme http or https and a host, or mailto with an address. What is
// opened is the browser's own reading of the link (its serialisation), not
// the text as passed.
core::Status hub_open_document_link(platform::BrowserOpener& browser, std::string_view url);

}  // namespace links
