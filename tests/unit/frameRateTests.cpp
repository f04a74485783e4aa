// Viewer mode's frame-rate record: measured by the fixed program's rule, and apart from its globals.
#include <gtest/gtest.h>

#include "app/shell.h"
#include "support/testPlatform.h"

namespace {

TEST(FrameRateRecord, MeasuresLikeTheFixedProgramWithoutTouchingItsReadout)
{
    resetShellState();
    resetTestPlatform();
    setCounterFrequency(1'000'000);
    pushCounterValue(5'000);
    FrameRate rate;
    rate.text[0] = 'x';
    startFrameRate(rate);
    EXPECT_STREQ(rate.text, "") << "a fresh start forgets an earlier figure";
    for (int frame = 0; frame < 20; ++frame) {
        countFrameRate(rate);
    }
    EXPECT_STREQ(rate.text, "");
    // Twenty-one frames over these 351,000 counts, at a million a second, give 21 / 0.351 = 59.8;
    // the frame count then restarts and 2,000,000 becomes the last reading.
    pushCounterValue(5'000 + 351'000);
    pushCounterValue(2'000'000);
    countFrameRate(rate);
    EXPECT_STREQ(rate.text, "FPS: 59.8");
    EXPECT_EQ(rate.frames, 0);
    EXPECT_EQ(rate.last, 2'000'000);

    // The shell's globals stay at their reset values, so the record never writes them.
    EXPECT_STREQ(fpsText, "");
    EXPECT_EQ(frameCount, 0);
    EXPECT_EQ(counterFrequency, 0);
    EXPECT_EQ(lastCounter, 0);
}

}  // namespace
