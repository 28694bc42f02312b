// Crash recovery on a running headless shell: a page's content "ends"
// through HeadlessShell::terminate_page, the handler reloads it, and the
// page asks once.
#include "page_crash/page_crash.h"

#include "platform/headless_shell.h"
#include "platform/recording_driver.h"
#include "support/stderr_capture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

platform::WindowOptions window(const std::string& label) {
    platform::WindowOptions options;
    options.label = label;
    return options;
}

using testing::HasSubstr;

// The fixture runs a real headless shell with the crash handler installed. A test ends a page with
// terminate_page(), waits for the reload, then asks take_page_crash() whether that window's page
// had stopped.
class PageCrash : public testing::Test {
protected:
    PageCrash() : shell(quiet()) {
        // Installed before start(), so the handler is in place before any window has a page that
        // could end.
        page_crash::install(shell, marks);
        EXPECT_TRUE(shell.start());
    }
    static platform::HeadlessShellOptions quiet() {
        platform::HeadlessShellOptions options;
        // One test destroys its sole window and then opens another with the same label; a shell
        // that quit with its last window could not serve the second.
        options.exit_when_last_window_closes = false;
        return options;
    }
    // Returns once the first load is done, so load counts in the tests start from 1 and
    // wait_for_loads(2) means one reload.
    std::shared_ptr<platform::RecordingDriver> open(const std::string& label) {
        auto page = std::make_shared<platform::RecordingDriver>();
        EXPECT_TRUE(shell.create_window(window(label)).ok());
        EXPECT_TRUE(shell.attach_driver(label, page).ok());
        EXPECT_TRUE(page->wait_for_loads(1));
        return page;
    }
    // Declared before the shell because members are built in order and destroyed in reverse: the
    // marks exist before the shell and outlast it.
    std::shared_ptr<page_crash::CrashMarks> marks = std::make_shared<page_crash::CrashMarks>();
    platform::HeadlessShell shell;
};

TEST_F(PageCrash, reloads_the_page_and_answers_true_once) {
    hubtest::StderrCapture errors;
    auto page = open("chart-one");
    ASSERT_TRUE(shell.terminate_page("chart-one").ok());
    ASSERT_TRUE(page->wait_for_loads(2)) << "the page is loaded again";
    ASSERT_TRUE(shell.settle());
    EXPECT_EQ(shell.window_info("chart-one")->reloads, 1);
    EXPECT_TRUE(errors.wait_for("[page-crash] the page in chart-one stopped; reloading\n"));

    EXPECT_TRUE(page_crash::take_page_crash(*marks, "chart-one"));
    // Asking takes the mark away, so the second question gets false.
    EXPECT_FALSE(page_crash::take_page_crash(*marks, "chart-one"));
}

TEST_F(PageCrash, a_page_that_ends_twice_before_asking_is_marked_once) {
    auto page = open("chart-twice");
    ASSERT_TRUE(shell.terminate_page("chart-twice").ok());
    ASSERT_TRUE(page->wait_for_loads(2));
    ASSERT_TRUE(shell.terminate_page("chart-twice").ok());
    // Three loads: the opening one and one reload for each of the two ends.
    ASSERT_TRUE(page->wait_for_loads(3));
    ASSERT_TRUE(shell.settle());
    EXPECT_EQ(marks->labels(), std::vector<std::string>{"chart-twice"});
    EXPECT_TRUE(page_crash::take_page_crash(*marks, "chart-twice"));
    EXPECT_FALSE(page_crash::take_page_crash(*marks, "chart-twice"));
}

TEST_F(PageCrash, each_window_answers_for_itself_and_one_that_never_crashed_answers_false) {
    auto a = open("chart-a");
    auto b = open("chart-b");
    auto calm = open("chart-calm");
    ASSERT_TRUE(shell.terminate_page("chart-a").ok());
    ASSERT_TRUE(shell.terminate_page("chart-b").ok());
    ASSERT_TRUE(a->wait_for_loads(2) && b->wait_for_loads(2));
    ASSERT_TRUE(shell.settle());
    EXPECT_FALSE(page_crash::take_page_crash(*marks, "chart-calm"));
    // Asked in the opposite order to the crashes, which shows that the answer goes by label and
    // not by position.
    EXPECT_TRUE(page_crash::take_page_crash(*marks, "chart-b"));
    EXPECT_TRUE(page_crash::take_page_crash(*marks, "chart-a"));
    EXPECT_FALSE(page_crash::take_page_crash(*marks, "chart-b"));
}

TEST_F(PageCrash, a_failed_reload_is_logged_and_the_mark_stays) {
    hubtest::StderrCapture errors;
    // The window is gone by the time the handler asks for the reload.
    page_crash::on_terminate(shell, *marks, "chart-gone");
    // No window has this label, so the reload fails; the two log lines must follow each other
    // directly.
    EXPECT_THAT(errors.text(), HasSubstr("[page-crash] the page in chart-gone stopped; reloading\n"
                                         "[page-crash] could not reload chart-gone: window not found: chart-gone\n"));
    EXPECT_TRUE(page_crash::take_page_crash(*marks, "chart-gone"));
}

TEST_F(PageCrash, a_mark_goes_with_its_window_so_a_new_window_with_the_label_starts_fresh) {
    auto page = open("presenter");
    ASSERT_TRUE(shell.terminate_page("presenter").ok());
    ASSERT_TRUE(page->wait_for_loads(2));
    ASSERT_TRUE(shell.destroy("presenter").ok());
    // The window's removal has to be worked off before the marks are read.
    ASSERT_TRUE(shell.settle());
    EXPECT_TRUE(marks->labels().empty());
    open("presenter");
    EXPECT_FALSE(page_crash::take_page_crash(*marks, "presenter"));
}

TEST(CrashMarks, keep_insertion_order_and_drop_the_oldest_beyond_their_bound) {
    page_crash::CrashMarks marks(3);
    // With room for three, the second "a" adds nothing and does not move the first: a, b, then a,
    // b, c, then "d" pushes out "a" and leaves b, c, d. Had the repeat moved "a" to the end, "b"
    // would have been dropped instead.
    for (const char* label : {"a", "b", "a", "c", "d"}) marks.mark(label);
    EXPECT_EQ(marks.labels(), (std::vector<std::string>{"b", "c", "d"}));
    EXPECT_FALSE(marks.take("a"));
    EXPECT_TRUE(marks.take("c"));
    EXPECT_EQ(marks.labels(), (std::vector<std::string>{"b", "d"}));
}

}  // namespace
