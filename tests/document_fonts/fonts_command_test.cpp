// `document_fonts` called as the document editor calls it (page, gate, main
// thread, run time, blocking pool, binary reply) on documents other programs
// made: a .docx written by Python's python-docx and the .odt and .doc that
// LibreOffice makes of it, against what fontconfig's fc-list names for
// their families in the same run.
#include "dispatch_fixture.h"
#include "document_fonts/families.h"
#include "font_fixtures.h"
#include "pptx_preview/file_facts.h"
#include "pptx_preview/presentations.h"
#include "pptx_preview/recent.h"
#include "support/child_process.h"
#include "support/env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>
#include "support/peers.h"

namespace {

using namespace commands_test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using fontfix::Files;

// A file that cannot be opened gives an empty string and no failure here; it then shows up as a
// difference in the sets compared below.
std::string bytes_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The files fontconfig lists for the family ("PATH: " a line).
std::vector<fs::path> fc_list(const std::string& family) {
    // The trailing "file" limits the output to the path of each font. A failed run is recorded as
    // a test failure, but what was printed is still parsed.
    const auto listed = hubtest::run_to_end({"fc-list", family, "file"}, 60s);
    EXPECT_EQ(listed.exit_code, 0) << listed.err;
    std::vector<fs::path> files;
    std::string_view rest = listed.out;
    while (!rest.empty()) {
        std::string_view line = rest.substr(0, rest.find('\n'));
        // The min covers a last line without a newline, where length + 1 would be one more than
        // what is left.
        rest.remove_prefix(std::min(rest.size(), line.size() + 1));
        // The last colon is the one fc-list adds, so a path with a colon of its own stays whole:
        // "/f/a:b.ttf: " gives "/f/a:b.ttf".
        if (const std::size_t colon = line.rfind(':'); colon != std::string_view::npos) line = line.substr(0, colon);
        if (!line.empty()) files.emplace_back(line);
    }
    return files;
}

// The documents the peers make, once for the whole suite.
struct PeerDocuments {
    hubtest::TempDir dir;
    std::string skip;  // why the peers' tests cannot run; empty when they can
};

// Run with the output path as its only argument. Liberation Serif comes in through the Normal
// style and Carlito through an added one, each with a paragraph using it, so the document names
// two families by different styles.
constexpr const char* kMakeDocx = R"(
import sys, docx
from docx.enum.style import WD_STYLE_TYPE
document = docx.Document()
document.styles['Normal'].font.name = 'Liberation Serif'
carlito = document.styles.add_style('Carlito Text', WD_STYLE_TYPE.PARAGRAPH)
carlito.font.name = 'Carlito'
document.add_paragraph('Body text in Liberation Serif.')
document.add_paragraph('A paragraph in Carlito.', style='Carlito Text')
document.save(sys.argv[1])
)";

// Stops at the first problem and leaves the reason in `skip` instead of failing a test itself,
// because it runs only once: every test that uses the documents then checks `skip` and reports the
// same reason.
void make_peer_documents(PeerDocuments& peers) {
    for (const char* tool : {"/usr/bin/python3", "/usr/bin/soffice", "/usr/bin/fc-list"}) {
        if (!fs::exists(tool)) {
            peers.skip = std::string(tool) + " is missing (run scripts/install-deps.sh)";
            return;
        }
    }
    const fs::path docx = peers.dir / "Fonts.docx";
    const auto written = hubtest::run_to_end({"/usr/bin/python3", "-c", kMakeDocx, docx.string()}, 60s);
    if (written.exit_code != 0) {
        peers.skip = "python-docx could not write the document: " + written.err;
        return;
    }
    // A profile inside the temporary folder keeps the conversion apart from the user's own
    // LibreOffice settings and from an instance that may be running.
    const std::string profile = "-env:UserInstallation=file://" + (peers.dir / "profile").string();
    for (const char* format : {"odt", "doc"}) {
        const auto converted = hubtest::run_to_end({"/usr/bin/soffice", profile, "--headless", "--convert-to", format,
                                                    "--outdir", peers.dir.path().string(), docx.string()},
                                                   180s);
        // The exit code alone is not enough, so the converted file must also be there.
        if (converted.exit_code != 0 || !fs::exists(peers.dir / (std::string("Fonts.") + format))) {
            peers.skip = std::string("LibreOffice could not make the .") + format + ": " + converted.err;
            return;
        }
    }
}

const PeerDocuments& peer_documents() {
    static PeerDocuments made;
    // The comma runs the work and then yields true, so the initialiser of this static does it
    // once, on the first call. `made` has to be declared before it, since it is filled here.
    static const bool ready = (make_peer_documents(made), true);
    static_cast<void>(ready);
    return made;
}

// Sends the command through a page as the editor would. A test first lists a file, which puts it
// in Recent files and gives its id, and then passes that id to fonts().
class DocumentFontsCommand : public DispatchTest {
protected:
    DocumentFontsCommand() {
        states->manage(services);
        page = open("hub-window");
    }
    // The body runs before any member is destroyed, so the services are shut down while the record
    // and the page still exist.
    ~DocumentFontsCommand() override { pptx_preview::shutdown(*services); }

    // Puts the file in Recent files; its id, without a prefix.
    std::string listed(const fs::path& path) {
        // The id is made from the canonical path, so a route through links leads to the same
        // entry. fs::canonical throws for a missing file, so a file must exist when it is listed.
        const fs::path canonical = fs::canonical(path);
        std::string id = pptx_preview::preview_id(canonical);
        auto held = record.lock();
        pptx_preview::push_recent(*held, id, canonical);
        return id;
    }

    // The reference is sent as given, so tests can pass an id with its prefix, without it, or no
    // id at all.
    platform::InvokeResponse fonts(const std::string& reference) {
        return page->invoke("document_fonts", {{"previewRef", reference}}, 60s);
    }

    // Declared before `services`, which is built from it: members are initialised in the order of
    // their declaration.
    pptx_preview::Presentations record;
    std::shared_ptr<pptx_preview::Services> services = std::make_shared<pptx_preview::Services>(record);
    std::shared_ptr<platform::RecordingDriver> page;
    hubtest::TempDir dir;
};

TEST_F(DocumentFontsCommand, a_docx_and_its_odt_get_every_file_fontconfig_names_for_their_families) {
    HUB_NEED("/usr/bin/python3", "docx", "soffice", "fc-list", "/usr/share/fonts/truetype/liberation", "/usr/share/fonts/truetype/crosextra");
    const PeerDocuments& peers = peer_documents();
    ASSERT_TRUE(peers.skip.empty()) << peers.skip;
    // Were fc-list to know neither family, the loops below would compare nothing and still pass.
    for (const char* family : {"Liberation Serif", "Carlito"}) {
        ASSERT_FALSE(fc_list(family).empty()) << "fc-list knows no " << family;
    }

    for (const char* name : {"Fonts.docx", "Fonts.odt"}) {
        SCOPED_TRACE(name);
        const fs::path document = peers.dir / name;
        const auto answer = fonts("pptx-file:" + listed(document));
        ASSERT_TRUE(answer.ok()) << *answer.error;
        ASSERT_TRUE(answer.bytes) << "a binary reply";
        const Files files = fontfix::unpack_reply(*answer.bytes);
        const std::set<std::string> got(files.begin(), files.end());
        // The set drops equal contents, so a smaller set means that the reply held the same file
        // twice.
        EXPECT_EQ(got.size(), files.size()) << "no file twice";

        // The two families are written out here because `expected` below relies on the program's
        // own document_families(). If that reader missed Carlito, `expected` would miss it too,
        // and only this loop would notice.
        for (const char* family : {"Liberation Serif", "Carlito"}) {
            for (const fs::path& file : fc_list(family)) {
                EXPECT_TRUE(got.contains(bytes_of(file))) << family << ": " << file << " is missing";
            }
        }
        // Nothing else than what fontconfig lists for a family the document names.
        std::set<std::string> expected;
        for (const std::string& family :
             document_fonts::document_families(document, bytes_of(document))) {
            for (const fs::path& file : fc_list(family)) expected.insert(bytes_of(file));
        }
        EXPECT_EQ(got, expected);
    }
}

TEST_F(DocumentFontsCommand, a_doc_gets_a_reply_of_no_files) {
    HUB_NEED("/usr/bin/python3", "docx", "soffice", "fc-list");
    const PeerDocuments& peers = peer_documents();
    ASSERT_TRUE(peers.skip.empty()) << peers.skip;
    const auto answer = fonts(listed(peers.dir / "Fonts.doc"));
    ASSERT_TRUE(answer.ok()) << *answer.error;
    // The reply is a success holding a count of zero, not an error, so a document without readable
    // names is still answered in the usual form.
    EXPECT_EQ(answer.bytes, std::string(4, '\0'));
}

TEST_F(DocumentFontsCommand, finds_the_file_by_its_id_with_or_without_the_prefix) {
    // The family is not installed, so finding the document gives an empty reply while a wrong id
    // would give an error. That is enough to tell whether the reference was understood.
    hubtest::write_file(dir / "Notes.rtf", "{\\rtf1{\\fonttbl{\\f0 No Such Family Here;}}}");
    const std::string id = listed(dir / "Notes.rtf");
    for (const std::string& reference : {id, "pptx-file:" + id}) {
        const auto answer = fonts(reference);
        ASSERT_TRUE(answer.ok()) << reference << ": " << *answer.error;
        EXPECT_EQ(answer.bytes, std::string(4, '\0'));
    }
}

TEST_F(DocumentFontsCommand, refuses_what_is_not_a_readable_document_in_recent_files) {
    hubtest::write_file(dir / "Deck.pptx", "PK");
    hubtest::write_file(dir / "Chart.png", "\x89PNG");
    hubtest::write_file(dir / "Gone.docx", "PK");
    const std::string deck = listed(dir / "Deck.pptx");
    const std::string chart = listed(dir / "Chart.png");
    const std::string gone = listed(dir / "Gone.docx");
    const fs::path gone_path = fs::canonical(dir / "Gone.docx");
    // Removed only after it was listed and its canonical path taken, as both need the file to
    // exist.
    fs::remove(gone_path);

    // Chart.png is pushed like the others, yet it gets the answer of an unknown id. The deck is
    // found and refused by kind, and the deleted document passes both checks and fails only when
    // it is read.
    const struct {
        std::string reference;
        std::string error;
    } cases[] = {
        {"pptx-file:0123456789", "That file is no longer in Recent files."},
        {"", "That file is no longer in Recent files."},
        {chart, "That file is no longer in Recent files."},
        {deck, fs::canonical(dir / "Deck.pptx").string() + " is not a document."},
        {gone, "Could not read " + gone_path.string() + ": No such file or directory"},
    };
    for (const auto& c : cases) {
        const auto answer = fonts(c.reference);
        ASSERT_FALSE(answer.ok()) << c.reference;
        EXPECT_EQ(*answer.error, c.error);
    }
}

}  // namespace
