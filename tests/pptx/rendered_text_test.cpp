// What the editor writes, read by a program nobody here wrote: a slide of a
// real deck gets new text in its title placeholder, a text box and a preset
// shape with text, LibreOffice turns the deck into a PDF, and the first page
// must show every text the editor wrote, bullets and numbers included, in
// reading order.
#include "core/json.h"
#include "editor_fixtures.h"
#include "pptx/builders.h"
#include "pptx/opc.h"
#include "pptx/shapes.h"
#include "pptx/text.h"
#include "support/env.h"
#include "support/peers.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace rendered_text_test {

using namespace editor_test;
using core::Json;
using pptx::shapes::Frame;
using pptx::shapes::SlideDoc;

// Collects what the command prints until end of file. The exit status is dropped and a pipe that
// cannot be opened gives an empty string, so callers judge by the output or by the files left
// behind. Error output is included only when the command itself redirects it.
std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

// All edits go to the loaded SlideDoc and reach the package only through put_doc at the end. A TRY
// that fails on the way returns its error before that, with the part not yet written back.
core::Result<void> write_slide(pptx_file::Package& package, std::string_view part) {
    SlideDoc slide = TRY(SlideDoc::load(package, part));
    // A title slide marks its title as ctrTitle and other layouts use title, so both types are
    // accepted.
    const std::size_t title = TRY(slide.locate_name("title", std::vector<std::string_view>{"title", "ctrTitle"}));
    TRY(slide.set_text(title, TRY(pptx::text::TextSpec::from({{"text", "Revenue & growth <2025>"}}))));

    // Frames are x, y, width and height as fractions of the slide. The box covers 1/3 to 7/12 of
    // the height and the star 2/3 to 11/12, so they do not overlap and the page reads title, box,
    // star.
    const auto [width, height] = pptx::opc::slide_size(package);
    const std::size_t box = slide.append(pptx::shapes::new_textbox(
        slide.ns, slide.next_shape_id(), "TextBox", Frame{width / 10, height / 3, width * 8 / 10, height / 4}));
    // The second paragraph is split into a plain and a bold run. The space that ends "Second "
    // must survive for the page to show "Second bold".
    TRY(slide.set_text(box, TRY(pptx::text::TextSpec::from(
                                {{"paragraphs", Json::array({{{"text", "First point"}, {"bullet", true}},
                                                             {{"runs", Json::array({"Second ", {{"text", "bold"}, {"bold", true}}})},
                                                              {"level", 1},
                                                              {"bullet", "1."}}})},
                                 {"size", 20}}))));

    const std::size_t star = slide.append(pptx::shapes::new_autoshape(
        slide.ns, slide.next_shape_id(), "Star", "star5", Frame{width / 3, height * 2 / 3, width / 3, height / 4}));
    const Json fill = "#1B7A6E";
    TRY(slide.set_fill(star, &fill, nullptr));
    TRY(slide.set_text(star, TRY(pptx::text::TextSpec::from({{"text", "Starred"}, {"color", "FFFFFF"}}))));
    pptx::opc::put_doc(package, part, slide.doc);
    return {};
}

TEST(RenderedText, LibreOffice_shows_the_text_the_editor_wrote) {
    HUB_NEED("corpus/pptx", "soffice", "pdftotext");

    pptx_file::Package package = corpus_deck("pypptx-ph-unpopulated-placeholders.pptx");
    const auto written = write_slide(package, "ppt/slides/slide1.xml");
    ASSERT_TRUE(written.ok()) << written.error();
    // Checked before LibreOffice sees the deck, so malformed XML shows up as its own failure and
    // not as a missing PDF.
    EXPECT_EQ(xmllint_errors(part_text(package, "ppt/slides/slide1.xml")), "");
    const auto bytes = package.to_bytes();
    ASSERT_TRUE(bytes.ok()) << bytes.error();

    hubtest::TempDir dir;
    hubtest::write_file(dir / "edited.pptx", *bytes);
    // A profile inside the temporary folder keeps this run apart from a LibreOffice that is
    // already open on the user's profile. The timeout ends a conversion that hangs.
    const std::string log = run(fmt::format(
        "cd '{0}' && timeout 180 /usr/bin/soffice -env:UserInstallation=file://{0}/profile --headless "
        "--convert-to pdf --outdir '{0}' '{0}/edited.pptx' 2>&1",
        dir.path().string()));
    // run gives no exit status, so the PDF itself is the proof that the conversion worked, and the
    // log explains its absence.
    ASSERT_TRUE(std::filesystem::exists(dir / "edited.pdf")) << log;

    const std::string page = run(fmt::format("/usr/bin/pdftotext -f 1 -l 1 '{}' - 2>&1", (dir / "edited.pdf").string()));
    std::size_t at = 0;
    // Each search starts where the last match began, which is what checks the order. A text that
    // is not found leaves the position alone, so the later ones are still looked for.
    for (const char* expected : {"Revenue & growth <2025>", "\u2022 First point", "1. Second bold", "Starred"}) {
        const std::size_t found = page.find(expected, at);
        EXPECT_NE(found, std::string::npos) << expected << " is not on the page, after what came before:\n" << page;
        if (found != std::string::npos) at = found;
    }
}

}  // namespace rendered_text_test
