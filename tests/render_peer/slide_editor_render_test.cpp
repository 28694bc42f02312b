// `slide-editor render` on the shared corpus: every shown slide written as a
// PNG that pngcheck accepts, as wide as asked, with the very pixels the Hub's
// slide pictures (slide_render::png) give the same deck, slide and width; a
// hidden slide listed and left out; and the exit codes and messages of a
// deck that cannot be read and of bad arguments.
#include "slide_render/slide_render.h"
#include "support/child_process.h"
#include "support/peers.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the command-line tool as a child process and judges it by its exit code, its output streams
// and the files it leaves. The fixture gives each test a fresh scratch folder and a helper that
// prepends the tool and its render command. The first test compares the PNG files with pictures
// made in-process by slide_render from the same deck bytes; the others cover a single chosen slide
// and the failures. The tool's path comes from the SLIDE_EDITOR macro, which the build must
// define.
const std::string kTool = SLIDE_EDITOR;

// A file that cannot be opened reads as an empty string, not an error, so callers check for
// emptiness where it matters. Binary mode keeps the bytes exact for the comparison of PNGs.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A PNG starts with an 8-byte signature, then a chunk length of 4 bytes and the type at offset 12,
// which puts the width at 16 to 19, high byte first. Bytes 00 00 03 C0 give 3 * 256 + 192 = 960.
// The cast to unsigned char stops C0 from being sign-extended. Anything else returns 0, which
// matches no requested width.
std::uint32_t png_width(const std::string& png) {
    if (png.size() < 24 || png.compare(12, 4, "IHDR") != 0) return 0;
    std::uint32_t w = 0;
    for (int i = 16; i < 20; ++i) w = (w << 8) | static_cast<unsigned char>(png[i]);
    return w;
}

// The parser throws on a line that is not JSON, a blank one included, so stray text on standard
// output fails the test.
std::vector<nlohmann::json> json_lines(const std::string& out) {
    std::vector<nlohmann::json> rows;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) rows.push_back(nlohmann::json::parse(line));
    return rows;
}

class SlideEditorRender : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's folder;
        // clearing it first removes what an earlier run with the same id may have left.
        dir_ = fs::temp_directory_path() / ("slide-editor-render-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ignored;
        // The error_code overload does not throw on a file system error, so a failed clean-up does
        // not fail the test.
        fs::remove_all(dir_, ignored);
    }
    hubtest::Finished render(std::vector<std::string> args) {
        args.insert(args.begin(), {kTool, "render"});
        return hubtest::run_to_end(std::move(args), 600s);
    }
    fs::path dir_;
};

// Decks of fills and backgrounds, pictures and metafiles, charts, effects
// drawn single-threaded (glows, shadows, bevels) and a hidden slide.
const char* const kDecks[] = {"poi-backgrounds.pptx", "pypptx-dml-fill.pptx", "pypptx-cht-chart-type.pptx",
                              "poi-60810.pptx", "poi-54542_cropped_bitmap.pptx", "pypptx-sld-background.pptx"};

TEST_F(SlideEditorRender, CorpusSlidesAreValidPngsOfTheWidthWithTheHubsPixels) {
    HUB_NEED("pngcheck", "corpus/pptx");
    for (const char* name : kDecks) {
        const fs::path deck = peers::shared("corpus/pptx") / name;
        const std::string bytes = read_text(deck);
        ASSERT_FALSE(bytes.empty()) << name << " is missing from the corpus";
        const auto hub_deck = slide_render::load(bytes);
        ASSERT_TRUE(hub_deck.ok()) << name << ": " << hub_deck.error();
        for (const std::uint32_t width : {960u, 333u}) {
            // Each deck and width has its own folder, so a file from the 960 pass cannot stand in
            // for one missing at 333.
            const fs::path out = dir_ / (std::string(name) + "-" + std::to_string(width));
            const auto done = render({deck.string(), "--width", std::to_string(width), "--out", out.string()});
            ASSERT_EQ(done.exit_code, 0) << name << ": " << done.err;
            const auto rows = json_lines(done.out);
            // Fatal on mismatch, because the loop below uses the row index as the slide index for
            // the Hub's deck as well.
            ASSERT_EQ(rows.size(), (*hub_deck)->slides.size()) << name << ": a line per slide";
            for (std::size_t i = 0; i < rows.size(); ++i) {
                const auto& row = rows[i];
                EXPECT_EQ(row["slide"], i + 1) << name;
                const fs::path png = out / ("slide-" + std::to_string(i + 1) + ".png");
                // A hidden slide still has its row, which keeps rows and slides in step, but its
                // picture name is null and no file may exist.
                if (row["hidden"] == true) {
                    EXPECT_TRUE(row["png"].is_null()) << name << " slide " << i + 1;
                    EXPECT_FALSE(fs::exists(png)) << name << " slide " << i + 1 << " is hidden";
                    continue;
                }
                ASSERT_EQ(row["png"], png.filename().string()) << name;
                const auto check = hubtest::run_to_end({"pngcheck", "-q", png.string()}, 60s);
                EXPECT_EQ(check.exit_code, 0) << png << ": " << check.out << check.err;
                // The width is checked in the file's own header as well as in the reported row, so
                // the two cannot disagree unnoticed.
                const std::string ours = read_text(png);
                EXPECT_EQ(png_width(ours), width) << png;
                EXPECT_EQ(row["width"], width) << png;
                const auto hubs = slide_render::png(**hub_deck, i, width);
                ASSERT_TRUE(hubs.ok()) << name << " slide " << i + 1 << ": " << hubs.error();
                // One encoder over the same pixels: the same bytes.
                EXPECT_TRUE(ours == std::string((*hubs)->begin(), (*hubs)->end()))
                    << name << " slide " << i + 1 << " at " << width << " px differs from the Hub's picture";
            }
        }
    }
}

TEST_F(SlideEditorRender, OneSlideByNumberIsDrawnHiddenOrNot) {
    HUB_NEED("corpus/pptx");
    const fs::path deck = peers::shared("corpus/pptx") / "poi-backgrounds.pptx";
    const auto done = render({deck.string(), "--slide", "3", "--out", dir_.string()});
    ASSERT_EQ(done.exit_code, 0) << done.err;
    const auto rows = json_lines(done.out);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["slide"], 3);
    EXPECT_EQ(rows[0]["width"], 960) << "960 pixels unless asked";
    std::vector<std::string> files;
    // The whole folder listing is compared, so a leftover temporary file would fail as surely as a
    // second slide. This relies on the output going straight into the otherwise empty scratch
    // folder.
    for (const auto& entry : fs::directory_iterator(dir_)) files.push_back(entry.path().filename().string());
    EXPECT_EQ(files, std::vector<std::string>{"slide-3.png"}) << "only that slide, and no partial file";
}

TEST_F(SlideEditorRender, UnreadableDecksAndBadArgumentsGiveTheirCodesAndMessages) {
    HUB_NEED("corpus/pptx");
    const fs::path zip = dir_ / "not-a-deck.zip";
    // An empty zip archive: its end record alone.
    std::ofstream(zip, std::ios::binary) << std::string("PK\x05\x06", 4) << std::string(18, '\0');
    const fs::path missing = dir_ / "missing.pptx";
    const std::string deck = (peers::shared("corpus/pptx") / "poi-backgrounds.pptx").string();
    const fs::path out = dir_ / "out";
    // Code 1 stands for a deck that cannot be read or lacks the slide, code 2 for wrong arguments.
    // Messages are matched as substrings; those ending in a colon and a space leave the reason
    // after it open. The width limits are probed just outside, at 15 and 16001.
    const struct {
        std::vector<std::string> args;
        int code;
        std::string message;
    } cases[] = {
        {{zip.string(), "--out", out.string()}, 1, "slide-editor: cannot read " + zip.string() + ": "},
        {{missing.string(), "--out", out.string()}, 1,
         "slide-editor: cannot read " + missing.string() + ": No such file or directory"},
        {{dir_.string(), "--out", out.string()}, 1, "slide-editor: cannot read " + dir_.string() + ": "},
        {{deck, "--slide", "5", "--out", out.string()}, 1, "has no slide 5 (it has 4)"},
        {{deck, "--slide", "0", "--out", out.string()}, 2, "--slide takes a slide number from 1, not \"0\""},
        {{deck, "--slide", "x", "--out", out.string()}, 2, "--slide takes a slide number from 1"},
        {{deck, "--width", "0", "--out", out.string()}, 2, "--width takes whole pixels from 16 to 16000, not \"0\""},
        {{deck, "--width", "16001", "--out", out.string()}, 2, "--width takes whole pixels from 16 to 16000"},
        {{deck, "--width", "15", "--out", out.string()}, 2, "--width takes whole pixels from 16 to 16000"},
        {{deck}, 2, "render needs --out DIR"},
        {{"--out", out.string()}, 2, "render needs a deck"},
        {{deck, deck, "--out", out.string()}, 2, "render takes one deck"},
        {{deck, "--out", out.string(), "--scale", "2"}, 2, "unknown option --scale"},
    };
    for (const auto& c : cases) {
        const auto done = render(c.args);
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        EXPECT_EQ(done.exit_code, c.code) << shown << done.err;
        EXPECT_NE(done.err.find(c.message), std::string::npos) << shown << "\n" << done.err;
        // The usage text must appear for code 2 and must be absent for code 1, so the comparison
        // checks both directions at once.
        EXPECT_EQ(done.err.find("usage:") != std::string::npos, c.code == 2) << shown << done.err;
        EXPECT_TRUE(done.out.empty()) << shown;
        // The cases share one output folder, which works because none of them may write a picture:
        // a file left by one would make the later ones fail too.
        EXPECT_FALSE(fs::exists(out / "slide-1.png")) << shown;
    }
}

}  // namespace
