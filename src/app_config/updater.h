// Self-update: what the "updater" plug-in does when the front end asks it to
// check, download or install.
//
// A check fills the endpoint template's "{{target}}" with this build's
// operating system and "{{arch}}" with its processor architecture, fetches
// the feed there, and offers the feed's entry for "{target}-{arch}" when the
// feed's version ranks above the running one. A download is accepted only
// when the archive's minisign signature verifies against the configured
// public key. Installing is refused on this platform: the Hub is installed
// with the system's package tools, and replacing files behind the package
// manager's back would leave it with a wrong picture of the system.
//
// The feed (one JSON object):
//     {"version": "1.10.0", "notes": "...", "pub_date": "2026-03-07T09:05:01Z",
//      "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<base64 of the .minisig file>"}}}
// "version" and "platforms" are required; "notes" and "pub_date" (RFC 3339)
// may be left out; other members are ignored.
//
// Only https is used, for endpoints and archive addresses alike; there is no
// switch for plain http or for accepting bad certificates.
#pragma once

#include "app_config/context.h"
#include "app_config/semver.h"
#include "core/json_fwd.h"
#include "core/result.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app_config {

// What "{{target}}" and "{{arch}}" become on this build.
#if defined(__linux__)
inline constexpr std::string_view kUpdateTarget = "linux";
#elif defined(__APPLE__)
inline constexpr std::string_view kUpdateTarget = "darwin";
#elif defined(_WIN32)
inline constexpr std::string_view kUpdateTarget = "windows";
#else
#error "no update target for this operating system"
#endif

#if defined(__x86_64__)
inline constexpr std::string_view kUpdateArch = "x86_64";
#elif defined(__aarch64__)
inline constexpr std::string_view kUpdateArch = "aarch64";
#else
#error "no update architecture for this processor"
#endif

inline constexpr std::string_view kInstallRefused =
    "Updates are installed by the system's package manager on Linux.";

enum class InstallMode { passive, basic_ui, quiet };  // "passive", "basicUi", "quiet"

struct UpdaterSettings {
    std::vector<std::string> endpoints;  // templates with {{target}} and {{arch}}
    std::string pubkey;                  // base64 of a minisign public-key file
    InstallMode windows_install_mode = InstallMode::passive;
};

// Reads "endpoints", "pubkey" and "windows" of the plug-in's settings object
// and ignores every other key ("dialog" among them). Refuses an endpoint that
// is not https and a "pubkey" that is not a minisign public key.
core::Result<UpdaterSettings> parse_updater_settings(const core::Json& settings);

// The settings object under "updater" in the configuration, parsed.
core::Result<UpdaterSettings> updater_settings(const Config& config);

// The endpoint with every "{{target}}" and "{{arch}}" filled in.
std::string feed_url(std::string_view endpoint_template, std::string_view target = kUpdateTarget,
                     std::string_view arch = kUpdateArch);

// "{target}-{arch}", the key of this build's entry in a feed.
std::string platform_key(std::string_view target = kUpdateTarget, std::string_view arch = kUpdateArch);

// Passes an absolute https:// address with a host; otherwise
// "{what} must use https: {url}".
core::Result<void> require_https(std::string_view url, std::string_view what);

struct PlatformUpdate {
    std::string url;
    std::string signature;  // base64 of a minisign signature file
};

struct UpdateFeed {
    SemVer version;
    std::string notes;
    std::optional<std::string> pub_date;
    std::map<std::string, PlatformUpdate> platforms;
};

core::Result<UpdateFeed> parse_update_feed(std::string_view json_text);

// An update on offer for this build.
struct Update {
    SemVer current_version;
    SemVer version;
    std::string notes;
    std::optional<std::string> pub_date;
    std::string url;
    std::string signature;
};

// Fetches the bytes at an address; fetch_feed and fetch_archive below in the
// program, scripted fakes in tests.
using Fetcher = std::function<core::Result<std::string>(const std::string& url)>;

// GET over the HTTP client: 2xx only, no redirects, at most 1 MiB, 30 s.
core::Result<std::string> fetch_feed(const std::string& url);
// GET over the HTTP client: 2xx only, redirects followed (the signature, not
// the address, vouches for the archive), 10 minutes.
core::Result<std::string> fetch_archive(const std::string& url);

// Tries the endpoints in order; the first whose feed arrives and parses
// decides. Answers the update, or nothing when the feed's version is not
// above `current`. When every endpoint fails: "could not check for updates:
// {the last failure}". A feed without an entry for this build is a failure.
core::Result<std::optional<Update>> check_for_update(const UpdaterSettings& settings, const SemVer& current,
                                                     const Fetcher& fetch = fetch_feed);

// Verifies an archive against its signature setting (base64 of a .minisig
// file) and the public-key setting (base64 of a key file). The error begins
// "the update's signature is not valid: ".
core::Result<void> verify_update_archive(std::string_view archive, std::string_view signature_base64,
                                         std::string_view pubkey_base64);

// Downloads the update's archive and answers its bytes only once the
// signature has verified.
core::Result<std::string> download_update(const Update& update, const UpdaterSettings& settings,
                                          const Fetcher& fetch = fetch_archive);

// Installing (and downloading to install) always fails with kInstallRefused
// on this platform.
core::Result<void> install_update(const Update& update);

}  // namespace app_config
