/*
 * Tests gslides::compile::picture_png, which turns JPEG bytes into PNG bytes, by setting its
 * output against command-line tools. ImageMagick draws pictures into a temporary folder, their
 * bytes go through the converter, and the result is written back to disk for pngcheck, identify
 * and compare, with djpeg supplying the reference pixels. Further tests check that bytes without a
 * JPEG start come back as they were, that broken JPEGs give an error with a reason, and that an
 * oversized picture is refused quickly.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gslides/compile.h"

#include <fmt/format.h>
#include "support/child_process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string and no error.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The temporary stream is closed at the end of the statement, so the file is complete before a
// child process opens it.
void spill(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// A folder of its own for one test, removed after it.
class PictureFolder : public ::testing::Test {
   protected:
    void SetUp() override {
        // Checked before the folder is made: a fatal failure here ends SetUp, and GoogleTest then
        // skips the test body.
        for (const char* tool : {"convert", "identify", "compare", "djpeg", "pngcheck"}) {
            if (!hubtest::on_path(tool)) GTEST_FAIL() << tool << " is missing: run scripts/install-deps.sh";
        }
        // mkdtemp writes the final name over the six X's, so it needs a writable buffer, and name
        // holds the real path afterwards.
        std::string name = (fs::temp_directory_path() / "gslides-pictures-XXXXXX").string();
        ASSERT_NE(::mkdtemp(name.data()), nullptr);
        folder_ = name;
    }
    void TearDown() override {
        // TearDown runs even when SetUp failed; folder_ is still empty if no folder was made.
        if (!folder_.empty()) fs::remove_all(folder_);
    }

    hubtest::Finished run(std::vector<std::string> args) { return hubtest::run_to_end(std::move(args), 60s); }

    // A picture ImageMagick draws: a gradient under noise, so that every
    // block of the JPEG carries detail.
    fs::path draw(const std::string& name, const std::vector<std::string>& options) {
        const fs::path file = folder_ / name;
        // 67 and 45 are not multiples of 8 or 16, so the last column and row of JPEG blocks are
        // only partly used (67 = 8 × 8 + 3) and the cropping is tested too. -attenuate has to come
        // before +noise, which reads it; the caller's options follow the drawing and apply to the
        // finished picture.
        std::vector<std::string> args = {"convert",    "-size", "67x45",  "gradient:#1a7fd0-#f2c230",
                                         "-attenuate", "3",     "+noise", "Gaussian"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(file.string());
        const auto made = run(args);
        // Not an ASSERT, because those return without a value and this method must answer a path.
        EXPECT_EQ(made.exit_code, 0) << made.err;
        return file;
    }

    fs::path folder_;
};

TEST_F(PictureFolder, jpegs_become_pngs_with_djpegs_pixels) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
    };
    // Between them the cases take in baseline and progressive coding, one, three and four
    // channels, and colour stored at half resolution.
    const std::vector<Case> cases = {
        {"baseline.jpg", {"-interlace", "none", "-quality", "85"}},
        {"progressive.jpg", {"-interlace", "plane", "-quality", "70"}},
        {"greyscale.jpg", {"-colorspace", "Gray", "-quality", "90"}},
        {"subsampled.jpg", {"-sampling-factor", "2x2", "-interlace", "plane"}},
        {"cmyk.jpg", {"-colorspace", "CMYK", "-quality", "90"}},
    };
    for (const auto& c : cases) {
        const fs::path jpeg = draw(c.name, c.options);
        const auto png = gslides::compile::picture_png(slurp(jpeg));
        ASSERT_TRUE(png.ok()) << c.name << ": " << png.error();
        EXPECT_TRUE(png->starts_with("\x89PNG\r\n\x1a\n")) << c.name;
        const fs::path written = folder_ / (std::string(c.name) + ".png");
        spill(written, *png);

        const auto checked = run({"pngcheck", "-q", written.string()});
        EXPECT_EQ(checked.exit_code, 0) << c.name << ": " << checked.out << checked.err;

        const auto size_of_jpeg = run({"identify", "-format", "%w %h", jpeg.string()});
        const auto size_of_png = run({"identify", "-format", "%w %h", written.string()});
        EXPECT_EQ(size_of_png.out, size_of_jpeg.out) << c.name;
        EXPECT_EQ(size_of_png.out, "67 45") << c.name;

        // The extension is the general .pnm because djpeg writes a PGM for a greyscale JPEG even
        // under -ppm.
        const fs::path reference = folder_ / (std::string(c.name) + ".pnm");
        const auto decoded = run({"djpeg", "-ppm", "-outfile", reference.string(), jpeg.string()});
        ASSERT_EQ(decoded.exit_code, 0) << decoded.err;
        // compare writes the count of differing pixels to standard error.
        const auto compared = run({"compare", "-metric", "AE", written.string(), reference.string(), "null:"});
        EXPECT_EQ(compared.exit_code, 0) << c.name << ": " << compared.err;
        EXPECT_EQ(compared.err, "0") << c.name;
    }
}

TEST_F(PictureFolder, a_changed_pixel_shows_in_the_comparison) {
    // The comparison above can fail: one pixel off is counted.
    const fs::path jpeg = draw("plain.jpg", {"-quality", "85"});
    const auto png = gslides::compile::picture_png(slurp(jpeg));
    ASSERT_TRUE(png.ok()) << png.error();
    const fs::path written = folder_ / "plain.png";
    spill(written, *png);
    const fs::path altered = folder_ / "altered.png";
    const auto drawn = run({"convert", written.string(), "-fill", "#ff00ff", "-draw", "point 3,4", altered.string()});
    ASSERT_EQ(drawn.exit_code, 0) << drawn.err;
    const auto compared = run({"compare", "-metric", "AE", written.string(), altered.string(), "null:"});
    // The exit code is left out here, since compare ends with a non-zero one when the pictures
    // differ.
    EXPECT_EQ(compared.err, "1");
}

TEST_F(PictureFolder, other_bytes_come_back_unchanged) {
    const std::string png = slurp(draw("picture.png", {}));
    ASSERT_TRUE(png.starts_with("\x89PNG"));
    // Lengths are given because the literals hold zero bytes: without the 10, the GIF header would
    // end after 7. The two FF D8 inputs begin like a JPEG but have no FF as third byte, so they
    // too must pass through.
    const std::vector<std::string> inputs = {png, std::string("GIF89a\x01\x00\x01\x00", 10), std::string("\xFF\xD8", 2),
                                             std::string("\xFF\xD8\x00\xFF", 4), ""};
    for (const auto& bytes : inputs) {
        const auto out = gslides::compile::picture_png(bytes);
        ASSERT_TRUE(out.ok()) << out.error();
        EXPECT_EQ(*out, bytes);
    }
}

TEST_F(PictureFolder, a_broken_jpeg_is_refused_with_the_decoders_reason) {
    const std::string jpeg = slurp(draw("whole.jpg", {"-quality", "85"}));
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"cut in half", jpeg.substr(0, jpeg.size() / 2)},
        {"only a start marker", std::string("\xFF\xD8\xFF", 3)},
        {"garbage after the marker", std::string("\xFF\xD8\xFF") + std::string(200, 'x')},
    };
    for (const auto& [name, bytes] : cases) {
        const auto out = gslides::compile::picture_png(bytes);
        ASSERT_FALSE(out.ok()) << name;
        EXPECT_TRUE(out.error().starts_with("could not read the JPEG: ")) << name << ": " << out.error();
        // A message longer than the prefix proves that a reason follows it.
        EXPECT_GT(out.error().size(), std::string("could not read the JPEG: ").size()) << name;
    }
}

// The JPEG with its frame header claiming another size: the bytes after
// the start-of-frame marker are its length, the sample precision, then the
// height and the width, big-endian.
std::string claiming_size(std::string jpeg, unsigned width, unsigned height) {
    // Starts after the two-byte start-of-image marker, and the bound keeps at + 8, the last byte
    // written, inside the string. C0 marks a baseline frame and C2 a progressive one. A height of
    // 5001 is 0x1389, stored as 13 at at + 5 and 89 at at + 6.
    for (std::size_t at = 2; at + 8 < jpeg.size(); ++at) {
        const auto marker = static_cast<unsigned char>(jpeg[at + 1]);
        if (static_cast<unsigned char>(jpeg[at]) != 0xFF || (marker != 0xC0 && marker != 0xC2)) continue;
        jpeg[at + 5] = static_cast<char>(height >> 8);
        jpeg[at + 6] = static_cast<char>(height & 0xFF);
        jpeg[at + 7] = static_cast<char>(width >> 8);
        jpeg[at + 8] = static_cast<char>(width & 0xFF);
        return jpeg;
    }
    ADD_FAILURE() << "no start-of-frame marker";
    return jpeg;
}

TEST_F(PictureFolder, a_jpeg_over_googles_25_megapixels_is_refused_from_its_header) {
    const std::string jpeg = slurp(draw("small.jpg", {"-interlace", "none", "-quality", "85"}));
    // The last two pairs are just over the limit, at 25,005,000 and 25,025,000 pixels. 65500 ×
    // 65500 is 4,290,250,000, more than a signed 32-bit integer holds, while each side still fits
    // the header's 16 bits.
    const struct {
        unsigned width;
        unsigned height;
    } over[] = {{20000, 20000}, {65500, 65500}, {5000, 5001}, {25'000, 1'001}};
    for (const auto& size : over) {
        const auto start = std::chrono::steady_clock::now();
        const auto out = gslides::compile::picture_png(claiming_size(jpeg, size.width, size.height));
        ASSERT_FALSE(out.ok()) << size.width << "x" << size.height;
        EXPECT_EQ(out.error(), fmt::format("could not read the JPEG: {}×{} pixels is over Google's 25 megapixels",
                                           size.width, size.height));
        // Nothing was decoded: a 20000 × 20000 buffer alone takes seconds to fill.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << size.width << "x" << size.height;
    }
    // Exactly 25,000,000 pixels are Google's to take; the decoder fills what
    // the short data leaves out.
    const auto at_limit = gslides::compile::picture_png(claiming_size(jpeg, 5000, 5000));
    ASSERT_TRUE(at_limit.ok()) << at_limit.error();
    // The PNG's header: width and height, big-endian, after the signature
    // and the IHDR chunk's length and type.
    ASSERT_GT(at_limit->size(), 24u);
    // 5000 is 0x1388 (19 × 256 + 136). The length 8 is needed because the literal begins with a
    // zero byte.
    EXPECT_EQ(at_limit->substr(16, 8), std::string("\0\0\x13\x88\0\0\x13\x88", 8));
}

}  // namespace
