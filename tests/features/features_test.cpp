/*
 * Checks three lookups: feature flags read from environment variables, the compiled-in table of
 * Office channels with its parser and origin match, and the allow list for Chrome extension
 * origins. The flag tests run on a fixture that first empties the environment of flags, so each
 * one sees just the variables it sets. The other tests need no such setup.
 */
#include "features/features.h"

#include "core/env.h"
#include "support/env.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using Strings = std::vector<std::string>;

// Clears every PLOTWRIGHT_FEATURE_ variable the test process inherited.
class FeatureFlagsTest : public testing::Test {
protected:
    // The prefix test is case-sensitive, so an inherited plotwright_feature_ variable in lower
    // case stays set. The member env is declared below but is already constructed when this body
    // runs.
    FeatureFlagsTest() {
        for (const auto& [name, value] : core::env_all()) {
            if (name.starts_with("PLOTWRIGHT_FEATURE_")) env.unset(name);
        }
    }
    hubtest::ScopedEnv env;
};

TEST_F(FeatureFlagsTest, collects_lower_cased_names_in_byte_order) {
    env.set("PLOTWRIGHT_FEATURE_NEW_GRID", "TRUE").set("PLOTWRIGHT_FEATURE_beta", "1");
    EXPECT_EQ(features::feature_flags(), (Strings{"beta", "new_grid"}));
}

TEST_F(FeatureFlagsTest, only_1_or_true_enable_and_the_prefix_is_case_sensitive) {
    // Just F passes: the space in A's value is not trimmed, 2, yes and 0 are not accepted values,
    // and e has the prefix in lower case.
    env.set("PLOTWRIGHT_FEATURE_A", " true").set("PLOTWRIGHT_FEATURE_B", "2").set("PLOTWRIGHT_FEATURE_C", "yes")
        .set("PLOTWRIGHT_FEATURE_D", "0").set("plotwright_feature_e", "1").set("PLOTWRIGHT_FEATURE_F", "True");
    EXPECT_EQ(features::feature_flags(), (Strings{"f"}));
}

TEST_F(FeatureFlagsTest, bare_prefix_and_case_twins) {
    EXPECT_EQ(features::feature_flags(), Strings{});
    env.set("PLOTWRIGHT_FEATURE_", "1");
    EXPECT_EQ(features::feature_flags(), (Strings{""}));
    // X and x are two different variables, but both names become x once lower-cased, and the
    // result keeps both entries.
    env.unset("PLOTWRIGHT_FEATURE_").set("PLOTWRIGHT_FEATURE_X", "1").set("PLOTWRIGHT_FEATURE_x", "1");
    EXPECT_EQ(features::feature_flags(), (Strings{"x", "x"}));
}

TEST(OfficeChannels, the_compiled_table_names_three_channels) {
    const auto& identities = features::office_channel_identities();
    // With the size fixed at three, finding the three names below also proves there is no other
    // channel.
    ASSERT_EQ(identities.size(), 3u);
    for (const char* channel : {"acceptance", "local", "production"}) {
        ASSERT_TRUE(identities.count(channel)) << channel;
        EXPECT_EQ(identities.at(channel).id.size(), 36u) << channel;
        EXPECT_TRUE(identities.at(channel).origin.starts_with("https://")) << channel;
    }
}

TEST(OfficeChannels, origin_match_ignores_case_but_nothing_else) {
    const auto production = features::office_channel_identities().at("production");
    std::string shouted = production.origin;
    for (char& c : shouted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    const auto hit = features::expected_office_addin_identity(shouted);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->first, "production");
    EXPECT_EQ(hit->second, production.id);

    EXPECT_FALSE(features::expected_office_addin_identity(production.origin + "/"));
    EXPECT_FALSE(features::expected_office_addin_identity(" " + production.origin));
    EXPECT_FALSE(features::expected_office_addin_identity("https://evil.example"));
}

TEST(OfficeChannels, first_use_from_many_threads_sees_one_table) {
    std::vector<const features::ChannelIdentities*> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        // Each thread writes its own element of a vector that is not resized meanwhile, so the
        // writes need no lock; i is captured by value because the loop goes on changing it.
        threads.emplace_back([&, i] { seen[i] = &features::office_channel_identities(); });
    }
    for (auto& t : threads) t.join();
    for (const auto* table : seen) EXPECT_EQ(table, seen.front());
}

TEST(OfficeChannels, table_parser_keeps_id_and_origin_and_refuses_gaps) {
    // b comes before a in the text, so begin() being a shows the table is ordered by key; the
    // extra displayName is ignored.
    const auto ok = features::parse_channel_table(
        R"({"b":{"id":"B","origin":"https://b","displayName":"x"},"a":{"origin":"https://a","id":"A"}})");
    ASSERT_TRUE(ok.ok()) << ok.error();
    EXPECT_EQ(ok->begin()->first, "a");
    EXPECT_EQ(ok->at("b").origin, "https://b");

    struct Case { const char* json; const char* error; };
    const Case cases[] = {
        {R"({"a":{"origin":"o"}})", "channel a: missing field \"id\""},
        {R"({"a":{"id":"i","origin":7}})", "channel a: field \"origin\" must be a string, got a number"},
        {R"([])", "the channel table must be an object"},
    };
    for (const auto& c : cases) EXPECT_EQ(features::parse_channel_table(c.json).error(), c.error);
    EXPECT_FALSE(features::parse_channel_table("{").ok());
}

TEST(ChromeExtensions, allow_list_checks_scheme_length_and_identifier) {
    const auto& ids = features::allowed_chrome_extension_ids();
    ASSERT_EQ(ids.size(), 5u);
    const std::string id = ids[2];
    std::string upper = id;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    struct Case { std::string origin; bool allowed; };
    // The identifier may be in either case and a path may follow it, but the scheme must match
    // exactly. One character less or more is refused, as is an origin shorter than the scheme
    // prefix itself.
    const Case cases[] = {
        {"chrome-extension://" + id, true},
        {"chrome-extension://" + id + "/popup.html", true},
        {"chrome-extension://" + upper, true},
        {"chrome-extension://" + id.substr(1), false},
        {"chrome-extension://" + id + "a", false},
        {"Chrome-extension://" + id, false},
        {"chrome-extension://" + std::string(32, 'a'), false},
        {"chrome-extension:/", false},
        {"https://" + id, false},
    };
    for (const auto& c : cases) EXPECT_EQ(features::is_allowed_chrome_extension_origin(c.origin), c.allowed) << c.origin;
}

}  // namespace
