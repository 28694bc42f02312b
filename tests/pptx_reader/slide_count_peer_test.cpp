// How many slides the reader finds in real decks, against LibreOffice's PDF
// of each: the PDF leaves hidden slides out unless told to keep them, so one
// conversion of each kind checks both the slide count and the hidden flags.
#include "pptx/read/import.h"

#include "support/child_process.h"
#include "support/env.h"
#include "support/peers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdint>
#include <filesystem>
#include <regex>
#include <span>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kCorpus = fs::path(PPTX_READER_CORPUS_DIR) / "pptx";

// Decks LibreOffice converts in a few seconds each; poi-60810 hides 3 of its
// 28 slides.
constexpr const char* kDecks[] = {
    "poi-60810.pptx",
    "poi-layouts.pptx",
    "poi-stress013.pptx",
    "poi-ececapstonespring2012.pptx",
    "poi-OverlappingRelations.pptx",
    "poi-themes.pptx",
    "poi-45541_Header.pptx",
    "poi-testPPT.pptx",
    "pypptx-ph-unpopulated-placeholders.pptx",
    "pypptx-sld-slides.pptx",
};

constexpr const char* kKeepHidden = R"(pdf:impress_pdf_Export:{"ExportHiddenSlides":{"type":"boolean","value":"true"}})";

struct Counted {
    std::size_t slides = 0;
    std::size_t hidden = 0;
};

Counted read_deck(const fs::path& path) {
    const std::string bytes = hubtest::read_file(path);
    const auto span = std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    const auto presentation = sheetloom_pptx::import(span);
    EXPECT_TRUE(presentation.ok()) << path << ": " << (presentation.ok() ? "" : presentation.error().display());
    Counted counted;
    if (!presentation.ok()) return counted;
    for (const auto& slide : presentation->slides) {
        ++counted.slides;
        if (slide->hidden) ++counted.hidden;
    }
    return counted;
}

// One LibreOffice run over every deck, with a profile of its own, into `out`.
void convert(const fs::path& profile, const fs::path& out, const std::string& format) {
    std::vector<std::string> args{"soffice", "--headless", "-env:UserInstallation=file://" + profile.string(),
                                  "--convert-to", format, "--outdir", out.string()};
    for (const char* deck : kDecks) args.push_back((kCorpus / deck).string());
    const hubtest::Finished done = hubtest::run_to_end(args, 600s);
    ASSERT_EQ(done.exit_code, 0) << done.out << done.err;
}

std::optional<std::size_t> pdf_pages(const fs::path& pdf) {
    const hubtest::Finished info = hubtest::run_to_end({"pdfinfo", pdf.string()}, 60s);
    std::smatch match;
    if (info.exit_code != 0 || !std::regex_search(info.out, match, std::regex("\nPages: +([0-9]+)\n"))) return std::nullopt;
    return std::stoul(match[1]);
}

TEST(SlideCountPeer, slides_read_match_libreoffice_pages_plus_hidden_slides) {
    HUB_NEED("corpus/pptx", "soffice", "pdfinfo");
    hubtest::TempDir dir;
    convert(dir / "profile", dir / "shown", "pdf");
    if (HasFatalFailure()) return;
    convert(dir / "profile", dir / "all", kKeepHidden);
    if (HasFatalFailure()) return;

    std::size_t hidden_seen = 0;
    for (const char* deck : kDecks) {
        SCOPED_TRACE(deck);
        const Counted counted = read_deck(kCorpus / deck);
        const std::string pdf = fs::path(deck).stem().string() + ".pdf";
        const auto shown = pdf_pages(dir / "shown" / pdf);
        const auto all = pdf_pages(dir / "all" / pdf);
        ASSERT_TRUE(shown && all) << "no page count for " << pdf;
        EXPECT_EQ(counted.slides, *shown + counted.hidden);
        EXPECT_EQ(counted.slides, *all);
        hidden_seen += counted.hidden;
    }
    // The check of hidden flags means something only if some deck hides slides.
    EXPECT_GT(hidden_seen, 0u);
}

}  // namespace
