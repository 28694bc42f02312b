// New Office and PowerPoint files from the template screens, called the way
// a page calls them, with the headless shell answering the dialogs as a
// test scripts them; the files judged by Python's openpyxl and docx and by
// LibreOffice. Blank Google files through the same gate against the fake.
#include "commands/template_file_commands.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "blank_files/blank_files.h"
#include "dispatch_fixture.h"
#include "gslides/errors.h"
#include "head_world.h"
#include "lifecycle/lifecycle.h"
#include "popup/app_state.h"
#include "pptx_file/write_atomic.h"
#include "pptx_preview/presentations.h"
#include "slide_templates/blank_deck.h"
#include "slide_templates/files.h"
#include "slide_templates/lookup.h"
#include "slide_templates/office_copies.h"
#include "slide_templates/store.h"
#include "support/child_process.h"
#include "support/peers.h"

namespace {

using namespace commands_test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using slide_templates::OfficeKind;

// Python with openpyxl and docx: the system's own, whatever PATH puts first.
constexpr const char* kSystemPython = "/usr/bin/python3";

// 9 March 2026 at noon on the user's calendar.
std::chrono::system_clock::time_point march_ninth() {
    std::tm parts{};
    // A tm counts years from 1900 and months from 0, so 126 and 2 stand for March 2026.
    parts.tm_year = 2026 - 1900;
    parts.tm_mon = 2;
    parts.tm_mday = 9;
    // Noon leaves hours on both sides, so a shift of an hour cannot move the date.
    parts.tm_hour = 12;
    // A negative value lets mktime find out for itself whether daylight saving time applies; a
    // fixed 0 or 1 could be wrong in the local zone.
    parts.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&parts));
}

std::string blank_package(OfficeKind kind) {
    auto bytes =
        kind == OfficeKind::excel ? blank_files::package(blank_files::XLSX) : blank_files::package(blank_files::DOCX);
    EXPECT_TRUE(bytes.ok()) << bytes.error();
    // The function returns a value, so it cannot use ASSERT; a failed package is reported above
    // and answered as an empty string.
    return bytes.ok() ? *bytes : std::string();
}

// A workbook or document that is not the blank one: the blank parts and a
// marker part of its own.
std::string marked_package(OfficeKind kind, std::string_view marker) {
    // The blank parts are copied into a vector so that one more can be added without touching the
    // shared lists.
    std::vector<blank_files::BlankPart> parts;
    if (kind == OfficeKind::excel) {
        parts.assign(blank_files::XLSX.begin(), blank_files::XLSX.end());
    } else {
        parts.assign(blank_files::DOCX.begin(), blank_files::DOCX.end());
    }
    parts.push_back({"docProps/marker.xml", marker});
    auto bytes = blank_files::package(parts);
    EXPECT_TRUE(bytes.ok()) << bytes.error();
    return bytes.ok() ? *bytes : std::string();
}

// The copy commands name the template; the blank ones take nothing.
Json args_of(std::string_view command) {
    // Fits the blank commands and the PowerPoint copy. The Excel and Word copies would get no id
    // from here, so their tests pass one themselves.
    return command == "pptx_templates_copy" ? Json{{"id", "blank"}} : Json::object();
}

// The names in a folder, sorted.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // A directory iterator gives no fixed order, so two listings can be compared only after
    // sorting.
    std::sort(names.begin(), names.end());
    return names;
}

// Gives each test a page on the dispatcher, a fixed date and dialogs answered by a script. Tests
// set the answer with answer_dialogs_with, run a command through call, then look at the recorded
// dialogs, the files in dir and the list of recent presentations.
class OfficeFileCommands : public DispatchTest {
   protected:
    OfficeFileCommands() {
        // The states are managed before the page opens, so they are in place for its first call.
        states->manage(std::make_shared<popup::AppState>());
        states->manage(std::make_shared<lifecycle::LifecycleState>());
        states->manage(services);
        page = open("chart-templates");
        const auto today = march_ninth();
        // The clock is held at one day, so a suggested name carries 2026-03-09 whenever the test
        // runs.
        slide_templates::set_date_clock_for_testing([today] { return today; });
        // Until a test says otherwise, a dialog is cancelled.
        answer_dialogs_with({});
    }
    ~OfficeFileCommands() override {
        // The clock and the injected fault are set through free functions and not through this
        // object, so they would carry over into the next test if they were not reset here.
        slide_templates::set_date_clock_for_testing({});
        pptx_file::testing::inject_fault(pptx_file::testing::FaultStep::none);
        // Runs in the destructor's body, while the members are still alive.
        pptx_preview::shutdown(*services);
    }

    // Every dialog from now on answers `path`; an empty one cancels.
    void answer_dialogs_with(fs::path path) {
        // The path is captured by value because the policy is called long after this function has
        // returned.
        shell.set_file_dialog_policy([path](const platform::FileDialog&) {
            return path.empty() ? platform::FileDialogAnswer{} : platform::FileDialogAnswer{path};
        });
    }

    InvokeResponse call(const std::string& command, Json args = Json::object()) {
        // Allows twenty seconds for a call, which covers the dialog, the write and the opening in
        // the view.
        return page->invoke(command, std::move(args), 20s);
    }

    // The list grows over the whole test, so tests read its last entry for the latest call and its
    // size for the number of dialogs shown.
    std::vector<platform::ShownFileDialog> dialogs() const { return shell.shown_file_dialogs(); }

    // A failed call is reported and answered as an empty array, so callers that index the result
    // should expect a row to exist.
    Json recent_rows() {
        const auto rows = call("list_recent_presentations");
        EXPECT_TRUE(rows.ok()) << *rows.error;
        return rows.ok() ? *rows.json : Json::array();
    }

    // A saved Excel or Word template holding `bytes`; its id.
    std::string saved_office(OfficeKind kind, const std::string& name, const std::string& bytes) {
        // The file name holds the length of the template's name and not the name itself, because a
        // name such as "Q3: North/South" has a slash that would be read as a folder. "Budget"
        // gives source-6.xlsx. Two names of one length and kind share a source file, and the later
        // one overwrites it.
        const fs::path source = dir / fmt::format("source-{}.{}", name.size(), slide_templates::office_extension(kind));
        hubtest::write_file(source, bytes);
        auto added = slide_templates::office_templates_add(kind, name, source.string());
        EXPECT_TRUE(added.ok()) << added.error();
        return added.ok() ? added->id : std::string();
    }

    std::shared_ptr<pptx_preview::Services> services = std::make_shared<pptx_preview::Services>(record);
    pptx_preview::Presentations record;
    std::shared_ptr<platform::RecordingDriver> page;
    hubtest::TempDir dir;
};

// The kinds of new Office file, each command with what its dialog shows.
struct OfficeKindCase {
    OfficeKind kind;
    const char* blank_command;
    const char* copy_command;
    const char* pick_command;
    // The label of the dialog's single filter.
    const char* filter;
    // Written without the dot, as the dialog's filter takes it; tests add the dot when they build
    // a file name.
    const char* extension;
};

// Tests that loop over this table run each kind in turn within one fixture, so dialogs, recent
// rows and saved templates of the first kind are still there during the second.
const OfficeKindCase kOfficeKinds[] = {
    {OfficeKind::excel, "xlsx_create_blank", "xlsx_templates_copy", "xlsx_templates_pick", "Excel workbook", "xlsx"},
    {OfficeKind::word, "docx_create_blank", "docx_templates_copy", "docx_templates_pick", "Word document", "docx"},
};

// Returns void because ASSERT needs it. A failed ASSERT leaves this helper but not the test that
// called it.
void expect_save_dialog(const platform::FileDialog& dialog, const std::string& filter, const std::string& extension,
                        const std::string& file_name) {
    EXPECT_EQ(dialog.kind, platform::FileDialogKind::save_file);
    EXPECT_EQ(dialog.title, "");
    EXPECT_FALSE(dialog.directory.has_value());
    // Must stop here when the count is wrong, since the next lines read the first filter.
    ASSERT_EQ(dialog.filters.size(), 1u);
    EXPECT_EQ(dialog.filters[0].name, filter);
    EXPECT_EQ(dialog.filters[0].extensions, std::vector<std::string>{extension});
    EXPECT_EQ(dialog.file_name, file_name);
}

TEST_F(OfficeFileCommands, a_blank_file_is_suggested_untitled_with_the_date_written_and_opened) {
    for (const auto& c : kOfficeKinds) {
        SCOPED_TRACE(c.extension);
        const fs::path chosen = dir / fmt::format("New.{}", c.extension);
        // The chosen name differs from the suggested one, which shows that the file goes where the
        // dialog's answer says.
        answer_dialogs_with(chosen);
        const auto made = call(c.blank_command);
        ASSERT_TRUE(made.ok()) << *made.error;

        expect_save_dialog(dialogs().back().dialog, c.filter, c.extension,
                           fmt::format("Untitled 2026-03-09.{}", c.extension));
        EXPECT_EQ(hubtest::read_file(chosen), blank_package(c.kind));
        // The newest file comes first in the list, so row 0 belongs to the call just made.
        const Json first = recent_rows()[0];
        // The answer has exactly these two fields. The reference cannot be known beforehand, so it
        // is taken from the recent row, which also shows that both name the same preview.
        EXPECT_EQ(*made.json,
                  (Json{{"file_path", fs::canonical(chosen).string()}, {"preview_ref", first["preview_ref"]}}));
        EXPECT_EQ(first["file_path"], fs::canonical(chosen).string());
    }
    // One event for each of the two kinds.
    EXPECT_TRUE(page->wait_for_events("presentation-open", 2));
}

TEST_F(OfficeFileCommands, the_blank_files_open_in_python_and_libreoffice) {
    HUB_NEED("/usr/bin/python3", "openpyxl", "docx", "soffice");
    const fs::path workbook = dir / "Budget.xlsx";
    const fs::path document = dir / "Letter.docx";
    answer_dialogs_with(workbook);
    ASSERT_TRUE(call("xlsx_create_blank").ok());
    answer_dialogs_with(document);
    ASSERT_TRUE(call("docx_create_blank").ok());

    // A missing tool is noted here and the rest of the test goes on, so the tools that are present
    // still get their say before the last line fails the test.
    std::vector<std::string> skipped;
    // The path is tested first so that a missing interpreter is not run. Importing both modules in
    // one go means that lacking either one counts as no Python at all.
    const bool python = fs::exists(kSystemPython) &&
                        hubtest::run_to_end({kSystemPython, "-c", "import openpyxl, docx"}, 60s).exit_code == 0;
    if (python) {
        // What Python's reader prints for the file.
        const struct {
            fs::path file;
            const char* script;
            const char* printed;
        } readings[] = {
            {workbook,
             "import sys, openpyxl\n"
             "w = openpyxl.load_workbook(sys.argv[1])\n"
             "print(w.sheetnames == ['Sheet1'], len(w['Sheet1']._cells), w['Sheet1'].max_row)\n",
             "True 0 1\n"},
            {document,
             "import sys, docx\n"
             "d = docx.Document(sys.argv[1])\n"
             "print(len(d.paragraphs), repr(d.paragraphs[0].text), len(d.tables))\n",
             "1 '' 0\n"},
        };
        // For the workbook, "True 0 1" means that Sheet1 is the sole sheet, that no cell is stored
        // and that openpyxl gives an empty sheet one row. For the document, "1 '' 0" means one
        // empty paragraph and no table. The final newline is part of the comparison because print
        // adds it.
        for (const auto& reading : readings) {
            const auto read = hubtest::run_to_end({kSystemPython, "-c", reading.script, reading.file.string()}, 60s);
            ASSERT_EQ(read.exit_code, 0) << read.err;
            EXPECT_EQ(read.out, reading.printed) << reading.file;
        }
    } else {
        skipped.emplace_back("/usr/bin/python3 with openpyxl and docx");
    }

    if (hubtest::on_path("soffice")) {
        const fs::path out = dir / "pdf";
        // A profile folder of its own keeps LibreOffice away from the user's settings and from an
        // instance that is already running. One run converts both files, hence the long limit.
        const auto converted = hubtest::run_to_end(
            {"soffice", "-env:UserInstallation=file://" + (dir / "lo-profile").string(), "--headless", "--convert-to",
             "pdf", "--outdir", out.string(), workbook.string(), document.string()},
            300s);
        ASSERT_EQ(converted.exit_code, 0) << converted.out << converted.err;
        // Exit code 0 is not taken as proof of a conversion: each PDF has to exist and start with
        // the PDF signature.
        for (const char* pdf : {"Budget.pdf", "Letter.pdf"}) {
            ASSERT_TRUE(fs::exists(out / pdf)) << pdf << converted.out << converted.err;
            EXPECT_EQ(hubtest::read_file(out / pdf).substr(0, 5), "%PDF-") << pdf;
        }
    } else {
        skipped.emplace_back("soffice");
    }
    // A skipped tool fails the test and is named in the message, so an unchecked file cannot pass
    // as a checked one.
    EXPECT_TRUE(skipped.empty()) << "not checked with " << fmt::format("{}", fmt::join(skipped, ", "));
}

TEST_F(OfficeFileCommands, a_copy_is_byte_for_byte_the_stored_template) {
    for (const auto& c : kOfficeKinds) {
        SCOPED_TRACE(c.extension);
        // The marker makes the template differ from the blank file. Without it, a copy command
        // that wrote the blank package would pass as well.
        const std::string stored = marked_package(c.kind, std::string("<marker>") + c.extension + "</marker>");
        ASSERT_NE(stored, blank_package(c.kind));
        // Template names are unique across every kind.
        const std::string name = std::string("Quarterly ") + c.extension;
        const std::string id = saved_office(c.kind, name, stored);
        const fs::path chosen = dir / fmt::format("Copy.{}", c.extension);
        answer_dialogs_with(chosen);
        const auto made = call(c.copy_command, {{"id", id}});
        ASSERT_TRUE(made.ok()) << *made.error;
        // The suggestion is built from the template's name and the date, for example "Quarterly
        // xlsx 2026-03-09.xlsx".
        expect_save_dialog(dialogs().back().dialog, c.filter, c.extension,
                           fmt::format("{} 2026-03-09.{}", name, c.extension));
        EXPECT_EQ(hubtest::read_file(chosen), stored);
        EXPECT_EQ((*made.json)["file_path"], fs::canonical(chosen).string());
    }
}

TEST_F(OfficeFileCommands, suggested_names_are_dated_and_lose_the_characters_a_file_name_cannot_hold) {
    // Both names together hold the characters that must be replaced. Each one becomes a single
    // dash and spaces stay, so "Q3: North/South" turns into "Q3- North-South".
    const std::string book = saved_office(OfficeKind::excel, "Q3: North/South", blank_package(OfficeKind::excel));
    const std::string letter = saved_office(OfficeKind::word, R"(a"b*c<d>e?f\g|h)", blank_package(OfficeKind::word));
    const struct {
        const char* command;
        std::string id;
        const char* suggested;
    } cases[] = {
        {"xlsx_templates_copy", book, "Q3- North-South 2026-03-09.xlsx"},
        {"docx_templates_copy", letter, "a-b-c-d-e-f-g-h 2026-03-09.docx"},
        {"pptx_templates_copy", "blank", "Blank 2026-03-09.pptx"},
    };
    // Every dialog is cancelled: null, nothing written.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const auto cancelled = call(c.command, {{"id", c.id}});
        ASSERT_TRUE(cancelled.ok()) << *cancelled.error;
        // Cancelling is a success that answers null, so a page can tell it from a failure.
        EXPECT_EQ(cancelled.json, Json(nullptr));
        // A cancelled dialog is recorded too, which is how the suggestion can be read without
        // writing a file.
        EXPECT_EQ(dialogs().back().dialog.file_name, c.suggested);
    }
    for (const char* command : {"xlsx_create_blank", "docx_create_blank"}) {
        const auto cancelled = call(command);
        ASSERT_TRUE(cancelled.ok()) << *cancelled.error;
        EXPECT_EQ(cancelled.json, Json(nullptr)) << command;
    }
    // Three copies and two blank files, with one dialog each.
    EXPECT_EQ(dialogs().size(), 5u);
    // Both template names are 15 characters long, so saved_office named their sources source-15,
    // and the extensions keep the two apart.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"source-15.docx", "source-15.xlsx"}))
        << "only the sources";
    EXPECT_EQ(recent_rows(), Json::array());
}

// "Plan" becomes Plan.docx, while "Minutes.DOCX" stays as typed, because an extension counts
// whatever its case.
TEST_F(OfficeFileCommands, a_typed_name_gets_the_extension_only_when_it_has_none) {
    const struct {
        const char* command;
        const char* typed;
        const char* written;
    } cases[] = {
        {"docx_create_blank", "Plan", "Plan.docx"},          {"docx_create_blank", "Minutes.DOCX", "Minutes.DOCX"},
        {"xlsx_create_blank", "Budget", "Budget.xlsx"},      {"pptx_templates_copy", "Review", "Review.pptx"},
        {"pptx_templates_copy", "Board.PPTX", "Board.PPTX"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        answer_dialogs_with(dir / c.typed);
        const auto made = call(c.command, args_of(c.command));
        ASSERT_TRUE(made.ok()) << *made.error;
        // canonical throws when the path does not exist, so this line also fails the test if the
        // file was written under another name.
        EXPECT_EQ((*made.json)["file_path"], fs::canonical(dir / c.written).string());
        // Where the extension was added, the bare name must not be left behind as a second file.
        if (std::string_view(c.typed) != c.written) {
            EXPECT_FALSE(fs::exists(dir / c.typed));
        }
    }
}

// A deck's path is checked before the write, unlike a workbook's: a blank workbook typed as
// export.csv is written first and refused afterwards.
TEST_F(OfficeFileCommands, a_deck_typed_with_another_extension_is_refused_and_nothing_is_written) {
    const fs::path typed = dir / "Review.key";
    answer_dialogs_with(typed);
    const auto refused = call("pptx_templates_copy", {{"id", "blank"}});
    ASSERT_FALSE(refused.ok());
    // The message holds the path as typed; there is no file whose canonical path could be given.
    EXPECT_EQ(*refused.error, fmt::format("file_path must end in .pptx; got {}.", typed.string()));
    EXPECT_TRUE(names_in(dir.path()).empty());
    EXPECT_EQ(recent_rows(), Json::array());
}

TEST_F(OfficeFileCommands, an_existing_file_is_replaced_by_the_new_one) {
    const struct {
        const char* command;
        const char* name;
        std::string expected;
    } cases[] = {
        {"xlsx_create_blank", "old.xlsx", blank_package(OfficeKind::excel)},
        {"docx_create_blank", "old.docx", blank_package(OfficeKind::word)},
        {"pptx_templates_copy", "old.pptx", slide_templates::blank_pptx_bytes()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing the whole content afterwards shows that nothing of this text remains, neither
        // before nor after the new bytes.
        hubtest::write_file(dir / c.name, "the user's old file, longer than nothing at all");
        answer_dialogs_with(dir / c.name);
        const auto made = call(c.command, args_of(c.command));
        ASSERT_TRUE(made.ok()) << *made.error;
        EXPECT_EQ(hubtest::read_file(dir / c.name), c.expected);
    }
}

// The write goes through a temporary file beside the target: when it fails,
// the user's file keeps every byte and no temporary file stays behind.
TEST_F(OfficeFileCommands, a_failed_write_leaves_the_existing_file_as_it_was) {
    // One text serves all the cases, so a single changed byte in any target shows up below.
    const std::string old_bytes = "the user's workbook, which must survive";
    const struct {
        const char* command;
        const char* name;
        // The point at which the write is made to fail. The cases cover the writing, the flushing
        // and the final replacing of the target.
        pptx_file::testing::FaultStep step;
    } cases[] = {
        {"xlsx_create_blank", "kept.xlsx", pptx_file::testing::FaultStep::write},
        {"docx_create_blank", "kept.docx", pptx_file::testing::FaultStep::flush},
        {"xlsx_create_blank", "kept2.xlsx", pptx_file::testing::FaultStep::replace},
        {"pptx_templates_copy", "kept.pptx", pptx_file::testing::FaultStep::write},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path target = dir / c.name;
        hubtest::write_file(target, old_bytes);
        // Taken after the target exists and while the files of earlier cases are still there, so
        // any difference later on comes from this call.
        const auto before = names_in(dir.path());
        answer_dialogs_with(target);
        // The fault is tied to this target's path and has to be set before the call that writes
        // it.
        pptx_file::testing::inject_fault_for(target, c.step);
        const auto failed = call(c.command, args_of(c.command));
        // Cleared before the first ASSERT, which could leave the test with the fault still set.
        pptx_file::testing::inject_fault(pptx_file::testing::FaultStep::none);
        ASSERT_FALSE(failed.ok());
        // The start of the message is checked for the blank Office files only; for the deck it is
        // enough that the call fails and the file survives.
        if (std::string_view(c.command) != "pptx_templates_copy") {
            EXPECT_TRUE(failed.error->starts_with(fmt::format("Could not write {}: ", target.string())))
                << *failed.error;
        }
        EXPECT_EQ(hubtest::read_file(target), old_bytes);
        EXPECT_EQ(names_in(dir.path()), before) << "no temporary file left";
    }
    // A file that could not be written does not get as far as the recent list.
    EXPECT_EQ(recent_rows(), Json::array());
}

TEST_F(OfficeFileCommands, a_path_under_a_file_answers_the_write_failure) {
    hubtest::write_file(dir / "plain", "a file, not a folder");
    // The parent of the target is a plain file, so the system itself refuses the path and no fault
    // needs to be injected.
    const fs::path target = dir / "plain" / "Budget.xlsx";
    answer_dialogs_with(target);
    const auto failed = call("xlsx_create_blank");
    ASSERT_FALSE(failed.ok());
    // Only the start is compared, because what follows the colon is the reason for the failure and
    // may differ between systems.
    EXPECT_TRUE(failed.error->starts_with(fmt::format("Could not write {}: ", target.string()))) << *failed.error;
    EXPECT_EQ(hubtest::read_file(dir / "plain"), "a file, not a folder");
}

TEST_F(OfficeFileCommands, a_file_the_view_cannot_show_stays_written_and_its_refusal_is_answered) {
    // The typed name already has an extension, so .xlsx is not added and the workbook's bytes land
    // in a .csv file.
    const fs::path typed = dir / "export.csv";
    answer_dialogs_with(typed);
    const auto refused = call("xlsx_create_blank");
    ASSERT_FALSE(refused.ok());
    // The refusal comes after the write, so it names the file by its canonical path.
    EXPECT_EQ(*refused.error, fmt::format("{} is not a .pptx, .xlsx, .docx, .doc, .odt, .rtf or .md file.",
                                          fs::canonical(typed).string()));
    // The refused file is not cleaned up: the user finds a complete blank workbook at the chosen
    // path.
    EXPECT_EQ(hubtest::read_file(typed), blank_package(OfficeKind::excel));
}

TEST_F(OfficeFileCommands, unknown_templates_and_missing_copies_fail_before_any_dialog) {
    const std::string budget = saved_office(OfficeKind::excel, "Budget", blank_package(OfficeKind::excel));
    const std::string letter = saved_office(OfficeKind::word, "Letter", blank_package(OfficeKind::word));
    // Removes the stored file but leaves the entry in the store. That is what separates the
    // message about a missing copy from the one about an unknown id.
    fs::remove(*slide_templates::stored_office(OfficeKind::excel, budget));
    const struct {
        const char* command;
        std::string id;
        std::string error;
    } cases[] = {
        {"xlsx_templates_copy", budget, "Hub's copy of \"Budget\" is missing. Remove it and add the file again."},
        {"xlsx_templates_copy", "no-such-id", "That template is no longer saved."},
        // A Word template's id is no Excel template's.
        {"xlsx_templates_copy", letter, "That template is no longer saved."},
        {"docx_templates_copy", budget, "That template is no longer saved."},
        {"pptx_templates_copy", "Blank", "That template is no longer saved."},
        {"pptx_templates_copy", "", "That template is no longer saved."},
    };
    // The dialogs are set to accept a path, not to cancel, so a command that asked too early would
    // leave both a recorded dialog and a written file.
    answer_dialogs_with(dir / "never.xlsx");
    for (const auto& c : cases) {
        // The inner parentheses build a std::string first; two plain character pointers cannot be
        // added.
        SCOPED_TRACE(c.command + (" " + c.id));
        const auto refused = call(c.command, {{"id", c.id}});
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(*refused.error, c.error);
    }
    EXPECT_TRUE(dialogs().empty());
    EXPECT_FALSE(fs::exists(dir / "never.xlsx"));
}

// The PowerPoint picker also offers .potx, while the other two offer a single extension each.
TEST_F(OfficeFileCommands, pickers_answer_the_chosen_path_unread_or_null) {
    const struct {
        const char* command;
        const char* filter;
        std::vector<std::string> extensions;
    } cases[] = {
        {"xlsx_templates_pick", "Excel workbook", {"xlsx"}},
        {"docx_templates_pick", "Word document", {"docx"}},
        {"pptx_templates_pick", "PowerPoint presentation or template", {"pptx", "potx"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // The file need not exist: the picker only chooses.
        const fs::path chosen = dir / "not there yet.bin";
        answer_dialogs_with(chosen);
        const auto picked = call(c.command);
        ASSERT_TRUE(picked.ok()) << *picked.error;
        // The .bin name fits none of the filters and still comes back unchanged, so the picker
        // does not test the answer against them.
        EXPECT_EQ(picked.json, Json(chosen.string()));
        // Copied, because dialogs() returns a temporary vector and a reference into it would
        // dangle after this line.
        const platform::FileDialog dialog = dialogs().back().dialog;
        EXPECT_EQ(dialog.kind, platform::FileDialogKind::open_file);
        ASSERT_EQ(dialog.filters.size(), 1u);
        EXPECT_EQ(dialog.filters[0].name, c.filter);
        EXPECT_EQ(dialog.filters[0].extensions, c.extensions);

        answer_dialogs_with({});
        const auto cancelled = call(c.command);
        ASSERT_TRUE(cancelled.ok()) << *cancelled.error;
        EXPECT_EQ(cancelled.json, Json(nullptr));
    }
}

TEST_F(OfficeFileCommands, a_file_saved_through_a_linked_folder_is_answered_under_the_links_target) {
    // The link is made after its target folder, and the file is saved through the link.
    fs::create_directory(dir / "real");
    fs::create_directory_symlink(dir / "real", dir / "linked");
    const struct {
        const char* command;
        const char* name;
    } cases[] = {{"docx_create_blank", "Note.docx"}, {"pptx_templates_copy", "Deck.pptx"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answer_dialogs_with(dir / "linked" / c.name);
        const auto made = call(c.command, args_of(c.command));
        ASSERT_TRUE(made.ok()) << *made.error;
        // The temporary folder may itself lie behind a link, so it is resolved as well; "real"
        // then takes the place of "linked" in the expected path.
        EXPECT_EQ((*made.json)["file_path"], (fs::canonical(dir.path()) / "real" / c.name).string());
    }
}

TEST_F(OfficeFileCommands, copying_blank_makes_the_built_in_deck_listed_and_recorded) {
    const fs::path chosen = dir / "Deck.pptx";
    answer_dialogs_with(chosen);
    const auto made = call("pptx_templates_copy", {{"id", "blank"}});
    ASSERT_TRUE(made.ok()) << *made.error;
    const std::string canonical = fs::canonical(chosen).string();
    // A copied deck is answered with its slide count and the template's name, where a blank Office
    // file is answered with a preview reference.
    EXPECT_EQ(*made.json, (Json{{"file_path", canonical}, {"slides", 1}, {"template", "Blank"}}));
    expect_save_dialog(dialogs().back().dialog, "PowerPoint presentation", "pptx", "Blank 2026-03-09.pptx");
    EXPECT_EQ(hubtest::read_file(chosen), slide_templates::blank_pptx_bytes());
    const Json rows = recent_rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["file_path"], canonical);
    // The origin is recorded under the canonical path, so a lookup with another spelling of the
    // path is not what this checks. It ties the new file to the template's id.
    EXPECT_EQ(slide_templates::origin_of("pptx", canonical)->template_id, "blank");
    EXPECT_TRUE(page->wait_for_events("presentation-open", 1));
}

// The view refuses a deck that is no zip archive; the copy made before stays
// listed and recorded.
TEST_F(OfficeFileCommands, a_deck_the_view_refuses_stays_written_listed_and_recorded) {
    const fs::path source = dir / "src.pptx";
    hubtest::write_file(source, slide_templates::blank_pptx_bytes());
    auto saved = slide_templates::pptx_templates_add("Broken", source.string());
    ASSERT_TRUE(saved.ok()) << saved.error();
    // The stored copy is spoiled after the template was added, so its entry is an ordinary one and
    // the damage first shows when the copy is opened in the view.
    hubtest::write_file(*slide_templates::stored_pptx(saved->id), "no longer a zip archive");

    const fs::path chosen = dir / "Broken copy.pptx";
    answer_dialogs_with(chosen);
    const auto refused = call("pptx_templates_copy", {{"id", saved->id}});
    ASSERT_FALSE(refused.ok());
    const std::string canonical = fs::canonical(chosen).string();
    EXPECT_EQ(*refused.error,
              canonical + " is not an Office file (.pptx, .xlsx, .docx and .odt files are zip archives).");
    // The copy carries the stored bytes as they are; the refusal neither repairs nor removes it.
    EXPECT_EQ(hubtest::read_file(chosen), "no longer a zip archive");
    // The row and the origin below are there although the command failed, so both are recorded
    // without waiting for the view to accept the deck.
    const Json rows = recent_rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["file_path"], canonical);
    EXPECT_EQ(slide_templates::origin_of("pptx", canonical)->template_id, saved->id);
}

// Names may repeat across spaces; the id given decides.
TEST_F(OfficeFileCommands, of_two_decks_with_one_name_the_copy_follows_the_id) {
    const fs::path source = dir / "src.pptx";
    hubtest::write_file(source, slide_templates::blank_pptx_bytes());
    auto local = slide_templates::pptx_templates_add("Board: Q3/Q4", source.string());
    ASSERT_TRUE(local.ok()) << local.error();
    // The second, as a project's shared deck arrives: same name, other bytes.
    slide_templates::PptxTemplate shared = *local;
    // The new id is the one thing that tells the two entries apart for the command, since the name
    // was copied along.
    shared.id = "shared-board";
    shared.slides = 3;
    // The length is given because the text starts with a null character; without it the string
    // would end there and be empty. One null and six letters make 7.
    const std::string shared_bytes = slide_templates::blank_pptx_bytes() + std::string("\0shared", 7);
    // The entry goes straight into the store.
    ASSERT_TRUE(slide_templates::update_store([&](slide_templates::File& store) -> core::Result<bool> {
                    store.powerpoint.push_back(shared);
                    return true;
                }).ok());
    // An entry in the store has no file by itself, so the bytes are put where the store looks for
    // this id.
    hubtest::write_file(*slide_templates::stored_pptx(shared.id), shared_bytes);

    const struct {
        std::string id;
        std::string bytes;
        int slides;
    } cases[] = {{shared.id, shared_bytes, 3}, {local->id, slide_templates::blank_pptx_bytes(), 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const fs::path chosen = dir / (c.id + ".pptx");
        answer_dialogs_with(chosen);
        const auto made = call("pptx_templates_copy", {{"id", c.id}});
        ASSERT_TRUE(made.ok()) << *made.error;
        // Both decks suggest the same name, so the suggestion cannot show which one was picked;
        // the bytes, the slide count and the origin do.
        EXPECT_EQ(dialogs().back().dialog.file_name, "Board- Q3-Q4 2026-03-09.pptx");
        EXPECT_EQ(hubtest::read_file(chosen), c.bytes);
        EXPECT_EQ((*made.json)["slides"], c.slides);
        EXPECT_EQ((*made.json)["template"], "Board: Q3/Q4");
        EXPECT_EQ(slide_templates::origin_of("pptx", fs::canonical(chosen).string())->template_id, c.id);
    }
}

// ---------------------------------------------------------------- blank Google files

class BlankGoogleCommands : public gslides_head_test::HeadWorld {
   protected:
    BlankGoogleCommands() {
        // The pointer is built with an empty owner, so managing it does not take ownership and
        // nothing here deletes the object. The base class's access has to outlive the use of this
        // state.
        hub.states->manage(std::shared_ptr<gslides::client::Access>(std::shared_ptr<void>(), access.get()));
        hub.states->manage(std::make_shared<lifecycle::LifecycleState>());
        hub.states->manage(services);
        platform::WindowOptions options;
        options.label = "hub";
        options.url = kLocalPage;
        options.title = options.label;
        page = std::make_shared<platform::RecordingDriver>();
        // The window has to exist before a driver can be attached to its label, and the page has
        // to finish its first load before the tests call commands on it.
        EXPECT_TRUE(hub.shell.create_window(options).ok());
        EXPECT_TRUE(hub.shell.attach_driver(options.label, page).ok());
        EXPECT_TRUE(page->wait_for_loads(1));
    }
    // Stops the services while the record and the page are still alive.
    ~BlankGoogleCommands() override { pptx_preview::shutdown(*services); }

    Json recent_rows() {
        const auto rows = page->invoke("list_recent_presentations", Json::object());
        EXPECT_TRUE(rows.ok()) << *rows.error;
        return rows.ok() ? *rows.json : Json::array();
    }

    pptx_preview::Presentations record;
    std::shared_ptr<pptx_preview::Services> services = std::make_shared<pptx_preview::Services>(record);
    std::shared_ptr<platform::RecordingDriver> page;
};

// Both commands run without a dialog. The new file is known by a reference with the prefix of its
// kind, gslides: or gdocs:, and not by a path.
TEST_F(BlankGoogleCommands, each_command_answers_the_creation_and_lists_the_new_file) {
    const struct {
        const char* command;
        const char* title;
        const char* prefix;
        const char* kind;
    } cases[] = {
        {"slide_decks_create_blank", "Untitled presentation", "gslides:", "google_slides"},
        {"doc_create_blank", "Untitled document", "gdocs:", "google_docs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const auto made = page->invoke(c.command, Json::object(), 20s);
        ASSERT_TRUE(made.ok()) << *made.error;
        EXPECT_EQ((*made.json)["title"], c.title);
        const std::string ref = (*made.json)["preview_ref"].get<std::string>();
        // Stops before the reference is compared with the recent list, and prints it when the
        // prefix is wrong.
        ASSERT_TRUE(ref.starts_with(c.prefix)) << ref;
        const Json first = recent_rows()[0];
        EXPECT_EQ(first["preview_ref"], ref);
        // A Google file has no name on disk, so its title fills this field of the row.
        EXPECT_EQ(first["file_name"], c.title);
        EXPECT_EQ(first["kind"], c.kind) << first.dump();
    }
    // A further document is made to check the kind in the answer itself; the loop checks it in the
    // recent row.
    EXPECT_EQ(page->invoke("doc_create_blank", Json::object(), 20s).json->at("kind"), "google_docs");
    // Two creations in the loop and the one just above make three.
    EXPECT_TRUE(page->wait_for_events("presentation-open", 3));
}

TEST_F(BlankGoogleCommands, a_signed_out_creation_answers_its_message_and_lists_nothing) {
    // Set before the calls, so both creations get the 401.
    google.set_create_verdict(hubtest::BrokerVerdict::raw(401, R"({"message":"no session"})"));
    for (const char* command : {"slide_decks_create_blank", "doc_create_blank"}) {
        const auto refused = page->invoke(command, Json::object(), 20s);
        ASSERT_FALSE(refused.ok()) << command;
        // The user sees the client's own text for being signed out; the "no session" of the raw
        // reply does not come through.
        EXPECT_EQ(*refused.error, gslides::client::kNotSignedInText) << command;
    }
    // Neither refused creation leaves a row behind.
    EXPECT_EQ(recent_rows(), Json::array());
}

}  // namespace
