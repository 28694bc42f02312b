/*
 * Tests the path of an update from the settings to the downloaded archive. Settings give the
 * endpoints and the public key, an endpoint template becomes a feed address, and check_for_update
 * fetches and parses the feed, compares its version and picks the entry for the running platform.
 * download_update then fetches the archive and returns it only if its signature verifies against
 * the key in the settings. Both take the fetcher as an argument, so a ScriptedFetcher stands in
 * for the network here, while fetch_feed and fetch_archive are run against a fake HTTP server.
 */
#include "app_config/updater.h"

#include "core/json.h"
#include "crypto/crypto.h"
#include "minisign_tool.h"
#include "support/fake_http_server.h"

#include <gtest/gtest.h>

namespace {

using app_config::check_for_update;
using app_config::parse_semver;
using app_config::SemVer;
using app_config::UpdaterSettings;

const std::string kPubkey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRTM4N0U1QTE3RDMwQkJFMQpSV1RodXpCOW9lV0g0OTlHSDFGSEtUY1pETlpM"
    "VExCanFJbmNDNkxJMU1idjZzbjBJV2FBdjlKNQo=";
const std::string kEndpoint = "https://updates.example/downloads/quenda/latest-{{target}}-{{arch}}.json";

std::string this_platform() { return app_config::platform_key(); }

// Builds a feed with a single platform entry, by default for the platform the test runs on. The
// signature is a fixed text, since checking for an update only passes it on; it is verified at
// download.
std::string feed(const std::string& version, const std::string& platform = this_platform(),
                 const std::string& url = "https://updates.example/quenda-next.tar.gz") {
    core::Json entry = {{"url", url}, {"signature", "c2ln"}};
    core::Json body = {{"version", version},
                       {"notes", "Faster charts"},
                       {"pub_date", "2026-03-07T09:05:01Z"},
                       {"platforms", {{platform, entry}}}};
    return core::to_compact_json(body);
}

// A scripted fetcher: answers by address, records what was asked.
struct ScriptedFetcher {
    std::map<std::string, core::Result<std::string>> answers;
    std::vector<std::string> asked;

    // The returned function holds a pointer to this object, so the object has to stay alive and in
    // place while the function is used. That also lets a test read asked after the call.
    app_config::Fetcher fetcher() {
        return [this](const std::string& url) -> core::Result<std::string> {
            // Recorded before the lookup, so that requests that fail are listed too.
            asked.push_back(url);
            const auto found = answers.find(url);
            if (found == answers.end()) return core::fail("could not reach {}", url);
            return found->second;
        };
    }
};

TEST(UpdateFeedAddress, fills_target_and_arch_everywhere) {
    EXPECT_EQ(app_config::feed_url(kEndpoint, "linux", "x86_64"),
              "https://updates.example/downloads/quenda/latest-linux-x86_64.json");
    EXPECT_EQ(app_config::feed_url("https://h/{{arch}}/{{target}}/{{target}}", "darwin", "aarch64"),
              "https://h/aarch64/darwin/darwin");
    EXPECT_EQ(app_config::feed_url("https://h/latest.json", "linux", "x86_64"), "https://h/latest.json");
    // Placeholders match exactly: another letter case or single braces stay in the address as
    // written.
    EXPECT_EQ(app_config::feed_url("https://h/{{TARGET}}-{target}", "linux", "x86_64"),
              "https://h/{{TARGET}}-{target}");
#if defined(__linux__) && defined(__x86_64__)
    // Without a target and arch, feed_url uses the running platform, so the literal result can be
    // checked only where that platform is known.
    EXPECT_EQ(app_config::feed_url(kEndpoint), "https://updates.example/downloads/quenda/latest-linux-x86_64.json");
    EXPECT_EQ(app_config::platform_key(), "linux-x86_64");
#endif
}

TEST(UpdateFeedAddress, only_https_with_a_host_passes) {
    struct Case {
        std::string_view url;
        bool passes;
    };
    const Case cases[] = {
        {"https://quenda.app/x.json", true}, {"HTTPS://quenda.app/x.json", true}, {"http://quenda.app/x.json", false},
        {"https://", false},                 {"https:///x.json", false},          {"ftp://quenda.app/", false},
        {"quenda.app/x.json", false},        {"", false},
    };
    for (const auto& c : cases) {
        const auto checked = app_config::require_https(c.url, "update endpoints");
        EXPECT_EQ(checked.ok(), c.passes) << c.url;
        if (!checked.ok()) {
            EXPECT_EQ(checked.error(), fmt::format("update endpoints must use https: {}", c.url));
        }
    }
}

TEST(UpdaterSettings, reads_what_it_knows_and_ignores_the_rest) {
    const core::Json settings = {{"endpoints", {kEndpoint}},
                                 {"pubkey", kPubkey},
                                 {"windows", {{"installMode", "quiet"}}},
                                 {"dialog", true},
                                 {"somethingNew", {1, 2}}};
    const auto parsed = app_config::parse_updater_settings(settings);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ(parsed->endpoints, std::vector<std::string>{kEndpoint});
    EXPECT_EQ(parsed->pubkey, kPubkey);
    EXPECT_EQ(parsed->windows_install_mode, app_config::InstallMode::quiet);

    struct Case {
        core::Json settings;
        std::string error;
    };
    // Errors are listed without the common prefix, which the loop adds. One bad endpoint, key or
    // install mode rejects the settings as a whole; an unknown mode does not fall back to a
    // default.
    const std::vector<Case> cases = {
        {{{"endpoints", {"http://updates.example/latest.json"}}, {"pubkey", kPubkey}},
         "update endpoints must use https: http://updates.example/latest.json"},
        {{{"pubkey", kPubkey}}, "missing field \"endpoints\""},
        {{{"endpoints", {7}}, {"pubkey", kPubkey}}, "every endpoint must be a string"},
        {{{"endpoints", {kEndpoint}}}, "missing field \"pubkey\""},
        {{{"endpoints", {kEndpoint}}, {"pubkey", "RWThuzB9"}},
         "not a minisign public key: expected a comment line and a key line, got 1 lines"},
        {{{"endpoints", {kEndpoint}}, {"pubkey", kPubkey}, {"windows", {{"installMode", "loud"}}}},
         "windows.installMode must be \"passive\", \"basicUi\" or \"quiet\", got \"loud\""},
        {core::Json::array(), "expected an object, got an array"},
    };
    for (const auto& c : cases) {
        const auto refused = app_config::parse_updater_settings(c.settings);
        ASSERT_FALSE(refused.ok()) << c.error;
        EXPECT_EQ(refused.error(), "invalid updater settings: " + c.error);
    }
}

TEST(UpdateFeed, reads_version_notes_date_and_platforms) {
    const auto parsed = app_config::parse_update_feed(feed("1.10.0"));
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    // The extra parentheses keep the commas inside the braces from being read as macro arguments.
    EXPECT_EQ(parsed->version, (SemVer{1, 10, 0, {}, ""}));
    EXPECT_EQ(parsed->notes, "Faster charts");
    EXPECT_EQ(parsed->pub_date, "2026-03-07T09:05:01Z");
    ASSERT_EQ(parsed->platforms.count(this_platform()), 1u);
    EXPECT_EQ(parsed->platforms.at(this_platform()).url, "https://updates.example/quenda-next.tar.gz");

    // A feed needs only its version and platforms. Missing notes become an empty text, while a
    // missing date stays unset, so a caller can tell that a date was absent.
    const auto minimal = app_config::parse_update_feed(R"({"version":"2.0.0","platforms":{}})");
    ASSERT_TRUE(minimal.ok()) << minimal.error();
    EXPECT_EQ(minimal->notes, "");
    EXPECT_FALSE(minimal->pub_date.has_value());
}

TEST(UpdateFeed, refuses_malformed_feeds) {
    struct Case {
        std::string json;
        std::string error;
    };
    // Errors are compared as prefixes. The pub_date entry needs that, as it stops where the
    // explanation of the bad date begins. Platform entries are checked while the feed is read, and
    // their errors name the platform.
    const std::vector<Case> cases = {
        {"[]", "expected an object, got an array"},
        {R"({"platforms":{}})", "missing field \"version\""},
        {R"({"version":"v2","platforms":{}})", "invalid semantic version \"v2\": expected MAJOR.MINOR.PATCH"},
        {R"({"version":"2.0.0"})", "missing field \"platforms\""},
        {R"({"version":"2.0.0","platforms":{},"pub_date":"yesterday"})", "field \"pub_date\": "},
        {R"({"version":"2.0.0","platforms":{"linux-x86_64":{"url":"https://u"}}})",
         "platform linux-x86_64: missing field \"signature\""},
        {R"({"version":"2.0.0","platforms":{"linux-x86_64":{"url":1,"signature":"s"}}})",
         "platform linux-x86_64: field \"url\" must be a string, got a number"},
    };
    for (const auto& c : cases) {
        const auto refused = app_config::parse_update_feed(c.json);
        ASSERT_FALSE(refused.ok()) << c.json;
        EXPECT_TRUE(refused.error().starts_with("invalid update feed: " + c.error)) << refused.error();
    }
    EXPECT_TRUE(app_config::parse_update_feed("{").error().starts_with("invalid update feed: invalid JSON"));
}

TEST(UpdateCheck, offers_only_a_newer_version_for_this_platform) {
    const UpdaterSettings settings{{kEndpoint}, kPubkey, app_config::InstallMode::passive};
    const auto current = parse_semver("1.9.9").value();
    const auto url = app_config::feed_url(kEndpoint);
    struct Case {
        std::string feed_version;
        bool offered;
    };
    // Numbers are compared as numbers: 1.9.10 is offered over 1.9.9 because 10 > 9. 2.0.0-rc.1 is
    // offered although it is a pre-release, as its major 2 beats 1. 1.9.9-rc.9 ranks below 1.9.9,
    // and 1.9.9+1 ranks equal to it, since build metadata does not count.
    const Case cases[] = {{"1.10.0", true},  {"2.0.0-rc.1", true},  {"1.9.10", true}, {"1.9.9", false},
                          {"1.9.9+1", false}, {"1.9.9-rc.9", false}, {"1.8.20", false}};
    for (const auto& c : cases) {
        ScriptedFetcher fetch;
        fetch.answers.emplace(url, feed(c.feed_version));
        const auto checked = check_for_update(settings, current, fetch.fetcher());
        ASSERT_TRUE(checked.ok()) << checked.error();
        EXPECT_EQ(fetch.asked, std::vector<std::string>{url});
        // There are two layers: the outer result says whether the check worked, the inner optional
        // whether there is something to offer. Being up to date is a success with an empty
        // optional, not an error.
        ASSERT_EQ(checked->has_value(), c.offered) << c.feed_version;
        if (c.offered) {
            const auto& update = **checked;
            EXPECT_EQ(app_config::to_string(update.version), c.feed_version);
            EXPECT_EQ(update.current_version, current);
            EXPECT_EQ(update.url, "https://updates.example/quenda-next.tar.gz");
            EXPECT_EQ(update.signature, "c2ln");
            EXPECT_EQ(update.notes, "Faster charts");
        }
    }
}

TEST(UpdateCheck, falls_through_failing_endpoints_and_reports_the_last_failure) {
    const std::string first = "https://a.example/{{target}}.json";
    const std::string second = "https://b.example/{{arch}}.json";
    const UpdaterSettings settings{{first, second}, kPubkey, app_config::InstallMode::passive};
    const auto current = parse_semver("1.9.9").value();

    ScriptedFetcher fetch;
    // This endpoint answers, but with a body that cannot be parsed. That counts as a failure just
    // like an unreachable address, so the check goes on to the second endpoint.
    fetch.answers.emplace(app_config::feed_url(first), "not json");
    fetch.answers.emplace(app_config::feed_url(second), feed("1.10.0"));
    const auto checked = check_for_update(settings, current, fetch.fetcher());
    ASSERT_TRUE(checked.ok()) << checked.error();
    EXPECT_TRUE(checked->has_value());
    EXPECT_EQ(fetch.asked, (std::vector<std::string>{app_config::feed_url(first), app_config::feed_url(second)}));

    // With no scripted answers both endpoints fail, and only the error of the last one, here the
    // second, is reported.
    ScriptedFetcher nothing;
    const auto failed = check_for_update(settings, current, nothing.fetcher());
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "could not check for updates: could not reach " + app_config::feed_url(second));

    // An empty list has no last failure to report, so it gets a message of its own.
    const UpdaterSettings none{{}, kPubkey, app_config::InstallMode::passive};
    EXPECT_EQ(check_for_update(none, current, nothing.fetcher()).error(),
              "could not check for updates: no endpoint is configured");
}

TEST(UpdateCheck, refuses_plain_http_and_feeds_without_this_platform) {
    const auto current = parse_semver("1.9.9").value();

    const UpdaterSettings plain{{"http://updates.example/latest.json"}, kPubkey, app_config::InstallMode::passive};
    ScriptedFetcher untouched;
    const auto refused = check_for_update(plain, current, untouched.fetcher());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(),
              "could not check for updates: update endpoints must use https: http://updates.example/latest.json");
    // No address was asked for, so the https rule is applied before the fetch and not after it.
    EXPECT_TRUE(untouched.asked.empty());

    const UpdaterSettings settings{{kEndpoint}, kPubkey, app_config::InstallMode::passive};
    ScriptedFetcher foreign;
    // The feed is well formed and newer, but lists only windows-x86_64. That has to be an error,
    // because an empty answer would look like being up to date.
    foreign.answers.emplace(app_config::feed_url(kEndpoint), feed("1.10.0", "windows-x86_64"));
    EXPECT_EQ(check_for_update(settings, current, foreign.fetcher()).error(),
              "the update feed has no entry for " + this_platform());

    // The address of the archive comes from the feed, not from the settings, so it gets its own
    // https check. It is refused during the check for updates, before a download starts.
    ScriptedFetcher http_download;
    http_download.answers.emplace(app_config::feed_url(kEndpoint),
                                  feed("1.10.0", this_platform(), "http://updates.example/quenda.tar.gz"));
    EXPECT_EQ(check_for_update(settings, current, http_download.fetcher()).error(),
              "update downloads must use https: http://updates.example/quenda.tar.gz");
}

TEST(UpdateInstall, is_refused_on_this_platform) {
    const app_config::Update update{parse_semver("1.9.9").value(), parse_semver("1.10.0").value(), "", std::nullopt,
                                    "https://updates.example/q.tar.gz", "c2ln"};
    const auto installed = app_config::install_update(update);
    ASSERT_FALSE(installed.ok());
    EXPECT_EQ(installed.error(), "Updates are installed by the system's package manager on Linux.");
}

// Gives each test a fresh key pair made with the minisign tool, settings that hold its public key,
// and a way to sign archives with it. Real signatures let the tests run the verification itself.
class UpdateDownloadTest : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure inside a called function ends only that function, so the macro is needed
        // to leave SetUp as well.
        ASSERT_NO_FATAL_FAILURE(app_config_test::require_minisign());
        signer = tool.generate("release");
        // generate returns a value and cannot end this function itself; a failure it recorded is
        // picked up here, before the key is used.
        ASSERT_FALSE(HasFailure());
        // The setting holds the whole public key file in base64, not just the key line.
        settings = {{kEndpoint}, crypto::base64_encode(signer.public_key_file), app_config::InstallMode::passive};
    }

    app_config::Update update_signed_over(const std::string& archive) {
        return {parse_semver("1.9.9").value(), parse_semver("1.10.0").value(), "", std::nullopt, archive_url,
                crypto::base64_encode(tool.sign(signer, archive, "timestamp:1767225600\tfile:quenda.tar.gz"))};
    }

    app_config_test::MinisignTool tool;
    app_config_test::KeyPair signer;
    UpdaterSettings settings;
    const std::string archive_url = "https://updates.example/quenda-1.10.0.tar.gz";
};

TEST_F(UpdateDownloadTest, answers_the_archive_only_when_its_signature_verifies) {
    const std::string archive = "quenda 1.10.0 archive";
    const auto update = update_signed_over(archive);
    ASSERT_FALSE(HasFailure());

    ScriptedFetcher good;
    good.answers.emplace(archive_url, archive);
    const auto downloaded = app_config::download_update(update, settings, good.fetcher());
    ASSERT_TRUE(downloaded.ok()) << downloaded.error();
    EXPECT_EQ(*downloaded, archive);

    const auto stranger = tool.generate("stranger");
    ASSERT_FALSE(HasFailure());
    // From here on, copies of the good settings and update get one change each, so that a refusal
    // can only come from that change.
    UpdaterSettings foreign_key = settings;
    foreign_key.pubkey = crypto::base64_encode(stranger.public_key_file);

    auto unsigned_update = update;
    unsigned_update.signature = "";
    auto garbled_update = update;
    garbled_update.signature = "%%%";

    struct Case {
        const char* what;
        app_config::Update update;
        UpdaterSettings settings;
        std::string served;
        std::string reason;
    };
    // Each entry departs from the good download in one point. Reasons are prefixes: the one for
    // another key stops where the key is named, which is not known in advance.
    const std::vector<Case> cases = {
        {"a tampered archive", update, settings, archive + " with a payload", "the signature does not match the file"},
        {"another key", update, foreign_key, archive, "the signature was made with key "},
        {"no signature", unsigned_update, settings, archive, "not a minisign signature: expected 4 lines, got 0"},
        {"a signature that is not base64", garbled_update, settings, archive, "the signature setting is not base64"},
    };
    for (const auto& c : cases) {
        ScriptedFetcher fetch;
        fetch.answers.emplace(archive_url, c.served);
        const auto refused = app_config::download_update(c.update, c.settings, fetch.fetcher());
        ASSERT_FALSE(refused.ok()) << c.what;
        EXPECT_TRUE(refused.error().starts_with("the update's signature is not valid: " + c.reason))
            << c.what << ": " << refused.error();
    }
}

TEST(UpdateFetch, feed_is_fetched_without_following_redirects_and_within_a_size_limit) {
    hubtest::FakeHttpServer server;
    server.expect("GET", "/latest-linux-x86_64.json")
        .header("Accept", "application/json")
        .reply(200, feed("1.10.0"))
        .reply_header("Content-Type", "application/json");
    // The redirect points at a feed that would be accepted. If fetch_feed followed it, the fetch
    // would succeed, so the failure below shows that it does not.
    server.expect("GET", "/moved.json").reply(302).reply_header("Location", server.url("/latest-linux-x86_64.json"));
    server.expect("GET", "/missing.json").reply(404, "no such feed");
    // 1024 * 1024 + 1 = 1048577 bytes, one more than the limit of 1048576 named in the error.
    server.expect("GET", "/huge.json").reply(200, std::string(std::size_t{1024} * 1024 + 1, ' '));

    const auto fetched = app_config::fetch_feed(server.url("/latest-linux-x86_64.json"));
    ASSERT_TRUE(fetched.ok()) << fetched.error();
    EXPECT_EQ(*fetched, feed("1.10.0"));

    const auto moved = app_config::fetch_feed(server.url("/moved.json"));
    ASSERT_FALSE(moved.ok());
    EXPECT_TRUE(moved.error().starts_with("302")) << moved.error();

    const auto missing = app_config::fetch_feed(server.url("/missing.json"));
    ASSERT_FALSE(missing.ok());
    // The error joins the status, its standard text and the body the server sent, so the server's
    // explanation reaches the caller.
    EXPECT_EQ(missing.error(), "404 Not Found: no such feed");

    const auto huge = app_config::fetch_feed(server.url("/huge.json"));
    ASSERT_FALSE(huge.ok());
    EXPECT_NE(huge.error().find("exceeds the limit of 1048576 bytes"), std::string::npos) << huge.error();

    EXPECT_TRUE(server.verify());
}

// Unlike a feed, an archive may be moved: fetch_archive follows the 302 to the second address and
// returns the body found there.
TEST(UpdateFetch, archive_download_follows_redirects) {
    hubtest::FakeHttpServer server;
    server.expect("GET", "/download/quenda.tar.gz").reply(302).reply_header("Location", server.url("/cdn/q.tar.gz"));
    server.expect("GET", "/cdn/q.tar.gz").reply(200, "archive bytes");

    const auto fetched = app_config::fetch_archive(server.url("/download/quenda.tar.gz"));
    ASSERT_TRUE(fetched.ok()) << fetched.error();
    EXPECT_EQ(*fetched, "archive bytes");
    EXPECT_TRUE(server.verify());
}

}  // namespace
