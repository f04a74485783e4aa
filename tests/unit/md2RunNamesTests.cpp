// The runs an MD2 made from animations is given: stems that fit beside the keyframe numbers, stay apart, show
// which animation each came from, and read back from the keyframe names as exactly those runs.
#include <gtest/gtest.h>

#include <set>

#include "base/names.h"
#include "convert/md2RunNames.h"
#include "model/md2Animations.h"

namespace {

using Names = std::vector<std::string>;

// Every stem must come back from the keyframe names as one run of that name, over its own keyframes.
void expectReadBack(const Names& stems, const std::vector<size_t>& lengths)
{
    const Names frames = md2FrameNames(stems, lengths);
    const std::vector<Md2Animation> runs = findAnimations(frames);
    ASSERT_EQ(runs.size(), stems.size());
    int32_t first = 0;
    std::set<std::string> seen;
    for (size_t r = 0; r < runs.size(); ++r) {
        EXPECT_EQ(runs[r].name, stems[r]);
        EXPECT_EQ(runs[r].first, first) << stems[r];
        EXPECT_EQ(runs[r].last, first + int32_t(lengths[r]) - 1) << stems[r];
        EXPECT_TRUE(seen.insert(lowerAscii(stems[r])).second) << stems[r] << " twice";
        first += int32_t(lengths[r]);
    }
    for (const std::string& frame : frames) {
        EXPECT_LE(frame.size(), 15u) << frame;
    }
}

}  // namespace

TEST(Md2RunNames, StemsAreShortDistinctAndTraceable)
{
    const struct {
        const char* label;
        Names animations;
        std::vector<size_t> lengths;
        Names stems;
    } cases[] = {
        {"a prefix all share up to a separator is dropped",
         {"CharacterArmature|Idle", "CharacterArmature|Interact", "CharacterArmature|Walk"},
         {3, 2, 4},
         {"Idle", "Interact", "Walk"}},
        {"a shared start that is not a word of its own stays", {"RunFast", "RunSlow"}, {2, 2}, {"RunFast", "RunSlow"}},
        {"one name keeps its prefix, its words cut evenly", {"CharacterArmature|Idle"}, {5}, {"CharArmaIdle"}},
        {"words cut past 12 characters keep the word that differs",
         {"LongAnimationNameA", "LongAnimationNameB"},
         {2, 2},
         {"LonAnimNameA", "LonAnimNameB"}},
        {"one long word each, differing past the cut: the head and the part that differs",
         {"longanimationnamea", "longanimationnameb"},
         {2, 2},
         {"longanimatia", "longanimatib"}},
        {"a name ending in digits is kept from the keyframe number",
         {"attack1", "attack2", "Take 001"},
         {2, 2, 2},
         {"attack1_", "attack2_", "Take001_"}},
        {"the same but for case and separators: marked in order",
         {"Run Fast!", "run fast", "RUN_FAST"},
         {2, 2, 2},
         {"RunFast", "runfast_b", "RUNFAST_c"}},
        {"names a prefix makes the same",
         {"Armature|mixamo.com|Layer0", "Armature|mixamo.com|Layer0"},
         {2, 2},
         {"Layer0_", "Layer0_b"}},
        {"nothing left of a name", {"", "\xe8\xb5\xb0\xe3\x82\x8b", "walk"}, {2, 2, 2}, {"anim", "anim_b", "walk"}},
        {"a long run's numbers take more room",
         {"AVeryLongAnimationName", "short"},
         {1200, 2},
         {"AVLonAniNam", "short"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const Names stems = md2RunStems(c.animations, c.lengths);
        EXPECT_EQ(stems, c.stems);
        expectReadBack(stems, c.lengths);
    }
}

// Many animations of one character, named as exporters name them: every run distinct and read back alone.
TEST(Md2RunNames, ManyNamesSharingALongPrefixAllReadBack)
{
    const char* actions[] = {"Idle",
                             "Idle_Gun",
                             "Idle_Gun_Pointing",
                             "Idle_Gun_Shoot",
                             "Walk",
                             "Walk_Gun",
                             "Run",
                             "Run_Back",
                             "Run_Left",
                             "Run_Right",
                             "Run_Shoot",
                             "Roll",
                             "Punch_Left",
                             "Punch_Right",
                             "Kick_Left",
                             "Kick_Right",
                             "HitReact",
                             "Death",
                             "Wave",
                             "Jump",
                             "Jump_Idle",
                             "Jump_Land",
                             "Sword_Slash",
                             "Interact",
                             "Punch_Left2",
                             "Punch_Left3",
                             "idle_gun_shoot",
                             "Run_Shoot_Left_Backwards_Slow",
                             "Run_Shoot_Left_Backwards_Fast"};
    Names animations;
    std::vector<size_t> lengths;
    for (const char* action : actions) {
        animations.push_back(std::string("CharacterArmature|") + action);
        lengths.push_back(2 + animations.size() % 5);
    }
    const Names stems = md2RunStems(animations, lengths);
    expectReadBack(stems, lengths);
    EXPECT_EQ(stems[2], "IdleGunPoint");
    EXPECT_EQ(stems[26], "idlgunshoo_b");
    // Numbered names keep their numbers whole; names alike far into them keep what tells them apart.
    EXPECT_EQ(stems[24], "PunchLeft2_");
    EXPECT_NE(stems[27], stems[28]);

    // Thirty numbered takes without a separator to drop at: each keeps its number.
    Names takes;
    for (int t = 1; t <= 30; ++t) {
        takes.push_back("VeryLongCommonPrefixWithoutSeparatorTake" + std::to_string(t));
    }
    expectReadBack(md2RunStems(takes, std::vector<size_t>(takes.size(), 3)), std::vector<size_t>(takes.size(), 3));
}
