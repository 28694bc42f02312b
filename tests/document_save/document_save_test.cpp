// Documents saved from the document editor: what is read of a .docx, the
// kinds of content the editor does not keep, and where the bytes go for
// documents that Python's python-docx and LibreOffice Writer wrote.
#include "document_save/document_save.h"

#include "core/json.h"
#include "crypto/crypto.h"
#include "support/child_process.h"
#include "support/env.h"
#include "support/peers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fmt/format.h>

#include <chrono>
#include <ctime>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using core::Json;

// The path is absolute because have_python_docx tests it with access(), which does not search
// PATH.
constexpr const char* kPython = "/usr/bin/python3";

// The fixed clock handed to every save made through the fixture: 12:00 local time on 7 March 2026.
// backup_name spells out the same day, so the two must change together. Midday is far enough from
// midnight that an hour's shift for daylight saving cannot move the date.
core::SystemTime noon() {
    std::tm tm{};
    tm.tm_year = 2026 - 1900;
    // Months count from 0, so 2 is March, the 03 in backup_name.
    tm.tm_mon = 2;
    tm.tm_mday = 7;
    tm.tm_hour = 12;
    // A negative value lets mktime work out whether daylight saving applies in the machine's time
    // zone.
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

// The file name a backup is expected to have: the stem, the day of noon() and the first 8 hex
// digits of the SHA-256 of the folder's canonical path. The digits keep apart documents of the
// same name from different folders. fs::canonical throws for a folder that does not exist, so the
// document must be placed first.
std::string backup_name(std::string_view stem, const fs::path& folder) {
    return fmt::format("{} 2026-03-07 {}.docx", stem, crypto::sha256_hex(fs::canonical(folder).string()).substr(0, 8));
}

// Runs Python with a script given as text; fails the test when it fails.
void python(const fs::path& folder, const std::string& script, const std::vector<std::string>& args = {}) {
    hubtest::write_file(folder / "script.py", script);
    std::vector<std::string> command{kPython, (folder / "script.py").string()};
    command.insert(command.end(), args.begin(), args.end());
    const auto ran = hubtest::run_to_end(command, 120s);
    // A fatal assertion leaves just this function. The caller goes on with the test already marked
    // as failed, so zip_of still tries to read its output.
    ASSERT_EQ(ran.exit_code, 0) << ran.out << ran.err;
}

// An archive of the named entries, written by Python's zipfile.
std::string zip_of(const fs::path& folder, const std::vector<std::pair<std::string, std::string>>& entries) {
    // It starts as an array so that each pushed pair becomes a two-item list, which the Python
    // loop unpacks into name and text.
    Json spec = Json::array();
    // Hex, so that bytes which are not UTF-8 reach Python unchanged.
    for (const auto& [name, bytes] : entries) spec.push_back({name, crypto::to_hex(bytes)});
    hubtest::write_file(folder / "entries.json", spec.dump());
    python(folder, R"(
import json, sys, zipfile
with zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_DEFLATED) as z:
    for name, text in json.load(open(sys.argv[1], encoding='utf-8')):
        z.writestr(name, bytes.fromhex(text))
)",
           {(folder / "entries.json").string(), (folder / "out.zip").string()});
    // The archive is handed back as bytes, so one test can call this several times in the same
    // folder: mode 'w' replaces out.zip on the next call without touching earlier results.
    return hubtest::read_file(folder / "out.zip");
}

// Tells whether the interpreter can be run and can import docx. The access check comes first, so
// nothing is started when the interpreter is missing. Comparing with an engaged optional makes a
// run without an exit code count as "no".
bool have_python_docx() {
    return ::access(kPython, X_OK) == 0 &&
           hubtest::run_to_end({kPython, "-c", "import docx"}, 60s).exit_code == std::optional<int>(0);
}

// ---------------------------------------------------------------- reading a .docx

TEST(ReadContents, takes_every_entry_name_and_the_document_text_or_says_why_not) {
    HUB_NEED("/usr/bin/python3");
    hubtest::TempDir dir;
    const std::string docx = zip_of(dir.path(), {{"[Content_Types].xml", "<Types/>"},
                                                 {"word/document.xml", "<w:document>Grüße</w:document>"},
                                                 {"word/charts/chart1.xml", "<c/>"}});
    const auto contents = document_save::read_contents(docx);
    ASSERT_TRUE(contents.ok()) << contents.error();
    // The names come in the order in which the entries were written. The chart counts by its name
    // alone; of the contents, just word/document.xml is handed back.
    EXPECT_EQ(contents->names, (std::vector<std::string>{"[Content_Types].xml", "word/document.xml", "word/charts/chart1.xml"}));
    EXPECT_EQ(contents->document, "<w:document>Grüße</w:document>");

    struct Case {
        std::string name;
        std::string bytes;
        std::string error;
    };
    // One case for each step of the reading: opening the archive, finding word/document.xml,
    // decoding it. The byte 0xff occurs nowhere in valid UTF-8, and the hex escape ends at the "<"
    // because that is not a hex digit.
    const std::vector<Case> cases = {
        {"no zip", "{\\rtf1 letter}", "not a .docx (a zip archive): Not a zip archive"},
        {"no document", zip_of(dir.path(), {{"xl/workbook.xml", "<workbook/>"}}),
         "the file has no word/document.xml, so it is not a Word document."},
        {"not UTF-8", zip_of(dir.path(), {{"word/document.xml", "<w:document>\xff</w:document>"}}),
         "could not read word/document.xml: stream did not contain valid UTF-8"},
    };
    for (const Case& c : cases) {
        const auto refused = document_save::read_contents(c.bytes);
        ASSERT_FALSE(refused.ok()) << c.name;
        EXPECT_EQ(refused.error(), c.error) << c.name;
    }
}

TEST(ReadContents, reads_the_first_256_mib_of_the_document_and_no_further) {
    HUB_NEED("/usr/bin/python3");
    hubtest::TempDir dir;
    // 13 bytes, then two-byte characters: the limit falls inside one of them.
    // A revision mark after the limit is not seen.
    python(dir.path(), R"(
import sys, zipfile
text = '<w:document >' + 'é' * (128 * 1024 * 1024) + 'PrChange'
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('word/document.xml', text.encode('utf-8'))
)",
           {(dir / "long.docx").string()});
    const auto contents = document_save::read_contents(hubtest::read_file(dir / "long.docx"));
    ASSERT_TRUE(contents.ok()) << contents.error();
    // The limit is 268,435,456 bytes. After the 13 bytes of the tag 268,435,443 are left, an odd
    // number: 134,217,721 whole characters and half of one. Dropping the half gives 13 +
    // 268,435,442 = 268,435,455, one byte below the limit.
    EXPECT_EQ(contents->document.size(), (256u << 20) - 1) << "the cut character goes";
    EXPECT_TRUE(contents->document.ends_with("é"));
    // "PrChange" begins at byte 268,435,469, past the limit, so it is not part of the text that is
    // searched.
    EXPECT_EQ(document_save::kinds_in(*contents), std::vector<std::string_view>{});
}

TEST(ContentKinds, are_found_by_entry_folder_or_document_text_and_joined_for_the_message) {
    struct Case {
        std::vector<std::string> names;
        std::string document;
        std::vector<std::string_view> kinds;
    };
    // Folder names match exactly: "Word/Charts/" differs in case and "word/chart.xml" is no
    // folder, so neither counts as charts. Pictures in word/media are no reason to report
    // anything. The last case lists ink before charts and still expects charts first: the order of
    // the result is fixed and does not follow the archive.
    const std::vector<Case> cases = {
        {{"word/document.xml", "word/media/image1.png"}, "<w:document/>", {}},
        {{"word/charts/chart1.xml"}, "", {"charts"}},
        {{"word/diagrams/data1.xml", "word/embeddings/oleObject1.bin", "word/ink/ink1.xml"}, "",
         {"SmartArt", "embedded objects", "ink"}},
        {{"Word/Charts/chart1.xml", "word/chart.xml"}, "", {}},
        {{}, "<wpg:wgp><w:rPrChange/></wpg:wgp>", {"grouped drawings", "formatting revisions"}},
        {{"word/ink/a.xml", "word/charts/c.xml"}, "<w:pPrChange/>", {"charts", "ink", "formatting revisions"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(document_save::kinds_in({c.names, c.document}), c.kinds) << c.document;
    }
    // The list ends up inside a sentence: nothing for an empty list, "or" before the last item and
    // commas between the earlier ones.
    EXPECT_EQ(document_save::join({}), "");
    EXPECT_EQ(document_save::join({"charts"}), "charts");
    EXPECT_EQ(document_save::join({"charts", "SmartArt"}), "charts or SmartArt");
    EXPECT_EQ(document_save::join({"charts", "SmartArt", "ink"}), "charts, SmartArt or ink");
}

// ---------------------------------------------------------------- saves of documents peers wrote

// Report.docx written by python-docx, its copies with chart and SmartArt
// folders added by zipfile, the editor's new .docx, and Report.docx made into
// .odt, .rtf and .doc by LibreOffice Writer.
class PeerDocuments : public testing::Test {
protected:
    // Makes the peers' files once for the whole suite, since each LibreOffice conversion starts a
    // program of its own. A missing tool is noted in why_not instead of failing here, and SetUp
    // turns the note into a failure of each test.
    static void SetUpTestSuite() {
        if (!have_python_docx()) {
            why_not = "/usr/bin/python3 with python-docx is missing (run scripts/install-deps.sh)";
            return;
        }
        if (!hubtest::on_path("soffice")) {
            why_not = "soffice is missing (run scripts/install-deps.sh)";
            return;
        }
        // Allocated after both tool checks, so an early return leaves the pointer null. The tests
        // read from this folder and write into their own `dir`, which keeps them independent of
        // their order.
        peers = new hubtest::TempDir;
        // with_entries copies an archive entry by entry and appends small placeholder parts. It
        // does not register them in [Content_Types].xml, which is enough here because kinds are
        // found by folder name. Both.docx therefore holds charts and SmartArt, while
        // edited-charted.docx holds charts but no SmartArt.
        python(peers->path(), R"(
import sys, zipfile, docx
folder = sys.argv[1]
report = docx.Document()
report.add_heading('Quarterly report', 1)
report.add_paragraph('Sales rose in the north.')
report.save(folder + '/Report.docx')
edited = docx.Document()
edited.add_paragraph('Rewritten in the editor.')
edited.save(folder + '/edited.docx')
def with_entries(source, target, names):
    with zipfile.ZipFile(source) as old, zipfile.ZipFile(target, 'w', zipfile.ZIP_DEFLATED) as new:
        for item in old.infolist():
            new.writestr(item, old.read(item.filename))
        for name in names:
            new.writestr(name, '<?xml version="1.0"?><x/>')
with_entries(folder + '/Report.docx', folder + '/Charted.docx', ['word/charts/chart1.xml'])
with_entries(folder + '/Report.docx', folder + '/Both.docx', ['word/charts/chart1.xml', 'word/diagrams/data1.xml'])
with_entries(folder + '/edited.docx', folder + '/edited-charted.docx', ['word/charts/chart1.xml'])
)",
               {peers->path().string()});
        // The conversions run one after the other with a profile inside the temporary folder. With
        // the user's own profile, a LibreOffice that is already open could take over the request.
        for (const char* format : {"odt", "rtf", "doc"}) {
            const auto converted = hubtest::run_to_end(
                {"soffice", "-env:UserInstallation=file://" + (peers->path() / "profile").string(), "--headless",
                 "--convert-to", format, "--outdir", peers->path().string(), (peers->path() / "Report.docx").string()},
                300s);
            ASSERT_EQ(converted.exit_code, 0) << converted.out << converted.err;
            // The exit code is not enough: the converted file itself must be there, or later tests
            // would fail far from the cause.
            ASSERT_TRUE(fs::exists(peers->path() / fmt::format("Report.{}", format))) << converted.out << converted.err;
        }
    }
    static void TearDownTestSuite() {
        // Deleting a null pointer does nothing, so this also fits a set-up that returned early.
        delete peers;
        peers = nullptr;
    }

    void SetUp() override {
        HUB_NEED("/usr/bin/python3", "docx", "soffice");
        // A fatal failure here keeps the test body from running. That matters because peer()
        // dereferences `peers`, which is null when a tool was missing.
        ASSERT_TRUE(why_not.empty()) << why_not;
    }

    static std::string peer(const std::string& name) { return hubtest::read_file(peers->path() / name); }

    // A folder of its own holding the peer's file under `name`.
    fs::path place(const std::string& peer_file, const std::string& name) {
        // Numbering the folders (case1, case2, ...) gives every call a fresh one, so copies left
        // by an earlier case cannot change which name a later save picks.
        const fs::path folder = dir / fmt::format("case{}", ++cases);
        hubtest::write_file(folder / name, peer(peer_file));
        // Canonical, because the tests compare this path as text with the answer's saved_path. The
        // file is written first since fs::canonical needs the folder to exist.
        return fs::canonical(folder) / name;
    }

    // Saves with the fixed clock and this test's backup folder. Without `copy` the save decides
    // for itself where the bytes go; with it the caller names the copy to write.
    core::Result<Json> save(const fs::path& path, const std::string& bytes, std::optional<fs::path> copy = std::nullopt) {
        return document_save::save_document(path, copy, backups(), bytes, noon());
    }
    // Nothing in the fixture creates this folder, so a test can prove that no backup was taken by
    // checking that it does not exist.
    fs::path backups() const { return dir / "home" / "document-backups"; }

    static inline hubtest::TempDir* peers = nullptr;
    static inline std::string why_not;
    hubtest::TempDir dir;
    // GoogleTest builds a new fixture object for each test, so the count starts again at 0
    // together with a new `dir`.
    int cases = 0;
};

TEST_F(PeerDocuments, a_docx_is_overwritten_after_its_backup_unless_kinds_the_editor_drops_would_be_lost) {
    struct Case {
        std::string peer_file;
        std::string new_file;
        std::string message;  // "Saved": in place
    };
    // What matters is which kinds the old file has and the new one lacks. Both.docx has charts and
    // SmartArt; saved as edited-charted.docx it would lose SmartArt, so the message names that
    // alone. Report.docx saved as edited-charted.docx gains charts and loses nothing, so it is
    // overwritten.
    const std::vector<Case> cases = {
        {"Report.docx", "edited.docx", "Saved"},
        {"Charted.docx", "edited-charted.docx", "Saved"},
        {"Report.docx", "edited-charted.docx", "Saved"},
        {"Charted.docx", "edited.docx",
         "Saved as “Report (edited).docx”. The editor doesn't keep charts yet, so the original was left unchanged."},
        {"Both.docx", "edited.docx",
         "Saved as “Report (edited).docx”. The editor doesn't keep charts or SmartArt yet, so the original was left "
         "unchanged."},
        {"Both.docx", "edited-charted.docx",
         "Saved as “Report (edited).docx”. The editor doesn't keep SmartArt yet, so the original was left unchanged."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.peer_file + " saved as " + c.new_file);
        // Starting without backups means the check for a missing backup below speaks of this
        // case's save alone.
        fs::remove_all(backups());
        const fs::path report = place(c.peer_file, "Report.docx");
        const auto saved = save(report, peer(c.new_file));
        ASSERT_TRUE(saved.ok()) << saved.error();
        EXPECT_EQ((*saved)["message"], c.message);
        const fs::path backup = backups() / backup_name("Report", report.parent_path());
        if (c.message == "Saved") {
            // Comparing the dumped text checks the whole answer, so an extra or missing key fails
            // as well.
            EXPECT_EQ(saved->dump(), Json({{"copy", false}, {"message", "Saved"}, {"saved_path", report.string()}}).dump());
            EXPECT_EQ(hubtest::read_file(report), peer(c.new_file));
            // The backup holds the bytes from before the save, while the document now holds the
            // new ones.
            EXPECT_EQ(hubtest::read_file(backup), peer(c.peer_file));
        } else {
            EXPECT_EQ((*saved)["saved_path"], (report.parent_path() / "Report (edited).docx").string());
            EXPECT_EQ(hubtest::read_file(report.parent_path() / "Report (edited).docx"), peer(c.new_file));
            EXPECT_EQ(hubtest::read_file(report), peer(c.peer_file));
            EXPECT_FALSE(fs::exists(backup)) << "a save that goes to a copy takes no backup";
        }
    }
}

TEST_F(PeerDocuments, the_second_save_of_a_day_keeps_the_days_backup) {
    const fs::path report = place("Report.docx", "Report.docx");
    ASSERT_TRUE(save(report, peer("edited.docx")).ok());
    // Both saves use noon() and the same folder, so they share one backup name. If the second
    // replaced that backup, it would hold edited.docx and the day's starting version would be
    // lost.
    ASSERT_TRUE(save(report, peer("edited-charted.docx")).ok());
    EXPECT_EQ(hubtest::read_file(backups() / backup_name("Report", report.parent_path())), peer("Report.docx"));
    EXPECT_EQ(hubtest::read_file(report), peer("edited-charted.docx"));
}

TEST_F(PeerDocuments, a_doc_odt_or_rtf_stays_as_it_was_and_the_docx_goes_beside_it) {
    for (const char* format : {"odt", "rtf", "doc"}) {
        SCOPED_TRACE(format);
        const fs::path original = place(fmt::format("Report.{}", format), fmt::format("Report.{}", format));
        const fs::path folder = original.parent_path();
        // No copy path is passed, so each save has to find a free name beside the original. The
        // first takes Report.docx, and the next two find the earlier files in place and move on to
        // "(edited)" and "(edited 2)".
        const std::vector<std::string> names = {"Report.docx", "Report (edited).docx", "Report (edited 2).docx"};
        for (const std::string& name : names) {
            const std::string bytes = peer(name == "Report.docx" ? "edited.docx" : "edited-charted.docx");
            const auto saved = save(original, bytes);
            ASSERT_TRUE(saved.ok()) << saved.error();
            EXPECT_EQ(saved->dump(),
                      Json({{"copy", true},
                            {"message", fmt::format("Saved as “{}”. The original .{} file was left unchanged.", name, format)},
                            {"saved_path", (folder / name).string()}})
                          .dump());
            EXPECT_EQ(hubtest::read_file(folder / name), bytes);
        }
        EXPECT_EQ(hubtest::read_file(original), peer(fmt::format("Report.{}", format)));
    }
    // No existing file was replaced in any of the nine saves, so not even the backup folder was
    // made.
    EXPECT_FALSE(fs::exists(backups()));
}

TEST_F(PeerDocuments, a_copy_path_is_taken_only_for_a_copy_of_the_file_beside_it) {
    // Both full paths stand in the message, so a refusal shows which pair did not fit.
    const auto not_a_copy = [](const fs::path& copy, const fs::path& file) {
        return fmt::format("{} is not a copy of {}.", copy.string(), file.string());
    };
    struct Case {
        std::string name;
        std::string peer_file;
        std::string file_name;
        std::string copy_name;  // in the file's folder unless `elsewhere`
        bool elsewhere = false;
        bool hard_link = false;  // the copy is made a hard link to the file first
        bool refused = false;
    };
    // An accepted copy lies in the file's folder, ends in .docx in either letter case, and has the
    // file's stem, with or without an "(edited N)" suffix. It need not exist yet: none of the
    // accepted cases creates it first. The three flags after the names are elsewhere, hard_link
    // and refused.
    const std::vector<Case> cases = {
        {"the sibling .docx of a .doc", "Report.doc", "Report.doc", "Report.DOCX"},
        {"an edited copy", "Report.odt", "Report.odt", "Report (edited 2).docx"},
        {"an edited copy of a .docx", "Charted.docx", "Report.docx", "Report (edited).docx"},
        {"the file itself", "Report.docx", "Report.docx", "Report.docx", false, false, true},
        {"another folder", "Report.doc", "Report.doc", "Report.docx", true, false, true},
        {"another extension", "Report.doc", "Report.doc", "Report (edited).doc", false, false, true},
        {"another document's name", "Report.doc", "Report.doc", "Summary.docx", false, false, true},
        // Where a volume ignores letter case, Report.DOCX is Report.docx: a
        // hard link stands in for that here.
        {"the file under another spelling", "Report.docx", "Report.docx", "Report.DOCX", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = place(c.peer_file, c.file_name);
        fs::path copy = file.parent_path() / c.copy_name;
        if (c.elsewhere) copy = dir / "elsewhere" / c.copy_name;
        // The two names now lead to one file. Comparing the paths as text would miss that, and the
        // save would overwrite the document without a backup.
        if (c.hard_link) fs::create_hard_link(file, copy);
        const auto saved = save(file, peer("edited.docx"), copy);
        if (c.refused) {
            ASSERT_FALSE(saved.ok());
            EXPECT_EQ(saved.error(), not_a_copy(copy, file));
        } else {
            ASSERT_TRUE(saved.ok()) << saved.error();
            // The message is the short "Saved to" form even for Charted.docx, whose chart the new
            // bytes lack: the original stays whole, so nothing is lost.
            EXPECT_EQ(saved->dump(), Json({{"copy", true},
                                           {"message", fmt::format("Saved to “{}”", c.copy_name)},
                                           {"saved_path", copy.string()}})
                                         .dump());
            EXPECT_EQ(hubtest::read_file(copy), peer("edited.docx"));
        }
        EXPECT_EQ(hubtest::read_file(file), peer(c.peer_file)) << "the file itself is never written through a copy path";
    }
    EXPECT_FALSE(fs::exists(backups())) << "saves into copies take no backup";
}

TEST_F(PeerDocuments, bytes_that_are_no_word_document_are_refused_before_anything_is_written) {
    const fs::path report = place("Report.docx", "Report.docx");
    // The texts after the prefix are the refusals of read_contents: the new bytes go through the
    // same reading as a file from disk.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {peer("Report.rtf"), "The editor produced an unreadable file: not a .docx (a zip archive): Not a zip archive"},
        {zip_of(dir.path(), {{"xl/workbook.xml", "<workbook/>"}}),
         "The editor produced an unreadable file: the file has no word/document.xml, so it is not a Word document."},
    };
    for (const auto& [bytes, error] : cases) {
        // Once without and once with a valid copy path, so the refusal is shown to come before
        // either way of writing.
        for (const std::optional<fs::path>& copy : {std::optional<fs::path>(), std::optional(report.parent_path() / "Report (edited).docx")}) {
            const auto saved = save(report, bytes, copy);
            ASSERT_FALSE(saved.ok());
            EXPECT_EQ(saved.error(), error);
        }
    }
    // These are the three places a save could have touched: the document, the copy and the backup
    // folder.
    EXPECT_EQ(hubtest::read_file(report), peer("Report.docx"));
    EXPECT_FALSE(fs::exists(report.parent_path() / "Report (edited).docx"));
    EXPECT_FALSE(fs::exists(backups()));
}

TEST_F(PeerDocuments, an_existing_docx_that_is_no_word_document_is_overwritten_after_its_backup) {
    // RTF bytes under a .docx name. Such a file cannot be read for kinds, so there is nothing to
    // report as lost, and the save goes ahead in place. The backup still keeps the old bytes.
    const fs::path report = place("Report.rtf", "Report.docx");
    const auto saved = save(report, peer("edited.docx"));
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ((*saved)["message"], "Saved");
    EXPECT_EQ(hubtest::read_file(backups() / backup_name("Report", report.parent_path())), peer("Report.rtf"));
}

}  // namespace
