/*
 * Checks the parts of the connector client that can be tried without a server: the command search
 * path, the event stream reader, the sign-in challenge, call results, tool lists and error texts.
 * Several tests walk a table of cases and print the input beside a mismatch. The two search path
 * tests also depend on HOME and PATH, which they set through a scoped environment, and one of them
 * on real files in a temporary home.
 */
#include "connectors/client/client.h"
#include "core/json.h"
#include "support/env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using connectors::client::ClientError;
using core::Json;

Json json(std::string_view text) { return Json::parse(text); }

// The PATH entries stay as they are, and each fixed folder is appended only if PATH lacks it. In
// the second case the empty entry between the two colons survives, and /usr/local/bin is not added
// again because PATH already holds it.
TEST(ConnectorSearchPath, puts_the_hub_entries_first_and_adds_the_missing_folders) {
    hubtest::ScopedEnv env;
    env.set("HOME", "/home/ann");
    struct Case {
        std::string path;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"/usr/bin:/bin",
         "/usr/bin:/bin:/home/ann/.local/bin:/home/ann/.cargo/bin:/home/ann/.volta/bin:/opt/homebrew/bin:/usr/local/bin"},
        {"/opt/tools::/usr/local/bin",
         "/opt/tools::/usr/local/bin:/home/ann/.local/bin:/home/ann/.cargo/bin:/home/ann/.volta/bin:/opt/homebrew/bin:"
         "/usr/bin:/bin"},
        // No PATH at all must not put an empty entry (the current folder) first.
        {"",
         "/home/ann/.local/bin:/home/ann/.cargo/bin:/home/ann/.volta/bin:/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin"},
    };
    for (const auto& c : cases) {
        env.set("PATH", c.path);
        EXPECT_EQ(connectors::client::login_path(), c.expected) << c.path;
    }
    // An unset PATH must give the same result as an empty one.
    env.unset("PATH");
    EXPECT_EQ(connectors::client::login_path(), cases[2].expected);
}

TEST(ConnectorSearchPath, finds_a_bare_command_in_the_added_folders_only) {
    hubtest::TempDir home;
    std::filesystem::create_directories(home / ".local/bin");
    // The stream creates the file without an execute permission, so the lookup has to accept a
    // plain file.
    std::ofstream(home / ".local/bin/tool-only-here") << "#!/bin/sh\n";
    hubtest::ScopedEnv env;
    env.set("HOME", home.path().string()).set("PATH", "/usr/bin:/bin");
    using connectors::client::resolve_command;
    EXPECT_EQ(resolve_command("tool-only-here"), (home / ".local/bin/tool-only-here").string());
    // The first folder in path order wins: /usr/bin comes before /bin, so this needs a machine
    // that has /usr/bin/sh.
    EXPECT_EQ(resolve_command("sh"), "/usr/bin/sh");
    // A miss returns the name unchanged, and so do the two names below that already contain a
    // slash or a backslash.
    EXPECT_EQ(resolve_command("no-such-tool-anywhere"), "no-such-tool-anywhere");
    EXPECT_EQ(resolve_command("./bin/tool"), "./bin/tool");
    EXPECT_EQ(resolve_command("C:\\tools\\tool"), "C:\\tools\\tool");
    // A folder of the same name is not a program.
    std::filesystem::create_directories(home / ".local/bin/a-folder");
    EXPECT_EQ(resolve_command("a-folder"), "a-folder");
}

TEST(EventStream, gives_the_json_messages_in_order) {
    struct Case {
        std::string body;
        std::vector<std::string> expected;
    };
    // Data lines of one event are joined before parsing, so the second case yields one object from
    // two lines. Text that is not JSON is skipped, a last event without its blank line still
    // counts, and a line of spaces ends an event just as an empty one does.
    const std::vector<Case> cases{
        {"event: message\nid: 1\ndata: {\"a\":1}\n\ndata: {\"b\":2}\n\n", {R"({"a":1})", R"({"b":2})"}},
        {"data: {\"a\":\r\ndata: 1}\r\n\r\n", {R"({"a":1})"}},
        {"data:{\"tight\":true}\n\n", {R"({"tight":true})"}},
        {": comment\nretry: 10\ndata: not json\n\ndata: [1]", {"[1]"}},
        {"data: {\"x\":1}\n   \ndata: {\"y\":2}\n", {R"({"x":1})", R"({"y":2})"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> got;
        for (const auto& message : connectors::client::sse_messages(c.body)) got.push_back(message.dump());
        EXPECT_EQ(got, c.expected) << c.body;
    }
}

TEST(Challenge, reads_the_resource_metadata_parameter) {
    struct Case {
        std::string header;
        std::optional<std::string> expected;
    };
    // A quoted value runs to the closing quote, or to the end if there is none; a bare one stops
    // at a comma or a space. A parameter with nothing after the equals sign gives an empty string,
    // which differs from an absent parameter. The parameter name is matched with its exact case.
    const std::vector<Case> cases{
        {R"(Bearer resource_metadata="https://a.example/.well-known/x", scope="read")", "https://a.example/.well-known/x"},
        {"Bearer resource_metadata=https://a.example/m, scope=read", "https://a.example/m"},
        {"Bearer resource_metadata=https://a.example/m realm=x", "https://a.example/m"},
        {R"(Bearer resource_metadata="https://open.example)", "https://open.example"},
        {"Bearer resource_metadata=", ""},
        {R"(Bearer realm="x", scope="y")", std::nullopt},
        {"Bearer Resource_Metadata=https://a.example/m", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(connectors::client::resource_metadata_of(c.header), c.expected) << c.header;
}

TEST(CallResult, flattens_text_images_resources_and_links) {
    struct Case {
        std::string result;
        std::string text;
        std::vector<std::pair<std::string, std::string>> images;
        bool is_error;
    };
    // Text pieces are joined by a newline, and a text item without text still counts as an empty
    // piece, hence "\nb". An image without a mimeType is dropped. The structured content is used
    // only where the list gives no text, keeps its key order, and only a real true sets the error
    // flag.
    const std::vector<Case> cases{
        {R"({"content":[{"type":"text","text":"one"},{"type":"image","data":"QUJD","mimeType":"image/png"},
            {"type":"text","text":"two"}],"isError":true})",
         "one\ntwo", {{"image/png", "QUJD"}}, true},
        {R"({"content":[{"type":"text"},{"type":"text","text":"b"}]})", "\nb", {}, false},
        {R"({"content":[{"type":"image","data":"QUJD"},{"type":"resource","resource":{"uri":"f","blob":"AA=="}},
            {"type":"resource","resource":{"text":"in a file"}},{"type":"resource_link","uri":"file:///x"},
            {"type":"resource_link"},{"type":"audio","data":"AA=="},{"text":"no type"}]})",
         "in a file\n[resource] file:///x\n[resource] ", {}, false},
        {R"({"content":[],"structuredContent":{"b":1,"a":[2]}})", R"({"b":1,"a":[2]})", {}, false},
        {R"({"structuredContent":null,"isError":"yes"})", "null", {}, false},
        {R"({"content":[{"type":"text","text":"kept"}],"structuredContent":{"x":1}})", "kept", {}, false},
        {R"({"content":"not a list"})", "", {}, false},
    };
    for (const auto& c : cases) {
        const auto flat = connectors::client::flatten_call_result(json(c.result));
        EXPECT_EQ(flat.text, c.text) << c.result;
        EXPECT_EQ(flat.images, c.images) << c.result;
        EXPECT_EQ(flat.is_error, c.is_error) << c.result;
    }
}

TEST(CallResult, takes_the_pictures_out_of_the_result_without_copying_them) {
    core::Json image = core::Json::object();
    image["type"] = "image";
    image["mimeType"] = "image/png";
    // A string of 1,048,576 characters keeps them on the heap, so a move hands over the buffer
    // while a copy would give another address.
    image["data"] = std::string(1 << 20, 'Q');
    const char* text = image["data"].get_ref<const std::string&>().data();
    core::Json result = core::Json::object();
    result["content"] = core::Json::array();
    result["content"].push_back(std::move(image));
    const auto flat = connectors::client::flatten_call_result(std::move(result));
    ASSERT_EQ(flat.images.size(), 1u);
    EXPECT_EQ(flat.images[0].first, "image/png");
    EXPECT_EQ(flat.images[0].second.data(), text);
}

TEST(ToolPage, keeps_named_tools_in_order_with_their_schema_and_hint) {
    // The second and third entries have no string as name and are left out. A null schema stays
    // null, while a missing one becomes {"type":"object"}, and a hint given as the text "true"
    // does not count.
    const auto tools = connectors::client::tools_of_page(json(R"({"tools":[
        {"name":"a","description":"first","inputSchema":{"type":"object","properties":{"q":{}}},
         "annotations":{"readOnlyHint":true}},
        {"name":7},
        {"description":"nameless"},
        {"name":"b","description":3,"inputSchema":null,"annotations":{"readOnlyHint":"true"}},
        {"name":"c"}]})"));
    ASSERT_EQ(tools.size(), 3u);
    EXPECT_EQ(tools[0].name, "a");
    EXPECT_EQ(tools[0].description, "first");
    EXPECT_EQ(*tools[0].input_schema, json(R"({"type":"object","properties":{"q":{}}})"));
    EXPECT_TRUE(tools[0].read_only);
    EXPECT_EQ(tools[1].name, "b");
    EXPECT_EQ(tools[1].description, "");
    EXPECT_TRUE(tools[1].input_schema->is_null());
    EXPECT_FALSE(tools[1].read_only);
    EXPECT_EQ(*tools[2].input_schema, json(R"({"type":"object"})"));
    // A tools value that is not a list, or a page that is null, gives no tools and no error.
    EXPECT_TRUE(connectors::client::tools_of_page(json(R"({"tools":{"name":"x"}})")).empty());
    EXPECT_TRUE(connectors::client::tools_of_page(json("null")).empty());
}

TEST(ClientErrorText, is_the_message_or_the_sign_in_request) {
    EXPECT_EQ(ClientError::message("tools/list: boom").text(), "tools/list: boom");
    EXPECT_EQ(ClientError::auth("https://x").text(), "This connector needs you to sign in.");
    // The sign-in error does not need a metadata address to count as one.
    EXPECT_TRUE(ClientError::auth(std::nullopt).is_auth());
}

}  // namespace
