/*
 * Checks how the templates store file is found, read, changed and written, including when it is
 * missing, damaged, unreadable or changed from several sides at once. Changes go through
 * update_store, often by way of add_excel, and the result is read back with load or as raw bytes.
 * The rule they share is that a write must not destroy what the file held: bytes that do not parse
 * are moved aside first, and a path that cannot be read at all makes the change fail. The last
 * cases add entries from many threads and from two processes and count that none is missing.
 */
#include "slide_templates/store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "pptx_file/write_atomic.h"
#include "slide_templates/lookup.h"
#include "store_fixture.h"
#include "support/env.h"
#include "support/stderr_capture.h"
#include "support/two_processes.h"

#include <fmt/format.h>

namespace {

namespace fs = std::filesystem;
using namespace slide_templates;

class Store : public ::testing::Test {
   protected:
    hubtest::IsolatedHome home;
    // Puts the path together by hand and creates nothing, whereas file_path also makes the folder.
    // Tests can so place something there first, and check file_path against it.
    fs::path store_path() const { return home.app_data() / "slide-templates.json"; }

    // The files beside the store whose names say they were kept aside.
    std::vector<fs::path> kept_aside() const {
        std::vector<fs::path> found;
        // Iterating over a missing folder throws, and a test may ask before anything was saved.
        if (!fs::exists(home.app_data())) return found;
        for (const auto& entry : fs::directory_iterator(home.app_data())) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("slide-templates.damaged-") && name.ends_with(".json")) found.push_back(entry.path());
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    // Static, so that the lambda run in two processes can call it without capturing the fixture.
    // TRY hands a failed insert back as the callback's failure, and true asks update_store to
    // write.
    static core::Status add_excel(std::string id) {
        return update_store([id](File& store) -> core::Result<bool> {
            TRY(insert_office(store, OfficeKind::excel, {id, "Book " + id, id + ".xlsx"}));
            return true;
        });
    }
};

// No file is not an error: it loads as the empty store. Saving that store still creates the file,
// and as there was nothing to preserve, nothing is kept aside.
TEST_F(Store, a_missing_file_reads_empty_and_the_first_save_writes_the_five_lists) {
    auto path = file_path();
    ASSERT_TRUE(path.ok()) << path.error();
    EXPECT_EQ(*path, store_path());
    EXPECT_TRUE(fs::is_directory(home.app_data())) << "the folder is made";
    EXPECT_EQ(load(*path), File{});
    ASSERT_TRUE(save(*path, File{}).ok());
    EXPECT_EQ(hubtest::read_file(*path), store_text(File{}));
    EXPECT_TRUE(kept_aside().empty());
}

struct DamagedFile {
    const char* why;
    // A std::string and not a C string, because one case begins with a zero byte and would
    // otherwise be cut to nothing.
    std::string bytes;
};

// One bad entry or a repeated key spoils the whole file; no part of it is salvaged. Reading and
// writing then differ: load gives the empty store and leaves the bytes alone, while the next
// change moves them aside and writes a store holding only that change, here the single entry x1.
TEST_F(Store, keeps_a_file_that_does_not_read_aside_byte_for_byte_before_writing) {
    const std::string whole = store_text(templatestest::varied_store());
    const std::vector<DamagedFile> cases = {
        {"an entry without url",
         "{\"google_slides\": [{\"id\": \"a\", \"name\": \"A\", \"presentation_id\": \"p\"}], \"word\": []}"},
        {"a duplicate key", "{\"excel\": [],\n  \"excel\": [{\"id\": \"x\", \"name\": \"X\", \"file_name\": \"\"}]}"},
        {"a truncated write", whole.substr(0, whole.size() / 2)},
        {"bytes that are not text", std::string("\x00\xff\xfe{\"word\"", 9)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Files kept by the previous case would otherwise be counted in this one.
        for (const auto& old : kept_aside()) fs::remove(old);
        hubtest::write_file(store_path(), c.bytes);
        EXPECT_EQ(load(store_path()), File{}) << "reads as the empty store";
        EXPECT_EQ(hubtest::read_file(store_path()), c.bytes) << "reading alone changes nothing";

        // Must be in place before the change, which is when the message is written. The message
        // has to give the name actually chosen, so that the user can find the file.
        hubtest::StderrCapture log;
        ASSERT_TRUE(add_excel("x1").ok());
        const auto aside = kept_aside();
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(hubtest::read_file(aside[0]), c.bytes);
        EXPECT_NE(log.text().find("[templates] slide-templates.json did not read; kept it as " +
                                  aside[0].filename().string()),
                  std::string::npos)
            << log.text();
        const File now = load(store_path());
        ASSERT_EQ(now.excel.size(), 1u) << "the store is written after";
        EXPECT_EQ(now.excel[0].id, "x1");
    }
}

// save keeps a damaged file aside by itself, without update_store. The two saves follow each other
// at once, so the second must pick a name that is still free or the first file would be lost.
TEST_F(Store, never_puts_one_damaged_file_over_another) {
    hubtest::write_file(store_path(), "{first");
    ASSERT_TRUE(save(store_path(), File{}).ok());
    hubtest::write_file(store_path(), "{second");
    ASSERT_TRUE(save(store_path(), File{}).ok());
    const auto aside = kept_aside();
    ASSERT_EQ(aside.size(), 2u);
    std::vector<std::string> kept = {hubtest::read_file(aside[0]), hubtest::read_file(aside[1])};
    // Nothing here fixes which of the two names sorts first, so the contents are compared in
    // sorted order.
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string>{"{first", "{second"}));
}

TEST_F(Store, what_cannot_be_read_at_all_is_never_replaced) {
    // A folder or a pipe in the file's place: nothing is known of what the
    // store held, so a change is refused instead of writing over it, and a
    // pipe without a writer does not hold the store up.
    fs::create_directories(home.app_data());
    fs::create_directory(store_path());
    hubtest::write_file(store_path() / "inside.txt", "kept");
    EXPECT_EQ(load(store_path()), File{});
    // load returns the empty store here just as it does for damaged bytes, so its result alone
    // cannot tell a change whether writing is allowed. The change has to distinguish bytes that
    // did not parse from a path that did not read.
    auto refused = add_excel("x1");
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().starts_with("Could not store templates: could not read " + store_path().string()))
        << refused.error();
    EXPECT_EQ(hubtest::read_file(store_path() / "inside.txt"), "kept");

    fs::remove_all(store_path());
    // A plain open of a FIFO for reading blocks until some writer opens it, so a store that did
    // this would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(store_path().c_str(), 0600), 0);
    EXPECT_EQ(load(store_path()), File{});
    EXPECT_FALSE(add_excel("x1").ok());
    EXPECT_FALSE(save(store_path(), File{}).ok());
    EXPECT_TRUE(fs::is_fifo(store_path()));
    EXPECT_TRUE(kept_aside().empty());
}

TEST_F(Store, a_failed_write_leaves_the_old_file_and_says_so) {
    ASSERT_TRUE(add_excel("x1").ok());
    const std::string before = hubtest::read_file(store_path());
    pptx_file::testing::inject_fault_for(store_path(), pptx_file::testing::FaultStep::write);
    const auto failed = add_excel("x2");
    // Cleared before the first assertion, since an ASSERT that fails leaves the test and would
    // leave the fault set.
    pptx_file::testing::inject_fault_for(store_path(), pptx_file::testing::FaultStep::none);
    ASSERT_FALSE(failed.ok());
    EXPECT_TRUE(failed.error().starts_with("Could not store templates: ")) << failed.error();
    EXPECT_EQ(hubtest::read_file(store_path()), before);
}

// Only a callback that returns true leads to a write. Its own failure comes back word for word,
// without the "Could not store templates: " prefix of the store's failures. The home starts
// without a store, so a missing file at the end proves that neither call wrote.
TEST_F(Store, a_change_that_fails_or_changes_nothing_writes_nothing) {
    const auto refused = update_store([](File&) -> core::Result<bool> { return core::fail("no"); });
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "no");
    ASSERT_TRUE(update_store([](File&) -> core::Result<bool> { return false; }).ok());
    EXPECT_FALSE(fs::exists(store_path()));
}

TEST_F(Store, an_app_data_folder_that_cannot_be_made_is_the_stores_failure) {
    hubtest::write_file(home.app_data(), "a file where the folder goes");
    for (const auto& path : {file_path(), templates_dir(), stored_pptx("a1")}) {
        ASSERT_FALSE(path.ok());
        EXPECT_TRUE(path.error().starts_with("Could not store templates: ")) << path.error();
    }
    // Unlike load, read_store reports a failure instead of giving the empty store.
    EXPECT_FALSE(read_store().ok());
}

TEST_F(Store, names_template_files_by_id_and_kind_in_the_templates_folder) {
    const fs::path folder = home.app_data() / "templates";
    EXPECT_EQ(*stored_pptx("a1"), folder / "a1.pptx");
    EXPECT_EQ(*stored_office(OfficeKind::excel, "x-1"), folder / "x-1.xlsx");
    // A dot inside the id is not taken for an extension: the kind's own extension is added after
    // the whole id.
    EXPECT_EQ(*stored_office(OfficeKind::word, "3f0c_9.v2"), folder / "3f0c_9.v2.docx");
    EXPECT_TRUE(fs::is_directory(folder));
}

// Ids become file names, so an id is refused if it is empty, starts with a dot, or contains a
// slash, a backslash, a space or a newline. Refusing the leading dot covers ".." as well. The
// longest id accepted has 128 characters.
TEST_F(Store, an_id_that_could_lead_out_of_the_templates_folder_names_no_file) {
    for (const char* id : {"", "../slide-templates", "a/b", "..", ".hidden", "a\\b", "a b", "a\nb"}) {
        EXPECT_FALSE(stored_pptx(id).ok()) << id;
        EXPECT_FALSE(stored_office(OfficeKind::word, id).ok()) << id;
    }
    EXPECT_FALSE(stored_pptx(std::string(129, 'a')).ok());
    EXPECT_TRUE(stored_pptx(std::string(128, 'a')).ok());
}

// The bytes are looked up by the record's id and not by its file_name, which is "deck.pptx" here,
// while the message uses the display name.
TEST_F(Store, a_stored_file_that_cannot_be_read_names_the_template) {
    PptxTemplate record = templatestest::pptx_template("gone", "Quarterly");
    auto bytes = pptx_template_bytes_of(record);
    ASSERT_FALSE(bytes.ok());
    EXPECT_EQ(bytes.error(), "Hub's copy of \"Quarterly\" is missing. Remove it and add the file again.");
    hubtest::write_file(*stored_pptx("gone"), "deck bytes");
    EXPECT_EQ(*pptx_template_bytes_of(record), "deck bytes");
}

// Each change reads the file, alters it and writes it back, so two threads starting from the same
// state would lose one entry. With 8 threads making 6 rounds, 48 workbooks and 48 origins must be
// there. The result of remember_origin is not looked at, so the count of origins is its only
// check.
TEST_F(Store, threads_changing_the_store_at_once_lose_nothing) {
    constexpr int kThreads = 8;
    constexpr int kEach = 6;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < kEach; ++i) {
                const std::string id = "t" + std::to_string(t) + "-" + std::to_string(i);
                if (!add_excel(id).ok()) ++failures;
                remember_origin("pptx", "/made/" + id + ".pptx", id);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    const File file = load(store_path());
    EXPECT_EQ(file.excel.size(), static_cast<std::size_t>(kThreads * kEach));
    EXPECT_EQ(file.origins.size(), static_cast<std::size_t>(kThreads * kEach));
    // A thread that read a half-written file would have taken it for damaged and put it aside.
    EXPECT_TRUE(kept_aside().empty());
}

// A lock held only inside one process would not be enough here. Two processes with 8 threads of 20
// entries make 320, and the ids carry process, thread and number so that no two are equal.
TEST_F(Store, two_processes_changing_the_store_at_once_lose_nothing) {
    constexpr int kThreads = 8;
    constexpr int kEach = 20;
    const bool all_saved = hubtest::in_two_processes(kThreads, [](int process, int thread) {
        bool ok = true;
        for (int i = 0; i < kEach; ++i) {
            // The call stands left of the &&, so the remaining entries are still added after one
            // has failed.
            ok = add_excel(fmt::format("p{}-t{}-{}", process, thread, i)).ok() && ok;
        }
        return ok;
    });
    EXPECT_TRUE(all_saved);
    EXPECT_EQ(load(store_path()).excel.size(), static_cast<std::size_t>(2 * kThreads * kEach));
    EXPECT_TRUE(kept_aside().empty());
}

}  // namespace
