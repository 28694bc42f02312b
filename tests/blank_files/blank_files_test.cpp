// Blank Office files, judged by the programs that will open them: zipinfo
// for the archive, xmllint for every part, Python's docx and openpyxl for the
// document and the workbook, and LibreOffice converting both to PDF.
#include "blank_files/blank_files.h"

#include "pptx_file/zip_entries.h"
#include "support/child_process.h"
#include "support/env.h"
#include "support/peers.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Python with the docx and openpyxl packages: the system's own, whatever
// else PATH puts first.
constexpr const char* kSystemPython = "/usr/bin/python3";

// The span only views the part list, so the array behind it has to outlive every Blank. Copying a
// Blank copies the view and not the parts, which is what the expected counts of the zipinfo test
// do.
struct Blank {
    const char* extension;
    std::span<const blank_files::BlankPart> parts;
};

// The order is relied on: the zipinfo and Python tests take the document as kBlanks[0] and the
// workbook as kBlanks[1]. Swapping the rows would pair each file with the other one's
// expectations.
const Blank kBlanks[] = {
    {"docx", blank_files::DOCX},
    {"xlsx", blank_files::XLSX},
};

// A packaging failure is recorded here and the caller carries on with an empty string, so the test
// also fails at its next check. ASSERT_TRUE cannot stand here because it needs a function that
// returns void.
std::string packaged(std::span<const blank_files::BlankPart> parts) {
    auto bytes = blank_files::package(parts);
    EXPECT_TRUE(bytes.ok()) << bytes.error();
    return bytes.ok() ? *bytes : std::string();
}

// The extension appears in the stem as well, giving blank-docx.docx and blank-xlsx.xlsx.
// LibreOffice names a PDF after the stem, so with a shared stem the two conversions would write to
// one output file.
fs::path written(const hubtest::TempDir& dir, const Blank& blank) {
    const fs::path file = dir / fmt::format("blank-{0}.{0}", blank.extension);
    hubtest::write_file(file, packaged(blank.parts));
    return file;
}

// Importing in a child process turns a missing package into a nonzero exit code. The name is
// pasted into Python source, so it has to be a plain module name. A missing interpreter answers
// false before any child is started.
bool python_has(const std::string& module) {
    if (!fs::exists(kSystemPython)) return false;
    return hubtest::run_to_end({kSystemPython, "-c", "import " + module}, 30s).exit_code == 0;
}

TEST(BlankFiles, each_part_comes_back_as_written_in_the_listed_order) {
    for (const Blank& blank : kBlanks) {
        SCOPED_TRACE(blank.extension);
        const std::string bytes = packaged(blank.parts);
        // Packaging the same list a second time has to give identical bytes, so nothing that
        // varies between calls, such as the current time, may get into the archive.
        EXPECT_EQ(packaged(blank.parts), bytes) << "one list, one byte string";
        auto archive = pptx_file::ZipEntries::open(bytes);
        ASSERT_TRUE(archive.ok()) << archive.error();
        std::vector<std::string> expected_names;
        for (const auto& part : blank.parts) expected_names.emplace_back(part.name);
        EXPECT_EQ(*archive->names(), expected_names);
        for (const auto& part : blank.parts) {
            const auto read = archive->read(part.name, 1 << 20);
            // The result has two layers, the outcome of the read and an optional text inside it.
            // Both are checked before the double dereference below, and the && keeps has_value
            // from being asked of a failed read.
            ASSERT_TRUE(read.ok() && read->has_value()) << part.name;
            EXPECT_EQ(**read, part.text) << part.name;
        }
    }
}

TEST(BlankFiles, every_part_is_a_declaration_and_one_unindented_root_element) {
    HUB_NEED("xmllint");
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
    hubtest::TempDir dir;
    const bool xmllint = hubtest::on_path("xmllint");
    for (const Blank& blank : kBlanks) {
        for (const auto& part : blank.parts) {
            SCOPED_TRACE(part.name);
            const std::string text(part.text);
            // This has to be fatal: with a text shorter than the declaration, the substr below
            // would throw instead of reporting a failed check.
            ASSERT_TRUE(text.starts_with(declaration));
            const std::string root = text.substr(declaration.size());
            // No line break may follow the one that ends the declaration, not even at the end of
            // the part.
            EXPECT_EQ(root.find('\n'), std::string::npos);
            EXPECT_TRUE(root.starts_with("<") && !root.starts_with("< ")) << root;
            // Without xmllint on PATH a part gets the string checks above and no parse. With it,
            // part.xml is overwritten for each part, which works because the lint has ended before
            // the next one is written.
            if (!xmllint) continue;
            const fs::path file = dir / "part.xml";
            hubtest::write_file(file, text);
            const auto lint = hubtest::run_to_end({"xmllint", "--noout", file.string()}, 30s);
            EXPECT_EQ(lint.exit_code, 0) << lint.err;
        }
    }
}

TEST(BlankFiles, zipinfo_lists_deflated_entries_dated_1980_with_the_content_types_first) {
    HUB_NEED("zipinfo");
    hubtest::TempDir dir;
    // "-rw-------  2.0 unx  200 b- defN 19800101.000000 [Content_Types].xml"
    const std::regex entry_line(R"(^\S+\s+\S+\s+\S+\s+\d+\s+\S+\s+(\S+)\s+(\d{8}\.\d{6})\s+(.+)$)");
    // The counts are written out instead of being taken from parts.size(), so adding or removing a
    // part fails here until the number is changed too.
    const std::pair<Blank, std::size_t> expected_counts[] = {{kBlanks[0], 3}, {kBlanks[1], 6}};
    for (const auto& [blank, count] : expected_counts) {
        SCOPED_TRACE(blank.extension);
        const auto listing = hubtest::run_to_end({"zipinfo", "-T", written(dir, blank).string()}, 30s);
        ASSERT_EQ(listing.exit_code, 0) << listing.err;
        // The line break in the searched text ends the number, so a count of 3 does not match a
        // listing of 30 entries.
        EXPECT_NE(listing.out.find(fmt::format("number of entries: {}\n", count)), std::string::npos) << listing.out;
        std::vector<std::string> names;
        std::istringstream lines(listing.out);
        for (std::string line; std::getline(lines, line);) {
            std::smatch match;
            // The archive header and the totals line do not fit the pattern and are passed over.
            // The sample line above yields defN, 19800101.000000 and [Content_Types].xml. An entry
            // in some other format would be passed over too, which the size check after the loop
            // catches.
            if (!std::regex_match(line, match, entry_line)) continue;
            EXPECT_EQ(match[1], "defN") << line;
            // The first of January 1980 is the earliest date a zip entry's DOS time field can
            // hold.
            EXPECT_EQ(match[2], "19800101.000000") << line;
            names.push_back(match[3]);
        }
        // Fatal, because front() on an empty vector is undefined.
        ASSERT_EQ(names.size(), count) << listing.out;
        EXPECT_EQ(names.front(), "[Content_Types].xml");
    }
}

// What Python's readers make of each blank file.
struct PythonReading {
    const char* module;
    const Blank& blank;
    const char* script;  // reads the file named by sys.argv[1]
    // The script's whole standard output, compared exactly, final line break included.
    const char* expected;
};

TEST(BlankFiles, python_docx_and_openpyxl_open_an_empty_a4_document_and_one_empty_sheet) {
    HUB_NEED("/usr/bin/python3", "docx", "openpyxl");
    // The document figures are in twips, 1440 to the inch, so 11906 by 16838 is 210 by 297 mm, or
    // A4 upright, with one-inch top and left margins. For the empty sheet openpyxl reports one row
    // and one column, not zero.
    const PythonReading readings[] = {
        {"docx", kBlanks[0],
         "import sys, docx\n"
         "d = docx.Document(sys.argv[1])\n"
         "s = d.sections\n"
         "print(len(d.paragraphs), repr(d.paragraphs[0].text), len(d.tables), len(s))\n"
         "print(s[0].page_width.twips, s[0].page_height.twips, s[0].orientation)\n"
         "print(s[0].top_margin.twips, s[0].left_margin.twips, s[0].header_distance.twips)\n",
         "1 '' 0 1\n11906 16838 PORTRAIT (0)\n1440 1440 708\n"},
        {"openpyxl", kBlanks[1],
         "import sys, openpyxl\n"
         "w = openpyxl.load_workbook(sys.argv[1])\n"
         "s = w.active\n"
         "print(w.sheetnames, s.title, s.max_row, s.max_column, s['A1'].value, s['A1'].font.name)\n",
         "['Sheet1'] Sheet1 1 1 None Calibri\n"},
    };
    hubtest::TempDir dir;
    // Missing packages are collected so that the other reader still runs. The check after the loop
    // then fails the test with one message, for example "lacks docx and openpyxl".
    std::vector<std::string> missing;
    for (const PythonReading& reading : readings) {
        SCOPED_TRACE(reading.module);
        if (!python_has(reading.module)) {
            missing.emplace_back(reading.module);
            continue;
        }
        const auto read = hubtest::run_to_end({kSystemPython, "-c", reading.script, written(dir, reading.blank).string()}, 60s);
        ASSERT_EQ(read.exit_code, 0) << read.err;
        EXPECT_EQ(read.out, reading.expected);
    }
    EXPECT_TRUE(missing.empty()) << "/usr/bin/python3 lacks " << fmt::format("{}", fmt::join(missing, " and "));
}

TEST(BlankFiles, libreoffice_converts_both_to_pdf) {
    HUB_NEED("soffice", "pdfinfo");
    hubtest::TempDir dir;
    // A profile of its own inside the temporary directory keeps the run apart from the user's
    // settings and from a LibreOffice that is already open, which could otherwise take over the
    // request.
    std::vector<std::string> convert{"soffice",
                                     fmt::format("-env:UserInstallation=file://{}", (dir / "profile").string()),
                                     "--headless",
                                     "--convert-to",
                                     "pdf",
                                     "--outdir",
                                     (dir / "pdf").string()};
    for (const Blank& blank : kBlanks) convert.push_back(written(dir, blank).string());
    const auto converted = hubtest::run_to_end(convert, 180s);
    ASSERT_EQ(converted.exit_code, 0) << converted.out << converted.err;
    // The line break after the 1 keeps "Pages: 10" from passing, and the opening group ties the
    // word to the start of a line.
    const std::regex one_page(R"((^|\n)Pages:\s+1\n)");
    for (const Blank& blank : kBlanks) {
        SCOPED_TRACE(blank.extension);
        const fs::path pdf = dir / "pdf" / fmt::format("blank-{}.pdf", blank.extension);
        // Checked apart from the exit code, since soffice can end with 0 without having written a
        // file.
        ASSERT_TRUE(fs::exists(pdf)) << converted.out << converted.err;
        const auto info = hubtest::run_to_end({"pdfinfo", pdf.string()}, 60s);
        ASSERT_EQ(info.exit_code, 0) << info.err;
        EXPECT_TRUE(std::regex_search(info.out, one_page)) << info.out;
        // The string_view makes this a comparison of text; two plain char pointers would be
        // compared by address. The paper size is checked for the document alone.
        if (blank.extension == std::string_view("docx")) {
            EXPECT_NE(info.out.find("(A4)"), std::string::npos) << info.out;
        }
    }
}

}  // namespace
