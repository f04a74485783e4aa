// The words viewer mode prints and shows: the --info report, the status line, the window title, counts in words,
// and text from a file made safe for a terminal or the bitmap font. GL-free.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/names.h"
#include "model/md2.h"
#include "model/md2Animations.h"

// What --info adds to the model's own contents: why the lookup passed over the lone picture beside the model,
// the animation list the runs came from, and the runs themselves (nullptr: the keyframe names' runs).
struct ModelInfoExtras {
    std::string skinPassedOver;
    std::string animationList;
    const std::vector<Md2Animation>* animations = nullptr;
};

// The --info report, every line ending in a newline:
//   file: PATH
//   vertices: N  triangles: N  texcoords: N  frames: N  skin size: WxH
//   skins: NAME, NAME            ("skins: none" without any)
//   skin found: PATH             (omitted when skinFound is nullptr)
//   skin passed over: TEXT       (only when the lookup passed over a lone picture)
//   animations from: PATH        (only when an animation list gave them)
//   animations:                  ("animations: none" without frames)
//     NAME FIRST-LAST (COUNT)    (then " FPS fps" for a run with its own rate)
// Counts are the header's, 0 where negative; the skin size is the header's as stored. Skin, frame and
// animation names come from the file, so any byte that is not printable ASCII shows as '?'; an empty skin
// entry shows as "(empty)" and an animation of frames without a name as "(no name)". The paths are the
// user's, so only their control characters show as '?', and UTF-8 names stay readable.
std::string formatModelInfo(const std::string& path, const Md2Model& model, const char* skinFound,
                            const ModelInfoExtras& extras = {});

// A path the user gave or the lookup found, for a terminal: control characters as '?', UTF-8 kept.
std::string withoutControls(const std::string& text);

// The code point of the UTF-8 character at text[at], and its length in *length; -1 (length 1) for a byte that
// starts no well-formed character: a stray continuation, an overlong form, a surrogate, past U+10FFFF, cut short.
int32_t decodeUtf8At(const std::string& text, size_t at, size_t* length);

// Only printable ASCII, every other byte as '?': what a hostile file names must not reach a terminal's escape
// sequences, and the bitmap font draws nothing else.
std::string printableAscii(const std::string& text);

// A name the user gave (a path, a file name) for the bitmap font, which draws printable ASCII: UTF-8 decoded, each
// character it lacks as one '?', and each byte that is not UTF-8 as one '?' too. "modèle.md2" shows "mod?le.md2".
std::string printableName(const std::string& utf8);

// UTF-8 as Latin-1, the encoding of X's legacy STRING properties (a window's WM_NAME): each character beyond
// U+00FF, each control character and each byte that is not UTF-8 as one '?'.
std::string latin1FromUtf8(const std::string& utf8);

// "sydney.md2  run 3/6  skin.pcx": the files without their folders, the animation with the keyframe
// counted from 1 within it, and "no skin" for an empty skin. A model without keyframes (runLength 0 or
// less) says "no frames" in place of the animation. Only printable ASCII, as the bitmap font draws it: the file
// names as printableName makes them, the animation byte by byte.
std::string formatStatusLine(const std::string& fileName, const std::string& animation, int32_t keyframeInRun,
                             int32_t runLength, const std::string& skin);
// What the viewer's line adds: the model's path where it was found in place of its file name, printable already
// ("models/soldiers/malelight/body.md2") and its place among the models there when there are several
// ("12/859"); the keyframe's own name after the count ("pain_2 3/4 pain203"), and which of how many skins to
// choose from after the skin ("grok.pcx 2/3"); each left out when empty or 0. A fault ("not an MD2 file") takes
// the place of the animation and skin: the file at that place could not be opened.
struct StatusDetails {
    std::string_view keyframeName = {};
    int32_t skinOrdinal = 0;
    int32_t skinCount = 0;
    std::string_view placeName = {};
    int32_t placeIndex = 0;
    int32_t placeCount = 0;
    std::string_view fault = {};
};

// The same into `line`, reusing its storage: the viewer writes it every frame without touching the heap.
// breakAt, when given, receives where the model's part ends, which is where the line may wrap.
void formatStatusLine(std::string& line, const std::string& fileName, const std::string& animation,
                      int32_t keyframeInRun, int32_t runLength, const std::string& skin,
                      const StatusDetails& details = {}, size_t* breakAt = nullptr);

// The status line as the overlay shows it in maxChars columns: one line (lower) where it fits; else two, the
// model's part (upper) and the rest after its two spaces (lower), each shortened with "..." only if it still does
// not fit. A breakAt of 0 or past the line never wraps.
void fitStatusLines(const std::string& status, size_t breakAt, int32_t maxChars, std::string& upper,
                    std::string& lower);

// The overlay font's pen moves this far per character, and a character's quad is this wide.
// What the status line and its halves reserve: a long path, names of 16 bytes and counts fit; a longer one still
// works, growing once.
inline constexpr size_t statusLineCapacity = 512;

inline constexpr int32_t overlayCharAdvance = 12;
inline constexpr int32_t overlayCharWidth = 16;

// How many characters of the overlay font fit in widthPixels (0 when not even one does).
int32_t overlayCharsThatFit(int32_t widthPixels);

// A printable one-byte-per-character line shortened to at most maxChars, its end replaced by "..." when it
// does not fit; a limit under 4 keeps only dots.
std::string fitLine(const std::string& line, int32_t maxChars);

// "sydney.md2 - Brevant": the file name without folders (either slash); "Brevant" when there is none.
std::string windowTitleFor(const std::string& path);

// A count with its noun, the number grouped as the checker groups it: "1 model", "2,049 vertices".
std::string plural(int64_t count, const char* one, const char* many);
