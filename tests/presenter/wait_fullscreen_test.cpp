// The wait for a window's full-screen state, against a running headless
// shell whose window changes state from another thread, or never.
#include "presenter/presenter.h"

#include "platform/headless_shell.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Short limits keep the suite fast; the proportions are the real ones' kind:
// the settling times are distinct, and both far from the limit.
presenter::FullscreenWait quick() {
    presenter::FullscreenWait wait;
    wait.limit = 600ms;
    wait.poll = 10ms;
    wait.settle_entered = 120ms;
    wait.settle_left = 250ms;
    return wait;
}

// Each test gets its own running shell with one window, built in the constructor. The checks there
// are EXPECT rather than ASSERT because ASSERT returns from the enclosing function, which a
// constructor does not allow.
class WaitFullscreen : public testing::Test {
protected:
    WaitFullscreen() : shell(options()) {
        EXPECT_TRUE(shell.start());
        platform::WindowOptions window;
        window.label = "chart-show";
        EXPECT_TRUE(shell.create_window(window).ok());
    }
    // Static, so it can be called in the initialiser list before any member exists.
    static platform::HeadlessShellOptions options() {
        platform::HeadlessShellOptions o;
        o.exit_when_last_window_closes = false;
        return o;
    }
    template <typename F>
    Clock::duration timed(F run) {
        const auto start = Clock::now();
        run();
        return Clock::now() - start;
    }
    platform::HeadlessShell shell;
};

TEST_F(WaitFullscreen, gives_up_at_the_limit_without_settling_when_the_window_never_gets_there) {
    const auto wait = quick();
    const auto took = timed([&] { presenter::wait_fullscreen(shell, "chart-show", true, wait); });
    EXPECT_GE(took, wait.limit);
    // Settling after giving up would take at least 600 + 120 = 720 ms, so staying under that sum
    // shows the settling time was skipped.
    EXPECT_LT(took, wait.limit + wait.settle_entered);
}

TEST_F(WaitFullscreen, settles_for_the_wanted_direction_once_the_state_is_reached) {
    const auto wait = quick();
    struct Case {
        bool wanted;
        std::chrono::milliseconds settle;
    };
    for (const Case c : {Case{true, wait.settle_entered}, Case{false, wait.settle_left}}) {
        SCOPED_TRACE(c.wanted);
        // Starting in the opposite state means the wait cannot succeed on its first look; the
        // thread below flips it 100 ms later.
        ASSERT_TRUE(shell.set_fullscreen("chart-show", !c.wanted).ok());
        std::thread animation([&] {
            std::this_thread::sleep_for(100ms);
            (void)shell.set_fullscreen("chart-show", c.wanted);
        });
        const auto took = timed([&] { presenter::wait_fullscreen(shell, "chart-show", c.wanted, wait); });
        // The thread holds references to the shell and the loop's case, and destroying an unjoined
        // std::thread ends the process, so it is joined before the checks.
        animation.join();
        // Leaving expects 100 + 250 = 350 ms; settling for the entering time instead would give
        // about 220 ms and fail here.
        EXPECT_GE(took, 100ms + c.settle);
        EXPECT_LT(took, wait.limit);
    }
}

TEST_F(WaitFullscreen, a_window_that_cannot_be_asked_only_settles) {
    const auto wait = quick();
    // No window has this label. The wait is for leaving, so 250 ms is the floor, and the 600 ms
    // ceiling shows that it did not poll to the limit.
    const auto took = timed([&] { presenter::wait_fullscreen(shell, "chart-gone", false, wait); });
    EXPECT_GE(took, wait.settle_left);
    EXPECT_LT(took, wait.limit);
}

}  // namespace
