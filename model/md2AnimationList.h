// Animation lists that games keep beside a model (NAME.anm): one run a line, "name start end fps", with //
// comments, for models whose keyframe names say nothing. Parsed from bytes into runs and the faults of the lines
// that could not be used. GL-free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "model/md2Animations.h"

// What one line got wrong: its number from 1, and a short text ("start 40 is after end 30").
struct AnimationListFault {
    int32_t line = 0;
    std::string text;
};

struct AnimationList {
    std::vector<Md2Animation> runs;          // in the order listed, names made unique as findAnimations makes them
    std::vector<AnimationListFault> faults;  // the first maxAnimationListFaults, in line order
    int32_t faultCount = 0;                  // all of them
};

// A hostile file of a million bad lines says so in a few lines, not a million.
inline constexpr size_t maxAnimationListFaults = 16;
// Larger than any list a model of the format's 512 (or a game's few thousand) keyframes needs.
inline constexpr uint64_t animationListMaxFileSize = uint64_t{1} << 20;
// Rates as --fps takes them.
inline constexpr double maxAnimationListFps = 1000.0;

// Each line: blank, a comment (from "//" to the end of the line, anywhere on it), or four fields split by spaces or
// tabs: a name (at most 63 bytes), the first and last keyframes (whole numbers from 0, inclusive, first no later
// than last, last below frameCount) and the rate in keyframes per second (above 0, at most 1000, a fraction
// allowed, or 0 on a run of one keyframe: a still pose, kept with the fps 0 that leaves the viewer's rate). Lines
// end in LF or CRLF. A faulty line is left out and the rest are used.
AnimationList parseAnimationList(const uint8_t* bytes, size_t size, int32_t frameCount);

// The runs as a list parseAnimationList reads back: each heading line as a "//" comment, then one run a line,
// "name start end fps" with the names padded to one width, and the run's note after "//" when it has one. A rate
// has at most ten decimals and never an exponent; a control byte in a heading or note is written as '?', so each
// stays on its line.
std::string writeAnimationList(const std::vector<Md2Animation>& runs, const std::vector<std::string>& notes,
                               const std::vector<std::string>& heading);
