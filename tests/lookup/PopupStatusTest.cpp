/*
 * Checks the helpers behind the popup's fetch status line. StatusRepaintStep picks how many new
 * rows must arrive before a repaint, TRoStatusThrottle applies that step between successive
 * counts, and StatusText builds the line for each stage. The throttle is Start-ed with the
 * expected total before Repaint is called, and each step is measured from the count at the last
 * repaint.
 */
#include "lookup/RoPopupStatus.h"

#include <gtest/gtest.h>

namespace kestrin {
namespace {

TEST(PopupStatusTest, StepShrinksWithTheRowsStillToCome)
{
    struct Case
    {
        int count, total;
        bool known;
        int step;
    };
    // The step grows with the rows still to come: 256 left gives 64, 257 gives 128, and each
    // quadrupling of the rest then doubles the step up to 32768 at 1048576. A total reached gives
    // 0, and an unknown total or a connecting count gives 1024.
    const Case cases[] = {
        {500, 0, false, 1024},     {100, 100, true, 0},
        {0, 256, true, 64},        {0, 257, true, 128},
        {0, 512, true, 128},       {0, 2048, true, 256},
        {0, 8192, true, 512},      {0, 32768, true, 1024},
        {0, 65536, true, 2048},    {0, 131072, true, 4096},
        {0, 262144, true, 8192},   {0, 524288, true, 16384},
        {0, 1048576, true, 32768}, {0, 1048577, true, 1048575},
        {-1, 10000, true, 1024},   // connecting
        {120, 100, true, 1048575}, // past the total: no sign, a huge rest
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        EXPECT_EQ(StatusRepaintStep(c.count, c.total, c.known), c.step);
    }
}

TEST(PopupStatusTest, RepaintsWhenTheNewRowsExceedTheStepAndAlwaysAtTheEnd)
{
    TRoStatusThrottle throttle;
    throttle.Start(10000, true);
    // Connecting never repaints. 1024 new rows only equal the step, so the repaint waits for 1025.
    EXPECT_FALSE(throttle.Repaint(RoStatusConnecting, 10000, true));
    EXPECT_FALSE(throttle.Repaint(1024, 10000, true));
    EXPECT_TRUE(throttle.Repaint(1025, 10000, true));
    // From 1025 with 8975 to come the step is 1024 again.
    EXPECT_FALSE(throttle.Repaint(2049, 10000, true));
    EXPECT_TRUE(throttle.Repaint(2050, 10000, true));
    // 9999 is 7949 rows past 2050, well over the step.
    EXPECT_TRUE(throttle.Repaint(9999, 10000, true));
    // The finished count repaints whatever the step.
    EXPECT_TRUE(throttle.Repaint(RoStatusFinished, 10000, true));
}

TEST(PopupStatusTest, TextsOfEachStage)
{
    struct Case
    {
        int count, total;
        bool known;
        int64_t elapsed;
        const char16_t* text;
    };
    // Elapsed is in milliseconds, shown with two rounded decimals: 1234 gives 1.23 and 123456789
    // gives 123456.79. A count shows alone when the total is unknown and with its total when
    // known. A finished fetch with total 0 gives the no-records text.
    const Case cases[] = {
        {RoStatusConnecting, 0, false, 0, u"Povezujem..."},
        {80, 0, false, 0, u"Prenašam... (80)"},
        {80, 1000, true, 0, u"Prenašam... (80 of 1000)"},
        {RoStatusFinished, 0, true, 1500, u"Ni zapisov, ki bi ustrezali vnosu."},
        {RoStatusFinished, 1000, true, 1234, u"Prenešenih 1000 zapisov v 1.23 sekundah."},
        {RoStatusFinished, 7, true, 123456789, u"Prenešenih 7 zapisov v 123456.79 sekundah."},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        EXPECT_EQ(StatusText(c.count, c.total, c.known, c.elapsed), QString::fromUtf16(c.text));
    }
}

} // namespace
} // namespace kestrin
