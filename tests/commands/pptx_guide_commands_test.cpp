// The PowerPoint helpers called as a page calls them: their waits for the
// desktop's opener leave the shell's main thread free, and their answers
// are the opener's and osascript's outcome.
#include "commands/pptx_guide_commands.h"

#include "dispatch_fixture.h"
#include "pptx_guide/fake_opener.h"
#include "pptx_guide/guide.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

namespace {

using namespace commands_test;
using namespace std::chrono_literals;

// An opener that does not answer until the test lets it, as an opener
// waiting for a slow application would.
class HeldOpener final : public platform::FileOpener {
public:
    // Notes the request, wakes wait_until_asked() and then blocks until release(). The wait gives
    // up the mutex, so the test can read the lists and release the opener in the meantime.
    core::Result<int> open_and_wait(std::string_view target, std::optional<std::string_view> application) override {
        std::unique_lock lock(mutex_);
        waited_.emplace_back(target);
        // A missing application is noted as an empty string, which keeps the two lists in step,
        // one entry each per call.
        applications_.emplace_back(application.value_or(""));
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
        return 0;
    }
    core::Status start(std::string_view) override { return core::fail("not expected"); }

    // Looks at the list rather than only at the signal, so a request made before this call counts
    // too. Returns false if none came within the limit.
    bool wait_until_asked(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [this] { return !waited_.empty(); });
    }
    // The flag stays set: after this, further calls to open_and_wait return at once, and a second
    // release changes nothing.
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    // Returns a copy made under the lock, since a command's thread may be adding to the list at
    // the same moment.
    std::vector<std::string> waited() {
        std::lock_guard lock(mutex_);
        return waited_;
    }
    std::vector<std::string> applications() {
        std::lock_guard lock(mutex_);
        return applications_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> waited_;
    std::vector<std::string> applications_;
    bool released_ = false;
};

// Registers the held opener behind the interface. A test starts a command on a second thread,
// waits until the opener has been asked, shows that the main thread still answers, and only then
// releases the opener and reads the command's answer.
class PowerPointCommands : public DispatchTest {
protected:
    PowerPointCommands() { states->manage(std::make_shared<std::shared_ptr<platform::FileOpener>>(opener)); }

    // Calls from a thread of its own, since the answer comes only once the
    // opener is released.
    std::future<InvokeResponse> call_in_background(std::string command, Json args) {
        // The async policy is required: a deferred call would not start before get(), and
        // wait_until_asked() would wait in vain. The command and arguments are moved into the
        // lambda because the call outlives this function.
        return std::async(std::launch::async, [this, command = std::move(command), args = std::move(args)] {
            return page->invoke(command, args, 20s);
        });
    }

    // A sync command answered by the main thread, with the decoder's refusal.
    void main_thread_answers() {
        // "%" is no base64, so a working main thread answers quickly with a known refusal. A
        // blocked one would give no such answer within the two seconds.
        const auto answer = page->invoke("slide_chart_decode", {{"payload", "%"}}, 2s);
        ASSERT_TRUE(answer.error);
        EXPECT_EQ(answer.error->rfind("payload is not base64", 0), 0u) << *answer.error;
    }

    // Frees a command that is still held when a test stops early at a failed assertion.
    ~PowerPointCommands() override { opener->release(); }

    std::shared_ptr<HeldOpener> opener = std::make_shared<HeldOpener>();
    std::shared_ptr<platform::RecordingDriver> page = open("chart-1");
};

TEST_F(PowerPointCommands, the_install_guide_waits_for_the_store_link_off_the_main_thread) {
    auto guide = call_in_background("open_powerpoint_install_guide", Json::object());
    // Without this wait the checks below could run before the command had reached the opener, and
    // would prove nothing.
    ASSERT_TRUE(opener->wait_until_asked(10s));
    main_thread_answers();
    // A wait of zero only asks for the state: timeout means that the call is still running.
    EXPECT_EQ(guide.wait_for(0s), std::future_status::timeout) << "answered before the opener ended";

    opener->release();
    const auto answer = guide.get();
    ASSERT_TRUE(answer.ok()) << *answer.error;
    EXPECT_TRUE(answer.json->is_null());
    EXPECT_EQ(opener->waited(), std::vector<std::string>{pptx_guide::office_store_link()});
}

TEST_F(PowerPointCommands, focusing_a_local_deck_waits_for_powerpoint_off_the_main_thread) {
    hubtest::write_file(home.home() / "Q3 deck.pptx", "deck");
    const std::string address = "file://" + (home.home() / "Q3%20deck.pptx").string();
    auto focus = call_in_background("focus_powerpoint_presentation", {{"title", "Q3 deck"}, {"presentationId", address}});
    ASSERT_TRUE(opener->wait_until_asked(10s));
    main_thread_answers();

    opener->release();
    const auto answer = focus.get();
    ASSERT_TRUE(answer.ok()) << *answer.error;
    EXPECT_TRUE(answer.json->is_null());
    EXPECT_EQ(opener->waited(), std::vector<std::string>{(home.home() / "Q3 deck.pptx").string()});
    // The deck is opened with PowerPoint by name, not with whatever application the desktop would
    // choose.
    EXPECT_EQ(opener->applications(), std::vector<std::string>{"Microsoft PowerPoint"});
}

TEST_F(PowerPointCommands, without_a_deck_to_open_the_script_decides_and_cannot_run_here) {
    // "deck-7" is not a file address, so there is no path to hand to the opener. The command goes
    // on to the script, whose failure becomes the answer.
    const auto answer = page->invoke("focus_powerpoint_presentation", {{"title", "Q3 deck"}, {"presentationId", "deck-7"}});
    EXPECT_EQ(answer.error, "Could not bring PowerPoint forward: not available on this system");
    EXPECT_TRUE(opener->waited().empty());
}

}  // namespace
