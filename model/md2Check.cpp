// The MD2 rule table and the byte-level checker; see md2Check.h.
//
// Where the engine rules come from (the public source read for them):
// - Quake II 3.21, id Software's GPL release (github.com/id-Software/Quake-2, commit 372afde46e7d; gl_model.c read
//   at 2afeb3fb4aa3). qcommon/qfiles.h: ALIAS_VERSION 8, MAX_TRIANGLES 4096, MAX_VERTS 2048, MAX_FRAMES 512,
//   MAX_MD2SKINS 32, MAX_SKINNAME 64, 16-byte frame names. ref_gl/gl_model.c: Mod_ForName gives a model a 2 MiB
//   hunk, and Mod_LoadAliasModel asks it for the end offset, so a larger model stops the game with "Hunk_Alloc
//   overflow" (win32/q_shwin.c); it refuses a wrong version, a skin taller than MAX_LBM_HEIGHT 480 (gl_local.h),
//   no vertices or more than MAX_VERTS, and no texture coordinates, triangles or frames; it copies every section
//   to its own offset inside the end offset's room and fills a table of 32 skins without a bound.
//   ref_gl/gl_mesh.c draws the GL commands until a 0 and indexes its 162 normals with each vertex's byte.
//   ref_gl/gl_image.c GL_FindImage loads nothing for a name under 5 characters or not ending .pcx, .wal or .tga.
//   client/cl_parse.c CL_LoadClientinfo drops a player model for male when weapon.md2 or the skin's _i icon is
//   missing.
// - Yamagi Quake II (github.com/yquake2/yquake2, commit 146e5615af0a). src/client/refresh/files/models.c
//   Mod_LoadMD2 refuses a wrong version, an end offset outside the file, a skin over 480, no or over 2,048
//   vertices, no texture coordinates, triangles or frames; keeps the first 32 skins; only warns when the last GL
//   command is not 0. src/client/refresh/gl1/gl1_image.c R_FindImage loads nothing for a name without an
//   extension. Its renderers draw the GL commands as the original does.
// - Q2PRO (github.com/skullernet/q2pro: src/refresh/models.c at bcfebdc582a6, inc/format/md2.h at 1233724aae24,
//   src/refresh/gl.h at 3cb974ba4dfb). MOD_ValidateMD2 refuses over TESS_MAX_INDICES / 3 = 4,096 triangles, 2,048
//   vertices, 512 frames or 32 skins, a frame size under what the vertices need or over 8,232, a section past the
//   file, an odd offset or frame size, a skin width outside 1..640 or height outside 1..480. MOD_LoadMD2 draws
//   nothing under 3 vertices or texture coordinates, drops triangles with bad indices, refuses over
//   TESS_MAX_VERTICES = 4,096 distinct (vertex, s, t) corners, a skin name without its zero, and a model that
//   does not fit its 4 MiB hunk; a normal index over 161 becomes a zero normal. It never reads the GL commands.
#include "model/md2Check.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/littleEndian.h"
#include "base/names.h"
#include "model/md2Animations.h"
#include "model/md2Format.h"

namespace {

// These aliases keep the rule table below short. Each engine constant is a bit, and a rule's mask
// is the OR of the engines it concerns, as in quake2 | yamagi.
constexpr uint8_t quake2 = md2EngineQuake2;
constexpr uint8_t yamagi = md2EngineYamagi;
constexpr uint8_t q2pro = md2EngineQ2pro;
constexpr uint8_t allEngines = md2EnginesAll;
// These severity aliases are used only by the rule table.
constexpr Md2Severity error = Md2Severity::error;
constexpr Md2Severity warning = Md2Severity::warning;
constexpr Md2Severity note = Md2Severity::note;

}  // namespace

// Each rule lists its name, its severity, its engine mask and a short description. findMd2Rule
// searches this table by name. addText takes a finding's severity from md2Rule(rule), so the
// severity a finding carries is the one its rule is given here.
const Md2Rule md2Rules[md2RuleCount] = {
    {"not-md2", error, allEngines, "the file does not start with IDP2"},
    {"unreadable", error, allEngines, "the file cannot be read"},
    {"cut-short", error, allEngines, "the file ends inside its header or inside a section the header names"},
    {"version", error, allEngines, "the version is not 8"},
    {"negative-count", error, allEngines, "a count in the header is negative"},
    {"zero-count", error, allEngines, "no vertices, texture coordinates, triangles or frames"},
    {"offset-outside", error, allEngines, "a section starts before or after the file"},
    {"frame-size", error, allEngines, "the frame size cannot hold a frame's vertices"},
    {"end-offset", error, quake2 | yamagi, "the end offset is outside the file or before a section's end"},
    {"vertex-index", error, allEngines, "a triangle names a vertex the model lacks"},
    {"texcoord-index", error, allEngines, "a triangle names a texture coordinate the model lacks"},
    {"skin-name-unterminated", error, allEngines, "a skin name fills its 64 bytes with no terminating zero"},
    {"frame-name-unterminated", error, allEngines, "a frame name fills its 16 bytes with no terminating zero"},
    {"normal-index", error, allEngines, "a vertex's light-normal index is over 161"},
    {"glcmds-unterminated", error, quake2 | yamagi, "the GL commands do not end with 0"},
    {"glcmds-overrun", error, quake2 | yamagi, "a GL strip or fan runs past the GL command count"},
    {"glcmds-vertex", error, quake2 | yamagi, "a GL command names a vertex the model lacks"},
    {"glcmds-texcoord", error, quake2 | yamagi, "a GL command's texture coordinate is not a number"},
    {"texcoord-outside", error, allEngines, "a texture coordinate lies outside the skin"},
    {"triangles-limit", error, allEngines, "more than the 4,096 triangles of Quake II's qfiles.h"},
    {"vertices-limit", error, allEngines, "more than the 2,048 vertices of Quake II's qfiles.h"},
    {"frames-limit", error, allEngines, "more than the 512 frames of Quake II's qfiles.h"},
    {"skins-limit", error, allEngines, "more than the 32 skins of Quake II's qfiles.h"},
    {"skin-height-limit", error, allEngines, "a skin taller than the 480 pixels Quake II's renderer takes"},
    {"model-size-limit", error, quake2, "a model larger than the 2 MiB Quake II's renderer holds per model"},
    {"skin-size-limit", warning, q2pro, "a skin wider than 640 pixels, or a skin size of 0"},
    {"frame-size-limit", warning, q2pro, "a frame size over the 8,232 bytes 2,048 vertices need"},
    {"alignment", warning, q2pro, "a section or the frame size not aligned to its records"},
    {"corners-limit", warning, q2pro, "more than 4,096 distinct corners (a vertex with a texture coordinate)"},
    {"memory-limit", warning, q2pro, "a model larger than the 4 MiB Q2PRO holds per model"},
    {"few-vertices", warning, q2pro, "fewer than 3 vertices or texture coordinates"},
    {"skin-name", warning, quake2 | yamagi, "a skin name that loads no picture: empty, short or of another type"},
    {"degenerate-triangle", warning, allEngines, "a triangle that repeats a vertex or has no area in any frame"},
    {"unused-vertex", note, allEngines, "vertices no triangle uses"},
    {"unused-texcoord", note, allEngines, "texture coordinates no triangle uses"},
    {"unnamed-frame", warning, allEngines, "a frame without a name"},
    {"duplicate-frame-name", warning, allEngines, "two frames with the same name"},
    {"duplicate-frame", note, allEngines, "a frame the same as the one before it"},
    {"one-frame-run", note, allEngines, "a run of frames, by name, only one keyframe long"},
    {"skin-missing", warning, allEngines, "a skin the model names cannot be found"},
    {"skin-size-mismatch", warning, allEngines, "a skin picture's size differs from the header's skin size"},
    {"player-weapon-missing", warning, quake2, "a player model without weapon.md2 beside it"},
    {"player-icon-missing", warning, quake2, "a player skin without its _i icon"},
    {"skin-extension", warning, allEngines, "a skin whose content is not the format its name's extension says"},
};

const Md2Rule* findMd2Rule(std::string_view name)
{
    // This is a linear scan over all md2RuleCount entries. The first entry whose name matches
    // wins.
    for (const Md2Rule& rule : md2Rules) {
        if (name == rule.name) {
            // The pointer refers into the static table, so it stays valid for the whole program.
            return &rule;
        }
    }
    // An unknown name, including an empty one, gives nullptr, and the caller must test for it.
    return nullptr;
}

const char* md2SeverityName(Md2Severity severity)
{
    // Each enumerator maps to its lowercase word.
    switch (severity) {
    case Md2Severity::error:
        return "error";
    case Md2Severity::warning:
        return "warning";
    case Md2Severity::note:
        return "note";
    }
    // This is reached only by a value outside the three enumerators, such as one made by a cast,
    // and it is reported as an error.
    return "error";
}

std::string md2EngineNames(uint8_t engines)
{
    // Bit i of `engines` selects names[i]. Bits above 2 are ignored, and a mask with none of the
    // low three bits gives an empty string.
    const char* const names[] = {"Quake II", "Yamagi Quake II", "Q2PRO"};
    std::vector<const char*> named;
    for (int i = 0; i < 3; ++i) {
        // For example, a mask of 0b101 keeps names[0] and names[2].
        if (engines & (1 << i)) {
            named.push_back(names[i]);
        }
    }
    std::string text;
    // The separator is ", " between names and " and " before the last one. Three names give "A, B
    // and C", two give "A and B", and one gives just that name.
    for (size_t i = 0; i < named.size(); ++i) {
        if (i > 0) {
            text += i + 1 == named.size() ? " and " : ", ";
        }
        text += named[i];
    }
    return text;
}

namespace {

// Quake II's qfiles.h and its OpenGL renderer.
constexpr int64_t maxTriangles = 4096;
// All of these limits are int64_t, so they compare against int32_t header fields and int64_t
// products without narrowing.
constexpr int64_t maxVertices = 2048;
constexpr int64_t maxFrames = 512;
constexpr int64_t maxSkins = 32;
constexpr int64_t maxSkinHeight = 480;
// This is the highest valid light-normal index, so a byte is reported when it is greater than this
// value, not greater than or equal.
constexpr int64_t maxNormalIndex = md2NormalCount - 1;
// The per-model room of 2 MiB, which checkEndOffset compares against offsetEnd after rounding it
// up to 32 bytes.
constexpr int64_t quake2HunkSize = 0x200000;
// Q2PRO.
constexpr int64_t q2proMaxSkinWidth = 640;
// This is the size of a frame that holds exactly maxVertices packed vertices. It is the upper
// bound that checkLimits uses for h.frameSize.
constexpr int64_t q2proMaxFrameSize = md2FrameHeadSize + md2PackedVertexSize * maxVertices;
// Corners are counted only after welding, that is, after duplicate (vertex, s, t) keys are removed
// in checkCorners.
constexpr int64_t q2proMaxCorners = 4096;
// This is the 4 MiB room that the q2proModelBytes estimate must stay within.
constexpr int64_t q2proHunkSize = 0x400000;

// The area test reads every frame of every triangle; past this many reads only repeated vertices count.
constexpr int64_t maxAreaReads = int64_t{1} << 24;

// The enumerator order sets the iteration order in checkSections and checkEndOffset, so the
// section reported first is the earliest one in this list. sectionCount sizes the array.
enum Section { skinsSection, texCoordsSection, trianglesSection, framesSection, glCommandsSection, sectionCount };

struct SectionSpan {
    const char* name;
    // The offset is kept as the header's int32_t. It is widened only when an end is computed.
    int32_t offset;
    int64_t count;
    int64_t entrySize;  // 0 when the entries cannot be sized (frames too small for their vertices)
    bool usable;        // present and wholly inside the file
};

// A rule that holds many times in one model is said once: its first case and how many more.
struct Tally {
    // This counts every case seen, including the first one. addTally reports count - 1 as "more".
    int64_t count = 0;
    // Only the first case's text is kept. vsnprintf truncates it to 199 characters plus the zero.
    char first[200] = {};
};

// One CheckState lives for one checkMd2Bytes call. The check functions all read `sections` after
// checkSections fills it, and they all report through `found`.
struct CheckState {
    const uint8_t* bytes;
    // The size is signed so that it compares directly with signed offsets and computed ends. A
    // negative offset is then simply smaller, and there is no unsigned wrap.
    int64_t size;
    Md2Header header;
    SectionSpan sections[sectionCount];
    const Md2Surroundings* surroundings;
    // This is a reference to the caller's scratch buffers. Their vectors keep their capacity when
    // many files are checked with one Md2CheckWork.
    Md2CheckWork& work;
    std::vector<Md2Finding> found;
    // There is one bit per rule, set when the rule first adds a finding. Later attempts to add the
    // same rule are dropped, so each rule yields at most one finding.
    std::bitset<md2RuleCount> fired;
    Tally texCoordOutside;  // held by the texture coordinates and the GL commands both
};

// Counts in texts: "2,304".
std::string num(int64_t value)
{
    // Every count in a finding's text passes through here, which keeps the number format the same
    // across all messages.
    return formatCount(value);
}

// A name from the file in quotes, bytes outside printable ASCII as '?'.
std::string quoted(const uint8_t* text, size_t length)
{
    // strnlen stops at the first zero or at `length`, whichever comes first. A terminated name is
    // therefore cut at its zero, and an unterminated one shows all of its bytes.
    const char* chars = reinterpret_cast<const char*>(text);
    return "'" + printableAscii(std::string_view(chars, strnlen(chars, length))) + "'";
}

std::string quoted(const std::string& text)
{
    // This overload serves names already copied into strings. A string with an embedded zero is
    // still cut at that zero.
    return quoted(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void addText(CheckState& state, Md2RuleId rule, std::string text)
{
    // The first text for a rule wins. The order in which checkMd2Bytes runs the checks therefore
    // decides which case a rule reports.
    if (state.fired.test(size_t(rule))) {
        return;
    }
    state.fired.set(size_t(rule));
    // Findings are appended in firing order here. checkMd2Bytes sorts them by rule afterwards.
    state.found.push_back({rule, md2Rule(rule).severity, std::move(text)});
}

// This formats printf-style into a 400-character buffer, truncating longer texts, and then goes
// through addText, so an already-fired rule ignores the call.
void add(CheckState& state, Md2RuleId rule, const char* format, ...)
{
    char text[400];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    addText(state, rule, text);
}

void tally(Tally& into, const char* format, ...)
{
    // The post-increment means only the call that sees count 0 formats its text. Every later call
    // just counts, although its arguments are still evaluated by the caller.
    if (into.count++ > 0) {
        return;
    }
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(into.first, sizeof into.first, format, arguments);
    va_end(arguments);
}

// The first case, how many more, then what it means: "triangle 3 uses vertex 9 of 4 (and 2 more): ...".
void addTally(CheckState& state, Md2RuleId rule, const Tally& from, const char* consequence = "")
{
    // A tally that never saw a case adds no finding, so each check can call addTally
    // unconditionally.
    if (from.count == 0) {
        return;
    }
    std::string text = from.first;
    // For example, count 3 gives "<first> (and 2 more)", and then the consequence is appended
    // after the parenthesis.
    if (from.count > 1) {
        text += " (and " + num(from.count - 1) + " more)";
    }
    addText(state, rule, text + consequence);
}

std::string joinWords(const std::vector<std::string>& words)
{
    // This joins with the same rule as md2EngineNames: {"a", "b", "c"} gives "a, b and c", and an
    // empty list gives "".
    std::string text;
    for (size_t i = 0; i < words.size(); ++i) {
        if (i > 0) {
            text += i + 1 == words.size() ? " and " : ", ";
        }
        text += words[i];
    }
    return text;
}

int64_t alignUp(int64_t value, int64_t step)
{
    // This rounds up to a multiple of `step`, for example alignUp(100, 32) = 128 and alignUp(56,
    // 64) = 64. It expects a non-negative value and a positive step, because integer division
    // truncates toward zero, and each caller here ensures both.
    return (value + step - 1) / step * step;
}

void checkCounts(CheckState& state)
{
    // Every count goes into at most one of two combined findings: one for negative counts and one
    // for refused zeros.
    const Md2Header& h = state.header;
    struct Count {
        const char* name;
        int32_t value;
        // Skins and GL commands may be zero without a finding here. An empty GL command list is
        // reported by checkGlCommands instead.
        bool zeroRefused;
    };
    const Count counts[] = {
        {"skins", h.numSkins, false},
        {"vertices", h.numVertices, true},
        {"texture coordinates", h.numTexCoords, true},
        {"triangles", h.numTriangles, true},
        {"GL commands", h.numGlCommands, false},
        {"frames", h.numFrames, true},
    };
    std::vector<std::string> negative;
    std::vector<std::string> zero;
    for (const Count& count : counts) {
        // A negative count is listed only as negative, never also as zero.
        if (count.value < 0) {
            negative.push_back(std::string(count.name) + " " + num(count.value));
        } else if (count.value == 0 && count.zeroRefused) {
            zero.push_back(count.name);
        }
    }
    if (!negative.empty()) {
        // For example, numVertices -1 and numFrames -2 give "negative counts: vertices -1 and
        // frames -2".
        add(state, Md2RuleId::negativeCount, "negative counts: %s", joinWords(negative).c_str());
    }
    if (!zero.empty()) {
        add(state, Md2RuleId::zeroCount, "no %s: Quake II and Yamagi Quake II refuse the model, Q2PRO draws nothing",
            joinWords(zero).c_str());
    }
}

// Sizes each section and says which lie wholly inside the file. An empty section is never read.
void checkSections(CheckState& state)
{
    // checkSections must run before any check that reads `usable` or `entrySize`, because those
    // checks read only sections marked usable here.
    const Md2Header& h = state.header;
    // This is computed in int64_t, so a large vertex count cannot overflow the multiplication.
    const int64_t frameNeeds = md2FrameHeadSize + md2PackedVertexSize * int64_t(h.numVertices);
    int64_t frameEntry = h.frameSize;
    // A frame size too small for its vertices leaves the frames section unsized. It then never
    // becomes usable, and checkFrames, the area test and the frames part of the unused-vertex test
    // are all skipped.
    if (h.numFrames > 0 && h.numVertices >= 0 && h.frameSize < frameNeeds) {
        add(state, Md2RuleId::frameSize, "frame size %s bytes cannot hold %s vertices, which need %s",
            num(h.frameSize).c_str(), num(h.numVertices).c_str(), num(frameNeeds).c_str());
        frameEntry = 0;
    }
    // A negative vertex count was already reported by checkCounts. Here it only keeps the frames
    // from being sized.
    if (h.numVertices < 0) {
        frameEntry = 0;
    }
    // Every section starts unusable. Only the loop below can mark a section usable.
    state.sections[skinsSection] = {"skins", h.offsetSkins, h.numSkins, md2SkinNameSize, false};
    state.sections[texCoordsSection] = {"texture coordinates", h.offsetTexCoords, h.numTexCoords, md2TexCoordSize,
                                        false};
    state.sections[trianglesSection] = {"triangles", h.offsetTriangles, h.numTriangles, md2TriangleSize, false};
    state.sections[framesSection] = {"frames", h.offsetFrames, h.numFrames, frameEntry, false};
    state.sections[glCommandsSection] = {"GL commands", h.offsetGlCommands, h.numGlCommands, md2GlCommandSize, false};

    Tally outside;
    Tally cutShort;
    for (SectionSpan& section : state.sections) {
        // Empty or unsized sections are skipped, stay unusable, and are never read.
        if (section.count <= 0 || section.entrySize <= 0) {
            continue;
        }
        // The count and the entry size both come from int32_t values, so their product fits in
        // int64_t.
        const int64_t end = int64_t(section.offset) + section.count * section.entrySize;
        // Each section gives at most one case: it is outside, cut short, or usable. For example,
        // in a 1,000-byte file, 20 entries of 12 bytes at offset 900 end at byte 1,140 and are cut
        // short.
        if (section.offset < 0 || section.offset >= state.size) {
            tally(outside, "%s start at offset %s, outside the %s-byte file", section.name, num(section.offset).c_str(),
                  num(state.size).c_str());
        } else if (end > state.size) {
            tally(cutShort, "cut short: %s end at byte %s, past the end of the %s-byte file", section.name,
                  num(end).c_str(), num(state.size).c_str());
        } else {
            section.usable = true;
        }
    }
    // Both tallies show the first failing section in Section order, followed by the count of the
    // others.
    addTally(state, Md2RuleId::offsetOutside, outside);
    addTally(state, Md2RuleId::cutShort, cutShort);
}

void checkEndOffset(CheckState& state)
{
    const Md2Header& h = state.header;
    // A negative end offset, or one past the file, gives one finding and skips the per-section
    // comparison.
    if (h.offsetEnd < 0 || h.offsetEnd > state.size) {
        add(state, Md2RuleId::endOffset, "end offset %s is outside the %s-byte file: Yamagi Quake II refuses the model",
            num(h.offsetEnd).c_str(), num(state.size).c_str());
    } else {
        // Only usable sections are compared, because sections outside the file were reported
        // above. Only the first section, in Section order, that ends past offsetEnd is reported,
        // and then the loop breaks.
        for (const SectionSpan& section : state.sections) {
            const int64_t end = int64_t(section.offset) + section.count * section.entrySize;
            if (section.usable && end > h.offsetEnd) {
                add(state, Md2RuleId::endOffset,
                    "%s end at byte %s, past the end offset %s: Quake II copies them past the room it makes",
                    section.name, num(end).c_str(), num(h.offsetEnd).c_str());
                break;
            }
        }
    }
    // Quake II's Hunk_Alloc rounds each request up to 32 bytes.
    if (h.offsetEnd >= 0 && alignUp(h.offsetEnd, 32) > quake2HunkSize) {
        // This runs whether or not offsetEnd lies inside the file. For example, offsetEnd
        // 2,097,130 rounds up to 2,097,152, which equals the room and passes, while 2,097,153
        // rounds up to 2,097,184 and is reported.
        add(state, Md2RuleId::modelSizeLimit,
            "model size: %s bytes, over the %s Quake II holds per model: it stops with \"Hunk_Alloc overflow\"",
            num(h.offsetEnd).c_str(), num(quake2HunkSize).c_str());
    }
}

void checkLimits(CheckState& state)
{
    // Each limit is tested on its own, so one header can fire several of these rules. Negative
    // counts pass every "over" test here.
    const Md2Header& h = state.header;
    if (h.numTriangles > maxTriangles) {
        add(state, Md2RuleId::trianglesLimit,
            "triangles: %s, over the %s of Quake II's qfiles.h; Q2PRO refuses the model", num(h.numTriangles).c_str(),
            num(maxTriangles).c_str());
    }
    if (h.numVertices > maxVertices) {
        add(state, Md2RuleId::verticesLimit, "vertices: %s, over the %s Quake II, Yamagi Quake II and Q2PRO load",
            num(h.numVertices).c_str(), num(maxVertices).c_str());
    }
    if (h.numFrames > maxFrames) {
        add(state, Md2RuleId::framesLimit, "frames: %s, over the %s of Quake II's qfiles.h; Q2PRO refuses the model",
            num(h.numFrames).c_str(), num(maxFrames).c_str());
    }
    if (h.numSkins > maxSkins) {
        add(state, Md2RuleId::skinsLimit,
            "skins: %s, over the %s of Quake II's qfiles.h: Quake II writes past its table of %s, Yamagi Quake II "
            "keeps the first %s, Q2PRO refuses the model",
            num(h.numSkins).c_str(), num(maxSkins).c_str(), num(maxSkins).c_str(), num(maxSkins).c_str());
    }
    // A height above 480 fires this rule. A height under 1 falls under the skin-size rule below
    // instead.
    if (h.skinHeight > maxSkinHeight) {
        add(state, Md2RuleId::skinHeightLimit, "skin height: %s, over the %s Quake II, Yamagi Quake II and Q2PRO load",
            num(h.skinHeight).c_str(), num(maxSkinHeight).c_str());
    }
    // The width must lie in 1..640 and the height must be at least 1. A zero or negative size also
    // makes checkTexCoords and the GL command range test skip their bounds.
    if (h.skinWidth < 1 || h.skinWidth > q2proMaxSkinWidth || h.skinHeight < 1) {
        add(state, Md2RuleId::skinSizeLimit,
            "skin size: %s x %s; Q2PRO refuses a width outside 1 to %s or a height under 1", num(h.skinWidth).c_str(),
            num(h.skinHeight).c_str(), num(q2proMaxSkinWidth).c_str());
    }
    // This applies only when frames are present, so the frame size of a frameless model is never
    // judged.
    if (h.numFrames > 0 && h.frameSize > q2proMaxFrameSize) {
        add(state, Md2RuleId::frameSizeLimit, "frame size: %s bytes, over the %s Q2PRO loads", num(h.frameSize).c_str(),
            num(q2proMaxFrameSize).c_str());
    }
    Tally misaligned;
    // Only present sections are tested. For a negative value, % gives a negative remainder such as
    // -3 % 2 = -1, which is nonzero, so it is counted too. All misalignments share one finding.
    const auto checkAligned = [&](const char* what, int64_t value, int64_t step, bool present) {
        if (present && value % step != 0) {
            tally(misaligned, "%s %s, not a multiple of %s", what, num(value).c_str(), num(step).c_str());
        }
    };
    checkAligned("texture coordinates at offset", h.offsetTexCoords, 2, h.numTexCoords > 0);
    checkAligned("triangles at offset", h.offsetTriangles, 2, h.numTriangles > 0);
    checkAligned("frames at offset", h.offsetFrames, 4, h.numFrames > 0);
    checkAligned("frame size", h.frameSize, 4, h.numFrames > 0);
    addTally(state, Md2RuleId::alignment, misaligned, ": Q2PRO refuses the model");
    // A count of 0 was already reported as a zero count. This covers only 1 or 2, and only in a
    // model that has both triangles and frames.
    const bool tooFewVertices = h.numVertices > 0 && h.numVertices < 3;
    const bool tooFewTexCoords = h.numTexCoords > 0 && h.numTexCoords < 3;
    if (h.numTriangles > 0 && h.numFrames > 0 && (tooFewVertices || tooFewTexCoords)) {
        add(state, Md2RuleId::fewVertices,
            "%s vertices and %s texture coordinates: Q2PRO draws nothing with fewer than 3 of either",
            num(h.numVertices).c_str(), num(h.numTexCoords).c_str());
    }
}

// Quake II loads a skin only by a name of 5 or more characters ending .pcx, .wal or .tga; Yamagi Quake II takes
// any extension but needs one.
void checkSkinName(Tally& into, int32_t index, const uint8_t* entry, size_t length)
{
    // `length` stops before the terminating zero, so `name` holds no zero. Each skin adds at most
    // one case to `into`.
    const std::string name(reinterpret_cast<const char*>(entry), length);
    if (name.empty()) {
        tally(into, "skin %d has no name: no engine loads a picture for it", int(index));
        return;
    }
    // Both slash styles count as directory separators.
    const size_t slash = name.find_last_of("/\\");
    const size_t dot = name.find_last_of('.');
    // A dot counts as an extension only after the last separator: "dir.v2/skin" has none, while
    // "skin.pcx" has one.
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    if (!hasExtension) {
        tally(into, "skin %d %s has no extension: Quake II and Yamagi Quake II load no picture for it", int(index),
              quoted(name).c_str());
        return;
    }
    // The comparison is case-sensitive, so ".PCX" is reported as another type. The whole name must
    // have at least 5 characters, so ".pcx" alone, at 4, is reported.
    const std::string extension = name.substr(dot);
    if (name.size() < 5 || (extension != ".pcx" && extension != ".wal" && extension != ".tga")) {
        tally(into, "skin %d %s does not end in .pcx, .wal or .tga: Quake II loads no picture for it", int(index),
              quoted(name).c_str());
    }
}

void checkSkins(CheckState& state)
{
    // Nothing is read unless checkSections found the skins wholly inside the file.
    const SectionSpan& section = state.sections[skinsSection];
    if (!section.usable) {
        return;
    }
    Tally unterminated;
    Tally badName;
    for (int32_t i = 0; i < section.count; ++i) {
        const uint8_t* entry = state.bytes + section.offset + i * md2SkinNameSize;
        // The search for a zero stays within the entry's 64 bytes.
        const void* zero = std::memchr(entry, 0, md2SkinNameSize);
        if (zero == nullptr) {
            tally(unterminated, "skin %d %s fills its %s bytes with no terminating zero", int(i),
                  quoted(entry, md2SkinNameSize).c_str(), num(md2SkinNameSize).c_str());
            // An unterminated name gets no name check, since it has no defined end.
            continue;
        }
        // The pointer difference is the name length, in 0..63.
        checkSkinName(badName, i, entry, size_t(static_cast<const uint8_t*>(zero) - entry));
    }
    addTally(state, Md2RuleId::skinNameUnterminated, unterminated,
             ": Quake II and Yamagi Quake II read on past it, Q2PRO refuses the model");
    addTally(state, Md2RuleId::skinName, badName);
}

void checkTexCoords(CheckState& state)
{
    const SectionSpan& section = state.sections[texCoordsSection];
    const Md2Header& h = state.header;
    // Bounds are tested only against a positive skin size. Other sizes were already reported by
    // checkLimits.
    if (!section.usable || h.skinWidth <= 0 || h.skinHeight <= 0) {
        return;
    }
    for (int32_t i = 0; i < section.count; ++i) {
        const uint8_t* at = state.bytes + section.offset + i * md2TexCoordSize;
        const int32_t s = readS16le(at);
        const int32_t t = readS16le(at + 2);
        // The upper bound is inclusive: on a 256-wide skin, s = 256 passes and 257 is counted.
        // These cases go to the shared tally, which is reported only after the GL commands have
        // added theirs.
        if (s < 0 || s > h.skinWidth || t < 0 || t > h.skinHeight) {
            tally(state.texCoordOutside, "texture coordinate %d is (%d, %d), outside the %s x %s skin", int(i), int(s),
                  int(t), num(h.skinWidth).c_str(), num(h.skinHeight).c_str());
        }
    }
}

const uint8_t* frameRecord(const CheckState& state, int64_t frame)
{
    const SectionSpan& frames = state.sections[framesSection];
    // The caller must know the frames section is usable, which means entrySize is positive and the
    // whole section is inside the file, and must pass frame < count.
    return state.bytes + frames.offset + frame * frames.entrySize;
}

// Whether three vertices lie on one line in the frame: exact, on the packed bytes, which the frame's scale and
// translation only stretch and move.
bool collinearInFrame(const uint8_t* record, const int32_t corner[3])
{
    // The first three bytes of a packed vertex are read as its x, y and z, each in 0..255.
    const uint8_t* a = record + md2FrameHeadSize + md2PackedVertexSize * corner[0];
    const uint8_t* b = record + md2FrameHeadSize + md2PackedVertexSize * corner[1];
    const uint8_t* c = record + md2FrameHeadSize + md2PackedVertexSize * corner[2];
    const int32_t u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const int32_t v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    // The three components of u × v are compared. They are zero exactly when the three points are
    // collinear. Differences lie within ±255, so the products fit in int32_t. For example,
    // (0,0,0), (1,1,1) and (2,2,2) give u = (1,1,1) and v = (2,2,2), whose products all match.
    return u[1] * v[2] == u[2] * v[1] && u[2] * v[0] == u[0] * v[2] && u[0] * v[1] == u[1] * v[0];
}

// Q2PRO's memory for an MD2 in its hunk (models.c MOD_LoadMD2), each piece rounded to the 64 bytes its hunk
// hands out: one mesh record, a frame record per frame, a vertex of 8 bytes per corner per frame, a texture
// coordinate of 8 bytes per corner, a 2-byte index per corner of a good triangle, and per skin a pointer and a
// 64-byte name.
int64_t q2proModelBytes(int64_t corners, int64_t indices, int64_t frames, int64_t skins)
{
    // Each piece is rounded up on its own, and an empty piece adds 0. For example, 3 corners, 3
    // indices, 1 frame and 1 skin give seven pieces of 64 bytes each, 448 in all.
    const int64_t pieces[] = {56, frames * 52, corners * frames * 8, corners * 8, indices * 2, skins * 8, skins * 64};
    int64_t total = 0;
    for (int64_t piece : pieces) {
        total += alignUp(piece, 64);
    }
    return total;
}

// Vertices and texture coordinates no triangle marked in state.work.marks (the vertices' marks first).
void addUnused(CheckState& state, int64_t markedVertices, int64_t markedTexCoords)
{
    // `marks` holds the vertex marks at 0..markedVertices-1 and the texture coordinate marks after
    // them, as laid out by checkTriangles.
    const std::vector<uint8_t>& marks = state.work.marks;
    const auto unmarked = [&](int64_t from, int64_t count, int64_t& first) {
        int64_t missing = 0;
        // `first` is reset on each call, so it can be shared by both uses below. It is an index
        // within its own group, not within `marks`.
        first = -1;
        for (int64_t i = 0; i < count; ++i) {
            if (marks[size_t(from + i)] == 0) {
                first = first < 0 ? i : first;
                ++missing;
            }
        }
        return missing;
    };
    int64_t first = -1;
    // A marked count of 0 scans nothing, so an unusable frames or texture coordinate section
    // reports no unused entries.
    if (const int64_t missing = unmarked(0, markedVertices, first); missing > 0) {
        add(state, Md2RuleId::unusedVertex, "%s of %s vertices are on no triangle, the first vertex %s",
            num(missing).c_str(), num(markedVertices).c_str(), num(first).c_str());
    }
    if (const int64_t missing = unmarked(markedVertices, markedTexCoords, first); missing > 0) {
        add(state, Md2RuleId::unusedTexCoord, "%s of %s texture coordinates are on no triangle, the first %s",
            num(missing).c_str(), num(markedTexCoords).c_str(), num(first).c_str());
    }
}

// Q2PRO's corners (in state.work.keys, one per corner of a good triangle) and the memory they take there.
void checkCorners(CheckState& state, int64_t goodTriangles)
{
    // This runs only from checkTriangles, after it has filled work.keys. Sorting reorders that
    // scratch in place.
    const Md2Header& h = state.header;
    std::vector<uint64_t>& corners = state.work.keys;
    // Q2PRO welds the corners of its good triangles that share a vertex and the same s and t.
    std::sort(corners.begin(), corners.end());
    // std::unique moves duplicates to the tail without shrinking the vector. Only the distinct
    // count is used.
    const int64_t distinct = std::unique(corners.begin(), corners.end()) - corners.begin();
    if (distinct > q2proMaxCorners) {
        add(state, Md2RuleId::cornersLimit,
            "distinct corners (a vertex with a texture coordinate): %s, over the %s Q2PRO loads", num(distinct).c_str(),
            num(q2proMaxCorners).c_str());
        // When the corner limit already fires, the memory estimate is not made.
        return;
    }
    // The memory estimate is made only while the vertices, frames and skins are within their
    // limits, so it is never added beside a refused count.
    const bool q2proLoadsRest = h.numVertices <= maxVertices && h.numFrames <= maxFrames && h.numSkins <= maxSkins;
    if (q2proLoadsRest && h.numFrames > 0 && goodTriangles > 0) {
        // Each good triangle contributes three 2-byte indices. A negative skin count is clamped to
        // 0, so the estimate stays non-negative.
        const int64_t bytes = q2proModelBytes(distinct, goodTriangles * 3, h.numFrames, std::max(h.numSkins, 0));
        if (bytes > q2proHunkSize) {
            add(state, Md2RuleId::memoryLimit,
                "memory: about %s bytes for %s corners in %s frames, over the %s Q2PRO holds per model",
                num(bytes).c_str(), num(distinct).c_str(), num(h.numFrames).c_str(), num(q2proHunkSize).c_str());
        }
    }
}

void checkTriangles(CheckState& state)
{
    const Md2Header& h = state.header;
    // Three jobs share one pass over the triangles: checking indices, marking used entries, and
    // building the corner keys.
    const SectionSpan& triangles = state.sections[trianglesSection];
    const SectionSpan& texCoords = state.sections[texCoordsSection];
    const bool framesUsable = state.sections[framesSection].usable;
    // An unusable triangles section leaves all the marks and corner keys untouched, and addUnused
    // is not called.
    if (!triangles.usable) {
        return;
    }
    // Vertex marks only where the frames hold the vertices, which bounds their number by the file's size.
    const int64_t markedVertices = framesUsable ? h.numVertices : 0;
    const int64_t markedTexCoords = texCoords.usable ? h.numTexCoords : 0;
    std::vector<uint8_t>& marks = state.work.marks;
    // assign zeroes all marks on every call, which clears any state left in the reused scratch.
    marks.assign(size_t(markedVertices + markedTexCoords), 0);
    std::vector<uint64_t>& corners = state.work.keys;
    corners.clear();
    // Corner keys read the texture coordinates themselves, so the texture coordinates must be
    // usable. A triangle count over the limit already fires the triangle limit, so no corner count
    // is made then.
    const bool countCorners = texCoords.usable && h.numTriangles <= maxTriangles;
    // The product is taken in int64_t. Within the format limits, 4,096 triangles × 512 frames =
    // 2,097,152 reads, which is far under the cap of 16,777,216, so such models always get the
    // full area test.
    const int64_t areaFrames =
        framesUsable && int64_t(h.numTriangles) * h.numFrames <= maxAreaReads ? int64_t(h.numFrames) : 0;

    Tally vertexIndex;
    Tally texCoordIndex;
    Tally degenerate;
    int64_t goodTriangles = 0;
    for (int32_t i = 0; i < triangles.count; ++i) {
        const uint8_t* at = state.bytes + triangles.offset + i * md2TriangleSize;
        const Md2Triangle read = readMd2Triangle(at);
        const int32_t vertex[3] = {read.vertex[0], read.vertex[1], read.vertex[2]};
        const int32_t texCoord[3] = {read.texCoord[0], read.texCoord[1], read.texCoord[2]};
        bool sound = true;
        for (int k = 0; k < 3; ++k) {
            // Each bad corner is tallied, so one triangle can add up to three cases to the "(and N
            // more)" count.
            if (vertex[k] < 0 || vertex[k] >= h.numVertices) {
                tally(vertexIndex, "triangle %d uses vertex %d of %s", int(i), int(vertex[k]),
                      num(h.numVertices).c_str());
                sound = false;
            } else if (vertex[k] < markedVertices) {
                marks[size_t(vertex[k])] = 1;
            }
            // With no texture coordinates the indices go unchecked and the triangle stays sound.
            // That case was already reported as a zero count, and the corner keys are off.
            if (h.numTexCoords > 0 && (texCoord[k] < 0 || texCoord[k] >= h.numTexCoords)) {
                tally(texCoordIndex, "triangle %d uses texture coordinate %d of %s", int(i), int(texCoord[k]),
                      num(h.numTexCoords).c_str());
                sound = false;
            } else if (texCoord[k] >= 0 && texCoord[k] < markedTexCoords) {
                marks[size_t(markedVertices + texCoord[k])] = 1;
            }
        }
        if (!sound) {
            continue;
        }
        // Only sound triangles go into the degenerate test, the corner keys and the index count
        // passed to checkCorners.
        ++goodTriangles;
        if (vertex[0] == vertex[1] || vertex[1] == vertex[2] || vertex[0] == vertex[2]) {
            // This picks the vertex that repeats: (5, 7, 5) gives 5, and (5, 7, 7) gives 7.
            const int32_t repeated = vertex[0] == vertex[1] || vertex[0] == vertex[2] ? vertex[0] : vertex[1];
            tally(degenerate, "triangle %d repeats vertex %d", int(i), int(repeated));
        } else if (areaFrames > 0) {
            int64_t frame = 0;
            // The scan stops at the first frame where the triangle has area. It costs areaFrames
            // reads only for a triangle that is flat throughout.
            while (frame < areaFrames && collinearInFrame(frameRecord(state, frame), vertex)) {
                ++frame;
            }
            if (frame == areaFrames) {
                tally(degenerate, "triangle %d has no area in any frame", int(i));
            }
        }
        if (countCorners) {
            for (int k = 0; k < 3; ++k) {
                // The index is in range here, because a sound triangle passed the texture
                // coordinate check and countCorners requires a nonempty, usable section.
                const uint8_t* coord = state.bytes + texCoords.offset + texCoord[k] * md2TexCoordSize;
                // The vertex goes in the high 32 bits and s and t together in the low 32 bits,
                // read as one word. Keys are equal only when the vertex, s and t all match.
                corners.push_back(uint64_t(uint32_t(vertex[k])) << 32 | uint64_t(readU32le(coord)));
            }
        }
    }
    // Tallies are added in a fixed order, but the findings are sorted by rule in the end.
    addTally(state, Md2RuleId::vertexIndex, vertexIndex,
             ": Quake II and Yamagi Quake II read outside the frame, Q2PRO drops the triangle");
    addTally(state, Md2RuleId::texCoordIndex, texCoordIndex, ": Q2PRO drops the triangle");
    addTally(state, Md2RuleId::degenerateTriangle, degenerate);

    addUnused(state, markedVertices, markedTexCoords);
    // checkCorners sorts work.keys, so it runs after the marks are used and after the keys are
    // complete.
    if (countCorners) {
        checkCorners(state, goodTriangles);
    }
}

void checkFrames(CheckState& state)
{
    const Md2Header& h = state.header;
    // checkSections marks the frames usable only when the frame size holds every vertex. The reads
    // below therefore stay inside the file.
    const SectionSpan& frames = state.sections[framesSection];
    if (!frames.usable) {
        return;
    }
    std::vector<std::string>& names = state.work.names;
    // The names are kept in work.names for both the duplicate-name test and findAnimations.
    names.resize(size_t(frames.count));
    Tally unterminated;
    Tally unnamed;
    Tally normal;
    Tally same;
    // This is the vertex bytes of one frame: the span compared when testing whether two frames are
    // the same.
    const int64_t vertexBytes = md2PackedVertexSize * h.numVertices;
    for (int32_t f = 0; f < frames.count; ++f) {
        const uint8_t* record = frameRecord(state, f);
        const uint8_t* name = record + md2FrameNameOffset;
        const void* zero = std::memchr(name, 0, md2FrameNameSize);
        // An unterminated name is taken at its full 16 bytes, so it still takes part in the
        // duplicate and run tests.
        const size_t nameLength = zero != nullptr ? size_t(static_cast<const uint8_t*>(zero) - name) : md2FrameNameSize;
        names[size_t(f)].assign(reinterpret_cast<const char*>(name), nameLength);
        if (zero == nullptr) {
            tally(unterminated, "frame %d %s fills its %s bytes with no terminating zero", int(f),
                  quoted(name, md2FrameNameSize).c_str(), num(md2FrameNameSize).c_str());
        } else if (nameLength == 0) {
            tally(unnamed, "frame %d has no name", int(f));
        }
        for (int32_t v = 0; v < h.numVertices; ++v) {
            // Byte 3 of each packed vertex is its light-normal index.
            const uint8_t index = record[md2FrameHeadSize + md2PackedVertexSize * v + 3];
            if (index > maxNormalIndex) {
                tally(normal, "frame %d vertex %d has normal %d, past the %d of the table", int(f), int(v), int(index),
                      int(md2NormalCount));
            }
        }
        const uint8_t* previous = f > 0 ? frameRecord(state, f - 1) : nullptr;
        // The bytes before the name and all the vertex bytes are compared, skipping the name.
        // Frames that differ only by name therefore count as the same.
        if (previous != nullptr && std::memcmp(record, previous, md2FrameNameOffset) == 0 &&
            std::memcmp(record + md2FrameHeadSize, previous + md2FrameHeadSize, size_t(vertexBytes)) == 0) {
            tally(same, "frame %d is the same as frame %d", int(f), int(f - 1));
        }
    }
    addTally(state, Md2RuleId::frameNameUnterminated, unterminated);
    addTally(state, Md2RuleId::normalIndex, normal,
             ": Quake II and Yamagi Quake II read past their table, Q2PRO lights it flat");
    addTally(state, Md2RuleId::unnamedFrame, unnamed);
    addTally(state, Md2RuleId::duplicateFrame, same);

    std::vector<int32_t>& order = state.work.order;
    order.resize(names.size());
    // The order starts as 0..count-1, so the stable sort keeps equal names in ascending frame
    // order.
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = int32_t(i);
    }
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return names[a] < names[b]; });
    Tally duplicate;
    for (size_t i = 1; i < order.size(); ++i) {
        const std::string& name = names[size_t(order[i])];
        // Only neighbours are compared. Three frames named alike, at 2, 5 and 9, give the pairs
        // (2, 5) and (5, 9), and the finding shows the first pair and "(and 1 more)". Empty names
        // are skipped because the unnamed rule reports them.
        if (!name.empty() && name == names[size_t(order[i - 1])]) {
            tally(duplicate, "frames %d and %d are both named %s", int(order[i - 1]), int(order[i]),
                  quoted(name).c_str());
        }
    }
    addTally(state, Md2RuleId::duplicateFrameName, duplicate);

    // A model of one keyframe is still; past that, a name giving one keyframe beside longer runs is most likely a
    // slip. Names that make no run longer than one keyframe (FRAME000..., where a list beside the model gives the
    // game its runs) are no slip: the model is one run of every keyframe.
    if (frames.count > 1) {
        // findAnimations groups the frame names into runs. Each run's first and last are frame
        // indices, which are equal for a run of one keyframe.
        Tally single;
        const std::vector<Md2Animation> runs = findAnimations(names);
        const bool anyLonger =
            std::any_of(runs.begin(), runs.end(), [](const Md2Animation& run) { return run.last > run.first; });
        for (const Md2Animation& run : runs) {
            if (anyLonger && run.first == run.last) {
                tally(single, "run %s is one keyframe long, frame %d", quoted(run.name).c_str(), int(run.first));
            }
        }
        addTally(state, Md2RuleId::oneFrameRun, single);
    }
}

void checkGlCommands(CheckState& state)
{
    const Md2Header& h = state.header;
    const SectionSpan& section = state.sections[glCommandsSection];
    // This is tested before `usable`, because a zero count leaves the section unusable and it
    // would otherwise go unreported. A negative count was reported by checkCounts and returns
    // below.
    if (h.numGlCommands == 0) {
        add(state, Md2RuleId::glCommandsUnterminated,
            "no GL commands: Quake II and Yamagi Quake II draw from them and read past the empty list");
        return;
    }
    if (!section.usable) {
        return;
    }
    // Drawing pads (texel + 0.5) / size, so a coordinate may reach half a texel past either edge; one is allowed.
    const double marginS = h.skinWidth > 0 ? 1.0 / h.skinWidth : 0.0;
    const double marginT = h.skinHeight > 0 ? 1.0 / h.skinHeight : 0.0;
    const uint8_t* words = state.bytes + section.offset;
    const int64_t count = section.count;
    Tally vertex;
    Tally notNumber;
    int64_t at = 0;
    bool ended = false;
    // Each command is a count word followed by three words per vertex: s and t as floats, then a
    // vertex index. A positive count is a strip and a negative one a fan. Words after the first 0
    // are never read.
    while (at < count) {
        const int64_t word = readS32le(words + md2GlCommandSize * at);
        const int64_t start = at++;
        if (word == 0) {
            ended = true;
            break;
        }
        // `word` is int64_t, so negating the smallest int32_t value does not overflow.
        const int64_t corners = word < 0 ? -word : word;
        // The whole command must fit before any of its vertices is read. With count 10 and at = 1,
        // a word of 3 needs words up to 10 and fits, while a word of 4 needs 13 and is reported.
        if (at + 3 * corners > count) {
            add(state, Md2RuleId::glCommandsOverrun,
                "the %s at word %s draws %s vertices, past the %s words of the GL commands: Quake II and Yamagi "
                "Quake II read on past them",
                word < 0 ? "fan" : "strip", num(start).c_str(), num(corners).c_str(), num(count).c_str());
            // Returning here also skips the vertex, not-a-number and unterminated findings for
            // this list. The texture coordinate cases already added to the shared tally are still
            // reported by checkMd2Bytes.
            return;
        }
        for (int64_t c = 0; c < corners; ++c, at += 3) {
            const float s = readF32le(words + md2GlCommandSize * at);
            const float t = readF32le(words + md2GlCommandSize * (at + 1));
            const int32_t index = readS32le(words + md2GlCommandSize * (at + 2));
            // The index is checked even when the vertex count is negative. Then every index is
            // reported.
            if (index < 0 || index >= h.numVertices) {
                tally(vertex, "word %s uses vertex %d of %s", num(at + 2).c_str(), int(index),
                      num(h.numVertices).c_str());
            }
            // A non-finite value is reported only as not a number. The range test applies only to
            // finite values on a skin of positive size.
            if (!std::isfinite(s) || !std::isfinite(t)) {
                tally(notNumber, "word %s has texture coordinate (%g, %g)", num(at).c_str(), double(s), double(t));
            } else if (h.skinWidth > 0 && h.skinHeight > 0 &&
                       (s < -marginS || s > 1.0 + marginS || t < -marginT || t > 1.0 + marginT)) {
                tally(state.texCoordOutside, "GL command word %s has texture coordinate (%.3f, %.3f), outside the skin",
                      num(at).c_str(), double(s), double(t));
            }
        }
    }
    addTally(state, Md2RuleId::glCommandsVertex, vertex, ": Quake II and Yamagi Quake II read outside the frame");
    addTally(state, Md2RuleId::glCommandsTexCoord, notNumber);
    // The walk reached `count` without meeting a 0 word.
    if (!ended) {
        add(state, Md2RuleId::glCommandsUnterminated,
            "the %s GL command words end without a 0: Quake II and Yamagi Quake II read on past them",
            num(count).c_str());
    }
}

void checkSurroundings(CheckState& state)
{
    const Md2Surroundings* around = state.surroundings;
    // Without surroundings, none of the rules about files beside the model are tested.
    if (around == nullptr) {
        return;
    }
    const Md2Header& h = state.header;
    Tally missing;
    Tally otherSize;
    Tally extension;
    for (const Md2SkinFact& skin : around->skins) {
        // A wrong extension is reported only for skins that were found. A missing skin gives only
        // the missing finding.
        if (skin.found && !skin.extensionMatches) {
            tally(extension, "skin %s is in another format than its extension says", quoted(skin.name).c_str());
        }
        if (!skin.found) {
            tally(missing, "skin %s is not found", quoted(skin.name).c_str());
        } else if (skin.width >= 0 && (skin.width != h.skinWidth || skin.height != h.skinHeight)) {
            tally(otherSize, "skin %s is %s x %s, the header says %s x %s", quoted(skin.name).c_str(),
                  num(skin.width).c_str(), num(skin.height).c_str(), num(h.skinWidth).c_str(),
                  num(h.skinHeight).c_str());
        }
    }
    addTally(state, Md2RuleId::skinMissing, missing, ": the engines draw the model without it");
    addTally(state, Md2RuleId::skinSizeMismatch, otherSize, ": texture coordinates count in the header's size");
    addTally(state, Md2RuleId::skinExtension, extension,
             ": an engine picks its picture loader by the extension, so id's loads none");
    // Both player checks need playerModel. For other models, weaponFound and skinsWithoutIcon are
    // not looked at.
    if (around->playerModel && !around->weaponFound) {
        add(state, Md2RuleId::playerWeaponMissing,
            "no weapon.md2 beside this player model: Quake II shows the male model in its place");
    }
    if (around->playerModel && !around->skinsWithoutIcon.empty()) {
        Tally icons;
        for (const std::string& skin : around->skinsWithoutIcon) {
            // The icon name is the skin name with "_i" appended, as stored in skinsWithoutIcon.
            tally(icons, "skin %s has no %s icon", quoted(skin).c_str(), quoted(skin + "_i").c_str());
        }
        addTally(state, Md2RuleId::playerIconMissing, icons, ": Quake II shows the male model in its place");
    }
}

}  // namespace

void checkMd2Bytes(const uint8_t* bytes, size_t size, const Md2Surroundings* surroundings, Md2CheckWork& work,
                   std::vector<Md2Finding>& findings)
{
    // A null pointer is treated as an empty file, so every size test below sees 0 bytes.
    if (bytes == nullptr) {
        size = 0;
    }
    // The header starts zeroed, and every section starts unusable and empty, until readMd2Header
    // and checkSections fill them.
    CheckState state{bytes, int64_t(size), {}, {}, surroundings, work, {}, {}, {}};
    if (!isMd2Ident(bytes, size)) {
        add(state, Md2RuleId::notMd2, "not an MD2 file: it does not start with IDP2");
    } else if (int64_t(size) < md2HeaderSize) {
        add(state, Md2RuleId::cutShort, "cut short: %s bytes, less than the %s-byte header", num(int64_t(size)).c_str(),
            num(md2HeaderSize).c_str());
    } else {
        readMd2Header(bytes, state.header);
        // A wrong version is reported, but the other checks still run on the header as read.
        if (state.header.version != md2Version) {
            add(state, Md2RuleId::version, "version %s, not the 8 Quake II, Yamagi Quake II and Q2PRO load",
                num(state.header.version).c_str());
        }
        // The order matters. checkSections must precede every check that reads `usable`, and
        // checkTriangles fills work.marks and work.keys for its own helpers. The shared texture
        // coordinate tally can be added only after both checkTexCoords and checkGlCommands.
        checkCounts(state);
        checkSections(state);
        checkEndOffset(state);
        checkLimits(state);
        checkSkins(state);
        checkTexCoords(state);
        checkTriangles(state);
        checkFrames(state);
        checkGlCommands(state);
        addTally(state, Md2RuleId::texCoordOutside, state.texCoordOutside);
        checkSurroundings(state);
    }
    // The stable sort by rule id gives findings in rule order while keeping the order of any equal
    // ids.
    std::stable_sort(state.found.begin(), state.found.end(),
                     [](const Md2Finding& a, const Md2Finding& b) { return a.rule < b.rule; });
    for (Md2Finding& finding : state.found) {
        // Findings are appended, so entries the caller had already put in `findings` are kept
        // ahead of them.
        findings.push_back(std::move(finding));
    }
}

std::vector<Md2Finding> checkMd2Bytes(const uint8_t* bytes, size_t size, const Md2Surroundings* surroundings)
{
    // A fresh Md2CheckWork is made for each call. Callers checking many files can pass one of
    // their own to the other overload instead.
    Md2CheckWork work;
    std::vector<Md2Finding> findings;
    checkMd2Bytes(bytes, size, surroundings, work, findings);
    return findings;
}

Md2RuleId md2RuleForFault(Md2FaultKind kind)
{
    // This maps each loader fault to a rule, so a file that fails to load is reported like a
    // checked one.
    switch (kind) {
    case Md2FaultKind::notMd2:
        // Each case returns the rule that covers the fault.
        return Md2RuleId::notMd2;
    case Md2FaultKind::headerCutShort:
    case Md2FaultKind::sectionCutShort:
        return Md2RuleId::cutShort;
    case Md2FaultKind::negativeVertexCount:
    case Md2FaultKind::negativeGlCommandCount:
        return Md2RuleId::negativeCount;
    case Md2FaultKind::frameTooSmall:
        return Md2RuleId::frameSize;
    case Md2FaultKind::sectionBeforeStart:
        return Md2RuleId::offsetOutside;
    case Md2FaultKind::vertexIndexOutOfRange:
        return Md2RuleId::vertexIndex;
    case Md2FaultKind::texCoordIndexOutOfRange:
        return Md2RuleId::texCoordIndex;
    // Work past the preparation cap needs more frames, triangles or vertices than the format allows.
    case Md2FaultKind::tooMuchPreparation:
        return Md2RuleId::framesLimit;
    case Md2FaultKind::tooLarge:
        return Md2RuleId::modelSizeLimit;
    // No fault and the three I/O or memory faults all map to unreadable.
    case Md2FaultKind::none:
    case Md2FaultKind::cannotOpen:
    case Md2FaultKind::readError:
    case Md2FaultKind::noMemory:
        return Md2RuleId::unreadable;
    }
    // This is reached only by a value outside the enumerators.
    return Md2RuleId::unreadable;
}

Md2Finding md2FaultFinding(const Md2Fault& fault)
{
    // The text comes from the fault, and the severity from the rule it maps to.
    const Md2RuleId rule = md2RuleForFault(fault.kind);
    return {rule, md2Rule(rule).severity, fault.text};
}

bool md2HasError(const std::vector<Md2Finding>& findings)
{
    // This is true only when at least one finding has error severity. An empty list, or one with
    // only warnings and notes, gives false.
    return std::any_of(findings.begin(), findings.end(),
                       [](const Md2Finding& finding) { return finding.severity == Md2Severity::error; });
}

bool md2RuleIsEngineLimit(Md2RuleId rule)
{
    // The 11 rules listed here are engine limits. Every other rule gives false.
    switch (rule) {
    case Md2RuleId::trianglesLimit:
    case Md2RuleId::verticesLimit:
    case Md2RuleId::framesLimit:
    case Md2RuleId::skinsLimit:
    case Md2RuleId::skinHeightLimit:
    case Md2RuleId::modelSizeLimit:
    case Md2RuleId::skinSizeLimit:
    case Md2RuleId::frameSizeLimit:
    case Md2RuleId::cornersLimit:
    case Md2RuleId::memoryLimit:
    case Md2RuleId::fewVertices:
        return true;
    default:
        return false;
    }
}

namespace {

int64_t distinctCount(std::vector<uint64_t>& keys)
{
    // This sorts in place and returns the number of distinct keys. An empty vector gives 0.
    std::sort(keys.begin(), keys.end());
    return std::unique(keys.begin(), keys.end()) - keys.begin();
}

// The triangles' welded corners (vertex, s, t), welded index pairs and whether frame 0 has one normal throughout;
// a triangle naming what the model lacks is dropped, as the engines that weld drop it.
void weldedFacts(const uint8_t* bytes, const Md2Header& h, bool framesInside, Md2ModelFacts& facts)
{
    // The caller has checked that the triangles and texture coordinates lie in the file and that
    // numVertices is not negative. Each reserve is for three corners per triangle.
    std::vector<uint64_t> corners;
    std::vector<uint64_t> pairs;
    corners.reserve(size_t(h.numTriangles) * 3);
    pairs.reserve(size_t(h.numTriangles) * 3);
    // This points at byte 3, the normal index, of vertex 0 in frame 0. It is null unless that
    // frame is wholly in the file.
    const uint8_t* normals = framesInside ? bytes + h.offsetFrames + md2FrameHeadSize + 3 : nullptr;
    int32_t firstNormal = -1;
    bool sameNormals = normals != nullptr;
    for (int32_t i = 0; i < h.numTriangles; ++i) {
        const uint8_t* at = bytes + h.offsetTriangles + int64_t(i) * md2TriangleSize;
        const Md2Triangle read = readMd2Triangle(at);
        const int32_t vertex[3] = {read.vertex[0], read.vertex[1], read.vertex[2]};
        const int32_t texCoord[3] = {read.texCoord[0], read.texCoord[1], read.texCoord[2]};
        bool sound = true;
        for (int k = 0; k < 3; ++k) {
            // A triangle is used only when all six indices are in range. With no texture
            // coordinates, no triangle is used.
            sound = sound && vertex[k] >= 0 && vertex[k] < h.numVertices && texCoord[k] >= 0 &&
                    texCoord[k] < h.numTexCoords;
        }
        for (int k = 0; k < 3 && sound; ++k) {
            const uint8_t* coord = bytes + h.offsetTexCoords + int64_t(texCoord[k]) * md2TexCoordSize;
            corners.push_back(uint64_t(uint32_t(vertex[k])) << 32 | uint64_t(readU32le(coord)));
            // This pair key keeps the texture coordinate index rather than its s and t. Two
            // indices with equal s and t therefore count as different pairs here, but as one
            // corner above.
            pairs.push_back(uint64_t(uint32_t(vertex[k])) << 32 | uint64_t(uint32_t(texCoord[k])));
            if (normals != nullptr) {
                const int32_t normal = normals[int64_t(md2PackedVertexSize) * vertex[k]];
                // Each corner's normal is compared with the one before it. For example, normals 4,
                // 4, 4 keep sameNormals true, while 4, 4, 7 make it false.
                sameNormals = sameNormals && (firstNormal < 0 || normal == firstNormal);
                firstNormal = normal;
            }
        }
    }
    // Each count is at most three times the triangle count, which is itself an int32_t.
    facts.weldedCorners = int32_t(distinctCount(corners));
    facts.weldedIndexPairs = int32_t(distinctCount(pairs));
    // With no used triangle, firstNormal stays -1, so the model is not reported as having one
    // normal throughout.
    facts.sameNormals = sameNormals && firstNormal >= 0;
}

bool inside(int64_t offset, int64_t count, int64_t entrySize, int64_t size)
{
    // The product is computed in int64_t. A negative offset or count is refused before the end is
    // compared.
    return offset >= 0 && count >= 0 && offset + count * entrySize <= size;
}

}  // namespace

bool md2FactsOf(const uint8_t* bytes, size_t size, Md2ModelFacts& facts)
{
    // A false return means `facts` was not touched.
    if (bytes == nullptr || !isMd2Ident(bytes, size) || int64_t(size) < md2HeaderSize) {
        return false;
    }
    Md2Header h;
    readMd2Header(bytes, h);
    // The header fields are copied as read, negative or out-of-range values included, whatever the
    // state of the sections.
    facts.version = h.version;
    facts.skinWidth = h.skinWidth;
    facts.skinHeight = h.skinHeight;
    facts.frameSize = h.frameSize;
    facts.vertices = h.numVertices;
    facts.texCoords = h.numTexCoords;
    facts.triangles = h.numTriangles;
    facts.frames = h.numFrames;
    facts.skins = h.numSkins;
    facts.glCommands = h.numGlCommands;
    facts.endOffset = h.offsetEnd;
    facts.fileSize = int64_t(size);
    const int64_t fileSize = int64_t(size);
    // Only frame 0 has to lie in the file, because weldedFacts reads normals from that frame
    // alone.
    const bool framesInside = h.numFrames > 0 && h.numVertices > 0 &&
                              h.frameSize >= md2FrameHeadSize + md2PackedVertexSize * int64_t(h.numVertices) &&
                              inside(h.offsetFrames, 1, h.frameSize, fileSize);
    // When the triangles or texture coordinates are not in the file, the welded fields keep
    // whatever values the caller gave them, and the header facts are still returned with true.
    if (h.numVertices >= 0 && inside(h.offsetTriangles, h.numTriangles, md2TriangleSize, fileSize) &&
        inside(h.offsetTexCoords, h.numTexCoords, md2TexCoordSize, fileSize)) {
        weldedFacts(bytes, h, framesInside, facts);
    }
    return true;
}
