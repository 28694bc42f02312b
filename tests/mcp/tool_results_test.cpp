// Tool results and what the pipeline adds to a tool's reply text.
#include "mcp/tool_results.h"

#include "crypto/crypto.h"
#include "paths/paths.h"
#include "support/env.h"
#include "support/json_text.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
namespace tools = mcp::tools;
using hubtest::json_text;

const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "IHDR-and-the-rest";

TEST(ToolResults, text_and_image_results_hold_their_items_in_order) {
    EXPECT_EQ(tools::text_result("done", false), json_text(R"({"content":[{"text":"done","type":"text"}],"isError":false})"));
    EXPECT_EQ(tools::text_result("", true), json_text(R"({"content":[{"text":"","type":"text"}],"isError":true})"));
    EXPECT_EQ(tools::image_result("iVBO", "chart"),
              json_text(R"({"content":[{"data":"iVBO","mimeType":"image/png","type":"image"},)"
                        R"({"text":"chart","type":"text"}],"isError":false})"));
}

TEST(ToolResults, with_duration_adds_the_elapsed_time_where_the_text_can_take_it) {
    struct Case { const char* text; const char* expected; };
    const Case cases[] = {
        {R"({"a":1})", "{\n  \"a\": 1,\n  \"duration_ms\": 42\n}"},
        {" \n{\"duration_ms\":1,\"b\":{\"z\":1,\"a\":[2]}}",
         "{\n  \"b\": {\n    \"a\": [\n      2\n    ],\n    \"z\": 1\n  },\n  \"duration_ms\": 42\n}"},
        {"[1, 2]", "[1, 2]"},
        {"{not json", "{not json"},
        {"{\"a\":1} trailing", "{\"a\":1} trailing"},
        {"status: written", "status: written\nduration_ms: 42"},
        {"", "\nduration_ms: 42"},
        {"[{\"a\":1}]", "[{\"a\":1}]"},
        {"\t[not json", "\t[not json\nduration_ms: 42"},
        {"[list_charts] argument \"limit\" must be an integer.", "[list_charts] argument \"limit\" must be an integer.\nduration_ms: 42"},
    };
    for (const auto& c : cases) EXPECT_EQ(tools::with_duration(c.text, 42), c.expected) << c.text;
    EXPECT_EQ(tools::with_duration("x", UINT64_MAX), fmt::format("x\nduration_ms: {}", UINT64_MAX));
}

TEST(ToolResults, changed_slide_numbers_reads_the_first_list_line_only) {
    struct Case { const char* text; std::vector<std::uint64_t> numbers; };
    const Case cases[] = {
        {"status: written\nslides_changed: [3, 1, x, +2, -4]]\n", {3, 1, 2}},
        {"slides_changed: [2]\r\nslides_changed: [9]", {2}},
        {"slides_changed: [ 5 ,5,, 18446744073709551616, 18446744073709551615 ]", {5, 5, 18446744073709551615u}},
        {"slides_changed: []", {}},
        {"  slides_changed: [1]", {}},
        {"no list here", {}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(tools::changed_slide_numbers(c.text), c.numbers) << c.text;
}

TEST(ToolResults, only_a_written_google_deck_with_changed_slides_gets_thumbnails) {
    constexpr const char* kWritten = "presentation_url: https://docs.google.com/presentation/d/x\nstatus: written\nslides_changed: [2]";
    struct Case { const char* text; bool wanted; bool show; };
    const Case cases[] = {
        {kWritten, true, true},
        {kWritten, false, false},
        {"presentation_url: u\n  status: written  \r\nslides_changed: [1, 4]", true, true},
        {"presentation_url: u\nstatus: not written\nslides_changed: [2]", true, false},
        {"file_path: /a.pptx\nstatus: written\nslides_changed: [2]", true, false},
        {" presentation_url: u\nstatus: written\nslides_changed: [2]", true, false},
        {"presentation_url: u\nstatus: written\nslides_changed: []", true, false},
        {"presentation_url: u\nstatus: written, 1 warning\nslides_changed: [2]", true, false},
    };
    for (const auto& c : cases) EXPECT_EQ(tools::written_slides_to_show(c.text, c.wanted), c.show) << c.text;
}

TEST(ToolResults, editor_reply_becomes_lines_with_an_optional_image_first) {
    struct Case { const char* reply; const char* result; };
    const Case cases[] = {
        {R"({"ok":false})", R"({"content":[{"text":"Failed.","type":"text"}],"isError":true})"},
        {R"({"ok":"true","error":""})", R"({"content":[{"text":"Failed.","type":"text"}],"isError":true})"},
        {R"({"ok":false,"error":"locked","text":"ignored","status":"open"})",
         R"({"content":[{"text":"locked\nstatus: open","type":"text"}],"isError":true})"},
        {R"({"ok":true,"status":"saved"})", R"({"content":[{"text":"status: saved","type":"text"}],"isError":false})"},
        {R"({"ok":true})", R"({"content":[{"text":"","type":"text"}],"isError":false})"},
        {R"({"ok":true,"text":"Done.","status":"saved","kind":"deck","file_path":"/d/a.pptx","image_png":"not checked"})",
         R"({"content":[{"data":"not checked","mimeType":"image/png","type":"image"},)"
         R"({"text":"Done.\nfile_path: /d/a.pptx\nkind: deck\nstatus: saved","type":"text"}],"isError":false})"},
        {R"({"ok":true,"text":"","kind":7,"image_png":null})", R"({"content":[{"text":"","type":"text"}],"isError":false})"},
        {R"([true])", R"({"content":[{"text":"Failed.","type":"text"}],"isError":true})"},
    };
    for (const auto& c : cases) EXPECT_EQ(tools::editor_reply_content(json_text(c.reply)), json_text(c.result)) << c.reply;
}

// The picture's text, a megabyte of base64, ends up in the result without a
// copy: every copy of it was paid on each render_slide an agent made.
TEST(EditorReplyContent, moves_the_picture_into_the_result) {
    core::Json reply = core::Json::object();
    reply["ok"] = true;
    reply["text"] = "picture: slide 1 (index 0), 960 px wide";
    reply["image_png"] = std::string(1 << 20, 'Q');
    const char* text = reply["image_png"].get_ref<const std::string&>().data();
    const core::Json result = tools::editor_reply_content(std::move(reply));
    const core::Json& image = result["content"][0];
    EXPECT_EQ(image["type"], "image");
    EXPECT_EQ(image["mimeType"], "image/png");
    EXPECT_EQ(image["data"].get_ref<const std::string&>().data(), text);
    EXPECT_EQ(image["data"].get_ref<const std::string&>().size(), std::size_t{1} << 20);
    EXPECT_EQ(result["content"][1]["text"], "picture: slide 1 (index 0), 960 px wide");
}

// Pictures on disk in the folders the Hub writes to, and in places it does not.
class ThumbnailTest : public testing::Test {
protected:
    ThumbnailTest() {
        // Not isolated: the product, data and temporary folders are then three
        // separate places, each of which must count.
        home.env().unset("PLOTWRIGHT_EVAL").unset("XDG_DATA_HOME").set("TMPDIR", shared_temp.path().string());
        product = *paths::plotwright_dir();
        app_data = *paths::app_data_dir();
        private_temp = *paths::private_temp_dir();
    }

    // The items with_thumbnails attaches after the text, as caption and data pairs.
    std::vector<std::pair<std::string, std::string>> attached(const std::string& text) {
        const core::Json result = tools::with_thumbnails(text);
        EXPECT_EQ(result["isError"], false);
        EXPECT_EQ(result["content"][0], (core::Json{{"text", text}, {"type", "text"}}));
        std::vector<std::pair<std::string, std::string>> items;
        for (std::size_t i = 1; i + 1 < result["content"].size(); i += 2) {
            const core::Json& caption = result["content"][i];
            const core::Json& image = result["content"][i + 1];
            EXPECT_EQ(caption["type"], "text");
            EXPECT_EQ(image["type"], "image");
            EXPECT_EQ(image["mimeType"], "image/png");
            items.emplace_back(caption["text"], *crypto::base64_decode(image["data"].get<std::string>()));
        }
        EXPECT_EQ(result["content"].size() % 2, 1u);
        return items;
    }

    hubtest::TempDir shared_temp;
    hubtest::IsolatedHome home;
    fs::path product, app_data, private_temp;
};

TEST_F(ThumbnailTest, attaches_pngs_from_the_hubs_own_folders_in_line_order) {
    hubtest::write_file(product / "exports" / "a.png", kPng + "a");
    hubtest::write_file(app_data / "thumbs" / "b.png", kPng + "b");
    hubtest::write_file(private_temp / "c.png", kPng + "c");
    const std::string a = (product / "exports" / "a.png").string();
    const std::string b = (app_data / "thumbs" / "b.png").string();
    const std::string c = (private_temp / "c.png").string();

    const std::string text = fmt::format("slides: 3\nthumbnail_png: {}\n  image_png: {}\r\nthumbnail_png:  {}  \n"
                                         "thumbnail_png: {}\nthumbnail_png: {}/missing.png",
                                         b, a, c, b, product.string());
    const std::vector<std::pair<std::string, std::string>> expected{
        {fmt::format("thumbnail {}:", b), kPng + "b"},
        {fmt::format("thumbnail {}:", a), kPng + "a"},
        {fmt::format("thumbnail  {}:", c), kPng + "c"},
        {fmt::format("thumbnail {}:", b), kPng + "b"},
    };
    EXPECT_EQ(attached(text), expected);
}

TEST_F(ThumbnailTest, skips_every_file_the_hub_did_not_write_itself) {
    const fs::path outside = shared_temp.path() / "loose.png";
    hubtest::write_file(outside, kPng);
    hubtest::write_file(*paths::user_home_dir() / "escape.png", kPng);
    hubtest::write_file(product / "notes.txt", "not a picture");
    hubtest::write_file(product / "session.png", "{\"token\":\"secret\"}");
    hubtest::write_file(product / "inside.png", kPng);
    fs::create_symlink(outside, product / "link-out.png");
    fs::create_directories(product / "folder.png");
    ASSERT_EQ(::mkfifo((product / "fifo.png").c_str(), 0600), 0);
    // A file just over the limit, with the right beginning; sparse, so cheap.
    hubtest::write_file(product / "huge.png", kPng);
    fs::resize_file(product / "huge.png", tools::kMaxThumbnailBytes + 1);

    const std::string refused[] = {
        outside.string(),
        (product / "notes.txt").string(),
        (product / "session.png").string(),
        (product / "link-out.png").string(),
        (product / "folder.png").string(),
        (product / "fifo.png").string(),
        (product / "huge.png").string(),
        (product / ".." / "escape.png").string(),
        product.string(),
        "relative.png",
        "",
    };
    for (const auto& name : refused) {
        EXPECT_TRUE(attached(fmt::format("thumbnail_png: {}", name)).empty()) << name;
    }
}

TEST_F(ThumbnailTest, follows_links_that_stay_inside_the_hubs_folders) {
    hubtest::write_file(app_data / "real.png", kPng + "r");
    fs::create_directories(product);
    fs::create_symlink(app_data / "real.png", product / "alias.png");
    // A link to a folder outside does not carry its files in.
    fs::create_directory_symlink(shared_temp.path(), product / "outside-dir");
    hubtest::write_file(shared_temp.path() / "x.png", kPng);

    const std::string alias = (product / "alias.png").string();
    const std::string through = (product / "outside-dir" / "x.png").string();
    const std::vector<std::pair<std::string, std::string>> expected{{fmt::format("thumbnail {}:", alias), kPng + "r"}};
    EXPECT_EQ(attached(fmt::format("thumbnail_png: {}\nthumbnail_png: {}", through, alias)), expected);
}

TEST_F(ThumbnailTest, a_missing_first_file_leaves_the_text_and_the_second) {
    hubtest::write_file(product / "two.png", kPng);
    const std::string two = (product / "two.png").string();
    const core::Json result =
        tools::with_thumbnails(fmt::format("thumbnail_png: {}/one.png\nthumbnail_png: {}", product.string(), two));
    ASSERT_EQ(result["content"].size(), 3u);
    EXPECT_EQ(result["content"][1]["text"], fmt::format("thumbnail {}:", two));
    EXPECT_EQ(result["content"][2]["data"], crypto::base64_encode(kPng));
}

}  // namespace
