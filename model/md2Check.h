// The rules an MD2 model is checked against, in one table, and the checker behind `brevant --check`: it reads a
// file's bytes once, never decodes keyframes into floats or builds normals, and lists what breaks the format, what
// the engines that play MD2 refuse, cut or draw wrong, and what looks careless. GL-free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/md2.h"
#include "model/md2Engines.h"

enum class Md2Severity : uint8_t { error, warning, note };

// The engines a rule concerns, as bits: id Software's own Quake II (its OpenGL renderer and client), Yamagi
// Quake II and Q2PRO.
inline constexpr uint8_t md2EngineQuake2 = 1;
inline constexpr uint8_t md2EngineYamagi = 2;
inline constexpr uint8_t md2EngineQ2pro = 4;
inline constexpr uint8_t md2EnginesAll = md2EngineQuake2 | md2EngineYamagi | md2EngineQ2pro;

// One per row of md2Rules, in its order.
enum class Md2RuleId : uint8_t {
    // The format: what no engine can read as it stands.
    notMd2,
    unreadable,
    cutShort,
    version,
    negativeCount,
    zeroCount,
    offsetOutside,
    frameSize,
    endOffset,
    vertexIndex,
    texCoordIndex,
    skinNameUnterminated,
    frameNameUnterminated,
    normalIndex,
    glCommandsUnterminated,
    glCommandsOverrun,
    glCommandsVertex,
    glCommandsTexCoord,
    texCoordOutside,
    // The limits of the original game's qfiles.h and what its renderer refuses.
    trianglesLimit,
    verticesLimit,
    framesLimit,
    skinsLimit,
    skinHeightLimit,
    modelSizeLimit,
    // What only some engines refuse, cut or draw wrong.
    skinSizeLimit,
    frameSizeLimit,
    alignment,
    cornersLimit,
    memoryLimit,
    fewVertices,
    skinName,
    // Quality.
    degenerateTriangle,
    unusedVertex,
    unusedTexCoord,
    unnamedFrame,
    duplicateFrameName,
    duplicateFrame,
    oneFrameRun,
    // What the files around the model say.
    skinMissing,
    skinSizeMismatch,
    playerWeaponMissing,
    playerIconMissing,
    skinExtension,
    count
};

inline constexpr size_t md2RuleCount = size_t(Md2RuleId::count);

struct Md2Rule {
    const char* name;  // short and stable: printed, written to JSON, looked up
    Md2Severity severity;
    uint8_t engines;          // md2Engine* bits
    const char* description;  // one line
};

extern const Md2Rule md2Rules[md2RuleCount];

inline const Md2Rule& md2Rule(Md2RuleId id)
{
    return md2Rules[size_t(id)];
}

// The rule of that name, or nullptr.
const Md2Rule* findMd2Rule(std::string_view name);

// "error", "warning", "note".
const char* md2SeverityName(Md2Severity severity);

// The engines named in a sentence: "Quake II", "Yamagi Quake II and Q2PRO", "Quake II, Yamagi Quake II and Q2PRO".
std::string md2EngineNames(uint8_t engines);

// One thing found in one model. The text names the value found and the limit, and the engines where they differ:
// "vertices: 2,304, over the 2,048 Quake II, Yamagi Quake II and Q2PRO load". A rule gives at most one finding per
// model; where it holds many times the text names the first and how many more.
struct Md2Finding {
    Md2RuleId rule;
    Md2Severity severity;
    std::string text;
};

// What the caller found around the model, for the rules the bytes alone cannot decide. Facts left out are not
// checked.
struct Md2SkinFact {
    std::string name;  // as the model or the folder names it
    bool found = false;
    int32_t width = 0;  // the picture's size, when found
    int32_t height = 0;
    bool extensionMatches = true;  // the content is the format the name's extension says
};

struct Md2Surroundings {
    std::vector<Md2SkinFact> skins;
    bool playerModel = false;                   // the model is a tris.md2 in its own folder, as players/NAME/tris.md2
    bool weaponFound = false;                   // with playerModel: weapon.md2 is beside it
    std::vector<std::string> skinsWithoutIcon;  // with playerModel: skin names (no extension) with no NAME_i picture
};

// Room the checker reuses from one model to the next, so checking many models allocates once.
struct Md2CheckWork {
    std::vector<uint8_t> marks;
    std::vector<uint64_t> keys;
    std::vector<int32_t> order;
    std::vector<std::string> names;
};

// Checks the bytes of one MD2 file against every rule and appends the findings, in the table's order.
// surroundings may be nullptr.
void checkMd2Bytes(const uint8_t* bytes, size_t size, const Md2Surroundings* surroundings, Md2CheckWork& work,
                   std::vector<Md2Finding>& findings);

// The same with fresh room, returning the findings.
std::vector<Md2Finding> checkMd2Bytes(const uint8_t* bytes, size_t size, const Md2Surroundings* surroundings = nullptr);

// The rule a loader refusal falls under, and the finding for a file that could not be read at all.
Md2RuleId md2RuleForFault(Md2FaultKind kind);
Md2Finding md2FaultFinding(const Md2Fault& fault);

bool md2HasError(const std::vector<Md2Finding>& findings);

// Limits the engines' verdicts judge (model/md2Engines), which --check words per engine rather than as findings.
bool md2RuleIsEngineLimit(Md2RuleId rule);

// A model's facts for the engines' verdicts, from its bytes: the header, and where the triangles and texture
// coordinates lie inside the file, the welded corners and index pairs (else left unknown) and whether the first
// frame gives every corner one normal. skinFiles are the caller's. False when the bytes hold no MD2 header.
bool md2FactsOf(const uint8_t* bytes, size_t size, Md2ModelFacts& facts);
