// Animation names into run stems and keyframe names; see md2RunNames.h.
#include "convert/md2RunNames.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include "base/names.h"

namespace {

constexpr size_t frameNameRoom = 15;  // the 16-byte field less its terminating zero

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isLower(char c)
{
    return c >= 'a' && c <= 'z';
}

bool isUpper(char c)
{
    return c >= 'A' && c <= 'Z';
}

bool isWordByte(char c)
{
    return isDigit(c) || isLower(c) || isUpper(c);
}

// How much of every name to drop: what they all share, back to just after its last separator (a byte neither
// letter nor digit), when each keeps a letter or digit after it; 0 for fewer than two names.
size_t sharedPrefix(const std::vector<std::string>& names)
{
    if (names.size() < 2) {
        return 0;
    }
    const std::string& first = names[0];
    size_t shared = first.size();
    for (const std::string& name : names) {
        shared = std::min(shared, name.size());
        shared =
            size_t(std::mismatch(first.begin(), first.begin() + ptrdiff_t(shared), name.begin()).first - first.begin());
    }
    while (shared > 0 && isWordByte(first[shared - 1])) {
        --shared;
    }
    for (const std::string& name : names) {
        if (std::none_of(name.begin() + ptrdiff_t(shared), name.end(), isWordByte)) {
            return 0;
        }
    }
    return shared;
}

// Runs of letters or of digits, split at every other byte and where a capital follows a small letter: "walkLeft",
// "Walk_Left" and "walk left" are each two words. A name without any is the one word "anim".
std::vector<std::string> wordsOf(const std::string& name)
{
    std::vector<std::string> words;
    std::string word;
    for (const char c : name) {
        const bool breaks = !word.empty() && (!isWordByte(c) || isDigit(c) != isDigit(word.back()) ||
                                              (isUpper(c) && isLower(word.back())));
        if (breaks) {
            words.push_back(std::move(word));
            word.clear();
        }
        if (isWordByte(c)) {
            word.push_back(c);
        }
    }
    if (!word.empty()) {
        words.push_back(std::move(word));
    }
    return words.empty() ? std::vector<std::string>{"anim"} : words;
}

std::string joined(const std::vector<std::string>& words)
{
    std::string text;
    for (const std::string& word : words) {
        text += word;
    }
    return text;
}

// The words in room bytes: the longest word of letters (the first of equals) loses its last letter until they
// fit, so every word keeps its start and numbers stay whole; what still does not fit is cut at the end.
std::string fitWords(std::vector<std::string> words, size_t room)
{
    size_t total = joined(words).size();
    while (total > room) {
        std::string* longest = nullptr;
        for (std::string& word : words) {
            if (!isDigit(word[0]) && word.size() > 1 && (longest == nullptr || word.size() > longest->size())) {
                longest = &word;
            }
        }
        if (longest == nullptr) {
            break;
        }
        longest->pop_back();
        --total;
    }
    return joined(words).substr(0, room);
}

// A stem that makes of text and room a name ending in a letter or '_': one ending in a digit is made again a byte
// shorter and followed by '_', since the digits would run into the keyframe number.
template <typename Make>
std::string endOutsideDigits(size_t room, const Make& make)
{
    std::string stem = make(room);
    if (!stem.empty() && isDigit(stem.back())) {
        stem = make(room - 1);
        if (!stem.empty() && isDigit(stem.back())) {
            stem.push_back('_');
        }
    }
    return stem;
}

// The head of a name and, from the first byte where it parts from the others, as much as half the room holds.
std::string partedStem(const std::string& text, size_t parts, size_t room)
{
    const size_t tail = std::min(text.size() - parts, room / 2);
    if (parts + tail <= room) {
        return text.substr(0, room);
    }
    return text.substr(0, room - tail) + text.substr(parts, tail);
}

// "b", "c", ... "z", "ba", ...: the n-th repeat's mark, n from 1.
std::string repeatMark(size_t n)
{
    std::string mark;
    do {
        mark.insert(mark.begin(), char('a' + n % 26));
        n /= 26;
    } while (n > 0);
    return mark;
}

size_t sharedLength(const std::string& a, const std::string& b)
{
    const size_t most = std::min(a.size(), b.size());
    return size_t(std::mismatch(a.begin(), a.begin() + ptrdiff_t(most), b.begin()).first - a.begin());
}

}  // namespace

size_t md2FrameDigits(size_t runLength)
{
    size_t digits = 3;
    for (size_t last = runLength > 0 ? runLength - 1 : 0; last >= 1000 && digits < 12; last /= 10) {
        ++digits;
    }
    return digits;
}

std::vector<std::string> md2RunStems(const std::vector<std::string>& animationNames,
                                     const std::vector<size_t>& runLengths)
{
    const size_t runs = std::min(animationNames.size(), runLengths.size());
    const size_t dropped =
        sharedPrefix(std::vector<std::string>(animationNames.begin(), animationNames.begin() + ptrdiff_t(runs)));
    std::vector<std::vector<std::string>> words(runs);
    std::vector<std::string> folded(runs);  // each name's words joined, without case
    std::vector<size_t> room(runs);
    std::vector<std::string> natural(runs);
    std::unordered_map<std::string, int> meetings;
    for (size_t r = 0; r < runs; ++r) {
        words[r] = wordsOf(animationNames[r].substr(dropped));
        folded[r] = lowerAscii(joined(words[r]));
        room[r] = frameNameRoom - md2FrameDigits(runLengths[r]);
        natural[r] = endOutsideDigits(room[r], [&](size_t fit) { return fitWords(words[r], fit); });
        ++meetings[lowerAscii(natural[r])];
    }
    // Stems met once are kept; then each of those that meet takes, in order, the first free of: the part of its
    // name no other shares, its own stem, and its stem marked as a repeat.
    std::vector<std::string> stems(runs);
    std::unordered_set<std::string> taken;
    for (size_t r = 0; r < runs; ++r) {
        if (meetings[lowerAscii(natural[r])] == 1) {
            stems[r] = natural[r];
            taken.insert(lowerAscii(natural[r]));
        }
    }
    for (size_t r = 0; r < runs; ++r) {
        if (!stems[r].empty()) {
            continue;
        }
        std::vector<std::string> candidates;
        size_t parts = 0;
        bool same = false;
        for (size_t other = 0; other < runs; ++other) {
            if (other != r && lowerAscii(natural[other]) == lowerAscii(natural[r])) {
                parts = std::max(parts, sharedLength(folded[r], folded[other]));
                same = same || folded[other] == folded[r];
            }
        }
        const std::string text = joined(words[r]);
        if (!same && parts < text.size()) {
            candidates.push_back(endOutsideDigits(room[r], [&](size_t fit) { return partedStem(text, parts, fit); }));
        }
        candidates.push_back(natural[r]);
        for (size_t n = 1; std::all_of(candidates.begin(), candidates.end(),
                                       [&](const std::string& c) { return taken.count(lowerAscii(c)) != 0; });
             ++n) {
            const std::string mark = "_" + repeatMark(n);
            candidates.push_back(fitWords(words[r], room[r] - mark.size()) + mark);
        }
        for (const std::string& candidate : candidates) {
            if (taken.insert(lowerAscii(candidate)).second) {
                stems[r] = candidate;
                break;
            }
        }
    }
    return stems;
}

std::vector<std::string> md2FrameNames(const std::vector<std::string>& stems, const std::vector<size_t>& runLengths)
{
    std::vector<std::string> names;
    for (size_t r = 0; r < stems.size() && r < runLengths.size(); ++r) {
        const int digits = int(md2FrameDigits(runLengths[r]));
        for (size_t k = 0; k < runLengths[r]; ++k) {
            char number[24];
            std::snprintf(number, sizeof number, "%0*zu", digits, k);
            names.push_back((stems[r] + number).substr(0, frameNameRoom));
        }
    }
    return names;
}
