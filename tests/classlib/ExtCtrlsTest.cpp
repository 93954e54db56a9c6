/*
 * Checks the timer's firing against a steady clock while the test pumps messages, since the ticks
 * arrive only through the message loop. Each test sets the interval while the timer is disabled,
 * then enables it and counts the calls to OnTimer.
 */
#include "classlib/ExtCtrls.h"

#include "tests/classlib/TestForm.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

TEST(Timer, FiresEveryIntervalWhileEnabledAndNotBefore) {
    classlib::TTimer timer;
    timer.SetEnabled(false);
    timer.SetInterval(50);
    std::vector<Clock::time_point> firings;
    timer.OnTimer = [&](classlib::TObject* sender) {
        EXPECT_EQ(sender, &timer);
        firings.push_back(Clock::now());
    };
    testform::PumpFor(150ms);
    EXPECT_TRUE(firings.empty()) << "fired while disabled";

    const auto armed = Clock::now();
    timer.SetEnabled(true);
    testform::PumpFor(400ms);
    timer.SetEnabled(false);
    // 400 ms has room for about eight ticks of 50 ms; asking for three leaves slack for a busy
    // machine.
    ASSERT_GE(firings.size(), 3u);
    // The bound is 10 ms under the interval because window timers are coarse.
    EXPECT_GE(firings.front() - armed, 40ms);

    const auto count = firings.size();
    testform::PumpFor(200ms);
    EXPECT_EQ(firings.size(), count) << "fired after it was disabled";
}

TEST(Timer, DisabledInItsHandlerItFiresOnceWhateverMessagesAreTaken) {
    classlib::TTimer timer;
    timer.SetEnabled(false);
    timer.SetInterval(10);
    int firings = 0;
    timer.OnTimer = [&](classlib::TObject*) {
        // Disabling comes before the pumping, which would otherwise dispatch further 10 ms ticks
        // into this same handler.
        timer.SetEnabled(false);
        ++firings;
        testform::PumpFor(100ms); // a handler that lets messages through, as the removal does
    };
    timer.SetEnabled(true);
    testform::PumpFor(400ms);
    EXPECT_EQ(firings, 1);
}

} // namespace
