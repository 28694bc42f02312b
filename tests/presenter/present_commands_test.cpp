// The presenter view driven the way the front end drives it: the show page
// calls present_start, present_swap and present_end through the command
// bridge of a running headless shell that has one, two or three displays.
#include "presenter/presenter.h"

#include "commands/dispatch_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using commands_test::Json;
using presenter::Session;

// The monitors share one name and have no reserved area, so only their frames tell them apart.
platform::Monitor monitor(double x, double y, double width, double height) {
    platform::Monitor m;
    m.name = "display";
    m.frame = platform::Rect{{x, y}, {width, height}};
    m.work_area = m.frame;
    return m;
}

const platform::Monitor kLaptopMonitor = monitor(0, 0, 1440, 900);
const platform::Monitor kRightMonitor = monitor(1440, 0, 1920, 1080);
const platform::Monitor kLeftMonitor = monitor(-1920, 0, 1920, 1080);
// Too small for the presenter window's minimum size plus its margins, so the minimum has to take
// over.
const platform::Monitor kSmallMonitor = monitor(1440, 0, 760, 480);

struct ShownFrame {
    double x, y, width, height;
    // Compares the doubles exactly, which works because the frames used in these tests are whole
    // numbers.
    bool operator==(const ShownFrame&) const = default;
};
// Lets a failed comparison print the frame as numbers and not as raw bytes.
std::ostream& operator<<(std::ostream& out, const ShownFrame& f) {
    return out << "(" << f.x << ", " << f.y << ") " << f.width << " x " << f.height;
}

// A Hub with the given displays: shell, run time and the installed command
// dispatcher, as start-up wires them.
class Desk {
public:
    // `forget_any_show` false keeps a show another desk started, as a show
    // outlives a display that goes away.
    explicit Desk(std::vector<platform::Monitor> monitors, bool forget_any_show = true)
        : shell(options(std::move(monitors))), runtime({2, 8}) {
        // The handle is filled before it is passed to install, so the commands never get one
        // without a shell or run time.
        app.shell = &shell;
        app.runtime = &runtime;
        app.states = states;
        commands::install(shell, app, commands_test::hub_permissions());
        EXPECT_TRUE(shell.start());
        // The session is process-wide: a show another test left is no show here.
        if (forget_any_show) presenter::present_end(shell);
    }

    ~Desk() {
    // Commands reach the run time from the shell's loop: the loop ends first,
    // so no command is handed to a run time that is being destroyed. Pages
    // and their answers stay until the members go.
        shell.request_exit(0);
        // Waits at most 10 seconds. The outcome is dropped on purpose, since a destructor has no
        // caller to give it to.
        static_cast<void>(shell.wait_for_exit(std::chrono::seconds(10)));
    }

    // Opens a window whose page can call commands, standing at `frame`.
    std::shared_ptr<platform::RecordingDriver> open(const std::string& label, ShownFrame frame) {
        // The window must exist before a driver can be attached under its label, and the page must
        // have loaded before a test invokes a command from it.
        platform::WindowOptions window;
        window.label = label;
        window.url = commands_test::kLocalPage;
        window.position = platform::Point{frame.x, frame.y};
        window.size = platform::Size{frame.width, frame.height};
        auto page = std::make_shared<platform::RecordingDriver>();
        EXPECT_TRUE(shell.create_window(window).ok());
        EXPECT_TRUE(shell.attach_driver(label, page).ok());
        EXPECT_TRUE(page->wait_for_loads(1));
        return page;
    }

    // A missing window is recorded as a failure and answered with default values, so the test can
    // go on without reading an empty optional.
    platform::WindowInfo info(const std::string& label) {
        auto found = shell.window_info(label);
        EXPECT_TRUE(found) << label;
        return found.value_or(platform::WindowInfo{});
    }
    // The shell reports the position directly but the size within the window's options; this joins
    // them so that a frame can be compared in one step.
    ShownFrame frame(const std::string& label) {
        const auto i = info(label);
        return ShownFrame{i.position.x, i.position.y, i.options.size.width, i.options.size.height};
    }

private:
    // Static because it runs in the constructor's initializer list, before the shell it configures
    // exists.
    static platform::HeadlessShellOptions options(std::vector<platform::Monitor> monitors) {
        auto o = commands_test::quiet_shell();
        o.monitors = std::move(monitors);
        return o;
    }

    // Declared first so that it is set up before the shell and the run time and removed after
    // both.
    hubtest::IsolatedHome home;
    std::shared_ptr<commands::ManagedStates> states = std::make_shared<commands::ManagedStates>();

public:
    // Members are destroyed in reverse order, so the run time goes before the shell. That is why
    // the destructor has to stop the shell's loop itself.
    platform::HeadlessShell shell;
    runtime::Runtime runtime;
    commands::AppHandle app;
};

// Each frame lies well inside the display it is named after: x from 1600 to 2400 falls within the
// right display's 1440 to 3360. It is this position that decides which display counts as current.
constexpr ShownFrame kOnLaptop{100, 100, 800, 600};
constexpr ShownFrame kOnRight{1600, 100, 800, 600};
constexpr ShownFrame kOnLeft{-1800, 100, 800, 600};

// Success with a JSON null is how swap and end report that they are done. The error is read only
// if the call failed.
void expect_null(const platform::InvokeResponse& answer) {
    ASSERT_TRUE(answer.ok()) << *answer.error;
    EXPECT_EQ(answer.json, Json(nullptr));
}

// With a single display there is no presenter window: the show takes the full screen where it
// stands, and swapping succeeds without changing anything.
TEST(PresentingOnOneDisplay, goes_full_screen_in_place_swaps_nothing_and_restores_the_former_frame) {
    Desk desk({kLaptopMonitor});
    auto page = desk.open("chart-show", kOnLaptop);

    const auto started = page->invoke("present_start", Json::object());
    ASSERT_TRUE(started.ok()) << *started.error;
    EXPECT_EQ(started.json, (Json{{"presenter", false}, {"displays", 1}}));
    EXPECT_TRUE(desk.info("chart-show").fullscreen);
    // Full screen is a separate flag here and the reported frame stays as it was, so frames can be
    // compared while the show runs.
    EXPECT_EQ(desk.frame("chart-show"), kOnLaptop);
    EXPECT_FALSE(desk.shell.has_window("presenter"));
    const auto session = presenter::current_session();
    ASSERT_TRUE(session);
    // The session stores the frame the window had before the show, which is what ending restores.
    // The show is on display 0 and the presenter's display is empty.
    EXPECT_EQ(*session, (Session{"chart-show", 100, 100, 800, 600, false, false, 0, std::nullopt}));

    expect_null(page->invoke("present_swap", Json::object()));
    // Compares the whole session, so a swap that changed as little as one index would be noticed.
    EXPECT_EQ(presenter::current_session(), session);
    EXPECT_TRUE(desk.info("chart-show").fullscreen);
    EXPECT_FALSE(desk.shell.has_window("presenter"));

    expect_null(page->invoke("present_end", Json::object()));
    EXPECT_FALSE(desk.info("chart-show").fullscreen);
    EXPECT_EQ(desk.frame("chart-show"), kOnLaptop);
    EXPECT_FALSE(presenter::current_session());
}

struct TwoWindowCase {
    const char* name;
    std::vector<platform::Monitor> displays;
    ShownFrame window;
    // Indexes into `displays`, in the order the shell lists them.
    std::size_t show_display;
    std::size_t presenter_display;
    ShownFrame show_frame;       // where the show window entered full screen
    ShownFrame presenter_frame;  // before maximising
};

// The frames follow from the display sizes. On the right display the presenter stands at 1440 + 40
// = 1480 and is 1920 - 80 = 1840 wide; on the laptop the show is 1440 * 4/5 = 1152 wide and starts
// at 144. The small display shows the minimum size winning, with 720 x 420.
TEST(PresentingOnSeveralDisplays, puts_the_show_full_screen_on_another_display_and_the_presenter_where_it_was) {
    const TwoWindowCase cases[] = {
        {"show window on the second", {kLaptopMonitor, kRightMonitor}, kOnRight, 0, 1, {144, 90, 1152, 720}, {1480, 40, 1840, 1000}},
        {"show window on the first", {kLaptopMonitor, kRightMonitor}, kOnLaptop, 1, 0, {1632, 108, 1536, 864}, {40, 40, 1360, 820}},
        {"show window on the third", {kLaptopMonitor, kRightMonitor, kLeftMonitor}, kOnLeft, 0, 2, {144, 90, 1152, 720},
         {-1880, 40, 1840, 1000}},
        {"presenter on a small display", {kLaptopMonitor, kSmallMonitor}, ShownFrame{1500, 50, 600, 400}, 0, 1, {144, 90, 1152, 720},
         {1480, 40, 720, 420}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new desk for each row, so no window or session is carried over from the row before.
        Desk desk(c.displays);
        auto page = desk.open("chart-show", c.window);

        const auto started = page->invoke("present_start", Json::object());
        ASSERT_TRUE(started.ok()) << *started.error;
        EXPECT_EQ(started.json, (Json{{"presenter", true}, {"displays", c.displays.size()}}));
        const auto session = presenter::current_session();
        ASSERT_TRUE(session);
        EXPECT_EQ(session->show_display, c.show_display);
        EXPECT_EQ(session->presenter_display, c.presenter_display);

        const auto show = desk.info("chart-show");
        EXPECT_TRUE(show.fullscreen);
        EXPECT_EQ(desk.frame("chart-show"), c.show_frame);

        const auto shown = desk.info("presenter");
        // The frame and the maximised flag are checked apart, as a maximised window still reports
        // the frame it had before.
        EXPECT_EQ(desk.frame("presenter"), c.presenter_frame);
        EXPECT_TRUE(shown.maximized);
        EXPECT_TRUE(shown.visible);
        EXPECT_TRUE(shown.focused);
        EXPECT_EQ(shown.options.title, "Presenter view");
        EXPECT_EQ(shown.options.url, "hubwindow://localhost/presenter.html");
        EXPECT_EQ(shown.options.min_size, (platform::Size{720, 420}));

        expect_null(page->invoke("present_end", Json::object()));
        EXPECT_FALSE(desk.shell.has_window("presenter"));
        EXPECT_FALSE(desk.info("chart-show").fullscreen);
        // The show moved to another display, so this proves that its former frame was stored
        // before the move.
        EXPECT_EQ(desk.frame("chart-show"), c.window);
    }
}

TEST(SwappingDisplays, exchanges_the_windows_and_a_second_swap_brings_them_back) {
    Desk desk({kLaptopMonitor, kRightMonitor});
    auto page = desk.open("chart-show", kOnLaptop);
    ASSERT_TRUE(page->invoke("present_start", Json::object()).ok());
    // Kept so that the second swap can be compared with the layout the start really produced.
    const ShownFrame show_on_right = desk.frame("chart-show");
    const ShownFrame presenter_on_laptop = desk.frame("presenter");

    expect_null(page->invoke("present_swap", Json::object()));
    // Frames are worked out again for the new display and not carried over, so the show is 1152
    // wide on the laptop after 1536 on the right.
    EXPECT_EQ(desk.frame("chart-show"), (ShownFrame{144, 90, 1152, 720}));
    EXPECT_TRUE(desk.info("chart-show").fullscreen);
    EXPECT_EQ(desk.frame("presenter"), (ShownFrame{1480, 40, 1840, 1000}));
    EXPECT_TRUE(desk.info("presenter").visible);
    auto session = presenter::current_session();
    ASSERT_TRUE(session);
    // The show started on 1 with the presenter on 0, so the session must now hold the reverse for
    // a later swap to work from.
    EXPECT_EQ(session->show_display, 0u);
    EXPECT_EQ(session->presenter_display, 1u);

    expect_null(page->invoke("present_swap", Json::object()));
    EXPECT_EQ(desk.frame("chart-show"), show_on_right);
    EXPECT_EQ(desk.frame("presenter"), presenter_on_laptop);
    EXPECT_TRUE(desk.info("chart-show").fullscreen);

    // The show started outside full screen, so it ends there, in its former frame.
    expect_null(page->invoke("present_end", Json::object()));
    EXPECT_EQ(desk.frame("chart-show"), kOnLaptop);
}

// Closing the presenter window does not end the show: the session stays, and the next swap creates
// the window again on the display it would have moved to.
TEST(SwappingDisplays, opens_a_new_presenter_window_when_the_user_closed_it) {
    Desk desk({kLaptopMonitor, kRightMonitor});
    auto page = desk.open("chart-show", kOnLaptop);
    ASSERT_TRUE(page->invoke("present_start", Json::object()).ok());
    ASSERT_TRUE(desk.shell.destroy("presenter").ok());
    ASSERT_TRUE(presenter::current_session());

    expect_null(page->invoke("present_swap", Json::object()));
    ASSERT_TRUE(desk.shell.has_window("presenter"));
    EXPECT_EQ(desk.frame("presenter"), (ShownFrame{1480, 40, 1840, 1000}));
    EXPECT_TRUE(desk.info("presenter").visible);
}

TEST(SwappingDisplays, fails_when_the_show_window_is_gone_and_keeps_the_exchange) {
    Desk desk({kLaptopMonitor, kRightMonitor});
    auto show = desk.open("chart-show", kOnLaptop);
    // Commands come from a page, and the show's own page goes away with its window, so a second
    // window is needed to make the calls.
    auto other = desk.open("chart-other", kOnRight);
    ASSERT_TRUE(show->invoke("present_start", Json::object()).ok());
    ASSERT_TRUE(desk.shell.destroy("chart-show").ok());

    EXPECT_EQ(other->invoke("present_swap", Json::object()).error, "The show window is gone.");
    auto session = presenter::current_session();
    ASSERT_TRUE(session);
    // The exchanged indexes stay recorded although the swap failed: the start had put the show on
    // 1 and the presenter on 0.
    EXPECT_EQ(session->show_display, 0u);
    EXPECT_EQ(session->presenter_display, 1u);

    // Ending only closes the presenter window and forgets the show.
    expect_null(other->invoke("present_end", Json::object()));
    EXPECT_FALSE(desk.shell.has_window("presenter"));
    EXPECT_FALSE(presenter::current_session());
    // The caller's window is not the show, so ending must leave it where it was.
    EXPECT_EQ(desk.frame("chart-other"), kOnRight);
}

TEST(SwappingDisplays, fails_when_a_recorded_display_is_no_longer_there) {
    {
        // This desk goes away without ending the show, which leaves the process-wide session
        // behind for the next one.
        Desk two({kLaptopMonitor, kRightMonitor});
        auto page = two.open("chart-show", kOnLaptop);
        ASSERT_TRUE(page->invoke("present_start", Json::object()).ok());
    }
    // The same show, now that the machine has one display left.
    Desk one({kLaptopMonitor}, false);
    auto page = one.open("chart-show", kOnLaptop);
    // The session names displays 0 and 1, but index 1 no longer exists. The windows are left
    // alone, as the full screen check below confirms.
    EXPECT_EQ(page->invoke("present_swap", Json::object()).error, "A display was disconnected.");
    auto session = presenter::current_session();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->show_display, 0u);
    EXPECT_EQ(session->presenter_display, 1u);
    EXPECT_FALSE(one.info("chart-show").fullscreen);
    // Clears the shared session so that this show does not stay behind after the test.
    presenter::present_end(one.shell);
}

// A window that was in full screen before the show gets only that state back. It stays on the
// display the show used, and its earlier frame is not restored.
TEST(EndingTheShow, gives_full_screen_back_to_a_window_that_had_it) {
    Desk desk({kLaptopMonitor, kRightMonitor});
    auto page = desk.open("chart-show", kOnLaptop);
    ASSERT_TRUE(desk.shell.set_fullscreen("chart-show", true).ok());

    ASSERT_TRUE(page->invoke("present_start", Json::object()).ok());
    EXPECT_TRUE(presenter::current_session()->was_fullscreen);
    // The show left full screen to move, then entered it on the other display.
    EXPECT_EQ(desk.frame("chart-show"), (ShownFrame{1632, 108, 1536, 864}));
    // Turned off by hand so that the check after the end can pass only if present_end turns it on
    // again.
    ASSERT_TRUE(desk.shell.set_fullscreen("chart-show", false).ok());

    expect_null(page->invoke("present_end", Json::object()));
    EXPECT_TRUE(desk.info("chart-show").fullscreen);
    EXPECT_EQ(desk.frame("chart-show"), (ShownFrame{1632, 108, 1536, 864}));
    EXPECT_FALSE(desk.shell.has_window("presenter"));
}

// The window has to give up its maximised state to be moved. Ending then restores the frame
// first-hand from the session, so a later un-maximise has the right place to return to.
TEST(EndingTheShow, puts_a_maximised_window_back_in_its_frame_and_maximises_it_again) {
    Desk desk({kLaptopMonitor, kRightMonitor});
    auto page = desk.open("chart-show", kOnLaptop);
    ASSERT_TRUE(desk.shell.set_maximized("chart-show", true).ok());

    ASSERT_TRUE(page->invoke("present_start", Json::object()).ok());
    EXPECT_FALSE(desk.info("chart-show").maximized);
    expect_null(page->invoke("present_end", Json::object()));

    const auto restored = desk.info("chart-show");
    EXPECT_EQ(desk.frame("chart-show"), kOnLaptop);
    EXPECT_TRUE(restored.maximized);
    EXPECT_FALSE(restored.fullscreen);
    EXPECT_TRUE(restored.focused);
}

TEST(EndingTheShow, without_a_show_answers_null_every_time_and_closes_any_presenter_window) {
    Desk desk({kLaptopMonitor, kRightMonitor});
    auto page = desk.open("chart-show", kOnLaptop);
    platform::WindowOptions stray;
    // The presenter window is recognised by its label alone, so one created without a show is
    // closed as well.
    stray.label = "presenter";
    ASSERT_TRUE(desk.shell.create_window(stray).ok());

    expect_null(page->invoke("present_end", Json::object()));
    EXPECT_FALSE(desk.shell.has_window("presenter"));
    // By now there is neither a session nor a presenter window, and the answer is still null, so
    // callers need not check before ending.
    expect_null(page->invoke("present_end", Json::object()));
    EXPECT_EQ(desk.frame("chart-show"), kOnLaptop);
    EXPECT_FALSE(desk.info("chart-show").fullscreen);
}

// The second show starts from the right display, so the presenter window moves there from the
// laptop and the show goes to display 0.
TEST(StartingAShow, replaces_the_session_and_reuses_the_presenter_window) {
    Desk desk({kLaptopMonitor, kRightMonitor});
    auto first = desk.open("chart-first", kOnLaptop);
    auto second = desk.open("chart-second", kOnRight);
    ASSERT_TRUE(first->invoke("present_start", Json::object()).ok());
    // The title serves as a mark: a newly created window would be called "Presenter view", so
    // finding "kept" later proves the old one was reused.
    ASSERT_TRUE(desk.shell.set_title("presenter", "kept").ok());

    ASSERT_TRUE(second->invoke("present_start", Json::object()).ok());
    const auto session = presenter::current_session();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->show_label, "chart-second");
    EXPECT_EQ(session->show_display, 0u);
    EXPECT_EQ(desk.info("presenter").options.title, "kept");
    EXPECT_EQ(desk.frame("presenter"), (ShownFrame{1480, 40, 1840, 1000}));
    // The first show is not restored by the second.
    EXPECT_TRUE(desk.info("chart-first").fullscreen);
    // Ends the second show so that its session does not outlast this test.
    presenter::present_end(desk.shell);
}

// Calls the function directly, as no window with this label exists whose page could send the
// command. The refusal must come before anything is changed: no session is stored and no presenter
// window opens.
TEST(StartingAShow, refuses_a_show_window_that_is_gone_and_records_nothing) {
    Desk desk({kLaptopMonitor, kRightMonitor});
    auto started = presenter::present_start(desk.shell, "chart-gone");
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(), "The show window is gone.");
    EXPECT_FALSE(presenter::current_session());
    EXPECT_FALSE(desk.shell.has_window("presenter"));
}

}  // namespace
