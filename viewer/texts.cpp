// The words viewer mode prints and shows; see texts.h.
#include "viewer/texts.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "image/skinLookup.h"
#include "model/md2Animations.h"
#include "model/md2Check.h"

// Works byte by byte and touches only C0 controls and DEL, so bytes from 0x80 up survive and UTF-8
// names stay intact.
std::string withoutControls(const std::string& text)
{
    std::string safe = text;
    for (char& c : safe) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            c = '?';
        }
    }
    return safe;
}

namespace {

// The one rule for text taken from a file: printable ASCII stays, every other byte shows as '?'.
char printableChar(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte > 0x7e ? '?' : c;
}

}  // namespace

// text[at] must exist. Lead bytes 0x80 to 0xc1 are rejected at once: stray continuations, plus
// 0xc0 and 0xc1, which could only start overlong forms. On any failure *length stays 1, so a
// caller skips just that byte. For "è" (C3 A8), code is 0x03 << 6 | 0x28 = 0xE8, with length 2.
int32_t decodeUtf8At(const std::string& text, size_t at, size_t* length)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    *length = 1;
    if (lead < 0x80) {
        return lead;
    }
    size_t extra = 0;
    int32_t code = 0;
    int32_t least = 0;
    if (lead >= 0xc2 && lead <= 0xdf) {
        extra = 1, code = lead & 0x1f, least = 0x80;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        extra = 2, code = lead & 0x0f, least = 0x800;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        extra = 3, code = lead & 0x07, least = 0x10000;
    } else {
        return -1;
    }
    // When at + extra equals the size, the last continuation byte would be past the end, so the
    // character is cut short.
    if (at + extra >= text.size()) {
        return -1;
    }
    for (size_t i = 1; i <= extra; ++i) {
        if ((byte(at + i) & 0xc0) != 0x80) {
            return -1;
        }
        code = code << 6 | (byte(at + i) & 0x3f);
    }
    // least catches the overlong three- and four-byte forms; for example, E0 80 80 decodes to 0,
    // which is below 0x800.
    if (code < least || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) {
        return -1;
    }
    *length = 1 + extra;
    return code;
}

namespace {

// Appends text from `from` on, each character as itself when keep says so, else as one '?'.
template <typename Keep>
void appendDecoded(std::string& line, const std::string& text, size_t from, Keep keep)
{
    // Each well-formed character that keep refuses becomes one '?', and each malformed byte does
    // too. The cast to char holds because both keep functions admit nothing above 0xff. For "è",
    // printableName writes '?' while latin1FromUtf8 writes the single byte 0xE8.
    for (size_t at = from; at < text.size();) {
        size_t length = 1;
        const int32_t code = decodeUtf8At(text, at, &length);
        line += code >= 0 && keep(code) ? static_cast<char>(code) : '?';
        at += length;
    }
}

bool isPrintableAscii(int32_t code)
{
    return code >= 0x20 && code <= 0x7e;
}

// Clamps negative header counts to 0, as the report promises.
std::string count(int32_t value)
{
    return std::to_string(std::max(value, int32_t{0}));
}

std::string animationName(const std::string& name)
{
    return name.empty() ? "(no name)" : printableAscii(name);
}

}  // namespace

// Unlike printableName, a two-byte UTF-8 character becomes two '?' here, since every byte is
// judged alone.
std::string printableAscii(const std::string& text)
{
    std::string safe = text;
    for (char& c : safe) {
        c = printableChar(c);
    }
    return safe;
}

std::string printableName(const std::string& utf8)
{
    std::string safe;
    appendDecoded(safe, utf8, 0, isPrintableAscii);
    return safe;
}

// Code points 0x80 to 0x9f are C1 controls, so only 0xa0 to 0xff are kept as single Latin-1 bytes.
std::string latin1FromUtf8(const std::string& utf8)
{
    std::string latin1;
    appendDecoded(latin1, utf8, 0,
                  [](int32_t code) { return isPrintableAscii(code) || (code >= 0xa0 && code <= 0xff); });
    return latin1;
}

std::string formatModelInfo(const std::string& path, const Md2Model& model, const char* skinFound,
                            const ModelInfoExtras& extras)
{
    std::string text = "file: " + withoutControls(path) + "\n";
    text += "vertices: " + count(model.numVertices) + "  triangles: " + count(model.numTriangles) +
            "  texcoords: " + count(model.numTexCoords) + "  frames: " + count(model.numFrames) +
            "  skin size: " + std::to_string(model.skinWidth) + "x" + std::to_string(model.skinHeight) + "\n";

    // A null skins array counts as no skins, whatever numSkins says.
    const int32_t numSkins = model.skins ? model.numSkins : 0;
    if (numSkins <= 0) {
        text += "skins: none\n";
    } else {
        text += "skins: ";
        for (int32_t i = 0; i < numSkins; ++i) {
            const std::string name = md2SkinName(model, i);
            text += (i > 0 ? ", " : "") + (name.empty() ? std::string("(empty)") : printableAscii(name));
        }
        text += "\n";
    }
    if (skinFound != nullptr) {
        text += "skin found: " + withoutControls(skinFound) + "\n";
    }
    if (!extras.skinPassedOver.empty()) {
        text += "skin passed over: " + withoutControls(extras.skinPassedOver) + "\n";
    }
    if (!extras.animationList.empty()) {
        text += "animations from: " + withoutControls(extras.animationList) + "\n";
    }

    // The names are searched only when no runs were handed in. Otherwise found stays empty and
    // animations refers to the caller's vector.
    const std::vector<Md2Animation> found =
        extras.animations == nullptr ? findAnimations(model) : std::vector<Md2Animation>();
    const std::vector<Md2Animation>& animations = extras.animations == nullptr ? found : *extras.animations;
    if (animations.empty()) {
        text += "animations: none\n";
    } else {
        text += "animations:\n";
        for (const Md2Animation& animation : animations) {
            text += "  " + animationName(animation.name) + " " + std::to_string(animation.first) + "-" +
                    std::to_string(animation.last) + " (" + std::to_string(animation.last - animation.first + 1) + ")";
            if (animation.fps > 0.0) {
                char rate[48];
                // %g drops trailing zeros, so a rate of 10 prints " 10 fps" and 12.5 prints " 12.5
                // fps".
                std::snprintf(rate, sizeof rate, " %g fps", animation.fps);
                text += rate;
            }
            text += "\n";
        }
    }
    return text;
}

namespace {

// Appends the part of `path` after its last slash as printableName spells it, without allocating.
void appendPrintableFileName(std::string& line, const std::string& path)
{
    // Either slash ends the folder part; with neither, the whole path is the name.
    const size_t slash = path.find_last_of("/\\");
    appendDecoded(line, path, slash == std::string::npos ? 0 : slash + 1, isPrintableAscii);
}

}  // namespace

void formatStatusLine(std::string& line, const std::string& fileName, const std::string& animation,
                      int32_t keyframeInRun, int32_t runLength, const std::string& skin, const StatusDetails& details,
                      size_t* breakAt)
{
    // clear keeps the capacity, so rewriting a line no longer than before allocates nothing.
    // placeName is appended unchanged because the caller makes it printable.
    line.clear();
    if (details.placeName.empty()) {
        appendPrintableFileName(line, fileName);
    } else {
        line += details.placeName;
    }
    // The "12/859" place appears only among several models, and only once the index is set.
    if (details.placeCount > 1 && details.placeIndex > 0) {
        char numbers[32];
        std::snprintf(numbers, sizeof numbers, " %d/%d", static_cast<int>(details.placeIndex),
                      static_cast<int>(details.placeCount));
        line += numbers;
    }
    // The break is recorded before the two spaces, which fitStatusLines then drops. In "body.md2
    // 12/859  run 3/6  skin.pcx", breakAt is 15.
    if (breakAt != nullptr) {
        *breakAt = line.size();
    }
    line += "  ";
    // A fault replaces both the animation and the skin parts, so the line ends with it.
    if (!details.fault.empty()) {
        for (const char c : details.fault) {
            line += printableChar(c);
        }
        return;
    }
    if (runLength <= 0) {
        line += "no frames";
    } else {
        if (animation.empty()) {
            line += "(no name)";
        } else {
            // An animation name has no slash, so only its bytes are made printable.
            for (const char c : animation) {
                line += printableChar(c);
            }
        }
        char numbers[32];
        // keyframeInRun is printed as given, with no clamping.
        std::snprintf(numbers, sizeof numbers, " %d/%d", static_cast<int>(keyframeInRun), static_cast<int>(runLength));
        line += numbers;
        if (!details.keyframeName.empty()) {
            line += ' ';
            for (const char c : details.keyframeName) {
                line += printableChar(c);
            }
        }
    }
    line += "  ";
    if (skin.empty()) {
        line += "no skin";
    } else {
        appendPrintableFileName(line, skin);
        if (details.skinCount > 0) {
            char numbers[32];
            std::snprintf(numbers, sizeof numbers, " %d/%d", static_cast<int>(details.skinOrdinal),
                          static_cast<int>(details.skinCount));
            line += numbers;
        }
    }
}

namespace {

// text[begin, end) as fitLine would cut it, into out's own storage: drawn every frame, so no temporary strings.
void fitInto(std::string& out, const std::string& text, size_t begin, size_t end, size_t limit)
{
    out.clear();
    // The two lines below are the same cut as fitLine: with a limit of 10 and a length of 20, the
    // first 7 bytes are kept and "..." follows.
    const size_t length = end - begin;
    if (length <= limit) {
        out.append(text, begin, length);
    } else if (limit <= 3) {
        out.append(limit, '.');
    } else {
        out.append(text, begin, limit - 3);
        out.append("...");
    }
}

}  // namespace

void fitStatusLines(const std::string& status, size_t breakAt, int32_t maxChars, std::string& upper, std::string& lower)
{
    // Emptied first, so on the one-line path upper is left empty.
    upper.clear();
    const size_t limit = maxChars > 0 ? static_cast<size_t>(maxChars) : 0;
    // A zero or negative maxChars gives limit 0, and then lower comes out empty. A breakAt with
    // nothing after its two spaces keeps the line whole.
    if (status.size() <= limit || breakAt == 0 || breakAt + 2 > status.size()) {
        fitInto(lower, status, 0, status.size(), limit);
        return;
    }
    fitInto(upper, status, 0, breakAt, limit);
    fitInto(lower, status, breakAt + 2, status.size(), limit);
}

// Uses empty StatusDetails, so there is no place, keyframe name, skin count or fault, and no break
// position.
std::string formatStatusLine(const std::string& fileName, const std::string& animation, int32_t keyframeInRun,
                             int32_t runLength, const std::string& skin)
{
    std::string line;
    formatStatusLine(line, fileName, animation, keyframeInRun, runLength, skin);
    return line;
}

int32_t overlayCharsThatFit(int32_t widthPixels)
{
    if (widthPixels < overlayCharWidth) {
        return 0;
    }
    // Only the last character needs its full quad width; each one before it takes just the
    // advance. At 100 pixels, (100 - 16) / 12 + 1 = 8, and 7 x 12 + 16 = 100 fits exactly.
    return (widthPixels - overlayCharWidth) / overlayCharAdvance + 1;
}

std::string fitLine(const std::string& line, int32_t maxChars)
{
    if (maxChars <= 0) {
        return {};
    }
    const size_t limit = static_cast<size_t>(maxChars);
    if (line.size() <= limit) {
        return line;
    }
    if (limit <= 3) {
        return std::string(limit, '.');
    }
    return line.substr(0, limit - 3) + "...";
}

// fileNameOf is expected to return an empty string for a path with no file name, and that case
// gets the bare title.
std::string windowTitleFor(const std::string& path)
{
    const std::string name = fileNameOf(path);
    return name.empty() ? "Brevant" : name + " - Brevant";
}

std::string plural(int64_t count, const char* one, const char* many)
{
    // Only exactly 1 takes the singular noun, so 0 reads "0 models".
    return formatCount(count) + " " + (count == 1 ? one : many);
}
