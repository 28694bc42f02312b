/*
 * Turns environment variables and constants compiled into the build into yes/no answers and small
 * tables. The channel table and the extension list are parsed once into function-local statics and
 * handed out by reference, so callers share one unchanging copy. The origin checks search those
 * copies, while the flags and the release channel are read from the environment at every call.
 */
#include "features/features.h"

#include "core/env.h"
#include "core/json.h"
#include "core/log.h"
#include "core/text.h"
#include "features/build_config.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace features {

std::vector<std::string> feature_flags() {
    std::vector<std::string> flags;
    for (const auto& [name, value] : core::env_all()) {
        if (!name.starts_with(kFeaturePrefix)) continue;
        // The value is not trimmed: "TRUE" counts, " true" does not.
        if (value != "1" && !core::iequals_ascii(value, "true")) continue;
        // PLOTWRIGHT_FEATURE_New_Editor=1 yields "new_editor". Names that differ only in case end
        // up equal, and both stay in the list.
        flags.push_back(core::ascii_lower(std::string_view(name).substr(kFeaturePrefix.size())));
    }
    std::sort(flags.begin(), flags.end());
    return flags;
}

core::Result<ChannelIdentities> parse_channel_table(std::string_view json_text) {
    const core::Json table = TRY(core::parse_json(json_text));
    if (!table.is_object()) return core::fail("the channel table must be an object");
    ChannelIdentities identities;
    for (const auto& [channel, entry] : table.items()) {
        auto id = core::json_string(entry, "id");
        // The first faulty channel refuses the whole table, with its name put before the reason.
        if (!id.ok()) return core::fail("channel {}: {}", channel, id.error());
        auto origin = core::json_string(entry, "origin");
        if (!origin.ok()) return core::fail("channel {}: {}", channel, origin.error());
        identities[channel] = OfficeChannelIdentity{std::move(id).value(), std::move(origin).value()};
    }
    return identities;
}

const ChannelIdentities& office_channel_identities() {
    // A function-local static is initialised exactly once even when several
    // threads arrive together; the others wait for it.
    static const ChannelIdentities identities = [] {
        auto parsed = parse_channel_table(build_config::kPptxChannels);
        if (!parsed.ok()) {
            core::log_line("features", "{}: {}", kChannelTableInvalid, parsed.error());
            // There is no caller to hand this error to, since the accessor returns a plain
            // reference.
            std::abort();
        }
        return std::move(parsed).value();
    }();
    return identities;
}

std::optional<std::pair<std::string, std::string>> expected_office_addin_identity(std::string_view origin) {
    for (const auto& [channel, identity] : office_channel_identities()) {
        if (core::iequals_ascii(identity.origin, origin)) return std::make_pair(channel, identity.id);
    }
    return std::nullopt;
}

const std::vector<std::string>& allowed_chrome_extension_ids() {
    static const std::vector<std::string> ids = [] {
        std::vector<std::string> out;
        std::istringstream lines(build_config::kChromeExtensionIds);
        for (std::string line; std::getline(lines, line);) {
            const auto id = core::trim_unicode_whitespace(line);
            // Blank lines, such as one after the last id, must not become empty ids in the list.
            if (!id.empty()) out.emplace_back(id);
        }
        return out;
    }();
    return ids;
}

bool is_allowed_chrome_extension_origin(std::string_view origin) {
    constexpr std::string_view scheme = "chrome-extension://";
    if (!origin.starts_with(scheme)) return false;
    std::string_view id = origin.substr(scheme.size());
    if (const auto slash = id.find('/'); slash != std::string_view::npos) id = id.substr(0, slash);
    if (id.size() != 32) return false;
    const auto& allowed = allowed_chrome_extension_ids();
    return std::any_of(allowed.begin(), allowed.end(),
                       [&](const std::string& candidate) { return core::iequals_ascii(candidate, id); });
}

ReleaseChannel parse_release_channel(std::optional<std::string_view> value) {
    // Text that is not UTF-8 is refused before trimming, which works on Unicode characters.
    if (!value || !core::is_valid_utf8(*value)) return ReleaseChannel::unknown;
    const std::string word = core::ascii_lower(core::trim_unicode_whitespace(*value));
    if (word == "production") return ReleaseChannel::production;
    if (word == "acceptance") return ReleaseChannel::acceptance;
    return ReleaseChannel::unknown;
}

bool acceptance_channel() {
    auto channel = core::env_var("PLOTWRIGHT_ENV");
    if (!channel) channel = core::env_var("PLOTWRIGHT_HUB_ENV");
    if (!channel) return false;
    return parse_release_channel(*channel) == ReleaseChannel::acceptance;
}

}  // namespace features
