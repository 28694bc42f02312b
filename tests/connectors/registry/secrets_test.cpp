// The connector secrets: one map per process, kept compact in a private
// file or in the credential store, and never lost to a store that could not
// be read.
#include "connectors/secrets.h"
#include "core/json.h"

#include "platform/credential_store.h"
#include "pptx_file/write_atomic.h"
#include "session/session.h"
#include "support/env.h"
#include "support/two_processes.h"

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using connectors::Secret;
namespace secrets = connectors::secrets;

constexpr std::string_view kService = "com.quenda.app";
constexpr std::string_view kAccount = "connectors";

// Returns 0 when the file cannot be examined, so a missing file fails a comparison with 0600. The
// mask leaves only the permission bits, without the file type.
unsigned mode_of(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 0777;
}

Secret header_secret(std::string value) {
    Secret s;
    s.header_value = std::move(value);
    return s;
}

// Finds the copies set aside when stored text did not read. The folder must exist, since the
// directory iterator throws otherwise.
std::vector<fs::path> kept_in(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with("connectors-secrets.damaged-")) found.push_back(entry.path());
    }
    return found;
}

// The secrets live in one map per process, so each test drops it before and after itself. The home
// is a member and is therefore in place before the constructor's reset and still there during the
// destructor's.
class SecretsFile : public ::testing::Test {
protected:
    SecretsFile() { secrets::testing::reset(); }
    ~SecretsFile() override {
        secrets::testing::reset();
        // The observer set by a test refers to that test's local variables, so it must not stay
        // installed for later writes.
        pptx_file::testing::observe_written({});
    }
    fs::path file() const { return home.home() / "connectors-secrets.json"; }

    hubtest::IsolatedHome home;
};

TEST_F(SecretsFile, writes_the_map_compactly_into_a_private_file) {
    unsigned mode_while_written = 0;
    // Looks at the temporary file while the save is under way. Checking only the finished file
    // would miss a moment in which others could read the secrets.
    pptx_file::testing::observe_written([&](const fs::path& temp) { mode_while_written = mode_of(temp); });
    Secret secret;
    secret.header_value = "h v";
    secret.env = {{"A", "1"}};
    connectors::oauth::OAuthTokens tokens;
    tokens.access_token = "at";
    tokens.token_endpoint = "https://as/token";
    tokens.client_id = "c";
    secret.oauth = tokens;
    secrets::put("u-1", secret);

    EXPECT_EQ(mode_while_written, 0600U) << "private before a byte is written";
    EXPECT_EQ(mode_of(file()), 0600U);
    // Compares the whole text, which fixes the order of the keys, the lack of white space and the
    // nulls written for token members that were not set.
    EXPECT_EQ(hubtest::read_file(file()),
              R"({"u-1":{"header_value":"h v","env":{"A":"1"},"oauth":{"access_token":"at","refresh_token":null,)"
              R"("expires_at":null,"token_endpoint":"https://as/token","client_id":"c","client_secret":null,)"
              R"("secret_in_body":false,"resource":""}}})");
    EXPECT_EQ(secrets::get("u-1"), secret);

    // Dropping the map makes the next get read the file; without this it could be answered from
    // memory.
    secrets::testing::reset();
    EXPECT_EQ(secrets::get("u-1"), secret) << "read back by a new run";
}

// Removing an id that is not there must not create a file, unlike putting an empty secret, which
// the next test shows does write one.
TEST_F(SecretsFile, get_of_an_unknown_id_is_empty_and_writes_nothing) {
    EXPECT_TRUE(secrets::get("u-none").empty());
    secrets::remove("u-none");
    EXPECT_FALSE(fs::exists(file()));
}

TEST_F(SecretsFile, an_empty_secret_forgets_the_id_but_still_saves) {
    secrets::put("u-1", Secret{});
    EXPECT_EQ(hubtest::read_file(file()), "{}");
    secrets::put("u-1", header_secret(""));
    // header_value is optional, so this comparison fails if the value is missing: "" has to come
    // back as a value that is present.
    EXPECT_EQ(secrets::get("u-1").header_value, "") << "an empty header value is a value";
    Secret only_empty_env;
    secrets::put("u-1", only_empty_env);
    EXPECT_TRUE(secrets::get("u-1").empty());
    EXPECT_EQ(hubtest::read_file(file()), "{}");
    EXPECT_EQ(mode_of(file()), 0600U);
}

TEST_F(SecretsFile, removing_the_last_secret_leaves_an_empty_object) {
    secrets::put("u-1", header_secret("x"));
    secrets::remove("u-1");
    EXPECT_EQ(hubtest::read_file(file()), "{}");
    EXPECT_EQ(mode_of(file()), 0600U);
}

TEST_F(SecretsFile, reads_partial_secrets_and_ignores_unknown_keys) {
    // Neither entry is complete: the first has no env or oauth, the second no header value.
    // Missing members take their defaults instead of making the file unreadable.
    hubtest::write_file(file(), R"({"u-1":{"header_value":"h"},"u-2":{"env":{"K":"v"},"extra":true}})");
    EXPECT_EQ(secrets::get("u-1"), header_secret("h"));
    Secret env;
    env.env = {{"K", "v"}};
    EXPECT_EQ(secrets::get("u-2"), env);
}

TEST_F(SecretsFile, keeps_a_file_that_does_not_read_before_the_next_save) {
    // Only the first text is broken JSON. The others parse but hold a token without its other
    // members, or a number where text belongs, and these count as damaged too.
    const std::vector<std::string> damaged = {
        "not json",
        R"({"u-1":{"oauth":{"access_token":"a"}}})",
        R"({"u-1":{"env":{"K":1}}})",
        R"({"u-1":{"header_value":5}})",
    };
    for (const auto& text : damaged) {
        // The map of the round before must go, or the new damaged text would never be read.
        secrets::testing::reset();
        // Clears the copy made in the round before, so that the count of one below speaks for this
        // round alone.
        for (const auto& old : kept_in(home.home())) fs::remove(old);
        hubtest::write_file(file(), text);
        EXPECT_TRUE(secrets::get("u-1").empty()) << text;
        EXPECT_EQ(hubtest::read_file(file()), text) << "reading changes nothing";
        // The save is what moves the damaged text aside. The new file then holds only u-2, because
        // nothing was taken over from the text that did not read.
        secrets::put("u-2", header_secret("new"));
        const auto aside = kept_in(home.home());
        ASSERT_EQ(aside.size(), 1U) << text;
        EXPECT_EQ(hubtest::read_file(aside[0]), text);
        EXPECT_EQ(mode_of(aside[0]), 0600U);
        EXPECT_EQ(hubtest::read_file(file()), R"({"u-2":{"header_value":"new","env":{},"oauth":null}})");
    }
}

// Eight threads each change their own key of the same secret. If two updates read the same old
// state, the later one would drop the other's key or bring back an older value; so 8 keys must
// remain, each with its last round, "19".
TEST_F(SecretsFile, update_never_loses_a_concurrent_change) {
    constexpr int kWriters = 8;
    constexpr int kRounds = 20;
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([w] {
            for (int round = 0; round < kRounds; ++round) {
                secrets::update("u-1", [&](Secret& s) { s.env["K" + std::to_string(w)] = std::to_string(round); });
            }
        });
    }
    for (auto& writer : writers) writer.join();
    const Secret after = secrets::get("u-1");
    ASSERT_EQ(after.env.size(), static_cast<std::size_t>(kWriters));
    for (const auto& [key, value] : after.env) EXPECT_EQ(value, std::to_string(kRounds - 1)) << key;
    secrets::testing::reset();
    EXPECT_EQ(secrets::get("u-1"), after) << "the last save holds every change";
}

// The test holds the same store object as the session, so it can fill it beforehand and look at
// what was written. The session is handed over after the reset, before a test touches the secrets.
class SecretsKeychain : public ::testing::Test {
protected:
    SecretsKeychain() {
        home.env().set("PLOTWRIGHT_SESSION_STORE", "keychain");
        secrets::testing::reset();
        session::SessionOptions options;
        options.credentials = store;
        secrets::use_session(std::make_shared<session::SessionState>(std::move(options)));
    }
    ~SecretsKeychain() override { secrets::testing::reset(); }
    std::optional<std::string> item() const { return store->peek(kService, kAccount); }

    hubtest::IsolatedHome home;
    std::shared_ptr<platform::MemoryCredentialStore> store = std::make_shared<platform::MemoryCredentialStore>();
};

TEST_F(SecretsKeychain, keeps_the_map_in_the_credential_store) {
    // Stored without env and oauth on purpose: the next save writes the whole map, so the old
    // entry comes out in the full form too.
    store->put(std::string(kService), std::string(kAccount), R"({"u-1":{"header_value":"old"}})");
    EXPECT_EQ(secrets::get("u-1"), header_secret("old"));
    secrets::put("u-2", header_secret("b"));
    EXPECT_EQ(item(), R"({"u-1":{"header_value":"old","env":{},"oauth":null},"u-2":{"header_value":"b","env":{},"oauth":null}})");
    EXPECT_FALSE(fs::exists(home.home() / "connectors-secrets.json"));

    // Both ways of forgetting a secret are used, and together they empty the map. Here that
    // deletes the item, while the file variant keeps an empty object.
    secrets::remove("u-1");
    secrets::put("u-2", Secret{});
    EXPECT_EQ(item(), std::nullopt) << "the empty map deletes the item";
    EXPECT_GE(store->removes(), 1);
}

// After a refused read the map in memory is empty, yet that says nothing about what is stored.
// Saving it would replace the stored secrets with u-2 alone, so changes stay in memory and neither
// a write nor a removal reaches the store.
TEST_F(SecretsKeychain, a_refused_read_never_overwrites_the_stored_secrets) {
    store->put(std::string(kService), std::string(kAccount), R"({"u-1":{"header_value":"precious"}})");
    store->fail_reads("the keyring is locked");
    EXPECT_TRUE(secrets::get("u-1").empty());
    secrets::put("u-2", header_secret("b"));
    EXPECT_EQ(secrets::get("u-2"), header_secret("b")) << "the map still works in memory";
    secrets::remove("u-2");
    EXPECT_EQ(store->writes(), 0);
    EXPECT_EQ(store->removes(), 0);
    EXPECT_EQ(item(), R"({"u-1":{"header_value":"precious"}})");
}

// Unlike a refused read, this one succeeds and only the text is useless. The item may then be
// replaced, but not before its old text is kept in a file that only the owner can read.
TEST_F(SecretsKeychain, keeps_unreadable_stored_text_in_a_private_file) {
    store->put(std::string(kService), std::string(kAccount), "garbled");
    EXPECT_TRUE(secrets::get("u-1").empty());
    secrets::put("u-2", header_secret("b"));
    EXPECT_EQ(item(), R"({"u-2":{"header_value":"b","env":{},"oauth":null}})");
    const auto aside = kept_in(home.home());
    ASSERT_EQ(aside.size(), 1U);
    EXPECT_EQ(hubtest::read_file(aside[0]), "garbled");
    EXPECT_EQ(mode_of(aside[0]), 0600U);
}

TEST_F(SecretsFile, changes_from_two_processes_at_once_are_all_kept) {
    constexpr int kThreads = 8;
    constexpr int kEach = 20;
    // One secret exists before the two processes start, so the count below also shows that neither
    // of them dropped what was there already.
    secrets::put("u-first", Secret{.header_value = "v"});
    const bool all_saved = hubtest::in_two_processes(kThreads, [](int process, int thread) {
        for (int i = 0; i < kEach; ++i) {
            secrets::update(fmt::format("u-{}-{}-{}", process, thread, i), [](Secret& secret) { secret.header_value = "k"; });
        }
        return true;
    });
    EXPECT_TRUE(all_saved);
    // What the other process wrote is read back from the file.
    secrets::testing::reset();
    const auto map = core::parse_json(hubtest::read_file(file())).value();
    // Two processes with 8 threads of 20 updates each make 320 ids, and u-first makes 321.
    EXPECT_EQ(map.size(), static_cast<std::size_t>(2 * kThreads * kEach + 1));
    // The last id of the last thread in process 1, a sample that the values were kept as well as
    // the keys.
    EXPECT_EQ(secrets::get("u-1-7-19").header_value, "k");
}

}  // namespace
