// Viewer mode's run sequence over a scripted window, on the GL tests' context: what it asks of the window, and
// that it leaves the fixed program's globals (the frame-rate readout, the quit flag) alone.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/shell.h"
#include "app/viewerRun.h"
#include "gl/glHarness.h"
#include "support/md2Builder.h"
#include "support/tempFolder.h"
#include "support/testFiles.h"

// Every C++ allocation of this test program, counted so a test can see what a drawn frame allocates. (Mesa
// allocates through malloc, which this leaves alone.)
std::atomic<long> cppAllocations{0};

void* operator new(std::size_t size)
{
    ++cppAllocations;
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        std::abort();  // out of memory in a test: nothing to recover
    }
    return block;
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}

namespace {

// A window already open (the harness's), which reports no events for a number of turns and then a quit.
struct ScriptedWindow {
    int quietTurns = 0;
    int polls = 0;
    int swaps = 0;
    int closes = 0;
    std::string openedTitle;
    std::vector<std::string> titles;
    int32_t openedWidth = 0;
    int32_t openedHeight = 0;
    std::vector<long> allocationsAtSwap;  // reserved before the run, so recording allocates nothing
};

bool openScripted(void* context, const ViewerHost&, const char* title, int32_t width, int32_t height)
{
    ScriptedWindow& window = *static_cast<ScriptedWindow*>(context);
    window.openedTitle = title;
    window.openedWidth = width;
    window.openedHeight = height;
    return true;
}

void scriptedSize(void*, int32_t* width, int32_t* height)
{
    *width = glTestWidth;
    *height = glTestHeight;
}

EventTaken pollScripted(void* context, int* exitCode)
{
    ScriptedWindow& window = *static_cast<ScriptedWindow*>(context);
    if (++window.polls > window.quietTurns) {
        *exitCode = 0;
        return EventTaken::quit;
    }
    return EventTaken::none;
}

void swapScripted(void* context)
{
    ScriptedWindow& window = *static_cast<ScriptedWindow*>(context);
    ++window.swaps;
    if (window.allocationsAtSwap.size() < window.allocationsAtSwap.capacity()) {
        window.allocationsAtSwap.push_back(cppAllocations.load());
    }
}

void titleScripted(void* context, const char* title)
{
    static_cast<ScriptedWindow*>(context)->titles.push_back(title);
}

void closeScripted(void* context)
{
    ++static_cast<ScriptedWindow*>(context)->closes;
}

std::vector<uint8_t> twoFrameTriangle()
{
    Md2Description model;
    model.texCoords = {{0, 0}};
    model.triangles = {Md2BuildTriangle{{0, 1, 2}, {0, 0, 0}}};
    for (const char* name : {"stand1", "stand2"}) {
        Md2BuildFrame frame;
        frame.name = name;
        frame.vertices = {{0, 0, 0, 0}, {255, 0, 0, 0}, {0, 255, 255, 0}};
        model.frames.push_back(frame);
    }
    return buildMd2(model);
}

TEST(ViewerRun, DrawsUntilTheQuitWithItsOwnFrameRateAndLeavesTheFixedProgramsGlobalsAlone)
{
    resetGlState();
    resetShellState();
    resetTestPlatform();
    setCounterFrequency(1000);
    TempFolder folder;
    const std::string path = (folder.path / "tri.md2").string();
    ASSERT_TRUE(writeBytesToFile(path, twoFrameTriangle()));

    ScriptedWindow script;
    script.quietTurns = 30;  // past the 21 frames after which a rate is first measured
    const ViewerWindow window{&script,      openScripted,  scriptedSize, pollScripted,
                              swapScripted, titleScripted, closeScripted};
    EXPECT_EQ(runViewer({"--max-frame-rate", "0", "--no-skin", "--size", "320x200", path}, window), 0);

    EXPECT_EQ(script.openedTitle, "tri.md2 - Brevant");
    EXPECT_EQ(script.openedWidth, 320);
    EXPECT_EQ(script.openedHeight, 200);
    ASSERT_FALSE(script.titles.empty());
    EXPECT_EQ(script.titles.front(), "tri.md2 - Brevant");
    EXPECT_EQ(script.swaps, 30) << "with no cap every quiet turn draws and swaps";
    EXPECT_EQ(script.closes, 1);

    EXPECT_STREQ(fpsText, "") << "viewer mode measured into the fixed program's readout";
    EXPECT_EQ(frameCount, 0);
    EXPECT_EQ(lastCounter, 0);
    EXPECT_EQ(counterFrequency, 0);
    EXPECT_EQ(quitRequested, 0) << "viewer mode set the fixed program's quit flag";
}

// Playing, the viewer's own code allocates nothing a frame once running: the status line is rewritten and cut to
// the window in storage kept from frame to frame, here on two lines since its name is too long for one.
TEST(ViewerRun, AFramePlayingAllocatesNothingOnceRunning)
{
    resetGlState();
    resetShellState();
    resetTestPlatform();
    setCounterFrequency(1000);
    TempFolder folder;
    const std::string path =
        (folder.path / "a_model_whose_name_is_long_enough_to_put_the_status_on_two_lines.md2").string();
    ASSERT_TRUE(writeBytesToFile(path, twoFrameTriangle()));

    ScriptedWindow script;
    script.quietTurns = 60;
    script.allocationsAtSwap.reserve(60);
    const ViewerWindow window{&script,      openScripted,  scriptedSize, pollScripted,
                              swapScripted, titleScripted, closeScripted};
    EXPECT_EQ(runViewer({"--max-frame-rate", "0", "--no-skin", path}, window), 0);
    ASSERT_EQ(script.allocationsAtSwap.size(), 60u);
    // The first frames may still grow what they keep; after that, every frame is like the last.
    for (size_t frame = 31; frame < script.allocationsAtSwap.size(); ++frame) {
        EXPECT_EQ(script.allocationsAtSwap[frame] - script.allocationsAtSwap[frame - 1], 0) << "frame " << frame;
    }
}

}  // namespace
