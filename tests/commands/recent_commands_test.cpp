// Recent files and the presentation view called the way the hub page calls
// them: through the gate, the main thread and the run time.
#include "commands/recent_commands.h"

#include "chart_png/png_builder.h"
#include "crypto/crypto.h"
#include "dispatch_fixture.h"
#include "lifecycle/lifecycle.h"
#include "popup/app_state.h"
#include "pptx_preview/file_facts.h"
#include "pptx_preview/presentations.h"
#include "pptx_preview/recent.h"
#include "pptx_preview/view.h"
#include "presence_probe/host_tools.h"
#include "support/recent_listing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

namespace {

using namespace commands_test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// PowerPoint's opening script, taking its time.
class SlowPowerPoint final : public presence_probe::HostTools {
public:
    // Sets how long each script run takes. The other tools answer at once that nothing is running
    // or present, so the script is the only slow step.
    explicit SlowPowerPoint(std::chrono::milliseconds takes) : takes_(takes) {}
    bool process_running(std::span<const std::string_view>) override { return false; }
    core::Result<presence_probe::ToolRun> plutil_json(const fs::path&) override { return core::fail("absent"); }
    core::Result<presence_probe::ToolRun> profiles_show_configuration() override { return core::fail("absent"); }
    core::Result<presence_probe::ToolRun> osascript(std::string_view) override {
        // Sleeps on the thread that called it, so a command running the script on the main thread
        // would stall that thread for the whole time.
        std::this_thread::sleep_for(takes_);
        return presence_probe::ToolRun{0, ""};
    }

private:
    std::chrono::milliseconds takes_;
};

// Registers the states the commands need and puts the slow script in place before the services are
// registered and the page opens. Tests share the record with the commands, so they can list files
// directly and check the active presentation without asking a command.
class RecentCommands : public DispatchTest {
protected:
    RecentCommands() {
        states->manage(windows);
        states->manage(std::make_shared<lifecycle::LifecycleState>());
        // Well above the 1500 ms allowed for the listing below. The script has had about 200 ms by
        // then, so some 2.8 seconds remain, and a listing that waited for it would miss the limit.
        services->host_tools = std::make_shared<SlowPowerPoint>(3000ms);
        states->manage(services);
        page = open("chart-hub");
    }
    // Shuts the services down while the members they use are still alive.
    ~RecentCommands() override { pptx_preview::shutdown(*services); }

    // Enters the file in the record and returns the reference by which the page's commands name
    // it.
    std::string listed(const fs::path& path) { return hubtest::list_recent(record, path); }

    std::shared_ptr<popup::AppState> windows = std::make_shared<popup::AppState>();
    // Has to come before the services, which are constructed from it.
    pptx_preview::Presentations record;
    std::shared_ptr<pptx_preview::Services> services = std::make_shared<pptx_preview::Services>(record);
    std::shared_ptr<platform::RecordingDriver> page;
    hubtest::TempDir dir;
};

TEST_F(RecentCommands, a_deck_waiting_for_powerpoint_holds_neither_the_main_thread_nor_other_commands) {
    hubtest::write_file(dir / "deck.pptx", "PK");
    const std::string reference = listed(dir / "deck.pptx");

    // Runs on its own thread because the call returns only after the script. The future waits in
    // its destructor, so even after a failed assertion the lambda does not outlive the reference
    // it captures.
    auto opening = std::async(std::launch::async, [&] {
        return page->invoke("open_recent_in_app", {{"previewRef", reference}}, 10s);
    });
    std::this_thread::sleep_for(200ms);  // the script is running now
    const auto started = std::chrono::steady_clock::now();
    const auto listed_now = page->invoke("list_recent_presentations", Json::object(), 10s);
    ASSERT_TRUE(listed_now.ok()) << *listed_now.error;
    EXPECT_EQ((*listed_now.json)[0]["preview_ref"], reference);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1500ms) << "answered while PowerPoint was still busy";
    EXPECT_TRUE(shell.run_on_main([] {}, 1000ms)) << "the main thread is free";

    // Waits for the script to end: the slow call must still succeed after the others have
    // overtaken it.
    const auto opened = opening.get();
    EXPECT_TRUE(opened.ok()) << *opened.error;
}

TEST_F(RecentCommands, a_saved_chart_goes_first_in_recent_files) {
    // A PNG that carries a chart payload, built from the sample chart; its row is expected to have
    // the kind "chart" below.
    const std::string picture = hubtest::chart_png(hubtest::v1_payload(hubtest::kSampleChart));
    auto chart = open("chart-a");
    const fs::path target = dir / "Sales.png";
    const auto saved = chart->invoke("save_chart", {{"pngBase64", crypto::base64_encode(picture)},
                                                    {"filePath", target.string()}});
    ASSERT_TRUE(saved.ok()) << *saved.error;
    // The chart's window saves, but the hub page must hear of it. Waiting for the event first
    // makes sure that the list is read after the change.
    ASSERT_TRUE(page->wait_for_events("recent-presentations-changed", 1));

    const auto rows = page->invoke("list_recent_presentations", Json::object());
    ASSERT_TRUE(rows.ok()) << *rows.error;
    ASSERT_EQ(rows.json->size(), 1u);
    // canonical() throws for a missing file, so it can be applied to the target only now that the
    // chart has been saved.
    EXPECT_EQ((*rows.json)[0]["file_path"], fs::canonical(target).string());
    EXPECT_EQ((*rows.json)[0]["kind"], "chart");
}

TEST_F(RecentCommands, a_listed_file_reaches_the_page_byte_for_byte_and_the_view_takes_it) {
    // The explicit length carries the string past the NUL in fifth place. 0xff and 0xfe never
    // occur in UTF-8, so a detour through text would damage them.
    const std::string bytes("PK\x03\x04\0\x01\xff\xfe tail", 12);
    hubtest::write_file(dir / "deck.pptx", bytes);
    const std::string reference = listed(dir / "deck.pptx");

    const auto read = page->invoke("read_presentation_file", {{"previewRef", reference}});
    ASSERT_TRUE(read.ok()) << *read.error;
    EXPECT_EQ(read.bytes, bytes);

    const auto shown = page->invoke("activate_presentation", {{"previewRef", reference}});
    ASSERT_TRUE(shown.ok()) << *shown.error;
    EXPECT_EQ((*shown.json)["preview_ref"], reference);
    EXPECT_EQ((*shown.json)["kind"], "presentation");
    // Asks the record itself, so the test sees that the view really changed and not only that the
    // command said so.
    EXPECT_EQ(pptx_preview::active_presentation(record)->second, fs::canonical(dir / "deck.pptx"));
    ASSERT_TRUE(page->invoke("deactivate_presentation", Json::object()).ok());
    EXPECT_EQ(pptx_preview::active_presentation(record), std::nullopt);
    // Nothing is pending: showing a file through activate_presentation leaves none behind to be
    // taken later.
    EXPECT_EQ(page->invoke("take_pending_presentation", Json::object()).json, Json(nullptr));
}

}  // namespace
