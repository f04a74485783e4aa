// The engines that play MD2 models and the rules each one's loader and renderer apply to a model, as data read from
// their public source, with a pure function giving each engine's verdict on a model's facts. GL-free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

enum class Md2EngineId : uint8_t { quake2Gl, quake2Soft, yquake2, q2pro, q2rtx, kmquake2, count };

inline constexpr size_t md2EngineCount = size_t(Md2EngineId::count);

struct Md2Engine {
    Md2EngineId id;
    const char* key;   // stable: "quake2-gl", printed and looked up
    const char* name;  // for people: "Quake II (id Software, OpenGL renderer)"
    const char* repository;
    const char* commit;  // the commit the rules were read at
};

extern const Md2Engine md2Engines[md2EngineCount];

// What a rule broken does to the model in that engine, from harmless to worst; a verdict is the worst it meets.
enum class Md2EngineResult : uint8_t { loads, drawsWithoutSkin, drawsNothing, refuses, quits, crashes };

// "loads", "draws-without-skin", "draws-nothing", "refuses", "quits", "crashes".
const char* md2EngineResultName(Md2EngineResult result);

// The picture formats a skin file can be in, as bits so a rule can name several.
enum class Md2SkinFormat : uint8_t { pcx = 1, wal = 2, tga = 4, png = 8, jpg = 16, other = 32 };

// What a rule measures. Skin rules, listed last, are judged on each skin file the model names; the rest on the
// model as a whole.
enum class Md2Measure : uint8_t {
    version,
    vertices,
    texCoords,
    triangles,
    frames,
    skins,
    frameSize,
    headerSkinWidth,
    headerSkinHeight,
    endPastFile,       // the header's end offset less the file's size: positive when the end lies past the file
    weldedCorners,     // distinct (vertex, s, t) over the triangles, or every corner where the engine keeps them all
    weldedIndexPairs,  // distinct (vertex index, texture coordinate index) over the triangles
    corners,           // three per triangle
    memory,            // what the loader takes from its fixed block, by the engine's own arithmetic
    memoryUnchecked,   // the same with allocations whose failure the loader does not check
    skinMissing,       // 1 when a named skin was not found
    skinFormat,        // 1 when the skin's format is not one the rule lists
    skinWidth,
    skinHeight,
    skinPixels,
};

// A rule holds while the measure stays inside [minimum, maximum]. An engine's rules are listed in the order its
// loader meets them, since a check that refuses the model keeps the later ones from running.
struct Md2EngineRule {
    Md2EngineId engine;
    Md2Measure measure;
    int64_t minimum;
    int64_t maximum;
    uint8_t formats;  // skin rules: the Md2SkinFormat bits the rule concerns (skinFormat: the ones accepted)
    Md2EngineResult result;
    const char* text;    // the engine's own message where it prints one, else what happens
    const char* source;  // file:line(s) in the engine's repository at its commit
};

extern const Md2EngineRule md2EngineRules[];
extern const size_t md2EngineRuleCount;

// One skin the model names, as the caller found it: the file read for that name, its format told by its content.
struct Md2SkinFileFact {
    bool found = false;
    Md2SkinFormat format = Md2SkinFormat::pcx;
    int32_t width = 0;
    int32_t height = 0;
};

// A model's facts: its header and what the caller counted and found around it. A count left at -1 is unknown and
// the rules that need it are not judged.
struct Md2ModelFacts {
    int32_t version = 8;
    int32_t skinWidth = 0;  // the header's
    int32_t skinHeight = 0;
    int32_t frameSize = -1;  // -1: the size the vertices need, 40 + 4 per vertex
    int32_t vertices = 0;
    int32_t texCoords = 0;
    int32_t triangles = 0;
    int32_t frames = 0;
    int32_t skins = 0;
    int32_t glCommands = 0;
    int64_t endOffset = -1;  // -1: the size the sections need laid end to end
    int64_t fileSize = -1;   // -1: the end offset
    int32_t weldedCorners = -1;
    int32_t weldedIndexPairs = -1;
    bool sameNormals = false;  // every corner of the first frame has one normal index
    std::vector<Md2SkinFileFact> skinFiles;
};

// The facts' frame size and end offset, their defaults filled in.
int64_t md2FactsFrameSize(const Md2ModelFacts& facts);
int64_t md2FactsEndOffset(const Md2ModelFacts& facts);

// The value a model-wide measure takes for this engine, or -1 when the facts do not tell it.
int64_t md2EngineMeasure(Md2EngineId engine, Md2Measure measure, const Md2ModelFacts& facts);

struct Md2BrokenRule {
    const Md2EngineRule* rule;
    int64_t value;      // what the model measured
    int32_t skin = -1;  // the skin's index, for skin rules
};

struct Md2EngineVerdict {
    Md2EngineId engine;
    Md2EngineResult result = Md2EngineResult::loads;
    std::vector<Md2BrokenRule> broken;  // in the table's order
};

// One engine's verdict on a model: the rules it breaks up to the first that stops the engine's loader, and the
// worst of their results.
Md2EngineVerdict md2EngineVerdict(Md2EngineId engine, const Md2ModelFacts& facts);

// Every engine's, in md2Engines' order.
std::vector<Md2EngineVerdict> md2EngineVerdicts(const Md2ModelFacts& facts);

// The engine of that key, or nullptr.
const Md2Engine* findMd2Engine(const char* key);

// The tightest maximum the engines among engines (bits of 1 << Md2EngineId) put on a measure, over the rules that
// cost the model something (any result but loads); for a skin rule only those concerning skinFormat's bit (0 for
// the model-wide measures). INT64_MAX when none of them limits it.
int64_t md2TightestMaximum(Md2Measure measure, uint32_t engines, uint8_t skinFormat = 0);

// Whether a measure's value breaks a rule of a targeted engine that costs the model something, in any order: the
// rules a loader would not reach after an earlier refusal count too, since a fit must meet them all.
bool md2BreaksTargetedRule(Md2Measure measure, uint32_t engines, const Md2ModelFacts& facts);
