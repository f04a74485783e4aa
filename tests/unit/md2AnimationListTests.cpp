// Animation lists (NAME.anm) line by line: runs with their rates, comments and blank lines, each kind of faulty
// line kept with its number while the rest are used; and the one place every run asks for a model's runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/md2AnimationList.h"
#include "support/md2Builder.h"
#include "support/memorySource.h"
#include "viewer/assets.h"
#include "viewer/playback.h"

namespace {

AnimationList parse(const std::string& text, int32_t frameCount)
{
    return parseAnimationList(reinterpret_cast<const uint8_t*>(text.data()), text.size(), frameCount);
}

std::vector<uint8_t> modelOfFrames(const std::vector<std::string>& names)
{
    Md2Description model;
    for (const std::string& name : names) {
        Md2BuildFrame frame;
        frame.name = name;
        frame.vertices = {{1, 2, 3, 0}};
        model.frames.push_back(frame);
    }
    return buildMd2(model);
}

void collect(void* context, const char* line)
{
    static_cast<std::vector<std::string>*>(context)->push_back(line);
}

}  // namespace

TEST(AnimationList, ReadsRunsWithTheirRatesAroundCommentsAndBlankLines)
{
    const AnimationList list = parse(
        "// soldier body\r\n"
        "stand0 207 237 30\r\n"
        "\r\n"
        "\t run  0 5\t12.5 // a comment after the fields\n"
        "   // an indented comment\n"
        "Stand0 238 238 0.5\n"
        "last 300 300 1000",
        301);
    EXPECT_EQ(list.faultCount, 0);
    EXPECT_TRUE(list.faults.empty());
    ASSERT_EQ(list.runs.size(), 4u);
    EXPECT_EQ(list.runs[0].name, "stand0");
    EXPECT_EQ(list.runs[0].first, 207);
    EXPECT_EQ(list.runs[0].last, 237);
    EXPECT_EQ(list.runs[0].fps, 30.0);
    EXPECT_EQ(list.runs[1].name, "run");
    EXPECT_EQ(list.runs[1].fps, 12.5);
    EXPECT_EQ(list.runs[2].name, "Stand0_2") << "a name used again, without case, is made unique as runs are";
    EXPECT_EQ(list.runs[2].fps, 0.5);
    EXPECT_EQ(list.runs[3].last, 300) << "the last line needs no line end";
}

// Games ship a death's last keyframe as "dead1 30 30 0": a pose held still, not a faulty line.
TEST(AnimationList, RateZeroOnOneKeyframeIsAStillPoseHeldAtTheViewersRate)
{
    const AnimationList list = parse("death 20 30 10\ndead1 30 30 0\ndead2 31 31 0.0\nfall 20 30 0\n", 40);
    ASSERT_EQ(list.runs.size(), 3u);
    EXPECT_EQ(list.runs[1].name, "dead1");
    EXPECT_EQ(list.runs[1].first, 30);
    EXPECT_EQ(list.runs[1].last, 30);
    EXPECT_EQ(list.runs[2].name, "dead2");
    // A rate of 0 on a run that moves is still a fault.
    ASSERT_EQ(list.faultCount, 1);
    EXPECT_EQ(list.faults[0].line, 4);
    EXPECT_EQ(list.faults[0].text, "fps \"0\" is not a rate above 0 and at most 1000");

    // Played, it shows its keyframe at every moment and never takes 0 as the clock's rate.
    const double rate = animationRate(list.runs[1], 10.0);
    EXPECT_EQ(rate, 10.0);
    PlaybackClock clock;
    startPlayback(clock, list.runs[1].first, list.runs[1].last, rate, 0.0);
    for (const double now : {0.0, 0.05, 1.0, 1e6}) {
        const PlaybackPose pose = playbackPose(clock, now);
        EXPECT_EQ(pose.from, 30) << now;
        EXPECT_EQ(pose.to, 30) << now;
        EXPECT_EQ(pose.blend, 0.0f) << now;
    }
}

TEST(AnimationList, AFaultyLineIsLeftOutWithItsNumberAndTheRestAreUsed)
{
    const struct {
        const char* line;
        const char* fault;
    } cases[] = {
        {"stand 0 9", "expected name start end fps, found 3 fields"},
        {"stand 0 9 10 extra", "expected name start end fps, found 5 fields"},
        {"stand", "expected name start end fps, found 1 field"},
        {"stand -1 9 10", "start \"-1\" is not a keyframe number"},
        {"stand 0 nine 10", "end \"nine\" is not a keyframe number"},
        {"stand 0 9999999999 10", "end \"9999999999\" is not a keyframe number"},
        {"stand 9 3 10", "start 9 is after end 3"},
        {"stand 5 20 10", "keyframes 5-20 run past the model's last, 19"},
        {"stand 0 9 0", "fps \"0\" is not a rate above 0 and at most 1000"},
        {"stand 0 9 1000.5", "fps \"1000.5\" is not a rate above 0 and at most 1000"},
        {"stand 0 9 1e3", "fps \"1e3\" is not a rate above 0 and at most 1000"},
        {"stand 0 9 10fps", "fps \"10fps\" is not a rate above 0 and at most 1000"},
        {"stand 0 9 1.2.3", "fps \"1.2.3\" is not a rate above 0 and at most 1000"},
        {"stand 0 9 .", "fps \".\" is not a rate above 0 and at most 1000"},
        {"a\x1b[2Jb 0 x 10", "end \"x\" is not a keyframe number"},
        {"\x1b[31mred 0 9x 10", "end \"9x\" is not a keyframe number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const AnimationList list = parse(std::string("good 0 1 10\n") + c.line + "\nalso 2 3 10\n", 20);
        ASSERT_EQ(list.faults.size(), 1u);
        EXPECT_EQ(list.faultCount, 1);
        EXPECT_EQ(list.faults[0].line, 2);
        EXPECT_EQ(list.faults[0].text, c.fault);
        ASSERT_EQ(list.runs.size(), 2u);
        EXPECT_EQ(list.runs[1].name, "also");
    }
    // A name too long, and any byte a terminal would act on, shown as '?'.
    const AnimationList longName = parse(std::string(64, 'n') + " 0 1 10\n\x1b 0 1 x\n", 5);
    ASSERT_EQ(longName.faults.size(), 2u);
    EXPECT_EQ(longName.faults[0].text, "the name \"nnnnnnnnnnnnnnnnnnnn...\" is longer than 63 characters");
    EXPECT_EQ(longName.faults[1].text, "fps \"x\" is not a rate above 0 and at most 1000");
    EXPECT_EQ(parse(std::string(63, 'n') + " 0 1 10", 5).runs.size(), 1u);
}

TEST(AnimationList, AHostileListSaysSoInAFewFaults)
{
    std::string text;
    for (int i = 0; i < 5000; ++i) {
        text += "bad line here\n";
    }
    text += "fine 0 0 10\n";
    const AnimationList list = parse(text, 1);
    EXPECT_EQ(list.faultCount, 5000);
    EXPECT_EQ(list.faults.size(), maxAnimationListFaults);
    EXPECT_EQ(list.faults.back().line, int32_t(maxAnimationListFaults));
    ASSERT_EQ(list.runs.size(), 1u);
    EXPECT_EQ(parse("", 10).runs.size(), 0u);
    EXPECT_EQ(parseAnimationList(nullptr, 0, 10).faultCount, 0);
    EXPECT_EQ(parse("stand 0 0 10", 0).faults.at(0).text, "keyframes 0-0 run past the model's keyframes: it has none");
}

// Where every run (the window, --info, --anim, sheets and export) gets a model's runs.
TEST(ModelAnimations, AListBesideTheModelGivesTheRunsElseTheNamesOrAllKeyframes)
{
    MemoryFiles memory;
    const FileSource source{&memory, readMemory, listMemory};
    std::vector<std::string> warnings;
    const ViewerWarnings warn{&warnings, collect};
    const auto open = [&](const std::string& path) {
        std::string reason;
        ModelHandle model = openModel(source, path, ModelUse::inspect, &reason);
        EXPECT_TRUE(model) << reason;
        return model;
    };

    // A real game's names: every keyframe alike, so the names make no run longer than one keyframe.
    std::vector<std::string> alike(12, "FRAME 000......");
    memory.files["models/body.md2"] = modelOfFrames(alike);
    ModelHandle body = open("models/body.md2");
    std::string listPath = "stale";
    std::vector<Md2Animation> runs = modelAnimations(source, "models/body.md2", *body, warn, &listPath);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].name, "all");
    EXPECT_EQ(runs[0].first, 0);
    EXPECT_EQ(runs[0].last, 11);
    EXPECT_EQ(runs[0].fps, 0.0);
    EXPECT_EQ(listPath, "");

    // Its list, named with another case, inside the same folder: the runs and rates, the faulty line said.
    memory.files["models/BODY.anm"] = {};
    const std::string list = "// name start end fps\nstand0 0 5 30\nwalk 6 11\nrun 6 11 15\n";
    memory.files["models/BODY.anm"].assign(list.begin(), list.end());
    runs = modelAnimations(source, "models/body.md2", *body, warn, &listPath);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].name, "stand0");
    EXPECT_EQ(runs[1].name, "run");
    EXPECT_EQ(animationRate(runs[0], 10.0), 30.0);
    EXPECT_EQ(listPath, "models/BODY.anm");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "brevant: models/BODY.anm:3: expected name start end fps, found 3 fields\n");

    // A list with nothing usable: said, and the names decide.
    warnings.clear();
    const std::string useless = "// nothing\nx 0 99 10\n";
    memory.files["models/BODY.anm"].assign(useless.begin(), useless.end());
    runs = modelAnimations(source, "models/body.md2", *body, warn, &listPath);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].name, "all");
    EXPECT_EQ(listPath, "");
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[1], "brevant: models/BODY.anm: no animation in it; the keyframe names give the animations\n");

    // Names that make runs keep them; one keyframe alone stays as it is named; another model's list is not read.
    warnings.clear();
    memory.files["models/tris.md2"] = modelOfFrames({"stand1", "stand2", "pain1"});
    memory.files["models/one.md2"] = modelOfFrames({"pose"});
    ModelHandle tris = open("models/tris.md2");
    runs = modelAnimations(source, "models/tris.md2", *tris, warn);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].name, "pain");
    ModelHandle one = open("models/one.md2");
    runs = modelAnimations(source, "models/one.md2", *one, warn);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].name, "pose");
    EXPECT_TRUE(warnings.empty());
}
