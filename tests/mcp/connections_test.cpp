// The Hub's entry in AI clients' settings files: realistic files of each
// client, edited in a temporary home.
#include "core/json.h"
#include "json5/json5.h"
#include "mcp/connections.h"
#include "support/env.h"
#include "support/unreadable_files.h"
#include "toml_edit/document.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <unordered_set>

namespace {

namespace fs = std::filesystem;
using namespace mcp::connections;
using core::Json;

// MCP_FIXTURES is a macro that the build has to define as the folder of sample settings files.
std::string fixture(const std::string& name) { return hubtest::read_file(fs::path(MCP_FIXTURES) / name); }

class ConnectionsTest : public testing::Test {
protected:
    ConnectionsTest() {
        // XDG_CONFIG_HOME would move several of the settings files out of the temporary home, so
        // the developer's own value must not leak in. Tests that need it set it themselves.
        env.set("HOME", home.string()).unset("USERPROFILE").unset("XDG_CONFIG_HOME").unset("PLOTWRIGHT_EVAL");
        hubtest::write_file(command, "#!/bin/sh\n");
    }
    fs::path path_of(ProviderId provider) const { return config_path(provider, home); }
    // A parse failure is recorded and an empty value returned, so the caller's comparison fails
    // too instead of the test crashing on a missing value.
    Json read_json(ProviderId provider) const {
        auto value = json5::parse(hubtest::read_file(path_of(provider)));
        EXPECT_TRUE(value.ok());
        return value.ok() ? *value : Json();
    }
    // Builds a new ConnectionEnv for each call, so a test can call it before and after an edit and
    // compare what the file says at that moment.
    ConnectionInfo snapshot(ProviderId provider) const { return ConnectionEnv{home}.snapshot(provider); }

    // home and command are derived from this folder in their initializers, so it has to be
    // declared before them.
    hubtest::TempDir dir;
    hubtest::ScopedEnv env;
    fs::path home = dir / "home";
    // The recommended command: an executable whose path names the brand.
    std::string command = (dir / "opt" / "quenda" / "bin" / "quenda").string();
};

// One client whose settings are JSON or JSONC. Codex keeps TOML and has tests of its own, because
// its text is checked with a different parser.
struct FileCase {
    ProviderId provider;
    const char* fixture;
    // Where the entry lands, and what it holds.
    std::vector<std::string> entry_path;
    // The complete entry, not a subset: it replaces whatever the fixture held at entry_path when
    // the expected document is built, so an extra key written by connect would fail the
    // comparison.
    Json entry;
};

// Takes each client through the whole cycle: not connected, connected, connected again,
// disconnected. Each step builds on the file the step before left behind, so the order of the
// checks matters.
TEST_F(ConnectionsTest, connecting_keeps_everything_else_of_a_real_file_and_a_second_run_changes_nothing) {
    const std::vector<FileCase> cases = {
        {ProviderId::claude_desktop, "claude_desktop_config.json", {"mcpServers", "quenda"},
         {{"args", {"--mcp"}}, {"command", command}}},
        {ProviderId::claude_code, "claude.json", {"mcpServers", "quenda"},
         {{"args", {"--mcp"}}, {"command", command}, {"type", "stdio"}}},
        {ProviderId::cursor, "cursor_mcp.json", {"mcpServers", "quenda"},
         {{"args", {"--mcp"}}, {"command", command}, {"type", "stdio"}}},
        {ProviderId::opencode, "opencode.jsonc", {"mcp", "servers", "quenda"},
         {{"command", {command, "--mcp"}}, {"type", "local"}}},
        {ProviderId::antigravity, "antigravity_mcp_config.json", {"mcpServers", "quenda"},
         {{"args", {"--mcp"}}, {"command", command}}},
    };
    for (const auto& c : cases) {
        const std::string name = std::string(provider_id_text(c.provider));
        const fs::path path = path_of(c.provider);
        // Kept in memory because the file is about to be changed; the expected document, the
        // comment check, the backup check and the final comparison all start from it.
        const std::string original = fixture(c.fixture);
        hubtest::write_file(path, original);
        ::chmod(path.c_str(), 0600);
        // Guards the fixture itself: if it already held a working entry, the later check for
        // connected would prove nothing.
        EXPECT_FALSE(snapshot(c.provider).connected) << name;

        const auto connected = connect(name, command);
        ASSERT_TRUE(connected.ok()) << name << ": " << connected.error();
        EXPECT_EQ(to_json(*connected), Json({{"id", name},
                                             {"connected", true},
                                             {"message", "Connected " + std::string(display_name(c.provider)) + " to " + path.string()},
                                             {"restartHint", restart_hint(c.provider)}}));
        const std::string edited = hubtest::read_file(path);
        // Our entry, and the rest of the document as it was.
        Json expected = json5::parse(original).value();
        // Walks down into expected one key at a time. For OpenCode it goes from the root to mcp,
        // then mcp.servers, then mcp.servers.quenda, and the assignment after the loop changes
        // expected in place.
        Json* at = &expected;
        for (const auto& key : c.entry_path) at = &(*at)[key];
        *at = c.entry;
        // Parsed values are compared because comments and spacing are no part of them; the loop
        // below looks after the comments.
        EXPECT_EQ(json5::parse(edited).value(), expected) << name << "\n" << edited;
        // Every line of the old text (comments included) is still there.
        std::istringstream lines(original);
        for (std::string line; std::getline(lines, line);) {
            // A plain search for the marks, not a parser: a line with a web address contains //
            // too and is then held to the same rule. Being stricter than needed does no harm, as
            // such lines must survive anyway.
            if (line.find("//") != std::string::npos || line.find("/*") != std::string::npos) {
                EXPECT_NE(edited.find(line), std::string::npos) << name << ": lost " << line;
            }
        }
        // The backup is compared byte for byte, since it is what a user would go back to if the
        // edit were unwelcome.
        EXPECT_EQ(hubtest::read_file(fs::path(path.string() + ".quenda-backup")), original) << name;
        struct stat info{};
        ::stat(path.c_str(), &info);
        // The file was narrowed to 0600 before connecting. Writing a new file and moving it into
        // place would give it default permissions unless the old ones were carried over, and
        // settings can hold secrets. The mask drops the file type bits from st_mode.
        EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
        EXPECT_TRUE(snapshot(c.provider).connected) << name;

        // Again: nothing changes, not even the backup.
        fs::remove(path.string() + ".quenda-backup");
        // The backup was deleted just before, so a second run that rewrote the file, even with
        // equal content, would give itself away by making a new one.
        ASSERT_TRUE(connect(name, command).ok()) << name;
        EXPECT_EQ(hubtest::read_file(path), edited) << name;
        EXPECT_FALSE(fs::exists(path.string() + ".quenda-backup")) << name;

        // Disconnecting gives the user's file back as it was.
        const auto removed = disconnect(name);
        ASSERT_TRUE(removed.ok()) << name << ": " << removed.error();
        EXPECT_EQ(removed->message, "Removed Quenda from " + path.string());
        EXPECT_FALSE(removed->connected);
        // Compared by value, so spacing may differ from the original. An emptied mcpServers object
        // left behind in a file that had none would still be caught.
        EXPECT_EQ(json5::parse(hubtest::read_file(path)).value(), json5::parse(original).value()) << name;
        EXPECT_FALSE(snapshot(c.provider).connected) << name;
    }
}

// The TOML counterpart of the cycle above. Values are read through toml_edit, while the text
// checks make sure that the edit works on the existing document and does not print it anew.
TEST_F(ConnectionsTest, connecting_codex_edits_its_toml_and_keeps_the_comments) {
    const fs::path path = path_of(ProviderId::codex);
    const std::string original = fixture("codex_config.toml");
    hubtest::write_file(path, original);
    ASSERT_TRUE(connect("codex", command).ok());
    const std::string edited = hubtest::read_file(path);
    auto document = toml_edit::Document::load(edited);
    ASSERT_TRUE(document.ok()) << document.error();
    // The entry is compared whole, so a stray key would fail. The next check reads a nested value
    // of another server to show that its tables came through.
    EXPECT_EQ(document->get({"mcp_servers", "quenda"}), Json({{"command", command}, {"args", {"--mcp"}}}));
    EXPECT_EQ(document->get({"mcp_servers", "docs", "env", "DOCS_ROOT"}), Json("/srv/docs"));
    // Everything before [profiles.fast] must be byte for byte the same, so the new table may not
    // be put ahead of that point. If the fixture lost this heading, find would return npos and the
    // whole original would be required as the prefix.
    EXPECT_TRUE(edited.starts_with(original.substr(0, original.find("[profiles.fast]")))) << edited;
    EXPECT_NE(edited.find("# the documentation server"), std::string::npos);
    EXPECT_TRUE(snapshot(ProviderId::codex).connected);

    ASSERT_TRUE(connect("codex", command).ok());
    // A second connect finds the entry already right and must leave the text alone, with no second
    // table of the same name, which TOML forbids.
    EXPECT_EQ(hubtest::read_file(path), edited);
    ASSERT_TRUE(disconnect("codex").ok());
    // Values again, not text: blank lines around the removed table may differ from the original.
    EXPECT_EQ(toml_edit::Document::load(hubtest::read_file(path))->value(), toml_edit::Document::load(original)->value());
}

TEST_F(ConnectionsTest, an_entry_of_another_program_named_quenda_keeps_its_other_keys_in_codex) {
    const fs::path path = path_of(ProviderId::codex);
    // The name is taken by a different command and there is no args key. The one edit therefore
    // has to replace a value, add a key, and leave both startup_timeout_sec and the leading
    // comment untouched.
    hubtest::write_file(path, "# mine\n[mcp_servers.quenda]\ncommand = \"/usr/bin/other\"\nstartup_timeout_sec = 20\n");
    ASSERT_TRUE(connect("codex", command).ok());
    const auto document = toml_edit::Document::load(hubtest::read_file(path));
    EXPECT_EQ(document->get({"mcp_servers", "quenda"}),
              Json({{"command", command}, {"startup_timeout_sec", 20}, {"args", {"--mcp"}}}));
    EXPECT_TRUE(hubtest::read_file(path).starts_with("# mine\n"));
}

TEST_F(ConnectionsTest, a_new_claude_desktop_file_holds_only_our_entry) {
    ASSERT_TRUE(connect("claude-desktop", command).ok());
    // Spelled out instead of taken from path_of, so the test pins the real location and would not
    // follow a mistake in config_path. Nothing has created these folders, so connect must make
    // them.
    const fs::path path = home / ".config" / "Claude" / "claude_desktop_config.json";
    const std::string text = hubtest::read_file(path);
    EXPECT_EQ(json5::parse(text).value(), Json({{"mcpServers", {{"quenda", {{"args", {"--mcp"}}, {"command", command}}}}}}));
    // One closing brace and a newline end the file, as text editors expect.
    EXPECT_TRUE(text.ends_with("}\n"));
    EXPECT_NE(text.find("\n  "), std::string::npos) << "pretty-printed";
}

// Each row is a file that is either broken or has the wrong kind of value where a container is
// needed. Guessing would mean throwing away something the user wrote, so connect has to refuse.
TEST_F(ConnectionsTest, a_file_that_cannot_be_edited_is_left_as_it_was) {
    struct Case {
        ProviderId provider;
        std::string content;
        // Just the start of the message is compared, because for syntax errors the parser's own
        // explanation follows and its wording is not fixed here.
        std::string error_start;
    };
    const fs::path cursor = path_of(ProviderId::cursor);
    const Case cases[] = {
        {ProviderId::cursor, "{ \"mcpServers\": { ", "Existing " + cursor.string() + " is not valid JSON/JSONC: "},
        {ProviderId::cursor, "{\"mcpServers\": []}", "mcpServers must be an object."},
        {ProviderId::cursor, "[1, 2]", cursor.string() + " root must be an object."},
        {ProviderId::codex, "mcp_servers = 3\n", "mcp_servers must be a table."},
        {ProviderId::codex, "[mcp_servers]\nquenda = \"x\"\n", "quenda must be a table."},
        {ProviderId::codex, "a = \n", "Existing " + path_of(ProviderId::codex).string() + " is not valid TOML: "},
        {ProviderId::opencode, "{\"mcp\": 1}", "OpenCode mcp must be an object."},
        {ProviderId::opencode, "{\"mcp\": {\"servers\": []}}", "OpenCode mcp.servers must be an object."},
    };
    for (const auto& c : cases) {
        // Rows for the same client share a path; writing the content anew for each row overwrites
        // the one before.
        const fs::path path = path_of(c.provider);
        hubtest::write_file(path, c.content);
        const auto refused = connect(provider_id_text(c.provider), command);
        ASSERT_FALSE(refused.ok()) << c.content;
        EXPECT_TRUE(refused.error().starts_with(c.error_start)) << refused.error();
        EXPECT_EQ(hubtest::read_file(path), c.content);
        // No backup either: a refused edit should leave no trace beside the settings file.
        EXPECT_FALSE(fs::exists(path.string() + ".quenda-backup"));
    }
}

TEST_F(ConnectionsTest, a_settings_file_that_cannot_be_read_is_named_left_in_place_and_edited_once_gone) {
    // Opening some kinds of file can block without end, a FIFO with no writer for instance. The
    // limit turns such a hang into a failure.
    const hubtest::HangGuard guard(std::chrono::seconds(60), "a client's settings file");
    // One JSON client and one TOML client, so that both ways of editing are tried with each shape.
    for (const ProviderId provider : {ProviderId::cursor, ProviderId::codex}) {
        const fs::path path = path_of(provider);
        // The shapes are made directly at the path, so its folder has to be there before the first
        // of them.
        fs::create_directories(path.parent_path());
        for (const auto& shape : hubtest::kUnreadableShapes) {
            SCOPED_TRACE(std::string(provider_id_text(provider)) + ", " + shape.name);
            shape.make(path);
            // symlink_status looks at the path itself and not at what a link leads to, so a link
            // swapped for a regular file would show as a change of type below.
            const auto kind = fs::symlink_status(path).type();
            const auto refused = connect(provider_id_text(provider), command);
            ASSERT_FALSE(refused.ok());
            EXPECT_TRUE(refused.error().starts_with("Could not read " + path.string() + ": ")) << refused.error();
            EXPECT_EQ(fs::symlink_status(path).type(), kind);
            EXPECT_FALSE(fs::exists(path.string() + ".quenda-backup"));
            hubtest::remove_shape(path);
            // With the obstacle gone the path is simply missing, which connect treats as a new
            // file and not as an error. This also shows that the refusal left nothing behind that
            // blocks a later try.
            const auto connected = connect(provider_id_text(provider), command);
            ASSERT_TRUE(connected.ok()) << connected.error();
            EXPECT_NE(hubtest::read_file(path).find(command), std::string::npos);
            // The new settings file would be in the way of the next shape, which needs the path
            // free.
            fs::remove(path);
        }
    }
}

// The older layout put the entry right under mcp, the current one puts it under mcp.servers.
// Leaving both would define the same server twice, so connecting has to delete the old one as it
// writes the new.
TEST_F(ConnectionsTest, opencode_moves_our_entry_from_its_older_place) {
    const fs::path path = path_of(ProviderId::opencode);
    // The old entry also names an outdated program, so a plain move would not be enough: the
    // result must hold the present command. The neighbour quenda2 checks that names are matched
    // whole and not by their beginning.
    hubtest::write_file(path, R"({"mcp": {"quenda": {"type": "local", "command": ["/old/quenda", "--mcp"]},
  "servers": {"quenda2": {"type": "local", "command": ["other"]}}}})");
    ASSERT_TRUE(connect("opencode", command).ok());
    EXPECT_EQ(read_json(ProviderId::opencode),
              Json({{"mcp", {{"servers", {{"quenda2", {{"type", "local"}, {"command", {"other"}}}},
                                          {"quenda", {{"command", {command, "--mcp"}}, {"type", "local"}}}}}}}}));
}

// Each row writes a settings file by hand and reads it back through a snapshot. The rows differ in
// one fault at a time where possible, so the expected text shows which check spoke.
TEST_F(ConnectionsTest, the_list_shows_what_is_wrong_with_our_entry) {
    struct Case {
        ProviderId provider;
        std::string content;
        // Empty means that no error is expected. The unparsable row is the exception: its message
        // holds parser text, so the loop checks how it begins instead.
        std::optional<std::string> error;
        bool connected;
        // Not simply the opposite of connected. The /bin/sh row is well formed but belongs to
        // another program, so it is neither connected nor something to repair.
        bool needs_repair;
    };
    // A path that names the brand but has no file behind it. This is what sets its row apart from
    // the /bin/sh row, where the program exists but is not ours.
    const std::string missing = (dir / "gone" / "quenda").string();
    const Case cases[] = {
        {ProviderId::cursor, R"({"mcpServers":{"quenda":{"type":"sse","args":["--mcp"],"command":")" + command + "\"}}}",
         "Plotwright server type must be stdio.", false, true},
        {ProviderId::claude_desktop, R"({"mcpServers":{"quenda":{"args":["--mcp"],"command":")" + missing + "\"}}}",
         "Plotwright binary was not found at " + missing + ".", false, true},
        {ProviderId::claude_desktop, R"({"mcpServers":{"quenda":{"args":["--mcp","-v"],"command":"x"}}})",
         "Plotwright arguments must be --mcp.", false, true},
        {ProviderId::claude_desktop, R"({"mcpServers":{"quenda":{"args":["--mcp"]}}})", "Plotwright command is missing.",
         false, true},
        {ProviderId::claude_desktop, R"({"mcpServers":{"quenda":{"args":["--mcp"],"command":"/bin/sh"}}})",
         std::nullopt, false, false},
        {ProviderId::opencode, R"({"mcp":{"quenda":{"type":"local","command":"x"}}})",
         "OpenCode command must contain the Plotwright binary and --mcp.", false, true},
        {ProviderId::opencode, R"({"mcp":{"quenda":{"type":"local","command":["x"]}}})",
         "OpenCode command must end with --mcp.", false, true},
        {ProviderId::opencode, R"({"mcp":{"quenda":{"command":["x","--mcp"]}}})", "OpenCode server type must be local.",
         false, true},
        {ProviderId::codex, "[mcp_servers.quenda]\ncommand = \"" + command + "\"\nargs = \"--mcp\"\n",
         "Plotwright arguments must be --mcp.", false, true},
        {ProviderId::cursor, "{oops", std::nullopt, false, true},
    };
    for (const auto& c : cases) {
        hubtest::write_file(path_of(c.provider), c.content);
        const auto info = snapshot(c.provider);
        // The content serves as the key for the special row, so the text here and in the table
        // must be changed together.
        if (c.content == "{oops") {
            ASSERT_TRUE(info.error.has_value());
            EXPECT_TRUE(info.error->starts_with("Existing "));
        } else {
            EXPECT_EQ(info.error, c.error) << c.content;
        }
        EXPECT_EQ(info.connected, c.connected) << c.content;
        EXPECT_EQ(info.needs_repair, c.needs_repair) << c.content;
        // Expected for every row: a settings file that is wrong or cannot be parsed still shows
        // that the client is there.
        EXPECT_TRUE(info.detected);
        fs::remove(path_of(c.provider));
    }
}

TEST_F(ConnectionsTest, disconnecting_leaves_other_programs_entries_and_missing_files_alone) {
    // No settings file exists yet. That counts as success, because the wanted state is already
    // reached, and the check below makes sure that an empty file is not created on the way.
    const auto missing = disconnect("cursor");
    ASSERT_TRUE(missing.ok());
    EXPECT_EQ(missing->message, "Cursor was not connected (" + path_of(ProviderId::cursor).string() + " missing).");
    EXPECT_FALSE(fs::exists(path_of(ProviderId::cursor)));

    // Uses our key, but the command is another program and --mcp is absent, so the name alone must
    // not be enough to delete it.
    const std::string theirs = R"({"mcpServers": {"quenda": {"command": "/usr/bin/other", "args": []}}})";
    hubtest::write_file(path_of(ProviderId::cursor), theirs);
    const auto kept = disconnect("cursor");
    ASSERT_TRUE(kept.ok());
    EXPECT_EQ(kept->message, "Removed Quenda from " + path_of(ProviderId::cursor).string());
    // The message above reads the same as after a real removal, so this byte comparison is what
    // shows that the entry stayed.
    EXPECT_EQ(hubtest::read_file(path_of(ProviderId::cursor)), theirs);
}

TEST_F(ConnectionsTest, settings_folders_follow_the_xdg_variable_unless_it_is_blank_or_relative) {
    // Two spaces count as unset, and a relative path is passed over as the XDG base directory
    // rules ask; otherwise the result would depend on the folder the program was started in.
    for (const char* ignored : {"  ", "relative/config"}) {
        env.set("XDG_CONFIG_HOME", ignored);
        // Neither OpenCode file exists at this point, so the .jsonc name is the default for a new
        // one.
        EXPECT_EQ(path_of(ProviderId::opencode), home / ".config" / "opencode" / "opencode.jsonc") << ignored;
    }
    env.set("XDG_CONFIG_HOME", (dir / "xdg").string());
    EXPECT_EQ(path_of(ProviderId::claude_desktop), dir / "xdg" / "Claude" / "claude_desktop_config.json");
    // Once opencode.json exists it wins over the .jsonc default, so that the client's present file
    // is edited and no second one appears beside it.
    hubtest::write_file(dir / "xdg" / "opencode" / "opencode.json", "{}");
    EXPECT_EQ(path_of(ProviderId::opencode), dir / "xdg" / "opencode" / "opencode.json");
    // XDG_CONFIG_HOME is still set here, yet this path stays under the home folder: this client's
    // location does not follow the variable.
    EXPECT_EQ(path_of(ProviderId::antigravity), home / ".gemini" / "config" / "mcp_config.json");
}

TEST(Providers, ids_are_read_exactly) {
    EXPECT_EQ(parse_provider("claude-code").value(), ProviderId::claude_code);
    // Cursor is the display name and cursor the id. Ids are compared with their case, and the
    // rejected text is repeated unchanged, even when it is empty as in the next check.
    EXPECT_EQ(parse_provider("Cursor").error(), "Unknown MCP provider: Cursor");
    EXPECT_EQ(parse_provider("").error(), "Unknown MCP provider: ");
}

TEST(Providers, an_mcp_client_is_known_by_its_name_or_its_parents) {
    // Each row gives the name a client reports, the words of its parent processes and the expected
    // answer. The name is matched loosely: spaces around it, case and a hyphen do not matter.
    // Where two clients appear, as in cursor-vscode claude, Cursor wins. Among the parents a bare
    // claude means the command line client, while the application bundle or claude-desktop means
    // the desktop one. Shells and unknown names give no answer.
    const std::tuple<const char*, const char*, std::optional<ProviderId>> cases[] = {
        {"  Claude Code ", "", ProviderId::claude_code},
        {"claude-ai", "", ProviderId::claude_desktop},
        {"cursor-vscode claude", "", ProviderId::cursor},
        {"Codex", "", ProviderId::codex},
        {"open-code", "", ProviderId::opencode},
        {"antigravity", "", ProviderId::antigravity},
        {"", "quenda /home/a/.local/bin/claude zsh", ProviderId::claude_code},
        {"", "quenda claude", ProviderId::claude_code},
        {"", "quenda /Applications/Claude.app/Contents/MacOS/Claude", ProviderId::claude_desktop},
        {"", "quenda claude-desktop", ProviderId::claude_desktop},
        {"", "quenda /opt/Cursor/cursor", ProviderId::cursor},
        {"", "quenda node opencode", ProviderId::opencode},
        {"", "quenda bash sshd", std::nullopt},
        {"some-client", "", std::nullopt},
    };
    for (const auto& [name, ancestors, expected] : cases) {
        EXPECT_EQ(provider_from_mcp_client(name, ancestors), expected) << name << " / " << ancestors;
    }
}

TEST_F(ConnectionsTest, the_list_forgets_clients_that_are_not_running) {
    // Passed by reference and changed by the call: it holds the ids of clients that have been in
    // touch, and an id is dropped once its application is found not to be running.
    std::unordered_set<std::string> seen{"cursor"};
    const auto list = list_connections(seen);
    ASSERT_TRUE(list.ok()) << list.error();
    // Stops the test if the size is wrong, since the loop and the fixed positions below index the
    // list directly.
    ASSERT_EQ(list->size(), 6u);
    // The order is part of the check; position 3 is Cursor, which the lines below rely on.
    const char* ids[] = {"claude-desktop", "claude-code", "codex", "cursor", "opencode", "antigravity"};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ((*list)[i].id, ids[i]);
    }
    // Cursor does not run on a test machine.
    EXPECT_FALSE((*list)[3].client_reached);
    EXPECT_FALSE(seen.contains("cursor"));
    const Json first = to_json((*list)[0]);
    std::vector<std::string> keys;
    for (const auto& [key, value] : first.items()) keys.push_back(key);
    // Comparing vectors makes the order of the keys count as well as their names. The error key is
    // present even without an error and is then null, so a reader need not test for a missing key.
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "displayName", "detected", "connected", "needsRepair", "configPath",
                                              "restartHint", "appRunning", "clientReached", "error"}));
    EXPECT_TRUE(first["error"].is_null());
}

}  // namespace
