/*
 * Turns bridge state into JSON and brings a presentation into view in the browser. The to_json
 * overloads write optional fields only when they have a value, and hub_bridge_status builds on
 * them. Focusing has two steps: a script asks Chrome to raise a tab whose address contains the
 * wanted key, and if that does not succeed the presentation is opened through the browser once its
 * address has been checked. The key has to be escaped before it enters the script.
 */
#include "browser_bridge/status.h"

#include "core/text.h"
#include "links/links.h"
#include "links/web_url.h"
#include "presence_probe/host_tools.h"

#include <fmt/format.h>

namespace browser_bridge {
namespace {

template <typename T>
void put_if(core::Json& object, const char* key, const std::optional<T>& value) {
    // An empty optional leaves the key out altogether, so readers see a missing field and not
    // null.
    if (value) object[key] = *value;
}

std::string_view trimmed(std::string_view text) { return core::trim_unicode_whitespace(text); }

constexpr std::string_view kSlidesHost = "docs.google.com";

// An https address on Google's document host whose path is a presentation's.
bool is_slides_address(std::string_view address) {
    const auto parsed = links::parse_web_url(address);
    // The host must match in full, so a longer name that merely contains it fails. With the right
    // host, the path /presentation/d/abc passes and /document/d/abc does not. The path is tested
    // for emptiness before front(), which needs at least one segment.
    return parsed && parsed->scheme == "https" && parsed->host == kSlidesHost && !parsed->port && !parsed->path.empty() &&
           parsed->path.front() == "presentation" && parsed->username.empty() && parsed->password.empty();
}

}  // namespace

core::Json to_json(const SlidesPresentationLink& link) {
    return core::Json{
        {"title", link.title}, {"url", link.url}, {"presentationId", link.presentation_id}, {"tabId", link.tab_id}};
}

core::Json to_json(const BrowserTab& tab) {
    core::Json out = core::Json::object();
    out["bridgeId"] = tab.bridge_id;
    out["isActive"] = tab.is_active;
    out["lastSeenMs"] = tab.last_seen_ms;
    out["presentationId"] = tab.presentation_id;
    put_if(out, "slideId", tab.slide_id);
    out["stale"] = tab.stale;
    out["tabId"] = tab.tab_id;
    out["title"] = tab.title;
    out["url"] = tab.url;
    return out;
}

core::Json to_json(const CeSession& session) {
    core::Json out = core::Json::object();
    out["chartRef"] = session.chart_ref;
    put_if(out, "chartType", session.chart_type);
    out["isActive"] = session.is_active;
    out["lastSeenMs"] = session.last_seen_ms;
    put_if(out, "presentationId", session.presentation_id);
    out["ready"] = session.ready;
    out["revision"] = session.revision;
    out["sessionId"] = session.session_id;
    put_if(out, "slideId", session.slide_id);
    put_if(out, "tabId", session.tab_id);
    out["title"] = session.title;
    return out;
}

core::Json to_json(const PptxConnection& connection) {
    core::Json out = core::Json::object();
    out["addinId"] = connection.addin_id;
    out["bridgeId"] = connection.bridge_id;
    out["channel"] = connection.channel;
    out["connectionId"] = connection.connection_id;
    out["lastSeenMs"] = connection.last_seen_ms;
    out["origin"] = connection.origin;
    put_if(out, "presentationId", connection.presentation_id);
    put_if(out, "presentationTitle", connection.presentation_title);
    out["runtimeId"] = connection.runtime_id;
    put_if(out, "version", connection.version);
    return out;
}

core::Json hub_bridge_status(BrowserBridgeState& state) {
    // This call also drops tabs unreported for too long, so asking for the status prunes the
    // table.
    const auto active = state.active_presentation();
    core::Json out = core::Json::object();
    // Unlike the optional fields above, this key is written in either case, with null when no
    // fresh tab exists.
    out["activePresentation"] = active ? to_json(*active) : core::Json(nullptr);
    out["extensionConnected"] = state.extension_connected.load();
    out["hubEpoch"] = state.hub_epoch();
    out["syncing"] = state.syncing.load();
    return out;
}

std::string escape_for_script(std::string_view key) {
    // Backslashes are doubled before quotes are escaped, so a"b becomes a\"b. In the other order
    // the backslash added for the quote would itself be doubled, leaving the quote free to end the
    // AppleScript string.
    return core::replace_all(core::replace_all(key, "\\", "\\\\"), "\"", "\\\"");
}

// The key is pasted between quotes, so it must have gone through escape_for_script. The script
// stops at the first matching tab, counting tabs from 1 as AppleScript does.
std::string focus_script(std::string_view escaped_key) {
    return fmt::format(R"(tell application "Google Chrome"
  set wanted to "{}"
  repeat with chromeWindow in windows
    set tabNumber to 0
    repeat with chromeTab in tabs of chromeWindow
      set tabNumber to tabNumber + 1
      if (URL of chromeTab) contains wanted then
        set active tab index of chromeWindow to tabNumber
        set index of chromeWindow to 1
        activate
        return "found"
      end if
    end repeat
  end repeat
  return "missing"
end tell)",
                       escaped_key);
}

core::Status focus_slides_presentation(presence_probe::HostTools& tools, platform::BrowserOpener& browser,
                                       std::string_view url, std::string_view presentation_id) {
    // The id is preferred because it can match a tab whichever slide its address points to, while
    // a full url has to occur in the tab's address as it stands.
    const std::string_view key = trimmed(presentation_id).empty() ? trimmed(url) : trimmed(presentation_id);
    if (key.empty()) return core::fail(std::string(kNoSlidesAddressText));

    const auto run = tools.osascript(focus_script(escape_for_script(key)));
    // A script that finds no tab also ends normally, so its output has to be read. Searching the
    // text copes with the newline osascript appends, and "missing" does not contain "found".
    if (run && run->succeeded() && core::to_utf8_lossy(run->standard_output).find("found") != std::string::npos) {
        return {};
    }
    // No tab could be brought forward (or this system cannot ask Chrome):
    // the browser opens the presentation instead. The address came from a
    // peer's tab report, so only a Google Slides address over https is opened.
    const std::string address =
        trimmed(url).empty() ? fmt::format(fmt::runtime(kSlidesEditAddress), key) : std::string(url);
    // The check covers a reported address and a built one alike. An address is built only when url
    // is blank, and key is then the id, since both being blank has already returned.
    if (!is_slides_address(address)) return core::fail(fmt::format(fmt::runtime(kNotSlidesAddressText), address));
    if (auto opened = links::hub_open_external_url(browser, address); !opened) {
        return core::fail(fmt::format(fmt::runtime(kCouldNotOpenText), opened.error()));
    }
    return {};
}

}  // namespace browser_bridge
