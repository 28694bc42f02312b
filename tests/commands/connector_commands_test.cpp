// The connector settings commands called from a page: their arguments as the
// page sends them, read by the command layer and the import's pick reader.
#include "connectors/connectors_state.h"
#include "connectors/editing.h"
#include "connectors/import.h"
#include "dispatch_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace commands_test;

// Makes the connector commands callable in the dispatch fixture: it registers a connectors state
// for them and gives them a home directory whose contents the test itself writes.
class ConnectorCommands : public DispatchTest {
protected:
    ConnectorCommands() {
        // The base constructor has already installed the handler, which shares this states object,
        // so registering here is early enough as long as no page has called yet.
        states->manage(state);
        // The import looks for .cursor/mcp.json below HOME, so this makes it read what a test
        // wrote under user instead of the real home directory.
        home.env().set("HOME", user.path().string());
    }
    std::shared_ptr<connectors::ConnectorsState> state = std::make_shared<connectors::ConnectorsState>();
    hubtest::TempDir user;
};

TEST_F(ConnectorCommands, picks_come_as_objects_or_pairs_and_other_shapes_are_refused) {
    hubtest::write_file(user.path() / ".cursor" / "mcp.json",
                        R"({"mcpServers": {"files": {"command": "files-server"}, "web": {"url": "https://w.example.com/"}}})");
    auto page = open("settings");
    // The picks are parsed from text because a braced list such as {{"cursor", "files"}} would
    // become the JSON object {"cursor": "files"} instead of an array holding a pair. The answer
    // lists the connectors in the order they were picked.
    const auto imported =
        page->invoke("connectors_import", {{"picks", Json::parse(R"([["cursor","files"],{"source":"cursor","name":"web"}])")}});
    ASSERT_TRUE(imported.ok()) << *imported.error;
    const Json& listed = imported.json->at("connectors");
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].at("name"), "files");
    EXPECT_EQ(listed[1].at("name"), "web");
    // The file says nothing about authentication; the entry with a url comes out as oauth.
    EXPECT_EQ(listed[1].at("auth"), "oauth");

    // The 0 in the expected text is the position of the bad pick, counted from zero.
    const auto pair_of_three = page->invoke("connectors_import", {{"picks", Json::parse(R"([["cursor","files","x"]])")}});
    ASSERT_FALSE(pair_of_three.ok());
    EXPECT_EQ(*pair_of_three.error, fmt::format(connectors::import::kPickInvalidText, 0));
    const auto not_a_list = page->invoke("connectors_import", {{"picks", "cursor"}});
    ASSERT_FALSE(not_a_list.ok());
    EXPECT_EQ(*not_a_list.error, "invalid args `picks` for command `connectors_import`: expected an array, got a string");

    // The candidates still show both entries of the file, and the first is marked as added by the
    // successful import above; the two refused calls did not undo it.
    const auto candidates = page->invoke("connectors_import_candidates", Json::object());
    ASSERT_TRUE(candidates.ok()) << *candidates.error;
    ASSERT_EQ(candidates.json->size(), 2u);
    EXPECT_EQ((*candidates.json)[0].at("already_added"), true);
}

TEST_F(ConnectorCommands, the_settings_commands_read_their_arguments_before_running) {
    auto page = open("settings");
    struct Case {
        const char* command;
        Json args;
        std::string error;
    };
    // The first four rows fail on the shape of the arguments and name the argument at fault; the
    // last two have well-formed arguments and are refused with the connectors' own texts. Items
    // count from zero: in {"a", 1} the number is item 1.
    const Case cases[] = {
        {"connectors_save", {{"input", {{"kind", "stdio"}}}},
         "invalid args `input` for command `connectors_save`: missing field \"name\""},
        {"connectors_save", {{"input", {{"name", "A"}, {"kind", "stdio"}, {"args", {"a", 1}}}}},
         "invalid args `input` for command `connectors_save`: field \"args\": item 1: expected a string, got a number"},
        {"connectors_set_tool", {{"id", "u-0000000001"}, {"tool", "t"}, {"enabled", "yes"}},
         "invalid args `enabled` for command `connectors_set_tool`: expected a boolean, got a string"},
        {"connectors_state", {{"refresh", 1}},
         "invalid args `refresh` for command `connectors_state`: expected a boolean, got a number"},
        {"connectors_save", {{"input", {{"name", "A"}, {"kind", "HTTP"}}}},
         fmt::format(connectors::kKindInvalidText, "HTTP")},
        {"connectors_remove", {{"id", "org-1"}}, std::string(connectors::kOrgManagedText)},
    };
    for (const auto& c : cases) {
        const auto answer = page->invoke(c.command, c.args);
        ASSERT_FALSE(answer.ok()) << c.command << " " << c.args.dump();
        EXPECT_EQ(*answer.error, c.error);
    }

    // The answer without the argument is the yardstick: an explicit null and false must both give
    // exactly the same state.
    const Json absent = *page->invoke("connectors_state", Json::object()).json;
    EXPECT_EQ(*page->invoke("connectors_state", {{"refresh", nullptr}}).json, absent);
    EXPECT_EQ(*page->invoke("connectors_state", {{"refresh", false}}).json, absent);
    EXPECT_EQ(absent.at("policy").at("allow_custom"), true);
}

}  // namespace
