// The connector store file: its exact written form, the strict reading
// rules, and that a file which does not read is kept, never overwritten.
#include "connectors/store.h"

#include "connectors/policy.h"
#include "pptx_file/write_atomic.h"
#include "core/files.h"
#include "support/env.h"
#include "support/two_processes.h"
#include "support/unreadable_files.h"

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using connectors::AuthKind;
using connectors::Kind;
using connectors::Store;
using connectors::StoredConnector;

// Uses values unlike the defaults, such as header auth and a switch that is off, so that a member
// lost on the way to the file and back shows up as a difference.
StoredConnector stdio_connector() {
    StoredConnector c;
    c.id = "u-0123456789";
    c.name = "Files";
    c.kind = Kind::stdio;
    c.command = "npx";
    c.args = {"-y", "server"};
    c.env_keys = {"TOKEN"};
    c.auth = AuthKind::header;
    c.header_name = "X-Key";
    c.imported_from = "Cursor";
    c.prefs.enabled = false;
    c.prefs.disabled_tools = {"delete"};
    return c;
}

// Pins the indent of two spaces, the null for a missing policy and the absence of a line break at
// the end.
TEST(ConnectorStore, writes_the_empty_store_in_its_exact_form) {
    EXPECT_EQ(connectors::store_text(Store{}), "{\n  \"connectors\": [],\n  \"org_prefs\": {},\n  \"policy\": null\n}");
}

TEST(ConnectorStore, writes_every_key_of_a_connector_in_order_with_nulls) {
    Store store;
    // Sets only an id, a name and a URL, so the text below also shows the defaults: kind http,
    // auth none and enabled true.
    StoredConnector bare;
    bare.id = "u-aaaaaaaaaa";
    bare.name = "Web";
    bare.url = "https://example.com/mcp";
    store.connectors.push_back(bare);
    // Indexing creates the entry with default switches, and just one list is filled. In the file
    // an organisation's switches form an object of their own, while a connector's are written
    // among its other keys.
    store.org_prefs["org-7"].always_allow = {"search"};
    EXPECT_EQ(connectors::store_text(store), R"({
  "connectors": [
    {
      "id": "u-aaaaaaaaaa",
      "name": "Web",
      "kind": "http",
      "command": null,
      "args": [],
      "env_keys": [],
      "url": "https://example.com/mcp",
      "auth": "none",
      "header_name": null,
      "oauth_client_id": null,
      "imported_from": null,
      "enabled": true,
      "disabled_tools": [],
      "always_allow": []
    }
  ],
  "org_prefs": {
    "org-7": {
      "enabled": true,
      "disabled_tools": [],
      "always_allow": [
        "search"
      ]
    }
  },
  "policy": null
})");
}

TEST(ConnectorStore, never_writes_the_organisations_secrets) {
    connectors::Policy policy;
    policy.allow_local = false;
    connectors::OrgConnector org;
    org.id = 42;
    org.name = "Docs";
    org.url = "https://docs.example/mcp";
    org.auth = AuthKind::oauth;
    org.header_value = "org-header-secret";
    org.oauth_client_id = "client";
    org.oauth_client_secret = "org-client-secret";
    org.required = true;
    policy.connectors.push_back(org);
    Store store;
    store.policy = policy;

    const std::string text = connectors::store_text(store);
    // Searches for the bare word, which occurs in both secret values. It would also catch a key
    // with that word in its name, so not even a null may be written for them.
    EXPECT_EQ(text.find("secret"), std::string::npos) << text;
    EXPECT_NE(text.find("\"id\": 42,"), std::string::npos) << "the id is a number";
    const auto read = connectors::parse_store(text);
    ASSERT_TRUE(read);
    ASSERT_TRUE(read->policy);
    // The two secrets are cleared in the expected connector, as they cannot come back from the
    // file. The other members, the client id included, must match.
    org.header_value.reset();
    org.oauth_client_secret.reset();
    EXPECT_EQ(read->policy->connectors, std::vector{org});
    EXPECT_FALSE(read->policy->allow_local);
}

// Fills all three parts of the store, so that comparing the whole object covers connectors,
// switches and policy at once.
TEST(ConnectorStore, reads_back_what_it_wrote) {
    Store store;
    store.connectors = {stdio_connector()};
    store.org_prefs["org-1"] = connectors::Prefs{false, {"a"}, {"b"}};
    store.policy = connectors::open_policy();
    const auto read = connectors::parse_store(connectors::store_text(store));
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, store);
}

TEST(ConnectorStore, fills_defaults_for_missing_members) {
    // Has just the three members a connector must have, plus one that is not known. The unknown
    // one does not make the file unreadable, but it is gone when the store is written again.
    const auto read = connectors::parse_store(R"({"connectors":[{"id":"u-1","name":"A","kind":"http","extra":1}]})");
    ASSERT_TRUE(read);
    ASSERT_EQ(read->connectors.size(), 1U);
    const auto& c = read->connectors[0];
    EXPECT_EQ(c.auth, AuthKind::none);
    EXPECT_TRUE(c.prefs.enabled);
    EXPECT_TRUE(c.prefs.disabled_tools.empty() && c.prefs.always_allow.empty());
    EXPECT_TRUE(c.args.empty() && c.env_keys.empty());
    EXPECT_FALSE(c.command || c.url || c.header_name || c.oauth_client_id || c.imported_from);
    EXPECT_TRUE(read->org_prefs.empty());
    EXPECT_FALSE(read->policy);
    EXPECT_EQ(connectors::store_text(*read).find("extra"), std::string::npos);
}

// Reading is all or nothing: one bad connector beside a good one refuses the whole text instead of
// being skipped, so a later save cannot quietly lose it.
TEST(ConnectorStore, refuses_a_file_with_any_bad_part) {
    const std::string good = R"({"id":"u-1","name":"A","kind":"http"})";
    struct Case {
        const char* why;
        std::string text;
    };
    // Besides missing members and wrong types, the rows cover a key given twice, where choosing
    // either value would be a guess, and a null where the default needs the member to be left out.
    const std::vector<Case> cases = {
        {"not JSON", "{\"connectors\": ["},
        {"not an object", "[]"},
        {"a connector without name", "{\"connectors\":[" + good + R"(,{"id":"u-2","kind":"http"}]})"},
        {"a connector without id", R"({"connectors":[{"name":"A","kind":"http"}]})"},
        {"a connector without kind", R"({"connectors":[{"id":"u-1","name":"A"}]})"},
        {"an upper-case kind", R"({"connectors":[{"id":"u-1","name":"A","kind":"HTTP"}]})"},
        {"an unknown auth", R"({"connectors":[{"id":"u-1","name":"A","kind":"http","auth":"basic"}]})"},
        {"a null auth", R"({"connectors":[{"id":"u-1","name":"A","kind":"http","auth":null}]})"},
        {"args not a list", R"({"connectors":[{"id":"u-1","name":"A","kind":"stdio","args":"x"}]})"},
        {"enabled not a boolean", R"({"connectors":[{"id":"u-1","name":"A","kind":"http","enabled":1}]})"},
        {"a key given twice", R"({"connectors":[{"id":"u-1","id":"u-2","name":"A","kind":"http"}]})"},
        {"a top-level key twice", R"({"connectors":[],"connectors":[]})"},
        {"org_prefs not an object", R"({"org_prefs":[]})"},
        {"a bad org_prefs entry", R"({"org_prefs":{"org-1":{"enabled":"yes"}}})"},
        {"a policy without allow_local", R"({"policy":{"allow_custom":true}})"},
        {"text that is not UTF-8", "{\"connectors\":[{\"id\":\"u-\xff\",\"name\":\"A\",\"kind\":\"http\"}]}"},
    };
    for (const auto& c : cases) EXPECT_FALSE(connectors::parse_store(c.text)) << c.why;
    // The same good connector is accepted when it stands alone, so the row above that pairs it
    // with a nameless one is refused because of the other. An empty object also reads, since no
    // top-level key is required.
    EXPECT_TRUE(connectors::parse_store("{\"connectors\":[" + good + "],\"policy\":null}"));
    EXPECT_TRUE(connectors::parse_store("{}"));
}

// Each test gets its own home. The application's folder is not there at first, which the test of a
// missing folder relies on.
class StoreFile : public ::testing::Test {
protected:
    hubtest::IsolatedHome home;
    fs::path file() const { return home.app_data() / "connectors.json"; }
    std::vector<fs::path> kept() const {
        std::vector<fs::path> found;
        // Iterating over a folder that does not exist would throw, and before the first write
        // there is none.
        if (!fs::exists(home.app_data())) return found;
        for (const auto& entry : fs::directory_iterator(home.app_data())) {
            if (entry.path().filename().string().starts_with("connectors.damaged-")) found.push_back(entry.path());
        }
        return found;
    }
};

TEST_F(StoreFile, a_missing_folder_reads_empty_and_is_made_by_the_first_write) {
    EXPECT_EQ(connectors::read_store(), Store{});
    EXPECT_FALSE(fs::exists(home.app_data())) << "reading creates nothing";
    Store store;
    store.connectors = {stdio_connector()};
    ASSERT_TRUE(connectors::write_store(store));
    EXPECT_EQ(hubtest::read_file(file()), connectors::store_text(store));
    EXPECT_EQ(connectors::read_store(), store);
}

// The text is valid JSON but has an upper-case kind, so it reads as an empty store. Writing must
// then move it aside first, or the user's connector would be gone for good.
TEST_F(StoreFile, keeps_a_file_that_does_not_read_before_replacing_it) {
    const std::string damaged = R"({"connectors":[{"id":"u-1","name":"Mine","kind":"HTTP"}]})";
    hubtest::write_file(file(), damaged);
    EXPECT_EQ(connectors::read_store(), Store{});
    Store store;
    store.connectors = {stdio_connector()};
    ASSERT_TRUE(connectors::write_store(store));
    EXPECT_EQ(connectors::read_store(), store);
    const auto aside = kept();
    ASSERT_EQ(aside.size(), 1U);
    EXPECT_EQ(hubtest::read_file(aside[0]), damaged);
    EXPECT_TRUE(std::regex_match(aside[0].filename().string(), std::regex(R"(connectors\.damaged-\d+\.json)")));

    // The file now holds a store that reads, so this write must not set another copy aside; the
    // count stays at one.
    ASSERT_TRUE(connectors::write_store(Store{}));
    EXPECT_EQ(kept().size(), 1U) << "a store that reads is simply replaced";
}

// Makes the write step fail and expects the earlier store to be intact afterwards, so the old file
// must not be touched before the new text has been written in full.
TEST_F(StoreFile, a_failed_write_leaves_the_old_file_and_says_why) {
    Store first;
    first.connectors = {stdio_connector()};
    ASSERT_TRUE(connectors::write_store(first));
    pptx_file::testing::inject_fault(pptx_file::testing::FaultStep::write);
    const auto written = connectors::write_store(Store{});
    // Switched off before the first assertion, because a failing ASSERT leaves the test at once
    // and the fault would then spoil the writes of later tests.
    pptx_file::testing::inject_fault(pptx_file::testing::FaultStep::none);
    ASSERT_FALSE(written);
    EXPECT_TRUE(written.error().starts_with("Could not save connectors: ")) << written.error();
    EXPECT_EQ(connectors::read_store(), first);
}

// A change that adds one connector to what is stored.
connectors::StoredConnector named(std::string id) {
    // All connectors made here share one name and command line and differ only in id, so the tests
    // that count them also rely on equal entries not being merged.
    StoredConnector c = stdio_connector();
    c.id = std::move(id);
    return c;
}

core::Status add_connector(std::string id) {
    // The change is applied to the store that is handed in, not to one the caller read earlier.
    // Appending to it keeps what others have saved in the meantime.
    return connectors::change_stored([id = std::move(id)](Store& store) -> core::Result<bool> {
        store.connectors.push_back(named(id));
        return true;
    });
}

// A file that cannot be read differs from a damaged one: its content may be perfectly good. So the
// change fails and names the file, and nothing is set aside or written over it.
TEST_F(StoreFile, a_file_that_cannot_be_read_fails_the_change_naming_it_and_is_neither_moved_nor_replaced) {
    // Opening some kinds of file, a named pipe for one, can block for ever, so the test must not
    // be able to wait without limit.
    const hubtest::HangGuard guard(std::chrono::seconds(60), "the connector store");
    ASSERT_TRUE(add_connector("u-000000000a"));
    const std::string good = hubtest::read_file(file());
    const fs::path kept_good = home.app_data() / "good.json";
    for (const auto& shape : hubtest::kUnreadableShapes) {
        SCOPED_TRACE(shape.name);
        // The good file steps aside and each shape takes its place in turn. It is put back at the
        // end of the round, so every shape starts from the same state.
        fs::rename(file(), kept_good);
        shape.make(file());
        const auto changed = add_connector("u-000000000b");
        ASSERT_FALSE(changed.ok());
        EXPECT_TRUE(changed.error().starts_with("Could not save connectors: could not read " + file().string()))
            << changed.error();
        // A plain write has no need of the old content, yet it must refuse as well, since it would
        // replace a file nobody could look into.
        EXPECT_FALSE(connectors::write_store(Store{}).ok());
        EXPECT_TRUE(kept().empty());
        // The shape has to go first, because the good file is renamed back to the same path.
        hubtest::remove_shape(file());
        fs::rename(kept_good, file());
        EXPECT_EQ(hubtest::read_file(file()), good);
        // Still one connector: the change that failed has left no trace that a later read could
        // pick up.
        ASSERT_EQ(connectors::read_store().connectors.size(), 1U);
    }
}

TEST_F(StoreFile, a_read_that_fails_once_leaves_the_good_file_as_it_was) {
    ASSERT_TRUE(add_connector("u-000000000a"));
    const std::string good = hubtest::read_file(file());
    // Makes a single read fail while the file itself stays good, as happens when a process runs
    // out of file descriptors.
    core::testing::fail_reads_of(file(), 1);
    const auto changed = add_connector("u-000000000b");
    // Clears the fault even if the change never used it up, so that the reads below see the real
    // file.
    core::testing::fail_reads_of(file(), 0);
    ASSERT_FALSE(changed.ok());
    EXPECT_NE(changed.error().find("Too many open files"), std::string::npos) << changed.error();
    EXPECT_EQ(hubtest::read_file(file()), good);
    EXPECT_TRUE(kept().empty());
    // The next change reads the file again and keeps both.
    ASSERT_TRUE(add_connector("u-000000000b"));
    EXPECT_EQ(connectors::read_store().connectors.size(), 2U);
}

TEST_F(StoreFile, changes_from_two_processes_at_once_are_all_kept) {
    constexpr int kThreads = 8;
    constexpr int kEach = 20;
    // Each process has its own in-process lock; only the lock they share
    // keeps one's read-change-write from undoing the other's.
    const bool all_saved = hubtest::in_two_processes(kThreads, [](int process, int thread) {
        bool ok = true;
        // The call stands before `&& ok`, so it still runs after an earlier failure and every
        // change is attempted. Process and thread are single digits and the counter is padded to
        // three, which keeps the ids distinct: process 1, thread 7, round 19 gives "u-17019".
        for (int i = 0; i < kEach; ++i) ok = add_connector(fmt::format("u-{}{}{:03}", process, thread, i)).ok() && ok;
        return ok;
    });
    EXPECT_TRUE(all_saved);
    // Two processes with 8 threads of 20 changes each make 320 connectors. A smaller number would
    // mean that one save had overwritten another.
    EXPECT_EQ(connectors::read_store().connectors.size(), static_cast<std::size_t>(2 * kThreads * kEach));
    EXPECT_TRUE(kept().empty());
}

// Arguments are joined as they are, without quotes. An empty one still gets its space, which is
// why "run" with "" and "x" has two spaces in the middle.
TEST(ConnectorText, joins_a_command_line_with_single_spaces) {
    EXPECT_EQ(connectors::command_line("npx", {"-y", "server"}), "npx -y server");
    EXPECT_EQ(connectors::command_line("npx", {}), "npx");
    EXPECT_EQ(connectors::command_line("run", {"", "x"}), "run  x");
}

// White space includes the no-break space and the wide spaces of Unicode, and only the ends are
// trimmed. Text with nothing else in it becomes no value, so callers need not tell blank from
// missing.
TEST(ConnectorText, clean_trims_unicode_white_space) {
    EXPECT_EQ(connectors::clean(std::string(" \t word\n")), "word");
    EXPECT_EQ(connectors::clean(std::string("\u00a0 \n\u2003")), std::nullopt);
    EXPECT_EQ(connectors::clean(std::string()), std::nullopt);
    EXPECT_EQ(connectors::clean(std::nullopt), std::nullopt);
    EXPECT_EQ(connectors::clean(std::string("\u00a0a b\u3000")), "a b");
}

// An address has to match to the letter, so a trailing slash makes it another server. Commands are
// compared as the joined line, so "npx -y" with "server" equals "npx" with "-y" and "server".
TEST(ConnectorText, recognises_a_stored_server_by_address_or_command_line) {
    Store store;
    StoredConnector web;
    web.url = "https://example.com/mcp";
    // A command on a connector that also has an address; the first row matches by address although
    // its own command is a different one.
    web.command = "ignored";
    store.connectors = {web, stdio_connector()};
    struct Case {
        const char* why;
        std::optional<std::string> url;
        std::optional<std::string> command;
        std::vector<std::string> args;
        bool stored;
    };
    // The last row matters because the stdio connector has no URL: two missing addresses must not
    // count as the same address.
    const std::vector<Case> cases = {
        {"same address, other command", "https://example.com/mcp", "other", {}, true},
        {"address differing by a trailing slash", "https://example.com/mcp/", std::nullopt, {}, false},
        {"same command line", std::nullopt, "npx", {"-y", "server"}, true},
        {"same line split otherwise", std::nullopt, "npx -y", {"server"}, true},
        {"command line differing in case", std::nullopt, "NPX", {"-y", "server"}, false},
        {"nothing given", std::nullopt, std::nullopt, {}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(connectors::already_stored(store, c.url, c.command, c.args), c.stored) << c.why;
}

}  // namespace
