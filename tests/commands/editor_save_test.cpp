// The editors' save as the hub page sends it: the file's bytes as the raw
// body, the Recent files entry and an edited copy in percent-encoded
// headers, through the gate, the main thread and the run time.
//
// A deck of the shared corpus carries two charts placed as the Hub places
// them; saves that keep them overwrite it after the day's backup, saves that
// drop one go to edited copies beside it, and LibreOffice opens every deck
// written.
#include "commands/editor_save_commands.h"

#include "chart_png/chart_png.h"
#include "chart_png/png_builder.h"
#include "core/clock.h"
#include "core/text.h"
#include "crypto/crypto.h"
#include "dispatch_fixture.h"
#include "pptx_file/package.h"
#include "pptx_preview/file_facts.h"
#include "pptx_preview/presentations.h"
#include "pptx_preview/recent.h"
#include "support/child_process.h"
#include "support/peers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <filesystem>

namespace {

using namespace commands_test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

const fs::path kCorpusDeck = fs::path(HUB_CORPUS_DIR) / "pptx" / "pypptx-shp-picture.pptx";

std::string percent_encode(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '-' || c == '_' || c == '.') {
            out += c;
        } else {
            out += fmt::format("%{:02X}", byte);
        }
    }
    return out;
}

// The chart a deck's picture gets, as a chart window would have drawn it.
void place_chart(pptx_file::Package& deck, std::string_view slide_part, std::uint32_t shape_id, std::string_view title) {
    const std::string json = fmt::format(R"({{"chartType":"bar","title":"{}","seriesData":[["","Q1","Q2"],["Nord",3,4]]}})", title);
    const std::string png = hubtest::chart_png(hubtest::v1_payload(json));
    const auto payload = chart_png::extract_chart_payload_bytes(png);
    ASSERT_TRUE(payload.ok() && payload->has_value());
    const auto placed = deck.replace_chart(slide_part, shape_id, png, crypto::base64_encode(**payload),
                                           fmt::format("chart-{}", shape_id));
    ASSERT_TRUE(placed.ok()) << placed.error();
}

// The slide without the picture of that shape id, as an editor that deleted it writes it.
void drop_picture(pptx_file::Package& deck, const std::string& slide_part, std::uint32_t shape_id) {
    std::string xml(*deck.part_str(slide_part));
    const std::string id = fmt::format("<p:cNvPr id=\"{}\"", shape_id);
    for (std::size_t at = xml.find("<p:pic>"); at != std::string::npos; at = xml.find("<p:pic>", at + 1)) {
        const std::size_t end = xml.find("</p:pic>", at);
        ASSERT_NE(end, std::string::npos);
        if (xml.substr(at, end - at).find(id) == std::string::npos) continue;
        xml.erase(at, end + 8 - at);
        deck.set_part(slide_part, xml);
        return;
    }
    FAIL() << slide_part << " has no picture " << shape_id;
}

std::string bytes_of(const pptx_file::Package& deck) {
    const auto bytes = deck.to_bytes();
    EXPECT_TRUE(bytes.ok()) << bytes.error();
    return bytes.ok() ? *bytes : std::string();
}

class EditorSave : public DispatchTest {
protected:
    EditorSave() {
        states->manage(services);
        page = open("chart-hub");
    }
    ~EditorSave() override { pptx_preview::shutdown(*services); }

    // The file's Recent files reference, as the view knows it.
    std::string listed(const fs::path& path) {
        const fs::path canonical = fs::canonical(path);
        std::string id = pptx_preview::preview_id(canonical);
        auto held = record.lock();
        pptx_preview::push_recent(*held, id, canonical);
        return "pptx-file:" + id;
    }

    InvokeResponse save(const std::string& reference, std::string bytes, std::optional<fs::path> copy = std::nullopt) {
        std::map<std::string, std::string> headers{{"x-preview-ref", percent_encode(reference)}};
        if (copy) headers["x-copy-path"] = percent_encode(copy->string());
        return page->invoke_raw("save_presentation_file", platform::RawBody{std::move(bytes), std::move(headers)}, 60s);
    }

    std::vector<std::string> backups(std::string_view folder) const {
        std::vector<std::string> names;
        const fs::path path = home.home() / folder;
        if (!fs::is_directory(path)) return names;
        for (const auto& entry : fs::directory_iterator(path)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    pptx_preview::Presentations record;
    std::shared_ptr<pptx_preview::Services> services = std::make_shared<pptx_preview::Services>(record);
    std::shared_ptr<platform::RecordingDriver> page;
    hubtest::TempDir dir;
};

std::string day_backup(std::string_view stem, const fs::path& folder, std::string_view extension) {
    return fmt::format("{} {} {}{}", stem, core::local_date(std::chrono::system_clock::now()),
                       crypto::sha256_hex(fs::canonical(folder).string()).substr(0, 8), extension);
}

TEST_F(EditorSave, a_corpus_deck_keeps_its_charts_or_goes_to_edited_copies_and_every_deck_written_opens) {
    HUB_NEED("corpus/pptx", "soffice", "pdfinfo");
    auto read = pptx_file::Package::read(hubtest::read_file(kCorpusDeck));
    ASSERT_TRUE(read.ok()) << read.error();
    pptx_file::Package deck = *read;
    place_chart(deck, "ppt/slides/slide1.xml", 3, "Umsatz");
    place_chart(deck, "ppt/slides/slide2.xml", 4, "Kosten");
    if (HasFatalFailure()) return;
    const std::string original = bytes_of(deck);
    const fs::path work = dir / "work" / "Deck.pptx";
    const fs::path other = dir / "other" / "Deck.pptx";
    hubtest::write_file(work, original);
    hubtest::write_file(other, original);
    const std::string work_ref = listed(work);
    const std::string other_ref = listed(other);

    // A chart edited in the editor keeps its place: the deck is overwritten.
    pptx_file::Package edited = deck;
    place_chart(edited, "ppt/slides/slide1.xml", 3, "Umsatz 2026");
    if (HasFatalFailure()) return;
    for (const std::string& reference : {work_ref, other_ref}) {
        const auto saved = save(reference, bytes_of(edited));
        ASSERT_TRUE(saved.ok()) << *saved.error;
        EXPECT_EQ((*saved.json)["message"], "Saved");
        EXPECT_EQ((*saved.json)["copy"], false);
    }
    EXPECT_EQ(hubtest::read_file(work), bytes_of(edited));
    // One backup per file and day: the two decks share a name, not a backup.
    std::vector<std::string> expected_backups = {day_backup("Deck", work.parent_path(), ".pptx"),
                                                 day_backup("Deck", other.parent_path(), ".pptx")};
    std::sort(expected_backups.begin(), expected_backups.end());
    EXPECT_EQ(backups("presentation-backups"), expected_backups);
    EXPECT_EQ(hubtest::read_file(home.home() / "presentation-backups" / day_backup("Deck", work.parent_path(), ".pptx")),
              original);

    // A save that drops the chart on slide 2 leaves the deck as it was.
    const std::string kept = hubtest::read_file(work);
    pptx_file::Package dropped = edited;
    drop_picture(dropped, "ppt/slides/slide2.xml", 4);
    if (HasFatalFailure()) return;
    auto saved = save(work_ref, bytes_of(dropped));
    ASSERT_TRUE(saved.ok()) << *saved.error;
    EXPECT_EQ(saved.json->dump(),
              Json({{"copy", true},
                    {"message", "Saved as “Deck (edited).pptx”. 1 Plotwright chart would have lost its chart data "
                                "(slide 2: Picture 3), so the original was left unchanged."},
                    {"saved_path", (fs::canonical(work.parent_path()) / "Deck (edited).pptx").string()}})
                  .dump());
    EXPECT_EQ(hubtest::read_file(work), kept) << "the original stays byte for byte";

    // The next one goes to the next copy.
    drop_picture(dropped, "ppt/slides/slide1.xml", 3);
    if (HasFatalFailure()) return;
    saved = save(work_ref, bytes_of(dropped));
    ASSERT_TRUE(saved.ok()) << *saved.error;
    EXPECT_EQ((*saved.json)["message"],
              "Saved as “Deck (edited 2).pptx”. 2 Plotwright charts would have lost their chart data "
              "(slide 1: Picture 2, slide 2: Picture 3), so the original was left unchanged.");
    EXPECT_EQ(hubtest::read_file(work), kept);

    // The editor goes on saving into its copy.
    const fs::path copy = fs::canonical(work.parent_path()) / "Deck (edited).pptx";
    saved = save(work_ref, bytes_of(dropped), copy);
    ASSERT_TRUE(saved.ok()) << *saved.error;
    EXPECT_EQ((*saved.json)["message"], "Saved to “Deck (edited).pptx”");
    EXPECT_EQ(hubtest::read_file(copy), bytes_of(dropped));
    EXPECT_EQ(backups("presentation-backups").size(), 2u) << "saves into a copy and lossy saves add no backups";

    // LibreOffice opens every deck written, with both its slides.
    std::vector<std::string> convert{"soffice", "-env:UserInstallation=file://" + (dir / "profile").string(),
                                     "--headless", "--convert-to", "pdf", "--outdir", (dir / "pdf").string()};
    std::vector<fs::path> written = {work, other, copy, work.parent_path() / "Deck (edited 2).pptx"};
    for (const std::string& name : backups("presentation-backups")) written.push_back(home.home() / "presentation-backups" / name);
    for (std::size_t i = 0; i < written.size(); ++i) {
        // Distinct names, so no PDF replaces another.
        const fs::path named = dir / fmt::format("written-{}.pptx", i);
        fs::copy_file(written[i], named);
        convert.push_back(named.string());
    }
    const auto converted = hubtest::run_to_end(convert, 300s);
    ASSERT_EQ(converted.exit_code, 0) << converted.out << converted.err;
    for (std::size_t i = 0; i < written.size(); ++i) {
        const auto info = hubtest::run_to_end({"pdfinfo", (dir / "pdf" / fmt::format("written-{}.pdf", i)).string()}, 60s);
        ASSERT_EQ(info.exit_code, 0) << written[i] << info.err << converted.err;
        EXPECT_THAT(info.out, testing::ContainsRegex("\nPages: +2\n")) << written[i];
    }
}

TEST_F(EditorSave, each_kind_goes_to_its_saver_and_its_backup_folder) {
    pptx_file::Package document;
    document.set_part("word/document.xml", "<w:document/>");
    const std::string docx = bytes_of(document);
    hubtest::write_file(dir / "Budget.xlsx", "old workbook");
    hubtest::write_file(dir / "Report.DOCX", "old document");
    hubtest::write_file(dir / "Letter.odt", "old letter");
    hubtest::write_file(dir / "Notes.md", "# old notes");
    const fs::path folder = fs::canonical(dir.path());

    struct Case {
        std::string file;
        std::string message;
        std::string saved_name;
        std::string backup_folder;  // empty: no backup
        std::string backup_name;
    };
    const std::vector<Case> cases = {
        {"Budget.xlsx", "Saved", "Budget.xlsx", "spreadsheet-backups", day_backup("Budget", folder, ".xlsx")},
        {"Report.DOCX", "Saved", "Report.DOCX", "document-backups", day_backup("Report", folder, ".docx")},
        {"Letter.odt", "Saved as “Letter.docx”. The original .odt file was left unchanged.", "Letter.docx", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string before = hubtest::read_file(dir / c.file);
        const auto saved = save(listed(dir / c.file), docx);
        ASSERT_TRUE(saved.ok()) << *saved.error;
        EXPECT_EQ((*saved.json)["message"], c.message);
        EXPECT_EQ((*saved.json)["saved_path"], (folder / c.saved_name).string());
        EXPECT_EQ(hubtest::read_file(folder / c.saved_name), docx);
        if (!c.backup_folder.empty()) {
            EXPECT_EQ(hubtest::read_file(home.home() / c.backup_folder / c.backup_name), before);
        } else {
            EXPECT_EQ(hubtest::read_file(dir / c.file), before);
        }
    }
    EXPECT_FALSE(fs::exists(home.home() / "presentation-backups"));

    // Markdown files are written as they are, with no backup; text that is
    // not UTF-8 leaves the file alone.
    const auto notes = save(listed(dir / "Notes.md"), "# new notes");
    ASSERT_TRUE(notes.ok()) << *notes.error;
    EXPECT_EQ((*notes.json)["message"], "Saved");
    EXPECT_EQ((*notes.json)["copy"], false);
    EXPECT_EQ(hubtest::read_file(dir / "Notes.md"), "# new notes");
    EXPECT_FALSE(save(listed(dir / "Notes.md"), "# bad \xC3").ok());
    EXPECT_EQ(hubtest::read_file(dir / "Notes.md"), "# new notes");

    const auto gone = save("pptx-file:0000000000", docx);
    EXPECT_EQ(gone.error, "That file is no longer in Recent files.");
}

}  // namespace
