// The import from other AI clients: the five clients' settings files read
// from a hand-written home, the entry rules of each file family, and the
// picked entries turned into connectors with their secrets.
#include "connectors/import.h"
#include "connectors/resolve.h"
#include "editing_fixture.h"
#include "mcp/connections.h"
#include "support/stderr_capture.h"
#include "support/unreadable_files.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace editing_test {
namespace {

namespace fs = std::filesystem;

// The tests never write here; each one works on its own copy.
const fs::path kFixtureHome = fs::path(HUB_IMPORT_FIXTURES) / "home";

// Keeps two homes apart. The inherited one holds the hub's own store, while a second folder plays
// the user's home with the other clients' settings files, so a test can change either without
// touching the other.
class Import : public RegistryTest {
protected:
    // HOME is redirected after the copy, so lookups find the copied files. The token variable
    // supplies the value behind a Codex header, and the other variable is cleared because one
    // entry needs it to be absent. XDG_CONFIG_HOME is cleared so that a value from the machine
    // cannot lead to another settings folder.
    Import() {
        fs::copy(kFixtureHome, user.path(), fs::copy_options::recursive);
        home.env().set("HOME", user.path().string()).set("HUB_IMPORT_TEST_TOKEN", "remote-token")
            .unset("HUB_IMPORT_TEST_UNSET").unset("XDG_CONFIG_HOME");
    }

    // Listing source and name in the order found lets one comparison check both the order and that
    // nothing is missing or extra.
    static std::vector<std::pair<std::string, std::string>> names(const Json& candidates) {
        std::vector<std::pair<std::string, std::string>> listed;
        for (const auto& c : candidates) listed.emplace_back(c.at("source"), c.at("name"));
        return listed;
    }

    static Json candidate(const Json& candidates, std::string_view source, std::string_view name) {
        for (const auto& c : candidates) {
            if (c.at("source") == source && c.at("name") == name) return c;
        }
        // The failure does not stop the test by itself, but reading a field of the null Json
        // returned here throws, which does.
        ADD_FAILURE() << "no candidate " << source << "/" << name;
        return Json();
    }

    // The last connector of that name: an imported one comes after any stored before.
    const StoredConnector* stored(const Store& store, std::string_view name) {
        // The result points into the caller's store, so that store must outlive it. Searching from
        // the end finds the imported "Alpha" when an older one of the same name is stored.
        for (auto c = store.connectors.rbegin(); c != store.connectors.rend(); ++c) {
            if (c->name == name) return &*c;
        }
        ADD_FAILURE() << "nothing stored named " << name;
        return nullptr;
    }

    hubtest::TempDir user;
};

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST_F(Import, candidates_follow_the_clients_order_and_each_files_entry_rules) {
    const Json candidates = connectors_import_candidates();
    // Clients come in a fixed order. The cursor entries are sorted by the bytes of their names, so
    // the capital A comes first, while the codex entries keep the order of their file, with
    // "beta-inline" before "alpha-inline".
    EXPECT_EQ(names(candidates), (Pairs{{"cursor", "Alpha"},
                                        {"cursor", "both"},
                                        {"cursor", "nonurl"},
                                        {"cursor", "served"},
                                        {"cursor", "zeta"},
                                        {"cursor", "\u00e9clair"},  // bytes C3 A9: after every ASCII name
                                        {"claude-desktop", "desk"},
                                        {"claude-code", "code-srv"},
                                        {"antigravity", "grav"},
                                        {"codex", "beta-inline"},
                                        {"codex", "alpha-inline"},
                                        {"codex", "zz-last"},
                                        {"codex", "hub-plain"},
                                        {"codex", "remote"},
                                        {"codex", "unset-var"}}));

    const Json zeta = Json::parse(R"({"source":"cursor","source_label":"Cursor","name":"zeta","kind":"stdio",
        "url":null,"command":"npx","args":["-y","zeta-server"],"env_keys":["A_KEY","B_KEY"],"header_keys":[],
        "already_added":false})");
    // Comparing the dumped text makes the order of the fields count too, which comparing values
    // field by field would not check.
    EXPECT_EQ(candidate(candidates, "cursor", "zeta").dump(), zeta.dump());
    EXPECT_EQ(candidate(candidates, "cursor", "Alpha").at("header_keys"), Json::array({"X-Api-Key"}));
    // An entry with both an address and a command counts as http, yet its command is still shown.
    const Json both = candidate(candidates, "cursor", "both");
    EXPECT_EQ(both.at("kind"), "http");
    EXPECT_EQ(both.at("command"), "both-cmd");
    EXPECT_EQ(both.at("url"), "https://both.example.com/");
    // Without a usable address the entry falls back to stdio and its url is null.
    const Json nonurl = candidate(candidates, "cursor", "nonurl");
    EXPECT_EQ(nonurl.at("url"), nullptr);
    EXPECT_EQ(nonurl.at("kind"), "stdio");
    EXPECT_EQ(candidate(candidates, "cursor", "served").at("url"), "https://served.example.com/sse");
    EXPECT_EQ(candidate(candidates, "antigravity", "grav").at("source_label"), "Antigravity");
    const Json zz = candidate(candidates, "codex", "zz-last");
    EXPECT_EQ(zz.at("source_label"), "ChatGPT/Codex");
    EXPECT_EQ(zz.at("args"), Json::array({"a", "b"}));
    EXPECT_EQ(zz.at("env_keys"), Json::array({"TOKEN"}));
    EXPECT_EQ(candidate(candidates, "codex", "remote").at("header_keys"), Json::array({"Authorization", "X-Team"}));
    // This header depends on a variable the constructor cleared, so it is left out rather than
    // listed with an empty value.
    EXPECT_EQ(candidate(candidates, "codex", "unset-var").at("header_keys"), Json::array());
    // Nothing secret reaches the front end.
    for (const char* secret : {"alpha-key", "remote-token", "Bearer g", "tok\""}) {
        // The names of keys may appear in the answer, their values may not. In the last search
        // text the quote matches the end of a string, so longer words starting the same way do not
        // count.
        EXPECT_EQ(candidates.dump().find(secret), std::string::npos) << secret;
    }
}

// Python's own TOML reader serves as the reference for the order of the tables, so the expected
// order is not written by hand.
TEST_F(Import, the_codex_entries_keep_the_order_a_toml_reader_gives) {
    const fs::path file = user.path() / ".codex" / "config.toml";
    // Prints one server name per line. The path is put in single quotes for the shell and must
    // therefore contain none itself. The machine needs a Python that includes tomllib.
    const std::string script =
        "/usr/bin/python3 -c \"import sys, tomllib; print('\\n'.join(tomllib.load(open(sys.argv[1], 'rb'))"
        "['mcp_servers']))\" '" + file.string() + "'";
    FILE* pipe = popen(script.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    // A failed script must stop the test here, or its missing output would be taken for an empty
    // list of names.
    ASSERT_EQ(pclose(pipe), 0) << out;

    std::vector<std::string> reference;
    std::size_t start = 0;
    // Takes only lines that end in a newline, which print adds after the last name too. For
    // "a\nb\n" the names start at 0 and 2, and the search from 4 finds nothing and ends the loop.
    for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string name = out.substr(start, end - start);
        // The entries the rules leave out.
        if (name != "quenda" && name != "hub-mcp" && name != "disabled") reference.push_back(name);
    }
    std::vector<std::string> ours;
    for (const auto& found : import::read_all()) {
        if (found.source == import::ProviderId::codex) ours.push_back(found.name);
    }
    EXPECT_EQ(ours, reference);
    // Without this count, two empty lists would also pass as equal.
    EXPECT_EQ(reference.size(), 6u);
}

TEST_F(Import, a_client_file_that_cannot_be_read_is_named_and_skipped_and_read_again_once_gone) {
    // Stays in force for the whole test, because opening some kinds of file can block the reader
    // for good.
    const hubtest::HangGuard guard(std::chrono::seconds(120), "the clients' settings files");
    const struct {
        const char* source;
        const char* file;
    } clients[] = {
        {"cursor", ".cursor/mcp.json"},
        {"claude-desktop", ".config/Claude/claude_desktop_config.json"},
        {"claude-code", ".claude.json"},
        {"antigravity", ".gemini/config/mcp_config.json"},
        {"codex", ".codex/config.toml"},
    };
    const Pairs all = names(connectors_import_candidates());
    for (const auto& client : clients) {
        const fs::path file = user.path() / client.file;
        const fs::path kept = user.path() / "kept";
        // What must remain when this client's file fails: the full list without its entries, in
        // the same order.
        Pairs others;
        for (const auto& pair : all) {
            if (pair.first != client.source) others.push_back(pair);
        }
        // The client must contribute at least one entry, or losing its file would change nothing
        // and the checks below would prove nothing.
        ASSERT_LT(others.size(), all.size()) << client.source;
        for (const auto& shape : hubtest::kUnreadableShapes) {
            SCOPED_TRACE(std::string(client.source) + ", " + shape.name);
            fs::rename(file, kept);
            shape.make(file);
            {
                // Captures only the reading with the bad file in place; the block ends before the
                // good file returns.
                const hubtest::StderrCapture log;
                EXPECT_EQ(names(connectors_import_candidates()), others);
                EXPECT_NE(log.text().find("could not read " + file.string() + ": "), std::string::npos)
                    << log.text();
            }
            hubtest::remove_shape(file);
            fs::rename(kept, file);
            // The full list is back at once, so neither the failure nor the earlier contents may
            // be remembered between calls.
            EXPECT_EQ(names(connectors_import_candidates()), all);
        }
    }
}

TEST_F(Import, a_file_that_is_not_strict_json_is_skipped_whole) {
    const fs::path desktop = mcp::connections::config_path(mcp::connections::ProviderId::claude_desktop, user.path());
    const fs::path cursor = user.path() / ".cursor" / "mcp.json";
    // A comment here and a trailing comma in the next file make the whole file unusable, even
    // though a lenient reader could find the entries. The third file is valid JSON, but its list
    // of servers is an array instead of an object.
    hubtest::write_file(desktop, "{\n  // mine\n  \"mcpServers\": {\"desk\": {\"command\": \"desk-server\"}}\n}");
    hubtest::write_file(cursor, R"({"mcpServers": {"a": {"command": "a"},}})");
    hubtest::write_file(user.path() / ".claude.json", R"({"mcpServers": ["not", "a", "table"]})");
    const Json candidates = connectors_import_candidates();
    for (const auto& c : candidates) {
        EXPECT_NE(c.at("source"), "claude-desktop");
        EXPECT_NE(c.at("source"), "cursor");
        EXPECT_NE(c.at("source"), "claude-code");
    }
    // The files of the other clients are still read.
    EXPECT_EQ(candidate(candidates, "antigravity", "grav").at("kind"), "http");

    // No home folder at all: no candidates, no error.
    home.env().unset("HOME").unset("USERPROFILE");
    EXPECT_EQ(connectors_import_candidates(), Json::array());
}

TEST_F(Import, commands_of_any_hub_build_are_recognised) {
    // The two program names follow different rules. One counts only as the whole file name, with
    // case and an .exe ending ignored, so "quenda-helper" and "quenda.sh" do not match. The other
    // counts anywhere in the path, even as part of a folder name. A backslash separates folders
    // here as well as a slash.
    const std::pair<std::optional<std::string>, bool> cases[] = {
        {std::nullopt, false},
        {"quenda", true},
        {"/Applications/Quenda.app/Contents/MacOS/QUENDA", true},
        {"C:\\Program Files\\Quenda\\quenda.exe", true},
        {"plotwright.EXE", true},
        {"/opt/tools/plotwright-helper", true},
        {"/opt/PlotWright/bin/server", true},
        {"quenda-helper", false},
        {"/usr/bin/quenda.sh", false},
        {"npx", false},
    };
    for (const auto& [command, hub] : cases) {
        EXPECT_EQ(import::command_is_any_hub(command), hub) << command.value_or("(none)");
    }
    // With neither of the two optional texts present there is nothing to run or to connect to, so
    // no entry results.
    EXPECT_EQ(import::build(import::ProviderId::cursor, "x", std::nullopt, std::nullopt, {}, {}, {}), std::nullopt);
}

TEST_F(Import, stored_connectors_mark_their_candidates_as_already_added) {
    auto zeta = stdio("u-0000000001", "Z", "npx");
    zeta.args = {"-y", "zeta-server"};
    // Both connectors are stored under names other than those of the candidates, so the marks must
    // come from the address, or from the command and its arguments.
    store({.connectors = {zeta, http("u-0000000002", "A", "https://alpha.example.com/mcp")}});
    const Json candidates = connectors_import_candidates();
    std::vector<std::string> added;
    for (const auto& c : candidates) {
        if (c.at("already_added") == true) added.push_back(c.at("name"));
    }
    EXPECT_EQ(added, (std::vector<std::string>{"Alpha", "zeta"}));
}

TEST_F(Import, picked_entries_become_connectors_with_their_secrets) {
    store({.connectors = {http("u-0000000001", "Alpha", "https://alpha.example.com/mcp")}});
    // A pick may be an object or a pair of source and name. Two of the seven match nothing: "gone"
    // does not exist, and "zeta" belongs to cursor, not codex. They are passed over without an
    // error, which leaves five new connectors beside the stored one.
    const Json picks = Json::parse(R"([{"source":"cursor","name":"Alpha"},["cursor","served"],
        {"source":"cursor","name":"zeta"},["codex","remote"],["claude-desktop","desk"],["cursor","gone"],
        {"source":"codex","name":"zeta"}])");
    const Json after = ok(run(connectors_import(state, picks)));
    EXPECT_EQ(after.at("connectors").size(), 6u);

    const Store saved = read_store();
    ASSERT_EQ(saved.connectors.size(), 6u);
    EXPECT_EQ(saved.connectors[0].id, "u-0000000001");
    const auto* alpha = stored(saved, "Alpha");
    ASSERT_NE(alpha, &saved.connectors[0]);  // a second connector, under a new id
    EXPECT_NE(alpha->id, "u-0000000001");
    EXPECT_EQ(alpha->auth, AuthKind::header);
    EXPECT_EQ(alpha->header_name, "X-Api-Key");
    EXPECT_EQ(alpha->imported_from, "Cursor");
    // Comparing the whole secret also shows that no environment values or tokens came along.
    EXPECT_EQ(secrets::get(alpha->id), (Secret{.header_value = "alpha-key"}));

    const auto* served = stored(saved, "served");
    // An address that comes without a header is set up for signing in, with no secret stored yet.
    EXPECT_EQ(served->auth, AuthKind::oauth);
    EXPECT_EQ(served->kind, Kind::http);
    EXPECT_TRUE(secrets::get(served->id).empty());

    const auto* zeta = stored(saved, "zeta");
    EXPECT_EQ(zeta->auth, AuthKind::none);
    EXPECT_EQ(zeta->args, (std::vector<std::string>{"-y", "zeta-server"}));
    EXPECT_EQ(zeta->env_keys, (std::vector<std::string>{"A_KEY", "B_KEY"}));
    EXPECT_EQ(zeta->prefs, Prefs{});
    EXPECT_EQ(secrets::get(zeta->id), (Secret{.env = {{"A_KEY", "a"}, {"B_KEY", "b"}}}));

    const auto* remote = stored(saved, "remote");
    // The entry lists two headers, but a connector holds one, and Authorization is the one taken.
    EXPECT_EQ(remote->header_name, "Authorization");
    EXPECT_EQ(remote->imported_from, "ChatGPT/Codex");
    // The variable's value set by the constructor is stored, with the scheme word in front, so the
    // connector no longer depends on the environment.
    EXPECT_EQ(secrets::get(remote->id).header_value, "Bearer remote-token");
    EXPECT_EQ(stored(saved, "desk")->imported_from, "Claude Desktop");
}

// The policy forbids local commands, so "zeta" and "desk" are refused while "served", which has an
// address, goes through. The answer is an error although part of the work was done, so a caller
// must not take an error to mean that nothing changed.
TEST_F(Import, refused_picks_fail_after_the_others_are_saved) {
    Store saved;
    saved.policy = Policy{.allow_custom = true, .allow_local = false, .managed = true};
    store(saved);
    const auto answer = run(connectors_import(state, Json::parse(R"([["cursor","zeta"],["cursor","served"],
        ["claude-desktop","desk"]])")));
    ASSERT_FALSE(answer.ok());
    // The refusals appear in the order of the picks, each as the name followed by its reason.
    EXPECT_EQ(answer.error(), fmt::format("Some servers were not imported. zeta: {} desk: {}",
                                          kNoLocalConnectorsText, kNoLocalConnectorsText));
    const Store after = read_store();
    ASSERT_EQ(after.connectors.size(), 1u);
    EXPECT_EQ(after.connectors[0].name, "served");
}

TEST_F(Import, the_files_are_read_again_at_import_time) {
    // The folder is removed first, so the store file checked below can only come from this import.
    fs::remove_all(home.app_data());
    ok(run(connectors_import(state, Json::array())));
    EXPECT_TRUE(fs::exists(home.app_data() / kStoreFileName));  // the store is rewritten all the same
    EXPECT_TRUE(read_store().connectors.empty());

    hubtest::write_file(user.path() / ".gemini" / "config" / "mcp_config.json",
                        R"({"mcpServers": {"grav": {"command": "grav-local"}}})");
    // The candidate was there in the copied home but is gone now, so its pick is passed over
    // without an error.
    hubtest::write_file(user.path() / ".claude.json", "{}");
    ok(run(connectors_import(state, Json::parse(R"([["antigravity","grav"],["claude-code","code-srv"]])"))));
    const Store after = read_store();
    ASSERT_EQ(after.connectors.size(), 1u);
    // In the copied file this entry was http, so a local command proves that the import used the
    // new contents and not an earlier reading.
    EXPECT_EQ(after.connectors[0].kind, Kind::stdio);
    EXPECT_EQ(after.connectors[0].command, "grav-local");
}

TEST_F(Import, picks_of_another_shape_are_refused_before_anything_is_read) {
    // The shapes are a pair that is too short, one that is too long, an object without a name, a
    // name that is a number, and a bare string. The faulty pick is the first each time, so the
    // message carries index 0.
    const Json cases[] = {
        Json::parse(R"([["cursor"]])"),
        Json::parse(R"([["cursor","zeta","extra"]])"),
        Json::parse(R"([{"source":"cursor"}])"),
        Json::parse(R"([["cursor",5]])"),
        Json::parse(R"(["cursor"])"),
    };
    for (const auto& picks : cases) {
        const auto answer = run(connectors_import(state, picks));
        ASSERT_FALSE(answer.ok()) << picks.dump();
        EXPECT_EQ(answer.error(), fmt::format(import::kPickInvalidText, 0)) << picks.dump();
    }
    // Even an empty list of picks writes the store file, so its absence shows that the shape check
    // comes before that.
    EXPECT_FALSE(fs::exists(home.app_data() / kStoreFileName));
}

}  // namespace
}  // namespace editing_test
