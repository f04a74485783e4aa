// Keyframe names into animation runs; see md2Animations.h.
#include "model/md2Animations.h"
#include "base/names.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace {

// A name split at its trailing ASCII digits: the text before them, and their value when it fits.
struct SplitName {
    std::string prefix;
    bool numbered = false;  // trailing digits that fit in 64 bits
    uint64_t number = 0;
};

// Scans back over trailing digits: "stand01" gives prefix "stand" and number 1, "pain" gives
// prefix "pain" and no number.
SplitName splitName(const std::string& name)
{
    size_t digitsStart = name.size();
    while (digitsStart > 0 && name[digitsStart - 1] >= '0' && name[digitsStart - 1] <= '9') {
        --digitsStart;
    }
    SplitName split;
    split.prefix = name.substr(0, digitsStart);
    if (digitsStart == name.size()) {
        return split;
    }
    uint64_t number = 0;
    for (size_t i = digitsStart; i < name.size(); ++i) {
        const uint64_t digit = uint64_t(name[i] - '0');
        // A value past 64 bits leaves the split unnumbered, so the frame becomes a run of its own
        // under its whole name.
        if (number > (UINT64_MAX - digit) / 10) {
            return split;
        }
        number = number * 10 + digit;
    }
    split.numbered = true;
    split.number = number;
    return split;
}

// The guard on UINT64_MAX keeps previous.number + 1 from wrapping to 0.
bool continues(const SplitName& previous, const SplitName& next)
{
    return previous.numbered && next.numbered && previous.prefix == next.prefix && previous.number != UINT64_MAX &&
           next.number == previous.number + 1;
}

}  // namespace

// A repeated name becomes NAME_2, NAME_3... in frame order, skipping any that a run already has, and names are
// told apart without case since --anim picks them without case.
void makeAnimationNamesUnique(std::vector<Md2Animation>& runs)
{
    // Every existing name is reserved before any renaming, so a suffix never takes a name some
    // later run already has: pain, pain_2, pain gives the third pain_3, since pain_2 is taken.
    std::unordered_set<std::string> taken;
    for (const Md2Animation& run : runs) {
        taken.insert(lowerAscii(run.name));
    }
    std::unordered_set<std::string> seen;
    for (Md2Animation& run : runs) {
        const std::string key = lowerAscii(run.name);
        // The first run with a name keeps it; only its repeats are renamed.
        if (seen.insert(key).second) {
            continue;
        }
        for (int suffix = 2;; ++suffix) {
            std::string candidate = run.name + "_" + std::to_string(suffix);
            // The insert also reserves the chosen name against later runs.
            if (taken.insert(lowerAscii(candidate)).second) {
                seen.insert(lowerAscii(candidate));
                run.name = std::move(candidate);
                break;
            }
        }
    }
}

std::vector<Md2Animation> findAnimations(const std::vector<std::string>& frameNames)
{
    std::vector<Md2Animation> runs;
    SplitName previous;
    for (size_t i = 0; i < frameNames.size(); ++i) {
        SplitName current = splitName(frameNames[i]);
        const auto index = static_cast<int32_t>(i);
        if (!runs.empty() && continues(previous, current)) {
            runs.back().last = index;
        } else {
            // A numbered frame starts a run named by its prefix; any other keeps its whole name.
            runs.push_back({current.numbered ? current.prefix : frameNames[i], index, index});
        }
        previous = std::move(current);
    }
    makeAnimationNamesUnique(runs);
    return runs;
}

std::vector<Md2Animation> findAnimations(const Md2Model& model)
{
    std::vector<std::string> names;
    names.reserve(model.numFrames > 0 ? size_t(model.numFrames) : 0);
    for (int32_t i = 0; i < model.numFrames; ++i) {
        names.push_back(frameNameAt(model, i));
    }
    std::vector<Md2Animation> runs = findAnimations(names);
    const bool anyLonger =
        std::any_of(runs.begin(), runs.end(), [](const Md2Animation& run) { return run.last > run.first; });
    // Only with two or more runs, so a model of one keyframe keeps its own one-keyframe run.
    if (runs.size() > 1 && !anyLonger) {
        runs = {{allKeyframesRunName, 0, model.numFrames - 1}};
    }
    return runs;
}

std::string frameNameAt(const Md2Model& model, int32_t index)
{
    if (!model.frames || index < 0 || index >= model.numFrames) {
        return {};
    }
    const char* name = model.frames[index].name;
    const size_t capacity = sizeof model.frames[index].name;
    // A name may fill all 16 bytes with no terminator, so the search is bounded and the whole
    // field is taken then.
    const void* terminator = std::memchr(name, '\0', capacity);
    return std::string(name, terminator ? size_t(static_cast<const char*>(terminator) - name) : capacity);
}

const Md2Animation* animationHolding(const std::vector<Md2Animation>& animations, int32_t keyframe)
{
    // Runs are searched in list order and the first that holds the keyframe wins.
    for (const Md2Animation& animation : animations) {
        if (keyframe >= animation.first && keyframe <= animation.last) {
            return &animation;
        }
    }
    return nullptr;
}

int32_t findAnimationNamed(const std::vector<Md2Animation>& animations, const std::string& name)
{
    for (size_t index = 0; index < animations.size(); ++index) {
        // The first run whose name matches without ASCII case is returned, which
        // makeAnimationNamesUnique keeps unique.
        if (equalWithoutCase(animations[index].name, name)) {
            return static_cast<int32_t>(index);
        }
    }
    return -1;
}
