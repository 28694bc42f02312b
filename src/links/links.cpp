/*
 * Checks an address and hands it to the BrowserOpener. The two front-end commands put their own
 * tests in front of open_in_browser, which repeats the scheme and control tests on whatever
 * reaches it. A refusal returns a fixed text and the opener is not called.
 */
#include "links/links.h"

#include "core/text.h"
#include "links/web_url.h"
#include "platform/browser_opener.h"

#include <cstdint>

namespace links {
namespace {

// Reads the code point at `i` and moves past it; an ill-formed byte reads as
// itself, so a stray C1 byte is still caught by the control test.
std::uint32_t next_code_point(std::string_view text, std::size_t& i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
    // A sequence cut off by the end of the text is read as a single byte, which keeps text[i + k]
    // in bounds.
    if (i + length > text.size()) length = 1;
    if (length == 1) {
        ++i;
        return lead;
    }
    // Keeps the payload bits of the lead byte. For C2 85 the length is 2, the lead gives 0x02 and
    // the result is (0x02 << 6) | 0x05 = 0x85, a control.
    std::uint32_t cp = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const auto c = static_cast<unsigned char>(text[i + k]);
        if ((c & 0xC0) != 0x80) {
            ++i;
            return lead;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    i += length;
    return cp;
}

bool is_control(std::uint32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

bool is_unicode_white_space(std::uint32_t cp) {
    return cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
           cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000 ||
           (cp >= 0x09 && cp <= 0x0D);
}

template <typename Refuse>
bool any_code_point(std::string_view text, Refuse refuse) {
    for (std::size_t i = 0; i < text.size();) {
        if (refuse(next_code_point(text, i))) return true;
    }
    return false;
}

// The scheme is matched in any letter case; nothing after it is looked at
// here (the control test covers the rest).
bool has_web_or_mail_scheme(std::string_view url) {
    const std::string head = core::ascii_lower(url.substr(0, 8));
    return head.starts_with("https://") || head.starts_with("http://") || head.starts_with("mailto:");
}

}  // namespace

core::Status open_in_browser(platform::BrowserOpener& browser, std::string_view url) {
    if (!has_web_or_mail_scheme(url) || any_code_point(url, is_control)) return core::fail(std::string(kNotWebOrMailText));
    return browser.open(url);
}

core::Status hub_open_external_url(platform::BrowserOpener& browser, std::string_view url) {
    if (!url.starts_with("https://") && !url.starts_with("http://")) return core::fail(std::string(kNotHttpText));
    return open_in_browser(browser, url);
}

core::Status hub_open_document_link(platform::BrowserOpener& browser, std::string_view url) {
    const auto refused = [] { return core::fail(std::string(kRefusedLinkText)); };
    if (url.size() > kMaxDocumentLinkBytes) return refused();
    // Has to look at the raw text: the parser percent-encodes a space in a path, so href() would
    // no longer show it.
    if (any_code_point(url, [](std::uint32_t cp) { return is_control(cp) || is_unicode_white_space(cp); })) {
        return refused();
    }
    const auto parsed = parse_web_url(url);
    if (!parsed) return refused();
    const bool web = (parsed->scheme == "http" || parsed->scheme == "https") && parsed->host && !parsed->host->empty();
    const bool mail = parsed->scheme == "mailto" && !parsed->path_text().empty();
    if (!web && !mail) return refused();
    return open_in_browser(browser, parsed->href());
}

}  // namespace links
