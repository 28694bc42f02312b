// The install-guide deck the Hub ships: the checked-in file is exactly what
// the deck's builder makes, and programs nobody here wrote read it: xmllint
// every XML part, LibreOffice the whole deck, one PDF page per slide showing
// the slide's texts.
#include "guide_deck/deck.h"

#include "pptx_file/package.h"
#include "pptx_guide/guide.h"
#include "support/child_process.h"
#include "support/env.h"
#include "support/peers.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The file name comes from pptx_guide, so the test looks for the deck under the same name the
// guide code uses, and the folder is the source tree's own, not a copy beside the test program.
const fs::path kShippedDeck = fs::path(HUB_SOURCE_DIR) / "resources" / pptx_guide::kGuideFileName;

// Runs of white space become one blank, so a line LibreOffice wrapped reads as written.
std::string squeezed(const std::string& text) { return std::regex_replace(text, std::regex("\\s+"), " "); }

TEST(InstallGuideDeck, the_shipped_file_is_what_the_builder_makes_byte_for_byte) {
    const auto made = guide_deck::install_guide_deck();
    ASSERT_TRUE(made.ok()) << made.error();
    ASSERT_TRUE(fs::is_regular_file(kShippedDeck)) << kShippedDeck;
    // The comparison sits inside EXPECT_TRUE so that a mismatch prints the short message below
    // instead of two whole binary files.
    EXPECT_TRUE(hubtest::read_file(kShippedDeck) == *made)
        << "resources/" << pptx_guide::kGuideFileName << " differs from what tools/guide_deck makes: run guide_deck on it";
    // The byte comparison above can only hold from one build to the next if the builder's output
    // does not vary between calls, as a time stamp or a random id would make it.
    const auto again = guide_deck::install_guide_deck();
    ASSERT_TRUE(again.ok());
    EXPECT_TRUE(*again == *made) << "two builds of the deck differ";
}

TEST(InstallGuideDeck, holds_its_slides_in_order_and_every_xml_part_is_well_formed) {
    const auto deck = pptx_file::Package::read(hubtest::read_file(kShippedDeck));
    ASSERT_TRUE(deck.ok()) << deck.error();
    const auto slides = deck->slides();
    ASSERT_TRUE(slides.ok()) << slides.error();
    ASSERT_EQ(slides->size(), guide_deck::guide_slides().size());
    // Part names count from 1 and the vector from 0, so (*slides)[0] must be
    // ppt/slides/slide1.xml.
    for (std::size_t i = 0; i < slides->size(); ++i) EXPECT_EQ((*slides)[i].part, fmt::format("ppt/slides/slide{}.xml", i + 1));

    // The checks above need no outside program, so they come before this line.
    HUB_NEED("xmllint");
    hubtest::TempDir scratch;
    std::vector<std::string> args{"xmllint", "--noout"};
    for (const auto& part : deck->parts()) {
        // A part's name holds slashes, so the scratch tree repeats the package's folders and parts
        // with the same file name do not overwrite one another.
        const fs::path file = scratch / "parts" / part.name;
        hubtest::write_file(file, *part.bytes);
        args.push_back(file.string());
    }
    // One run takes all the files; xmllint exits with a nonzero status if one of them does not
    // parse, and its error text names the file.
    const auto checked = hubtest::run_to_end(args, 60s);
    EXPECT_EQ(checked.exit_code, 0) << checked.err;
}

TEST(InstallGuideDeck, libreoffice_shows_one_page_per_slide_with_the_slides_texts) {
    HUB_NEED("soffice", "pdfinfo", "pdftotext");

    hubtest::TempDir scratch;
    const fs::path deck = scratch / "guide.pptx";
    fs::copy_file(kShippedDeck, deck);
    // A profile folder of its own keeps this run apart from a LibreOffice already open on the
    // machine, which could otherwise take over the request.
    const auto converted = hubtest::run_to_end({"soffice", fmt::format("-env:UserInstallation=file://{}", (scratch / "profile").string()),
                                                "--headless", "--convert-to", "pdf", "--outdir", (scratch / "pdf").string(),
                                                deck.string()},
                                               300s);
    ASSERT_EQ(converted.exit_code, 0) << converted.out << converted.err;
    const fs::path pdf = scratch / "pdf" / "guide.pdf";
    // LibreOffice names its output after the input, guide.pptx to guide.pdf. The exit status alone
    // does not prove that a file was written.
    ASSERT_TRUE(fs::exists(pdf)) << converted.out << converted.err;

    const auto info = hubtest::run_to_end({"pdfinfo", pdf.string()}, 60s);
    std::smatch pages;
    // This has to stop the test on failure: without a match pages[1] is empty and std::stoul would
    // throw.
    ASSERT_TRUE(std::regex_search(info.out, pages, std::regex("Pages:\\s+(\\d+)"))) << info.out;
    const auto& slides = guide_deck::guide_slides();
    EXPECT_EQ(std::stoul(pages[1]), slides.size());

    for (std::size_t page = 1; page <= slides.size(); ++page) {
        // pdftotext counts pages from 1, hence the minus one. Giving the same page as first and
        // last limits the text to one slide, so a line that lands on another slide's page is
        // reported.
        const auto& slide = slides[page - 1];
        SCOPED_TRACE(slide.title);
        const auto text =
            hubtest::run_to_end({"pdftotext", "-f", std::to_string(page), "-l", std::to_string(page), pdf.string(), "-"}, 60s);
        const std::string shown = squeezed(text.out);
        EXPECT_NE(shown.find(std::string(slide.title)), std::string::npos) << shown;
        for (const auto line : slide.lines) EXPECT_NE(shown.find(std::string(line)), std::string::npos) << line << "\n" << shown;
    }
}

}  // namespace
