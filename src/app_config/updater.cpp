/*
 * Checks for, downloads and verifies updates. Settings are parsed first; check_for_update then
 * walks their endpoints, parses a feed and lets offer turn it into an Update, and download_update
 * fetches that Update's archive and checks it against the settings' public key. The readers in the
 * unnamed namespace return bare reasons, and the public parse functions put their own prefix in
 * front. Nothing is kept between calls, so the caller carries the settings and the Update from one
 * step to the next.
 */
#include "app_config/updater.h"

#include "app_config/minisign.h"
#include "core/clock.h"
#include "core/json.h"
#include "core/text.h"
#include "crypto/crypto.h"

namespace app_config {
namespace {

constexpr std::string_view kTargetPlaceholder = "{{target}}";
constexpr std::string_view kArchPlaceholder = "{{arch}}";

// Called only when "windows" is present. A missing installMode gives passive, the same as the
// default in UpdaterSettings. The match is case-sensitive, so "Quiet" is refused.
core::Result<InstallMode> parse_install_mode(const core::Json& settings) {
    const auto windows = TRY(core::json_object(settings, "windows"));
    const auto mode = TRY(core::json_optional_string(windows, "installMode"));
    if (!mode || *mode == "passive") return InstallMode::passive;
    if (*mode == "basicUi") return InstallMode::basic_ui;
    if (*mode == "quiet") return InstallMode::quiet;
    return core::fail("windows.installMode must be \"passive\", \"basicUi\" or \"quiet\", got \"{}\"", *mode);
}

// All or nothing: the first bad endpoint or key ends the parse. An empty endpoints array passes
// here and fails later, in check_for_update.
core::Result<UpdaterSettings> read_settings(const core::Json& settings) {
    if (!settings.is_object()) return core::fail("expected an object, got {}", core::json_type_name(settings));
    UpdaterSettings parsed;
    for (const auto& endpoint : TRY(core::json_array(settings, "endpoints"))) {
        if (!endpoint.is_string()) return core::fail("every endpoint must be a string");
        // This tests the template as written; check_for_update tests again once the placeholders
        // are filled in.
        TRY(require_https(endpoint.get<std::string>(), "update endpoints"));
        parsed.endpoints.push_back(endpoint.get<std::string>());
    }
    parsed.pubkey = TRY(core::json_string(settings, "pubkey"));
    // Decoded only to reject a bad key early. The result is dropped and the base64 text kept,
    // because verify_update_archive decodes it again.
    TRY(decode_minisign_public_key(parsed.pubkey));
    if (settings.contains("windows")) parsed.windows_install_mode = TRY(parse_install_mode(settings));
    return parsed;
}

core::Result<PlatformUpdate> read_platform(const core::Json& entry) {
    PlatformUpdate platform;
    platform.url = TRY(core::json_string(entry, "url"));
    platform.signature = TRY(core::json_string(entry, "signature"));
    return platform;
}

// Every platform entry is read, not just this build's, so a malformed entry for another system
// rejects the feed and sends check_for_update to the next endpoint.
core::Result<UpdateFeed> read_feed(std::string_view json_text) {
    const auto feed = TRY(core::parse_json(json_text));
    if (!feed.is_object()) return core::fail("expected an object, got {}", core::json_type_name(feed));
    UpdateFeed parsed;
    const auto version = TRY(core::json_string(feed, "version"));
    parsed.version = TRY(parse_semver(version));
    parsed.notes = TRY(core::json_optional_string(feed, "notes")).value_or("");
    parsed.pub_date = TRY(core::json_optional_string(feed, "pub_date"));
    // The date is checked for form but kept as text. Leaving it out is fine; a malformed one fails
    // the whole feed.
    if (parsed.pub_date) TRY_OR(core::parse_rfc3339(*parsed.pub_date), "field \"pub_date\": {}");
    const auto platforms = TRY(core::json_object(feed, "platforms"));
    for (const auto& [key, entry] : platforms.items()) {
        // Handled without TRY so that the error can name the entry, as in "platform linux-x86_64:
        // ...".
        auto platform = read_platform(entry);
        if (!platform.ok()) return core::fail("platform {}: {}", key, platform.error());
        parsed.platforms.emplace(key, std::move(platform).value());
    }
    return parsed;
}

// Versions are compared before the entry is looked up, so a feed without this build's entry is an
// error only when it is newer. With 1.10.0 running, a feed at 1.10.0 or 1.9.0 gives an empty
// optional whatever its platforms hold.
core::Result<std::optional<Update>> offer(const UpdateFeed& feed, const SemVer& current) {
    if (!is_newer(feed.version, current)) return std::optional<Update>();
    const auto key = platform_key();
    const auto entry = feed.platforms.find(key);
    if (entry == feed.platforms.end()) return core::fail("the update feed has no entry for {}", key);
    TRY(require_https(entry->second.url, "update downloads"));
    return std::optional<Update>(Update{current, feed.version, feed.notes, feed.pub_date, entry->second.url,
                                        entry->second.signature});
}

}  // namespace

core::Result<UpdaterSettings> parse_updater_settings(const core::Json& settings) {
    auto parsed = read_settings(settings);
    if (!parsed.ok()) return core::fail("invalid updater settings: {}", parsed.error());
    return parsed;
}

// A missing "updater" entry gets the same prefix as a parse failure, so callers see one form of
// error.
core::Result<UpdaterSettings> updater_settings(const Config& config) {
    const auto found = config.plugins.find("updater");
    if (found == config.plugins.end()) return core::fail("invalid updater settings: none configured");
    return parse_updater_settings(found->second);
}

std::string feed_url(std::string_view endpoint_template, std::string_view target, std::string_view arch) {
    return core::replace_all(core::replace_all(endpoint_template, kTargetPlaceholder, target), kArchPlaceholder,
                             arch);
}

std::string platform_key(std::string_view target, std::string_view arch) { return fmt::format("{}-{}", target, arch); }

// The size test comes first because it makes the index in the last test valid. The scheme has 8
// characters: a bare scheme fails on size, and a slash as the ninth character means an empty host.
core::Result<void> require_https(std::string_view url, std::string_view what) {
    constexpr std::string_view kScheme = "https://";
    const bool https = url.size() > kScheme.size() && core::iequals_ascii(url.substr(0, kScheme.size()), kScheme) &&
                       url[kScheme.size()] != '/';
    if (!https) return core::fail("{} must use https: {}", what, url);
    return {};
}

core::Result<UpdateFeed> parse_update_feed(std::string_view json_text) {
    auto parsed = read_feed(json_text);
    if (!parsed.ok()) return core::fail("invalid update feed: {}", parsed.error());
    return parsed;
}

core::Result<std::optional<Update>> check_for_update(const UpdaterSettings& settings, const SemVer& current,
                                                     const Fetcher& fetch) {
    if (settings.endpoints.empty()) return core::fail("could not check for updates: no endpoint is configured");
    std::string last_failure;
    for (const auto& endpoint : settings.endpoints) {
        const auto url = feed_url(endpoint);
        // The lambda gives TRY something to return from, so a failure ends this attempt and not
        // the whole check.
        auto attempt = [&]() -> core::Result<UpdateFeed> {
            TRY(require_https(url, "update endpoints"));
            const auto body = TRY(fetch(url));
            return parse_update_feed(body);
        }();
        // A parsed feed is final: even an error from offer is returned as it is, without trying
        // later endpoints.
        if (attempt.ok()) return offer(*attempt, current);
        last_failure = attempt.error();
    }
    return core::fail("could not check for updates: {}", last_failure);
}

core::Result<void> verify_update_archive(std::string_view archive, std::string_view signature_base64,
                                         std::string_view pubkey_base64) {
    // The lambda gathers the key, base64 and signature failures so that one prefix covers them
    // all.
    auto verified = [&]() -> core::Result<void> {
        const auto key = TRY(decode_minisign_public_key(pubkey_base64));
        const auto signature_file = crypto::base64_decode(signature_base64);
        if (!signature_file.ok()) return core::fail("the signature setting is not base64");
        TRY(verify_minisign(key, *signature_file, archive));
        return {};
    }();
    if (!verified.ok()) return core::fail("the update's signature is not valid: {}", verified.error());
    return {};
}

core::Result<std::string> download_update(const Update& update, const UpdaterSettings& settings,
                                          const Fetcher& fetch) {
    // Update is a plain struct that a caller can fill in, so the address is checked here again and
    // not only in offer.
    TRY(require_https(update.url, "update downloads"));
    auto archive = TRY(fetch(update.url));
    TRY(verify_update_archive(archive, update.signature, settings.pubkey));
    return archive;
}

core::Result<void> install_update(const Update&) { return core::fail(std::string(kInstallRefused)); }

}  // namespace app_config
