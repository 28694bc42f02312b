// The build-time packer: what it stores must decode, with a stock brotli
// decoder, to exactly the files it read, and its hash sources must equal
// those a stock SHA-256 tool gives for the bytes a web view will execute.
#include "asset_pack/pack.h"
#include "assets/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

namespace {

using assets_test::Files;
using Strings = std::vector<std::string>;

// A fixture for tests that compare the packer with stock programs. A fatal failure in SetUp keeps
// GoogleTest from running the test body, so a machine without one of these tools reports the
// missing tool and not a row of wrong digests.
class WithCommandLineTools : public testing::Test {
protected:
    void SetUp() override {
        // FAIL returns from SetUp at once, so the first absent tool is the one reported.
        for (const char* tool : {"brotli", "openssl", "base64"}) {
            if (const auto missing = assets_test::missing_command(tool)) FAIL() << *missing;
        }
    }
};

// The standard fixes the output sequence of mt19937 for a given seed, so a failing test sees the
// same bytes again on the next run. The low eight bits of each draw become one byte, zero bytes
// included.
std::string random_bytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(generator() & 0xFF);
    return bytes;
}

// Text that compresses well but is long enough for the encoder to split it
// into several meta-blocks.
std::string long_script(std::size_t lines) {
    std::string text;
    // The factor scatters the numbers: the first three lines end in 0, 7919 and 5831 (15838 -
    // 10007). Neighbouring lines thus differ while their wording repeats, which keeps the text
    // compressible.
    for (std::size_t i = 0; i < lines; ++i) {
        text += "export const value" + std::to_string(i) + " = " + std::to_string(i * 7919 % 10007) + ";\n";
    }
    return text;
}

// What counts is the text of an element, not its attributes: a script with src and no text yields
// nothing, while one with src and the text fallback() yields that text. The order of the results
// matters, since the vectors are compared element by element.
TEST(InlineScripts, finds_the_text_a_web_view_would_run) {
    struct Case {
        const char* name;
        std::string html;
        Strings scripts;
    };
    const Case cases[] = {
        {"in document order, skipping file scripts without text",
         "<head><script src=\"/a.js\"></script><script>one()</script></head><body><script>two()</script>",
         {"one()", "two()"}},
        {"any letter case, end tag with blanks", "<SCRIPT type=module>go()</Script >", {"go()"}},
        {"text is kept exactly, white space included", "<script>\n  a();\n</script><script>\n</script>",
         {"\n  a();\n", "\n"}},
        {"an empty element has no text", "<script></script><script src=x></script>", {}},
        {"a file script with text still has text", "<script src=\"/a.js\">fallback()</script>", {"fallback()"}},
        {"a script in a comment is no element", "<!-- <script>no()</script> --><script>yes()</script>", {"yes()"}},
        {"a script inside a raw-text element is text",
         "<title><script>no()</script></title><textarea><script>no()</script></textarea><style>p{}</style>"
         "<script>yes()</script>",
         {"yes()"}},
        {"> inside a quoted attribute does not end the tag", "<script data-x=\"a>b\" data-y='c>d'>yes()</script>",
         {"yes()"}},
        {"only its own end tag ends a script", "<script>s = \"</scripts> </scrip\"; t = '</div>';</script>",
         {"s = \"</scripts> </scrip\"; t = '</div>';"}},
        {"an element whose name only begins with script", "<scripting>no()</scripting><noscript>x</noscript>", {}},
        {"a script without an end tag runs to the end", "<p>x</p><script>tail()", {"tail()"}},
        {"a page without scripts", "<!doctype html><p>plain</p>", {}},
    };
    for (const Case& c : cases) {
        // The result is copied into a vector of strings, so the comparison is by content and a
        // failure prints both lists.
        const auto found = asset_pack::inline_scripts(c.html);
        EXPECT_EQ(Strings(found.begin(), found.end()), c.scripts) << c.name;
    }
}

TEST_F(WithCommandLineTools, hash_sources_equal_openssl_digests) {
    // The empty input exercises padding alone, while 70000 bytes span more than a thousand of
    // SHA-256's 64-byte blocks. The random input also brings in bytes that are not text.
    const std::string inputs[] = {"", "alert(1)", "'quoted' \"text\"\n", random_bytes(70000, 1)};
    for (const std::string& input : inputs) {
        const std::string source = asset_pack::hash_source(input);
        EXPECT_EQ(source, assets_test::openssl_hash_source(input)) << input.size() << " bytes";
        // A digest of 32 bytes takes 44 base64 characters, padding included. With the 8 characters
        // of 'sha256- in front, opening quote counted, and the closing quote behind, that makes
        // 53.
        EXPECT_EQ(source.size(), 53u);
    }
}

TEST_F(WithCommandLineTools, every_stream_decodes_with_brotli_to_the_file_it_came_from) {
    const Files files = {
        {"index.html", "<!doctype html><script>boot()</script>"},
        {"empty.txt", ""},
        {"fonts/latin.woff2", random_bytes(300000, 2)},  // incompressible: stored meta-blocks
        {"big/app.js", long_script(60000)},              // several meta-blocks
        {"deep/er/still/name with space.css", "p { color: red }"},
        {"caf\xC3\xA9.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>"},
    };
    const auto front_end = assets_test::pack_files(files);
    // The table is a result that may hold an error. Asserting it here ends the test before the
    // dereferences below.
    ASSERT_TRUE(front_end->table);

    // Table keys are the relative paths with a slash in front, so deep/er/still/name with
    // space.css is found as /deep/er/still/name with space.css, its blanks and any non-ASCII bytes
    // unchanged. Using sets keeps the order of iteration out of the comparison.
    std::set<std::string> expected_keys;
    for (const auto& [path, content] : files) expected_keys.insert("/" + path);
    std::set<std::string> keys;
    for (const auto& entry : front_end->table->iter()) keys.insert(std::string(entry.path));
    EXPECT_EQ(keys, expected_keys);

    for (const auto& [path, content] : files) {
        const auto entry = front_end->table->find("/" + path);
        ASSERT_TRUE(entry) << path;
        // The low four bits of the first byte give the window: 0xB is 22 bits.
        ASSERT_FALSE(entry->stored.empty()) << path;
        EXPECT_EQ(static_cast<unsigned char>(entry->stored[0]) & 0x0F, 0x0Bu) << path;
        // The size is recorded beside the stream and describes the decoded file, not the stored
        // bytes. For empty.txt it is 0 although the stream itself is not empty.
        EXPECT_EQ(entry->decoded_size, content.size()) << path;
        // The command line program decodes here, not assets::brotli_decode, so a mistake shared by
        // the packer and the program's own decoder would still show.
        const auto decoded = assets_test::brotli_cli_decode(entry->stored);
        ASSERT_TRUE(decoded) << "brotli refused the stream of " << path;
        // The contents are compared inside EXPECT_TRUE because EXPECT_EQ would print both on a
        // mismatch, and the long script alone is close to two million bytes.
        EXPECT_TRUE(*decoded == content) << path << " does not decode to its file";
    }
    // The index 3 means big/app.js, so this line depends on the order of the list above. The
    // lookup needs no check of its own: the loop has already asserted that every fixture file has
    // an entry.
    EXPECT_LT(front_end->table->find("/big/app.js")->stored.size(), files[3].second.size() / 4);
}

TEST_F(WithCommandLineTools, scripts_give_global_hashes_and_pages_their_inline_ones) {
    // The first two entries must stay first, since the expected global hashes are taken from
    // files[0] and files[1]. The JSON file and the .js.map file are there to show that neither
    // counts as a script.
    const Files files = {
        {"app.js", "console.log('app');\n"},
        {"vendor/pdf.min.mjs", "export const pdf = 1;\n"},
        {"data.json", "{\"not\": \"a script\"}"},
        {"notes.js.map", "{}"},
        {"index.html", "<script src=/app.js></script><script>first()</script><p>x</p><script>\nsecond()\n</script>"},
        {"editor/index.html", "<script>editor()</script>"},
        {"presenter.html", "<script src=/app.js></script>"},
    };
    const auto front_end = assets_test::pack_files(files);
    ASSERT_TRUE(front_end->table);
    const auto& table = *front_end->table;

    // Collected as a set because the order of global hashes among themselves is not part of what
    // is tested.
    std::set<std::string> global;
    for (const auto& hash : table.global_script_hashes()) {
        EXPECT_EQ(hash.directive, "script-src");
        global.insert(std::string(hash.source));
    }
    EXPECT_EQ(global, (std::set<std::string>{assets_test::openssl_hash_source(files[0].second),
                                             assets_test::openssl_hash_source(files[1].second)}));

    // script_hashes lists the global hashes first and the page's own after them, so skipping
    // global.size() entries leaves the page's. For /index.html that is entries 2 and 3 of four.
    // The skip count comes from a set, so it fits as long as no global hash is repeated.
    const auto page_hashes = [&](std::string_view page) {
        Strings sources;
        const auto all = table.script_hashes(page);
        for (std::size_t i = global.size(); i < all.size(); ++i) sources.emplace_back(all[i].source);
        return sources;
    };
    // The line breaks around second() belong to the hashed text. A browser hashes everything
    // between the tags, so a trimmed text would give a source that matches nothing.
    EXPECT_EQ(page_hashes("/index.html"),
              (Strings{assets_test::openssl_hash_source("first()"), assets_test::openssl_hash_source("\nsecond()\n")}));
    EXPECT_EQ(page_hashes("/editor/index.html"), (Strings{assets_test::openssl_hash_source("editor()")}));
    EXPECT_EQ(page_hashes("/presenter.html"), Strings{});
    // Every page has a list, also an empty one; nothing else does.
    const auto pages = table.pages();
    // The pages come out sorted by path, whatever order the files were given in.
    EXPECT_EQ(Strings(pages.begin(), pages.end()), (Strings{"/editor/index.html", "/index.html", "/presenter.html"}));
}

TEST(PackFolder, reports_a_missing_folder_and_lists_what_it_read_for_the_build) {
    hubtest::TempDir dir;
    // The folder is never created, so the packer has to answer with an error that names the full
    // path.
    const auto missing = asset_pack::pack_folder(dir / "absent");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "not a folder: " + (dir / "absent").string());

    const auto front_end = assets_test::pack_files({{"index.html", "x"}, {"js/a b.js", "y"}});
    ASSERT_TRUE(front_end->table);
    const auto& root = front_end->folder.path();
    auto inputs = front_end->packed.inputs;
    std::sort(inputs.begin(), inputs.end());
    // Folders are listed as well as files. A file added to a folder changes the folder's own
    // modification time, which lets the build tool notice it although no listed file has changed.
    EXPECT_EQ(inputs, (std::vector<std::filesystem::path>{root, root / "index.html", root / "js", root / "js/a b.js"}));

    // The output follows makefile rules, where a blank, # and $ have meanings of their own. A
    // blank becomes a backslash and a blank, # gets a backslash, and $ is doubled, so /in/$x is
    // written /in/$$x.
    EXPECT_EQ(asset_pack::dependency_file("/out/front-end.blob", {"/in", "/in/a b#1.js", "/in/$x"}),
              "/out/front-end.blob: \\\n  /in \\\n  /in/a\\ b\\#1.js \\\n  /in/$$x\n");
}

// The table linked into this executable is the build's front-end folder,
// packed: same paths, same bytes, and the hashes of its scripts.
TEST_F(WithCommandLineTools, the_embedded_table_is_the_front_end_folder) {
    const auto& embedded = assets::embedded_table();
    ASSERT_TRUE(embedded.ok()) << embedded.error();
    const std::filesystem::path folder = HUB_FRONT_END_DIR;

    std::set<std::string> files;
    std::set<std::string> expected_global;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        // Folders are passed over because the table has entries for files alone.
        if (!entry.is_regular_file()) continue;
        // generic_string writes forward slashes on every platform, which is the form table keys
        // have.
        const std::string key = "/" + entry.path().lexically_relative(folder).generic_string();
        files.insert(key);
        if (key.ends_with(".js") || key.ends_with(".mjs")) {
            expected_global.insert(assets_test::openssl_hash_source(hubtest::read_file(entry.path())));
        }
    }
    std::set<std::string> keys;
    for (const auto& entry : embedded->iter()) {
        keys.insert(std::string(entry.path));
        const auto decoded = assets_test::brotli_cli_decode(entry.stored);
        ASSERT_TRUE(decoded) << entry.path;
        // The leading slash has to go before the join: appending an absolute path to a
        // std::filesystem::path replaces the left side, and the file would be looked for at the
        // root of the disk.
        EXPECT_TRUE(*decoded == hubtest::read_file(folder / std::string(entry.path.substr(1)))) << entry.path;
    }
    // Equality works both ways: a file that was not packed fails here, and so does an entry whose
    // file is gone from the folder.
    EXPECT_EQ(keys, files);

    std::set<std::string> global;
    for (const auto& hash : embedded->global_script_hashes()) global.insert(std::string(hash.source));
    EXPECT_EQ(global, expected_global);
    // Two empty sets would also be equal, so this makes sure the comparison above covered at least
    // one script.
    EXPECT_FALSE(global.empty());
}

}  // namespace
