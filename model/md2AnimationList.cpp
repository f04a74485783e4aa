// Animation list files into runs: line by line, field by field, each fault kept with its line. See
// md2AnimationList.h.
#include "model/md2AnimationList.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "base/names.h"

namespace {

constexpr size_t maxNameLength = 63;

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// What a field read from a hostile file looks like in a warning: printable ASCII, at most 20 characters.
std::string shown(std::string_view field)
{
    const std::string text = printableAscii(field.substr(0, 20));
    return "\"" + text + (field.size() > 20 ? "...\"" : "\"");
}

// A keyframe number: digits only, no sign, at most nine of them so it fits in 32 bits.
bool readKeyframe(std::string_view field, int32_t& value)
{
    if (field.empty() || field.size() > 9) {
        return false;
    }
    int32_t number = 0;
    for (const char c : field) {
        if (!isDigit(c)) {
            return false;
        }
        number = number * 10 + (c - '0');
    }
    value = number;
    return true;
}

// A rate: digits, optionally a point and more digits; read without the locale's idea of the point.
bool readRate(std::string_view field, double& value)
{
    double number = 0.0;
    double scale = 1.0;
    bool point = false;
    size_t digits = 0;
    for (const char c : field) {
        if (c == '.' && !point) {
            point = true;
        } else if (isDigit(c) && digits < 16) {
            ++digits;
            if (point) {
                scale /= 10.0;
                number += (c - '0') * scale;
            } else {
                number = number * 10.0 + (c - '0');
            }
        } else {
            return false;
        }
    }
    value = number;
    return digits > 0;
}

void addFault(AnimationList& list, int32_t line, std::string text)
{
    ++list.faultCount;
    if (list.faults.size() < maxAnimationListFaults) {
        list.faults.push_back({line, std::move(text)});
    }
}

// One line without its end: a run, a fault, or nothing.
void readLine(AnimationList& list, std::string_view text, int32_t line, int32_t frameCount)
{
    const size_t comment = text.find("//");
    if (comment != std::string_view::npos) {
        text = text.substr(0, comment);
    }
    std::string_view fields[5];
    size_t count = 0;
    for (size_t at = 0; at < text.size();) {
        if (isBlank(text[at])) {
            ++at;
            continue;
        }
        size_t end = at;
        while (end < text.size() && !isBlank(text[end])) {
            ++end;
        }
        if (count < 5) {
            fields[count] = text.substr(at, end - at);
        }
        ++count;
        at = end;
    }
    if (count == 0) {
        return;
    }
    if (count != 4) {
        addFault(list, line,
                 "expected name start end fps, found " + std::to_string(count) + (count == 1 ? " field" : " fields"));
        return;
    }
    if (fields[0].size() > maxNameLength) {
        addFault(list, line, "the name " + shown(fields[0]) + " is longer than 63 characters");
        return;
    }
    int32_t first = 0;
    int32_t last = 0;
    if (!readKeyframe(fields[1], first)) {
        addFault(list, line, "start " + shown(fields[1]) + " is not a keyframe number");
        return;
    }
    if (!readKeyframe(fields[2], last)) {
        addFault(list, line, "end " + shown(fields[2]) + " is not a keyframe number");
        return;
    }
    if (first > last) {
        addFault(list, line, "start " + std::to_string(first) + " is after end " + std::to_string(last));
        return;
    }
    if (last >= frameCount) {
        addFault(
            list, line,
            "keyframes " + std::to_string(first) + "-" + std::to_string(last) + " run past the model's " +
                (frameCount > 0 ? "last, " + std::to_string(frameCount - 1) : std::string("keyframes: it has none")));
        return;
    }
    double fps = 0.0;
    // A rate of 0 on a single keyframe is a still pose (a death's last frame, as games ship them): held, so the
    // rate never matters, and kept as a run played at the viewer's rate.
    const bool stillPose = first == last && readRate(fields[3], fps) && fps == 0.0;
    if (!stillPose && (!readRate(fields[3], fps) || !(fps > 0.0) || fps > maxAnimationListFps)) {
        addFault(list, line, "fps " + shown(fields[3]) + " is not a rate above 0 and at most 1000");
        return;
    }
    Md2Animation run{std::string(fields[0]), first, last};
    run.fps = fps;
    list.runs.push_back(std::move(run));
}

}  // namespace

AnimationList parseAnimationList(const uint8_t* bytes, size_t size, int32_t frameCount)
{
    AnimationList list;
    const std::string_view text(reinterpret_cast<const char*>(bytes), bytes != nullptr ? size : 0);
    int32_t line = 0;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        // A line number past 32 bits cannot come from a file under the cap; it only stops counting.
        line = line < INT32_MAX ? line + 1 : line;
        readLine(list, text.substr(at, end - at), line, frameCount);
        at = end + 1;
    }
    makeAnimationNamesUnique(list.runs);
    return list;
}

namespace {

std::string oneLine(std::string text)
{
    for (char& c : text) {
        c = static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
    }
    return text;
}

// "%.10f" less its trailing zeros and point: "15", "7.5"; what readRate takes.
std::string rateText(double fps)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.10f", fps);
    std::string rate = text;
    rate.erase(rate.find_last_not_of('0') + 1);
    if (rate.back() == '.') {
        rate.pop_back();
    }
    return rate;
}

}  // namespace

std::string writeAnimationList(const std::vector<Md2Animation>& runs, const std::vector<std::string>& notes,
                               const std::vector<std::string>& heading)
{
    std::string text;
    for (const std::string& line : heading) {
        text += "// " + oneLine(line) + "\n";
    }
    size_t width = 0;
    for (const Md2Animation& run : runs) {
        width = std::max(width, run.name.size());
    }
    for (size_t r = 0; r < runs.size(); ++r) {
        const Md2Animation& run = runs[r];
        std::string line = run.name + std::string(width - run.name.size() + 1, ' ') + std::to_string(run.first) + " " +
                           std::to_string(run.last) + " " + rateText(run.fps);
        if (r < notes.size() && !notes[r].empty()) {
            line += " // " + oneLine(notes[r]);
        }
        text += line + "\n";
    }
    return text;
}
