// The names an MD2 made from animations gives its runs of keyframes: each animation's name made into a short stem
// that fits a keyframe name with its number, differs from every other run's without case, and reads back from
// the keyframe names (model/md2Animations) as exactly one run of that name. GL-free.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Digits in a run's keyframe numbers: 3 (000 to 999), more for a longer run.
size_t md2FrameDigits(size_t runLength);

// One stem per animation, for runs of the given lengths. A prefix every name shares up to a separator is dropped
// ("CharacterArmature|Idle", "CharacterArmature|Walk" give "Idle", "Walk"), then everything but ASCII letters and
// digits; a name too long for the room its numbers leave has each word cut in turn, the longest first
// ("AttackLongSword" gives "AttaLonSwor"), and where two still meet the part that tells them apart is kept. A stem
// never ends in a digit, which would run into the keyframe number: "_" follows it ("Punch2_"). Names that are the
// same but for case or separators take "_b", "_c", ... in order; a name with nothing left is "anim".
std::vector<std::string> md2RunStems(const std::vector<std::string>& animationNames,
                                     const std::vector<size_t>& runLengths);

// Every keyframe's name: each run's stem followed by its keyframe's number from 0, md2FrameDigits wide.
std::vector<std::string> md2FrameNames(const std::vector<std::string>& stems, const std::vector<size_t>& runLengths);
