// The file-editor tools on a Google Slides deck against a fake Hub: the
// deck's editor listing, the answers that need no Hub, and file_call's
// editor tools run as presentation tool calls through the whole pipeline.
#include <gtest/gtest.h>

#include "fake_hub.h"
#include "mcp/presentation_tools.h"
#include "mcp/schemas.h"
#include "mcp/tool_results.h"
#include "support/child_process.h"
#include "support/json_text.h"
#include "support/peers.h"

namespace {

using core::Json;
using hubtest::json_text;
using mcptest::is_error;
using mcptest::only_text;
using mcptest::without_duration;

constexpr const char* kEditorDeck = "https://docs.google.com/presentation/d/deck1/edit";

class GoogleEditorTool : public mcptest::FakeHubTest {
   protected:
    // The body alone: the schema refuses some of these arguments first.
    core::Result<Json> editor(std::string tool, Json arguments) {
        return runtime.block_on(
            mcp::tools::google_editor_tool(client, std::move(tool), kEditorDeck, std::move(arguments)));
    }

    static Json on_deck(Json more = Json::object()) {
        Json arguments{{"presentation_url", kEditorDeck}};
        for (auto& [key, value] : more.items()) arguments[key] = value;
        return arguments;
    }
};

TEST_F(GoogleEditorTool, the_listing_names_the_deck_and_lists_the_profiles_tools) {
    const Json result = call("file_tools", on_deck());
    EXPECT_FALSE(is_error(result));
    const std::string listing = only_text(result);
    EXPECT_EQ(listing, mcp::tools::gslides_editor_listing(kEditorDeck));

    const Json read = json_text(listing);
    std::vector<std::string> keys;
    for (const auto& [key, value] : read.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"instructions", "kind", "presentation_url", "run_with", "tools"}));
    EXPECT_EQ(listing, read.dump(2));
    EXPECT_EQ(read["kind"], "gslides");
    EXPECT_EQ(read["presentation_url"], kEditorDeck);
    EXPECT_EQ(read["run_with"], "file_call { presentation_url, tool, args }");

    const Json profile = mcp::tools::gslides_editor_profile();
    const std::string instructions = read["instructions"].get<std::string>();
    EXPECT_EQ(std::count(instructions.begin(), instructions.end(), '\n') + 1,
              static_cast<std::ptrdiff_t>(profile["instructions"].size()));
    EXPECT_NE(instructions.find(std::string("Google Slides deck \"") + kEditorDeck + "\""), std::string::npos)
        << instructions;
    EXPECT_EQ(instructions.find("{file_name}"), std::string::npos) << instructions;
    ASSERT_EQ(read["tools"].size(), profile["tools"].size());
    for (std::size_t i = 0; i < profile["tools"].size(); ++i) {
        EXPECT_EQ(read["tools"][i], profile["tools"][i]["function"]);
    }
    EXPECT_EQ(read["tools"][1]["name"], "render_slide");
    EXPECT_TRUE(sent().empty());
}

// Python's json module reads the listing back and writes it again, indented
// by two and in the order it read the keys: the same text.
TEST_F(GoogleEditorTool, the_listing_is_the_json_python_writes) {
    HUB_NEED("python3");
    const hubtest::TempDir files;
    const std::string deck = "https://docs.google.com/presentation/d/d\u00e9ck \"1\"/edit";
    hubtest::write_file(files / "listing.json", mcp::tools::gslides_editor_listing(deck));
    const auto python =
        hubtest::run_to_end({"python3", "-c",
                             "import json, sys\n"
                             "text = open(sys.argv[1], encoding='utf-8').read()\n"
                             "sys.stdout.write(json.dumps(json.loads(text), indent=2, ensure_ascii=False))",
                             (files / "listing.json").string()},
                            std::chrono::seconds(20));
    ASSERT_EQ(python.exit_code, 0) << python.err;
    EXPECT_EQ(python.out, mcp::tools::gslides_editor_listing(deck));
}

TEST_F(GoogleEditorTool, open_file_shows_the_deck_and_then_its_tools) {
    hub.expect("POST", "/mcp/presentation_preview")
        .reply(200, R"({"preview_ref":"gslides:deck1","presentation_url":"https://deck","title":"Q3","slides":5})");
    const Json result = call("open_file", on_deck(Json{{"file_path", "/ignored.pptx"}}));
    EXPECT_FALSE(is_error(result));
    EXPECT_EQ(only_text(result),
              "preview_ref: gslides:deck1\npresentation_url: https://deck\ntitle: Q3\nslides: 5\nstatus: shown in Hub "
              "(Google renders the slides; redrawn after each update_presentation)\nIts editing tools, the same as "
              "Hub's chat has, are below; run one with file_call.\n" +
                  mcp::tools::gslides_editor_listing(kEditorDeck));
    // The deck alone is previewed: no slide, no file.
    EXPECT_EQ(
        sent(),
        std::vector<std::string>{
            R"(POST /mcp/presentation_preview {"presentation_url":"https://docs.google.com/presentation/d/deck1/edit"})"});

    hub.expect("POST", "/mcp/presentation_preview").reply(403, "not_authenticated");
    const auto refused = editor("open_file", on_deck());
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().starts_with("HTTP 403 Forbidden from /mcp/presentation_preview: not_authenticated"))
        << refused.error();
}

TEST_F(GoogleEditorTool, tools_that_need_no_hub_answer_at_once) {
    const std::pair<const char*, std::string> answers[] = {
        {"save_file", "Google Slides writes are saved by each edit_slides call; nothing to save or close."},
        {"close_file", "Google Slides writes are saved by each edit_slides call; nothing to save or close."},
        {"file_tools", mcp::tools::gslides_editor_listing(kEditorDeck)},
    };
    for (const auto& [tool, text] : answers) {
        const Json result = call(tool, on_deck());
        EXPECT_EQ(result, mcp::tools::text_result(text, false)) << tool;
    }
    const std::pair<const char*, Json> refused[] = {
        {"create_file", on_deck(Json{{"file_path", "/d/new.pptx"}})},
        {"list_files", on_deck()},
        {"file_call", on_deck()},
        {"file_call", on_deck(Json{{"tool", "edit_slides"}})},
        {"file_call", on_deck(Json{{"tool", "edit_slides"}, {"args", Json{{"edits", Json::array()}}}})},
        {"file_call", on_deck(Json{{"tool", "set_text"}, {"args", Json::object()}})},
    };
    const char* messages[] = {
        "create_file takes a local file_path; a Google deck is created with create_presentation.",
        "list_files takes a local file_path; a Google deck is created with create_presentation.",
        "tool is required.",
        "edit_slides needs at least one edit.",
        "edit_slides needs at least one edit.",
        "set_text is not a Google Slides editor tool; the tools are read_slides, render_slide and edit_slides.",
    };
    for (std::size_t i = 0; i < std::size(refused); ++i) {
        const auto result = editor(refused[i].first, refused[i].second);
        ASSERT_FALSE(result.ok()) << refused[i].second.dump();
        EXPECT_EQ(result.error(), messages[i]);
    }
    EXPECT_TRUE(sent().empty());
}

TEST_F(GoogleEditorTool, a_slide_render_without_a_slide_number_is_refused) {
    const Json slides[] = {0, -2, 1.5, "2", nullptr};
    for (const Json& slide : slides) {
        const auto result =
            editor("file_call", on_deck(Json{{"tool", "render_slide"}, {"args", Json{{"slide", slide}}}}));
        ASSERT_FALSE(result.ok()) << slide.dump();
        EXPECT_EQ(result.error(), "render_slide needs slide (a slide number from read_slides).");
    }
    EXPECT_TRUE(sent().empty());
}

// The mapped call runs through the whole pipeline again: the schema of
// inspect_presentation judges what read_slides was given.
TEST_F(GoogleEditorTool, a_mapped_call_gets_the_checks_of_an_agents_call) {
    const Json result = call("file_call", on_deck(Json{{"tool", "read_slides"}, {"args", Json{{"slides", "all"}}}}));
    EXPECT_TRUE(is_error(result));
    const std::string text = without_duration(only_text(result));
    EXPECT_TRUE(text.starts_with("[inspect_presentation]")) << text;
    EXPECT_NE(text.find("slides"), std::string::npos) << text;
    EXPECT_TRUE(sent().empty());
}

TEST_F(GoogleEditorTool, editor_tools_read_the_deck_through_inspect_presentation) {
    const struct {
        Json args;
        Json slides;
        bool thumbnails;
    } cases[] = {
        {Json{{"slide", 2}, {"shape", "   "}}, Json::array({2}), true},
        {Json::object(), Json::array(), false},
    };
    const char* tools[] = {"render_slide", "read_slides"};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        hub.expect("POST", "/mcp/file/inspect").reply(200, R"({"presentation_url":"https://deck","slides":[]})");
        const Json result = call("file_call", on_deck(Json{{"tool", tools[i]}, {"args", cases[i].args}}));
        EXPECT_FALSE(is_error(result)) << result.dump();
        ASSERT_FALSE(sent().empty());
        const auto inspected = hub.requests().back();
        EXPECT_EQ(inspected.target, "/mcp/file/inspect");
        const Json body = json_text(inspected.body);
        EXPECT_EQ(body["presentation_url"], kEditorDeck) << tools[i];
        EXPECT_EQ(body["slides"], cases[i].slides) << tools[i];
        EXPECT_EQ(body["thumbnails"], cases[i].thumbnails) << tools[i];
        EXPECT_FALSE(body.contains("image_shape")) << tools[i];
    }
}

}  // namespace
