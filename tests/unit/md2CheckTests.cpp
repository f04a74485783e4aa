// The MD2 checker: a table of small models made here, each breaking one rule (or sitting just inside a limit),
// with the rules each must fire and no others; the rule table itself; agreement with the loader; the real files.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "base/names.h"
#include "model/md2Check.h"
#include "support/md2Builder.h"
#include "support/testFiles.h"

namespace {

// Side of the square skin that cleanModel and cleanSurroundings share. The clean texture
// coordinates reach 64, exactly this edge, so "texcoord-outside" fires only once a case moves one
// to 65 or below 0.
constexpr int32_t skinSize = 64;

// Reinterprets the float's bits as a 32-bit word so texture coordinates can sit in the int32_t GL
// command list. For example, 0.5f becomes its IEEE bit pattern, not the integer 0.
int32_t floatWord(float value)
{
    return std::bit_cast<int32_t>(value);
}

// One strip of three per triangle, texture coordinates as drawing takes them: (texel + 0.5) / size.
std::vector<int32_t> stripsFor(const Md2Description& d)
{
    // Each triangle adds ten words: the count 3, then s, t and vertex for each corner. The four
    // triangles of cleanModel give 40 words plus the closing 0, so 41 words.
    std::vector<int32_t> words;
    for (const Md2BuildTriangle& triangle : d.triangles) {
        words.push_back(3);
        for (int k = 0; k < 3; ++k) {
            // at() throws when a triangle names a texture coordinate the list lacks, so a case
            // that breaks these indices must edit after the strips are built, or rebuild them with
            // valid indices.
            const Md2BuildTexCoord& coord = d.texCoords.at(size_t(triangle.texCoord[k]));
            // For example, on a 64-wide skin, s = 0 gives 0.5 / 64 = 0.0078125 and s = 64 gives
            // 64.5 / 64 = 1.0078125.
            words.push_back(floatWord((coord.s + 0.5f) / float(d.skinWidth)));
            words.push_back(floatWord((coord.t + 0.5f) / float(d.skinHeight)));
            words.push_back(triangle.vertex[k]);
        }
    }
    // The zero count ends the list. "GL commands without their 0" pops exactly this word.
    words.push_back(0);
    return words;
}

// The shift lands only in the x translation, so two frames with the same vertices still differ by
// it. That keeps "duplicate-frame" quiet until a case copies one translation onto the other.
Md2BuildFrame frameNamed(const std::string& name, float shift, std::vector<Md2BuildVertex> vertices)
{
    Md2BuildFrame frame;
    frame.name = name;
    frame.translate[0] = shift;
    frame.vertices = std::move(vertices);
    return frame;
}

// A tetrahedron in two keyframes of one run, each vertex with its own texture coordinate, one skin, and GL
// commands drawing every triangle: sound in every respect the checker looks at.
Md2Description cleanModel()
{
    Md2Description d;
    d.skinWidth = skinSize;
    d.skinHeight = skinSize;
    d.skins = {"models/test/skin.pcx"};
    // The coordinates sit at 0 and 64 on a 64 by 64 skin: on its edges, still inside.
    d.texCoords = {{0, 0}, {64, 0}, {0, 64}, {64, 64}};
    // Each triangle's texture-coordinate indices equal its vertex indices, giving every vertex its
    // own coordinate. The four triangles are the tetrahedron's faces.
    d.triangles = {{{0, 1, 2}, {0, 1, 2}}, {{0, 2, 3}, {0, 2, 3}}, {{0, 3, 1}, {0, 3, 1}}, {{1, 3, 2}, {1, 3, 2}}};
    // The fourth field is the light-normal index. 161 sits just below the 162 that the case table
    // shows firing "normal-index".
    const std::vector<Md2BuildVertex> corners = {{0, 0, 0, 0}, {255, 0, 0, 12}, {0, 255, 0, 100}, {0, 0, 255, 161}};
    // "stand01" and "stand02" make one run of two keyframes, so "one-frame-run" stays quiet. The
    // shift of 4 keeps the two frames from being the same.
    d.frames = {frameNamed("stand01", 0.0f, corners), frameNamed("stand02", 4.0f, corners)};
    // Built last so the strips follow the final skin size and texture coordinates.
    d.glCommands = stripsFor(d);
    return d;
}

Md2Surroundings cleanSurroundings()
{
    // The one skin entry carries the name and 64 by 64 size of the model's skin, so the
    // surroundings rules about missing or mismatched skins stay quiet.
    Md2Surroundings around;
    around.skins = {{"models/test/skin.pcx", true, skinSize, skinSize}};
    // A player model with its weapon found, and no skins listed as lacking an icon, keeps the
    // player rules quiet while they stay armed for the cases that change these fields.
    around.playerModel = true;
    around.weaponFound = true;
    return around;
}

// count keyframes stand001..., each moved a little so no two are the same.
void setFrames(Md2Description& d, int count)
{
    // The corners are copied before clear(), which would destroy the frame they come from. front()
    // needs the description to hold at least one frame.
    const std::vector<Md2BuildVertex> corners = d.frames.front().vertices;
    d.frames.clear();
    for (int i = 0; i < count; ++i) {
        char name[16];
        // For example, i = 512 gives "stand513". Every name fits the 16-byte buffer with its
        // terminator, and the names all share the prefix "stand", so they make one numbered run.
        std::snprintf(name, sizeof name, "stand%03d", i + 1);
        // A shift of i gives frame 0 shift 0, frame 1 shift 1 and so on, so no frame repeats the
        // one before it.
        d.frames.push_back(frameNamed(name, float(i), corners));
    }
}

void setVertices(Md2Description& d, std::vector<Md2BuildVertex> vertices)
{
    // Every frame gets the same vertex list, so the per-frame vertex counts always agree.
    for (Md2BuildFrame& frame : d.frames) {
        frame.vertices = vertices;
    }
}

// A triangle model of many vertices: count vertices spread over triangles of three,
// all at one non-degenerate shape, with GL commands for the first triangle only.
void setVertexCount(Md2Description& d, int count)
{
    std::vector<Md2BuildVertex> vertices;
    for (int i = 0; i < count; ++i) {
        const int corner = i % 3;
        // Corner 0 lands at (10, 0, 0), corner 1 at (20, 0, 0) and corner 2 at (10, 20, 0). Each
        // triple therefore has the same nonzero area, and all share normal 5.
        vertices.push_back({uint8_t(corner == 1 ? 20 : 10), uint8_t(corner == 2 ? 20 : 0), 0, 5});
    }
    setVertices(d, vertices);
    // Three texture coordinates serve every triangle, so only the vertex count grows.
    d.texCoords = {{0, 0}, {64, 0}, {0, 64}};
    d.triangles.clear();
    // A corner past the last vertex takes the first vertex of its shape instead.
    const auto vertexAt = [count](int i) { return int16_t(i < count ? i : i % 3); };
    // The loop steps by three, giving count / 3 triangles rounded up. For 2048 vertices the last
    // triangle starts at 2046 and its third corner, 2048, wraps to vertex 2048 % 3 = 2, which is
    // the same corner position, so the shape keeps its area.
    for (int i = 0; i < count; i += 3) {
        d.triangles.push_back({{vertexAt(i), vertexAt(i + 1), vertexAt(i + 2)}, {0, 1, 2}});
    }
    // One terminated strip over vertices 0, 1 and 2, with every coordinate at 0.5. The "2,048
    // vertices" case expects no finding with only this first triangle drawn.
    d.glCommands = {3,
                    floatWord(0.5f),
                    floatWord(0.5f),
                    0,
                    floatWord(0.5f),
                    floatWord(0.5f),
                    1,
                    floatWord(0.5f),
                    floatWord(0.5f),
                    2,
                    0};
}

// Three vertices and triangles whose corners each take a texture coordinate of their own, at distinct (s, t):
// cornerCount distinct (vertex, s, t) corners in all.
void setCorners(Md2Description& d, int cornerCount)
{
    // Three vertices at (0,0,0), (255,0,0) and (0,255,0) form one triangle with area, which every
    // generated triangle reuses.
    setVertices(d, {{0, 0, 0, 0}, {255, 0, 0, 0}, {0, 255, 0, 0}});
    d.texCoords.clear();
    for (int i = 0; i < cornerCount; ++i) {
        // Coordinate i sits at (i % 64, i / 64), so no two share a place. For example, index 4095
        // is at (63, 63) and index 4096 at (0, 64).
        d.texCoords.push_back({int16_t(i % 64), int16_t(i / 64)});
    }
    d.triangles.clear();
    // Each full triangle takes three fresh coordinates on vertices 0, 1 and 2, adding three new
    // (vertex, s, t) corners.
    for (int i = 0; i + 3 <= cornerCount; i += 3) {
        d.triangles.push_back({{0, 1, 2}, {int16_t(i), int16_t(i + 1), int16_t(i + 2)}});
    }
    // Whatever is left over joins corners seen before: texture coordinate i on vertex 0 or 1, then 2 again.
    const int left = cornerCount % 3;
    if (left > 0) {
        // For example, 4096 corners give 1365 full triangles (4095 corners) and left = 1. The
        // extra triangle pairs coordinate 4095 with vertex 0, which is new, while vertex 1 with
        // coordinate 1 and vertex 2 with coordinate 2 were already seen, so exactly one corner is
        // added. With left = 2, coordinates first and first + 1 are new and only vertex 2 repeats.
        const int16_t first = int16_t(cornerCount - left);
        d.triangles.push_back({{0, 1, 2}, {first, int16_t(left == 2 ? first + 1 : 1), 2}});
    }
    // Strips are built from a description holding the same version, skin size and texture
    // coordinates but only the first triangle, so the GL commands draw that triangle alone.
    // front() needs a triangle, so cornerCount must be at least 1.
    d.glCommands = stripsFor(
        Md2Description{d.version, d.skinWidth, d.skinHeight, {}, d.texCoords, {d.triangles.front()}, {}, {}, 0});
}

// A skin of another size, with the GL commands' coordinates made for it.
void resizeSkin(Md2Description& d, int32_t width, int32_t height)
{
    d.skinWidth = width;
    d.skinHeight = height;
    // Rebuilding the strips keeps the GL coordinates matching the header's new skin size, so the
    // size cases fire only their size rules.
    d.glCommands = stripsFor(d);
}

// Pads the file to exactly size bytes with GL command words after the terminator.
void padFileTo(Md2Description& d, size_t size)
{
    // The model is built once to learn its present size. The target must be at least that size and
    // differ from it by a multiple of 4: a smaller target wraps the unsigned subtraction, and a
    // remainder is dropped.
    const size_t now = buildMd2(d).size();
    // The zero words follow the terminator, so the commands still end where they did while the
    // file grows by four bytes per word.
    d.glCommands.insert(d.glCommands.end(), (size - now) / 4, 0);
}

// Puts one byte before the texture coordinates, moving every later section to an odd offset.
void shiftAfterSkins(std::vector<uint8_t>& bytes)
{
    // The offset is read before any edit, so the byte goes in at the original start of the texture
    // coordinates.
    const int32_t at = getS32le(bytes, md2Field::offsetTexCoords);
    bytes.insert(bytes.begin() + at, uint8_t{0});
    // Every offset from the texture coordinates onward, and the end offset, moves by one so each
    // section is still found, only at an odd offset. The skins, which come earlier, stay put.
    for (size_t field : {md2Field::offsetTexCoords, md2Field::offsetTriangles, md2Field::offsetFrames,
                         md2Field::offsetGlCommands, md2Field::offsetEnd}) {
        putS32le(bytes, field, getS32le(bytes, field) + 1);
    }
}

// One row of the table. Its edits run in order on the clean description, then on the built bytes,
// then on the clean surroundings, and expected is the exact set of rule names that must fire.
struct CheckCase {
    const char* label;
    std::function<void(Md2Description&)> editModel;
    std::function<void(std::vector<uint8_t>&)> editBytes;
    std::function<void(Md2Surroundings&)> editSurroundings;
    std::set<std::string> expected;
};

// The edits that change nothing, for rows that touch only one or two of the three stages.
const auto keepModel = [](Md2Description&) {};
const auto keepBytes = [](std::vector<uint8_t>&) {};
const auto keepSurroundings = [](Md2Surroundings&) {};

std::vector<CheckCase> checkCases()
{
    // A fresh table is built on each call. Several tests walk it, each building its own copy.
    return {
        {"a sound model", keepModel, keepBytes, keepSurroundings, {}},

        // The format.
        {"not IDP2", keepModel, [](auto& b) { b[0] = 'X'; }, keepSurroundings, {"not-md2"}},
        {"header cut short", keepModel, [](auto& b) { b.resize(40); }, keepSurroundings, {"cut-short"}},
        {"GL commands cut short",
         keepModel,
         [](auto& b) { b.resize(b.size() - 4); },
         keepSurroundings,
         {"cut-short", "end-offset"}},
        {"version 7", [](auto& d) { d.version = 7; }, keepBytes, keepSurroundings, {"version"}},
        {"negative skin count",
         keepModel,
         [](auto& b) { putS32le(b, md2Field::numSkins, -1); },
         keepSurroundings,
         {"negative-count"}},
        {"negative GL command count",
         keepModel,
         [](auto& b) { putS32le(b, md2Field::numGlCommands, -3); },
         keepSurroundings,
         {"negative-count"}},
        {"no frames",
         keepModel,
         [](auto& b) { putS32le(b, md2Field::numFrames, 0); },
         keepSurroundings,
         {"zero-count"}},
        {"triangles before the file",
         keepModel,
         [](auto& b) { putS32le(b, md2Field::offsetTriangles, -12); },
         keepSurroundings,
         {"offset-outside"}},
        {"frames after the file",
         keepModel,
         [](auto& b) { putS32le(b, md2Field::offsetFrames, int32_t(b.size())); },
         keepSurroundings,
         {"offset-outside"}},
        {"frame size too small for the vertices",
         keepModel,
         [](auto& b) { putS32le(b, md2Field::frameSize, 52); },
         keepSurroundings,
         {"frame-size"}},
        {"end offset past the file",
         keepModel,
         [](auto& b) { putS32le(b, md2Field::offsetEnd, int32_t(b.size()) + 4); },
         keepSurroundings,
         {"end-offset"}},
        {"end offset before the GL commands end",
         keepModel,
         [](auto& b) { putS32le(b, md2Field::offsetEnd, int32_t(b.size()) - 4); },
         keepSurroundings,
         {"end-offset"}},
        {"triangle names vertex 9 of 4",
         [](auto& d) { d.triangles[0].vertex[2] = 9; },
         keepBytes,
         keepSurroundings,
         {"vertex-index"}},
        {"triangle names texture coordinate 9 of 4",
         [](auto& d) { d.triangles[0].texCoord[2] = 9; },
         keepBytes,
         keepSurroundings,
         {"texcoord-index"}},
        {"skin name of 64 bytes",
         [](auto& d) { d.skins = {std::string(60, 'a') + ".pcx"}; },
         keepBytes,
         keepSurroundings,
         {"skin-name-unterminated"}},
        {"frame names of 16 bytes",
         [](auto& d) {
             // Both frames are renamed, at 16 characters each, so neither keeps a terminator in
             // the file. The row expects only "frame-name-unterminated" from them.
             d.frames[0].name = "standstandstan01";
             d.frames[1].name = "standstandstan02";
         },
         keepBytes,
         keepSurroundings,
         {"frame-name-unterminated"}},
        {"light-normal index 162",
         [](auto& d) { d.frames[1].vertices[2].normal = 162; },
         keepBytes,
         keepSurroundings,
         {"normal-index"}},
        {"GL commands without their 0",
         [](auto& d) { d.glCommands.pop_back(); },
         keepBytes,
         keepSurroundings,
         {"glcmds-unterminated"}},
        {"no GL commands", [](auto& d) { d.glCommands.clear(); }, keepBytes, keepSurroundings, {"glcmds-unterminated"}},
        {"strip running past the list",
         [](auto& d) { d.glCommands[0] = 30; },
         keepBytes,
         keepSurroundings,
         {"glcmds-overrun"}},
        {"fan of INT_MIN vertices",
         [](auto& d) { d.glCommands[0] = INT32_MIN; },
         keepBytes,
         keepSurroundings,
         {"glcmds-overrun"}},
        {"GL command names vertex 9",
         [](auto& d) { d.glCommands[3] = 9; },
         keepBytes,
         keepSurroundings,
         {"glcmds-vertex"}},
        {"GL command texture coordinate not a number",
         [](auto& d) { d.glCommands[1] = floatWord(std::nanf("")); },
         keepBytes,
         keepSurroundings,
         {"glcmds-texcoord"}},
        {"texture coordinate past the skin's edge",
         [](auto& d) { d.texCoords[1].s = 65; },
         keepBytes,
         keepSurroundings,
         {"texcoord-outside"}},
        {"negative texture coordinate",
         [](auto& d) { d.texCoords[2].t = -1; },
         keepBytes,
         keepSurroundings,
         {"texcoord-outside"}},
        {"GL command texture coordinate past the skin",
         [](auto& d) { d.glCommands[1] = floatWord(1.5f); },
         keepBytes,
         keepSurroundings,
         {"texcoord-outside"}},

        // The limits, each just inside and just past.
        {"4,096 triangles", [](auto& d) { d.triangles.resize(4096, d.triangles[0]); }, keepBytes, keepSurroundings, {}},
        {"4,097 triangles",
         [](auto& d) { d.triangles.resize(4097, d.triangles[0]); },
         keepBytes,
         keepSurroundings,
         {"triangles-limit"}},
        {"2,048 vertices", [](auto& d) { setVertexCount(d, 2048); }, keepBytes, keepSurroundings, {}},
        {"2,049 vertices",
         [](auto& d) { setVertexCount(d, 2049); },
         keepBytes,
         keepSurroundings,
         {"vertices-limit", "frame-size-limit"}},
        {"512 frames", [](auto& d) { setFrames(d, 512); }, keepBytes, keepSurroundings, {}},
        {"513 frames", [](auto& d) { setFrames(d, 513); }, keepBytes, keepSurroundings, {"frames-limit"}},
        {"32 skins", [](auto& d) { d.skins.resize(32, d.skins[0]); }, keepBytes, keepSurroundings, {}},
        {"33 skins", [](auto& d) { d.skins.resize(33, d.skins[0]); }, keepBytes, keepSurroundings, {"skins-limit"}},
        {"skin 480 tall",
         [](auto& d) { resizeSkin(d, 64, 480); },
         keepBytes,
         [](auto& s) { s.skins[0].height = 480; },
         {}},
        {"skin 481 tall",
         [](auto& d) { resizeSkin(d, 64, 481); },
         keepBytes,
         [](auto& s) { s.skins[0].height = 481; },
         {"skin-height-limit"}},
        {"model of 2 MiB", [](auto& d) { padFileTo(d, 2097152); }, keepBytes, keepSurroundings, {}},
        {"model 4 bytes over 2 MiB",
         [](auto& d) { padFileTo(d, 2097156); },
         keepBytes,
         keepSurroundings,
         {"model-size-limit"}},

        // What only some engines refuse, cut or draw wrong.
        {"skin 640 wide",
         [](auto& d) { resizeSkin(d, 640, 64); },
         keepBytes,
         [](auto& s) { s.skins[0].width = 640; },
         {}},
        {"skin 641 wide",
         [](auto& d) { resizeSkin(d, 641, 64); },
         keepBytes,
         [](auto& s) { s.skins[0].width = 641; },
         {"skin-size-limit"}},
        {"skin 0 wide",
         [](auto& d) { d.skinWidth = 0; },
         keepBytes,
         [](auto& s) { s.skins[0].width = 0; },
         {"skin-size-limit"}},
        {"frames of 8,232 bytes", [](auto& d) { d.framePadding = 8232 - 56; }, keepBytes, keepSurroundings, {}},
        {"frames of 8,236 bytes",
         [](auto& d) { d.framePadding = 8236 - 56; },
         keepBytes,
         keepSurroundings,
         {"frame-size-limit"}},
        {"sections at odd offsets", keepModel, shiftAfterSkins, keepSurroundings, {"alignment"}},
        {"4,096 distinct corners", [](auto& d) { setCorners(d, 4096); }, keepBytes, keepSurroundings, {}},
        {"4,097 distinct corners",
         [](auto& d) { setCorners(d, 4097); },
         keepBytes,
         keepSurroundings,
         {"corners-limit"}},
        // 338 triangles of distinct corners in 512 frames need 4,190,336 bytes, 339 need 4,202,688.
        {"Q2PRO memory just inside",
         [](auto& d) {
             // 338 triangles of three fresh corners give 1,014 corners, held in 512 frames.
             setCorners(d, 3 * 338);
             setFrames(d, 512);
         },
         keepBytes,
         keepSurroundings,
         {}},
        {"Q2PRO memory just past",
         [](auto& d) {
             // 339 triangles give 1,017 corners. The comment above the row puts their need just
             // past the memory limit.
             setCorners(d, 3 * 339);
             setFrames(d, 512);
         },
         keepBytes,
         keepSurroundings,
         {"memory-limit"}},
        {"two texture coordinates",
         [](auto& d) {
             // With only two coordinates left, every triangle is repointed at 0, 1, 1, and the
             // strips are rebuilt. The old strips' coordinate indices 2 and 3 would make at()
             // throw.
             d.texCoords.resize(2);
             for (auto& triangle : d.triangles) {
                 triangle.texCoord[0] = 0;
                 triangle.texCoord[1] = 1;
                 triangle.texCoord[2] = 1;
             }
             d.glCommands = stripsFor(d);
         },
         keepBytes,
         keepSurroundings,
         {"few-vertices"}},
        {"skin named .bmp",
         [](auto& d) { d.skins = {"models/test/skin.bmp"}; },
         keepBytes,
         keepSurroundings,
         {"skin-name"}},
        {"skin named without an extension",
         [](auto& d) { d.skins = {"models/test.d/skin"}; },
         keepBytes,
         keepSurroundings,
         {"skin-name"}},
        {"skin with no name", [](auto& d) { d.skins = {""}; }, keepBytes, keepSurroundings, {"skin-name"}},

        // Quality.
        {"triangle repeating a vertex",
         [](auto& d) { d.triangles[0].vertex[1] = 0; },
         keepBytes,
         keepSurroundings,
         {"degenerate-triangle"}},
        {"triangle with no area in any frame",
         [](auto& d) {
             // The fourth vertex moves to (100, 0, 0), on the line from vertex 0 to vertex 1, now
             // at (200, 0, 0). The triangle on vertices 0, 3 and 1 has no area in either frame.
             setVertices(d, {{0, 0, 0, 0}, {200, 0, 0, 0}, {0, 255, 0, 0}, {100, 0, 0, 0}});
         },
         keepBytes,
         keepSurroundings,
         {"degenerate-triangle"}},
        {"triangle flat in one frame only",
         [](auto& d) {
             // Only frame 1 lifts vertex 3 to z = 9. The row expects nothing, so a triangle flat
             // in just one frame is not reported.
             d.frames[0].vertices = {{0, 0, 0, 0}, {200, 0, 0, 0}, {0, 255, 0, 0}, {100, 0, 0, 0}};
             d.frames[1].vertices = {{0, 0, 0, 0}, {200, 0, 0, 0}, {0, 255, 0, 0}, {100, 0, 9, 0}};
         },
         keepBytes,
         keepSurroundings,
         {}},
        {"vertex on no triangle",
         [](auto& d) {
             // The extra vertex is added to every frame, so the counts still agree, and no
             // triangle names index 4.
             for (auto& frame : d.frames) frame.vertices.push_back({1, 2, 3, 4});
         },
         keepBytes,
         keepSurroundings,
         {"unused-vertex"}},
        {"texture coordinate on no triangle",
         [](auto& d) {
             // Texture coordinate 4 is added after the strips were built, and no triangle names
             // it.
             d.texCoords.push_back({5, 5});
         },
         keepBytes,
         keepSurroundings,
         {"unused-texcoord"}},
        {"frame without a name",
         [](auto& d) {
             // The keyframes become stand001, stand002, stand003 and an unnamed one. The empty
             // name also stands as a run of one beside the run of three, hence the second expected
             // rule.
             setFrames(d, 4);
             d.frames[3].name = "";
         },
         keepBytes,
         keepSurroundings,
         {"unnamed-frame", "one-frame-run"}},
        {"two runs of the same names",
         [](auto& d) {
             // The names read stand001, stand002, stand001, stand002. The drop back to 1 starts a
             // second run with the same frame names, which "duplicate-frame-name" reports.
             setFrames(d, 4);
             d.frames[2].name = "stand001";
             d.frames[3].name = "stand002";
         },
         keepBytes,
         keepSurroundings,
         {"duplicate-frame-name"}},
        {"frame the same as the one before",
         [](auto& d) { d.frames[1].translate[0] = d.frames[0].translate[0]; },
         keepBytes,
         keepSurroundings,
         {"duplicate-frame"}},
        {"run of one keyframe beside a longer one",
         [](auto& d) {
             // stand001 and stand002 make a run of two, and "jump", having no digits, makes a run
             // of one beside it.
             setFrames(d, 3);
             d.frames[2].name = "jump";
         },
         keepBytes,
         keepSurroundings,
         {"one-frame-run"}},
        // Names that make no run at all (FRAME000..., the game's lists give its runs): one run of every keyframe.
        {"names that make no run",
         [](auto& d) {
             // Names ending in dots carry no trailing number, so each keyframe makes a run of its
             // own. The row expects no "one-frame-run" for them.
             setFrames(d, 3);
             d.frames[0].name = "FRAME 000...";
             d.frames[1].name = "FRAME 001...";
             d.frames[2].name = "FRAME 002...";
         },
         keepBytes,
         keepSurroundings,
         {}},

        // The files around the model.
        {"skin not found", keepModel, keepBytes, [](auto& s) { s.skins[0].found = false; }, {"skin-missing"}},
        {"skin picture of another size",
         keepModel,
         keepBytes,
         [](auto& s) { s.skins[0].width = 128; },
         {"skin-size-mismatch"}},
        {"skin picture of no size read", keepModel, keepBytes, [](auto& s) { s.skins[0].width = -1; }, {}},
        {"skin of another format than its extension",
         keepModel,
         keepBytes,
         [](auto& s) { s.skins[0].extensionMatches = false; },
         {"skin-extension"}},
        {"player model without weapon.md2",
         keepModel,
         keepBytes,
         [](auto& s) { s.weaponFound = false; },
         {"player-weapon-missing"}},
        {"player skin without its icon",
         keepModel,
         keepBytes,
         [](auto& s) {
             // Two skins lacking icons still give the one rule, since the comparison is by rule
             // name.
             s.skinsWithoutIcon = {"grunt", "ctf_r"};
         },
         {"player-icon-missing"}},
        {"a lone model needs no weapon or icons",
         keepModel,
         keepBytes,
         [](auto& s) {
             // Once the model is not a player model, the missing weapon and icon fire nothing.
             s.playerModel = false;
             s.weaponFound = false;
             s.skinsWithoutIcon = {"grunt"};
         },
         {}},
    };
}

std::vector<uint8_t> caseBytes(const CheckCase& row)
{
    // Every row starts from the sound model, so its expected set names only what its own edits
    // break.
    Md2Description d = cleanModel();
    row.editModel(d);
    // Byte edits run on the built file, so they can produce what buildMd2 itself would not write,
    // such as offsets past the end or negative counts.
    std::vector<uint8_t> bytes = buildMd2(d);
    row.editBytes(bytes);
    return bytes;
}

Md2Surroundings caseSurroundings(const CheckCase& row)
{
    Md2Surroundings around = cleanSurroundings();
    row.editSurroundings(around);
    return around;
}

std::set<std::string> ruleNames(const std::vector<Md2Finding>& findings)
{
    // A set, so repeated findings of one rule collapse and their order is ignored. The order is
    // checked separately.
    std::set<std::string> names;
    for (const Md2Finding& finding : findings) {
        names.insert(md2Rule(finding.rule).name);
    }
    return names;
}

std::string describe(const std::vector<Md2Finding>& findings)
{
    std::string text;
    for (const Md2Finding& finding : findings) {
        // One indented line per finding, appended to failure messages to show what did fire.
        text += std::string("\n  ") + md2Rule(finding.rule).name + ": " + finding.text;
    }
    return text;
}

const Md2Finding* findingFor(const std::vector<Md2Finding>& findings, Md2RuleId rule)
{
    // Gives the first finding of the rule, or null when none fired.
    for (const Md2Finding& finding : findings) {
        if (finding.rule == rule) {
            return &finding;
        }
    }
    return nullptr;
}

// With no surroundings passed, the pointer stays null.
std::vector<Md2Finding> checkBytes(const std::vector<uint8_t>& bytes, const Md2Surroundings* around = nullptr)
{
    return checkMd2Bytes(bytes.data(), bytes.size(), around);
}

}  // namespace

TEST(Md2Check, EachModelFiresExactlyItsRules)
{
    for (const CheckCase& row : checkCases()) {
        SCOPED_TRACE(row.label);
        const std::vector<uint8_t> bytes = caseBytes(row);
        const Md2Surroundings around = caseSurroundings(row);
        const std::vector<Md2Finding> findings = checkBytes(bytes, &around);
        // Compares sets of names: a missing rule or any extra rule fails the row.
        EXPECT_EQ(ruleNames(findings), row.expected) << describe(findings);
        for (const Md2Finding& finding : findings) {
            // Each finding must carry the severity its rule has in the table.
            EXPECT_EQ(finding.severity, md2Rule(finding.rule).severity);
            EXPECT_FALSE(finding.text.empty());
        }
        // Findings must come out ordered by rule id, as std::is_sorted checks pairwise.
        EXPECT_TRUE(std::is_sorted(findings.begin(), findings.end(),
                                   [](const Md2Finding& a, const Md2Finding& b) { return a.rule < b.rule; }));
    }
}

TEST(Md2Check, EveryRuleHasAModelThatFiresIt)
{
    // Bytes already in memory cannot fail to open, so the rule behind cannotOpen is counted
    // through the fault map instead of through a row.
    std::set<std::string> fired = {md2Rule(md2RuleForFault(Md2FaultKind::cannotOpen)).name};
    for (const CheckCase& row : checkCases()) {
        fired.insert(row.expected.begin(), row.expected.end());
    }
    // Every rule in md2Rules must appear in some row's expected set, so a rule added to the table
    // without a case fails here.
    for (const Md2Rule& rule : md2Rules) {
        EXPECT_TRUE(fired.count(rule.name)) << rule.name;
    }
}

TEST(Md2Check, SoundModelWithoutSurroundingsFiresNothing)
{
    // Without surroundings, the sound model gives no finding at all.
    EXPECT_TRUE(checkBytes(buildMd2(cleanModel())).empty());
}

// One work record carried across every model must give what fresh room gives: nothing leaks between models.
TEST(Md2Check, ReusedWorkGivesTheSameFindings)
{
    // One work record serves both passes over every row, so anything it kept from an earlier model
    // would show up as a difference from a fresh check.
    Md2CheckWork work;
    for (int pass = 0; pass < 2; ++pass) {
        for (const CheckCase& row : checkCases()) {
            SCOPED_TRACE(row.label);
            const std::vector<uint8_t> bytes = caseBytes(row);
            const Md2Surroundings around = caseSurroundings(row);
            std::vector<Md2Finding> reused;
            // This overload fills the given vector using the shared work. The findings are
            // compared rule by rule and text by text, in order, with a call that has none.
            checkMd2Bytes(bytes.data(), bytes.size(), &around, work, reused);
            const std::vector<Md2Finding> fresh = checkBytes(bytes, &around);
            ASSERT_EQ(reused.size(), fresh.size());
            for (size_t i = 0; i < fresh.size(); ++i) {
                EXPECT_EQ(reused[i].rule, fresh[i].rule);
                EXPECT_EQ(reused[i].text, fresh[i].text);
            }
        }
    }
}

// Whatever the loader refuses, the checker calls an error, under the rule the loader's fault maps to.
TEST(Md2Check, AnErrorWhereverTheLoaderRefuses)
{
    for (const CheckCase& row : checkCases()) {
        SCOPED_TRACE(row.label);
        const std::vector<uint8_t> bytes = caseBytes(row);
        Md2Fault fault;
        // The loader runs on each row's bytes, and the model it returns is freed at once; only
        // whether it refused matters.
        Md2Model* model = parseMd2Model(bytes.data(), bytes.size(), &fault);
        freeMd2Model(model);
        // Rows the loader accepts test nothing here.
        if (model != nullptr) {
            continue;
        }
        const std::vector<Md2Finding> findings = checkBytes(bytes);
        EXPECT_TRUE(md2HasError(findings));
        // The loader calls a section that starts past the end cut short; the checker says where it starts.
        const std::set<std::string> names = ruleNames(findings);
        // The one allowed mismatch: the loader reports a section that starts past the end as cut
        // short, while the checker reports where it starts.
        const bool startsOutside = fault.kind == Md2FaultKind::sectionCutShort && names.count("offset-outside");
        EXPECT_TRUE(names.count(md2Rule(md2RuleForFault(fault.kind)).name) || startsOutside)
            << fault.text << describe(findings);
    }
}

TEST(Md2Check, TextsNameTheValueTheLimitAndTheEngines)
{
    Md2Description d = cleanModel();
    // 2,304 vertices, 256 over the limit of 2,048, so the text shows the value and the limit with
    // thousands separators.
    setVertexCount(d, 2304);
    const std::vector<Md2Finding> findings = checkBytes(buildMd2(d));
    const Md2Finding* vertices = findingFor(findings, Md2RuleId::verticesLimit);
    ASSERT_NE(vertices, nullptr);
    EXPECT_EQ(vertices->severity, Md2Severity::error);
    EXPECT_EQ(vertices->text, "vertices: 2,304, over the 2,048 Quake II, Yamagi Quake II and Q2PRO load");

    Md2Description skins = cleanModel();
    // 40 skins, eight over the limit of 32, where the engines named in the text act differently.
    skins.skins.resize(40, skins.skins[0]);
    const std::vector<Md2Finding> skinFindings = checkBytes(buildMd2(skins));
    const Md2Finding* cut = findingFor(skinFindings, Md2RuleId::skinsLimit);
    ASSERT_NE(cut, nullptr);
    EXPECT_NE(cut->text.find("skins: 40, over the 32"), std::string::npos) << cut->text;
    EXPECT_NE(cut->text.find("Yamagi Quake II keeps the first 32"), std::string::npos) << cut->text;
    EXPECT_NE(cut->text.find("Q2PRO refuses"), std::string::npos) << cut->text;
}

// A rule that holds many times gives one finding: its first case and how many more.
TEST(Md2Check, ManyCasesOfARuleMakeOneFinding)
{
    Md2Description d = cleanModel();
    // Three bad vertex indices in all: 40 on triangle 1, then 7 and -2 on triangle 3. The one
    // finding names the first and counts the other two as "2 more".
    d.triangles[1].vertex[0] = 40;
    d.triangles[3].vertex[2] = -2;
    d.triangles[3].vertex[1] = 7;
    const std::vector<Md2Finding> findings = checkBytes(buildMd2(d));
    ASSERT_EQ(findings.size(), 1u) << describe(findings);
    EXPECT_EQ(findings[0].text,
              "triangle 1 uses vertex 40 of 4 (and 2 more): Quake II and Yamagi Quake II read outside the frame, "
              "Q2PRO drops the triangle");
}

TEST(Md2Check, NamesFromTheFileArePrintable)
{
    Md2Description d = cleanModel();
    // Both bytes after the slash are unprintable, and each must be shown as '?'.
    d.skins = {"skins/\x01\xff"};
    const std::vector<Md2Finding> findings = checkBytes(buildMd2(d));
    const Md2Finding* name = findingFor(findings, Md2RuleId::skinName);
    ASSERT_NE(name, nullptr);
    EXPECT_NE(name->text.find("'skins/?"
                              "?'"),
              std::string::npos)
        << name->text;
}

TEST(Md2Check, EmptyAndNullBytesAreNotMd2)
{
    // No bytes, even with a nonzero size claimed, count as "not-md2".
    EXPECT_EQ(ruleNames(checkMd2Bytes(nullptr, 0)), std::set<std::string>{"not-md2"});
    EXPECT_EQ(ruleNames(checkMd2Bytes(nullptr, 100)), std::set<std::string>{"not-md2"});
    const uint8_t ident[] = {'I', 'D', 'P', '2'};
    // The four identifying bytes alone get past the identity check and fail only as "cut-short".
    EXPECT_EQ(ruleNames(checkMd2Bytes(ident, sizeof ident)), std::set<std::string>{"cut-short"});
}

TEST(Md2CheckRules, NamesAreUniqueShortAndFound)
{
    std::set<std::string> names;
    for (const Md2Rule& rule : md2Rules) {
        ASSERT_NE(rule.name, nullptr);
        const std::string name = rule.name;
        // insert() reports false on a repeated name, which fails the test with that name.
        EXPECT_TRUE(names.insert(name).second) << name;
        EXPECT_LE(name.size(), 24u) << name;
        // Names may hold only lowercase letters, digits and hyphens, up to 24 characters.
        EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-"), std::string::npos) << name;
        EXPECT_EQ(findMd2Rule(name), &rule);
        EXPECT_NE(rule.engines, 0);
        // Each rule must name at least one engine and no bit outside md2EnginesAll.
        EXPECT_EQ(rule.engines & ~md2EnginesAll, 0);
        EXPECT_GT(std::string(rule.description).size(), 10u) << name;
    }
    EXPECT_EQ(findMd2Rule("no-such-rule"), nullptr);
}

// A severity decides --check's exit status, so a rule that moves between them is a change someone must mean: one
// rule of each kind a model may well have, pinned.
TEST(Md2CheckRules, SeveritiesStayWhatTheyAre)
{
    // Each pair pins one rule's severity by name; comparing the severities' names makes a failure
    // print words, not numbers.
    const std::pair<const char*, Md2Severity> cases[] = {
        {"duplicate-frame-name", Md2Severity::warning}, {"duplicate-frame", Md2Severity::note},
        {"one-frame-run", Md2Severity::note},           {"unnamed-frame", Md2Severity::warning},
        {"unused-vertex", Md2Severity::note},           {"skin-size-limit", Md2Severity::warning},
        {"degenerate-triangle", Md2Severity::warning},  {"vertices-limit", Md2Severity::error},
    };
    for (const auto& [name, severity] : cases) {
        const Md2Rule* rule = findMd2Rule(name);
        ASSERT_NE(rule, nullptr) << name;
        EXPECT_EQ(md2SeverityName(rule->severity), std::string(md2SeverityName(severity))) << name;
    }
}

TEST(Md2CheckRules, FaultsMapToRulesOfTheirKind)
{
    const std::pair<Md2FaultKind, const char*> cases[] = {
        {Md2FaultKind::cannotOpen, "unreadable"},
        {Md2FaultKind::readError, "unreadable"},
        {Md2FaultKind::noMemory, "unreadable"},
        {Md2FaultKind::tooLarge, "model-size-limit"},
        {Md2FaultKind::notMd2, "not-md2"},
        {Md2FaultKind::headerCutShort, "cut-short"},
        {Md2FaultKind::sectionCutShort, "cut-short"},
        {Md2FaultKind::negativeVertexCount, "negative-count"},
        {Md2FaultKind::negativeGlCommandCount, "negative-count"},
        {Md2FaultKind::frameTooSmall, "frame-size"},
        {Md2FaultKind::tooMuchPreparation, "frames-limit"},
        {Md2FaultKind::sectionBeforeStart, "offset-outside"},
        {Md2FaultKind::vertexIndexOutOfRange, "vertex-index"},
        {Md2FaultKind::texCoordIndexOutOfRange, "texcoord-index"},
    };
    for (const auto& [kind, name] : cases) {
        EXPECT_STREQ(md2Rule(md2RuleForFault(kind)).name, name);
        // Every loader fault maps to a rule that is an error, since the loader refusing a model
        // means engines cannot use it.
        EXPECT_EQ(md2Rule(md2RuleForFault(kind)).severity, Md2Severity::error);
    }
    Md2Fault fault;
    fault.kind = Md2FaultKind::cannotOpen;
    // The fault's text must pass through to the finding unchanged.
    std::snprintf(fault.text, sizeof fault.text, "cannot open: No such file or directory");
    const Md2Finding finding = md2FaultFinding(fault);
    EXPECT_EQ(finding.rule, Md2RuleId::unreadable);
    EXPECT_EQ(finding.severity, Md2Severity::error);
    EXPECT_EQ(finding.text, "cannot open: No such file or directory");
    EXPECT_TRUE(md2HasError({finding}));
    // A finding of note severity alone does not count as an error.
    EXPECT_FALSE(md2HasError({{Md2RuleId::unusedVertex, Md2Severity::note, "x"}}));
}

TEST(Md2CheckRules, EnginesAndSeveritiesInWords)
{
    EXPECT_EQ(md2EngineNames(md2EngineQuake2), "Quake II");
    EXPECT_EQ(md2EngineNames(md2EngineYamagi | md2EngineQ2pro), "Yamagi Quake II and Q2PRO");
    EXPECT_EQ(md2EngineNames(md2EnginesAll), "Quake II, Yamagi Quake II and Q2PRO");
    EXPECT_STREQ(md2SeverityName(Md2Severity::error), "error");
    EXPECT_STREQ(md2SeverityName(Md2Severity::warning), "warning");
    EXPECT_STREQ(md2SeverityName(Md2Severity::note), "note");
}

TEST(Md2CheckRules, CountsHaveThousandsSeparators)
{
    // INT64_MIN has no positive counterpart in int64_t, so formatting it tests the sign's edge.
    const std::pair<int64_t, const char*> cases[] = {
        {0, "0"},        {7, "7"},          {999, "999"},           {1000, "1,000"},
        {2304, "2,304"}, {-1000, "-1,000"}, {1234567, "1,234,567"}, {INT64_MIN, "-9,223,372,036,854,775,808"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(formatCount(value), text);
    }
}

TEST(Md2Check, RealFilesGiveTheirKnownFindings)
{
    // Skipped when the fixture files are absent.
    SKIP_WITHOUT_FIXTURES();
    const std::pair<const char*, std::set<std::string>> cases[] = {
        // Its one skin is a .bmp, which the original game does not load.
        {"dolphin.md2", {"skin-name"}},
        {"flag.md2", {}},
        // Triangles 243 and 331 lie on a line in all twelve keyframes.
        {"horse.md2", {"degenerate-triangle"}},
        // Zero vertices per frame, a triangle on vertices that do not exist, no GL commands, a frame with no name.
        {"zero_vertices.md2", {"zero-count", "vertex-index", "glcmds-unterminated", "unnamed-frame"}},
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        // Each fixture is read from the md2 folder. An empty read fails the case, not the rule
        // check.
        const std::vector<uint8_t> bytes = readWholeFile(fixturePath(std::string("md2/") + name));
        ASSERT_FALSE(bytes.empty());
        const std::vector<Md2Finding> findings = checkBytes(bytes);
        EXPECT_EQ(ruleNames(findings), expected) << describe(findings);
    }
}

// The engines' facts from the bytes: corners welded by (vertex, s, t), which two texture coordinates at one place
// share, and index pairs by (vertex, texture coordinate index), which they do not; a triangle naming what the model
// lacks is left out; the first frame's normals decide whether Q2RTX keeps every corner.
TEST(Md2Facts, WeldsCornersAndIndexPairsFromTheBytes)
{
    Md2Description d;
    d.skins = {"a.pcx"};
    d.texCoords = {{0, 0}, {8, 0}, {0, 8}, {0, 8}};  // 2 and 3 at one place
    // The third triangle names vertex 9 of 4, so it is left out of the welded counts.
    d.triangles = {{{0, 1, 2}, {0, 1, 2}}, {{0, 2, 3}, {0, 3, 1}}, {{0, 1, 9}, {0, 1, 2}}};
    Md2BuildFrame frame;
    frame.vertices = {{0, 0, 0, 5}, {9, 0, 0, 5}, {0, 9, 0, 5}, {0, 0, 9, 5}};
    d.frames = {frame, frame};
    // Only the terminator, since the facts come from the triangles, not from the GL commands.
    d.glCommands = {0};
    std::vector<uint8_t> bytes = buildMd2(d);

    Md2ModelFacts facts;
    ASSERT_TRUE(md2FactsOf(bytes.data(), bytes.size(), facts));
    EXPECT_EQ(facts.vertices, 4);
    EXPECT_EQ(facts.triangles, 3);
    EXPECT_EQ(facts.frames, 2);
    EXPECT_EQ(facts.skins, 1);
    // The size is taken from the bytes given, as the whole buffer's length.
    EXPECT_EQ(facts.fileSize, int64_t(bytes.size()));
    // Corners (0,0,0) (1,8,0) (2,0,8) (2,0,8)=(2,t3) (3,8,0): 4 distinct; pairs (0,0) (1,1) (2,2) (2,3) (3,1): 5.
    EXPECT_EQ(facts.weldedCorners, 4);
    EXPECT_EQ(facts.weldedIndexPairs, 5);
    // Every vertex of the first frame has normal 5 here.
    EXPECT_TRUE(facts.sameNormals);

    // Changing one normal of the first frame is enough to make sameNormals false.
    d.frames[0].vertices[3].normal = 6;
    bytes = buildMd2(d);
    ASSERT_TRUE(md2FactsOf(bytes.data(), bytes.size(), facts));
    EXPECT_FALSE(facts.sameNormals);

    // Triangles past the file's end leave the welded counts unknown, for the rules that need them to pass over.
    bytes.resize(size_t(md2HeaderSize) + 70);
    Md2ModelFacts cut;
    ASSERT_TRUE(md2FactsOf(bytes.data(), bytes.size(), cut));
    // -1 marks the welded counts as unknown.
    EXPECT_EQ(cut.weldedCorners, -1);
    EXPECT_EQ(cut.weldedIndexPairs, -1);
    // 40 bytes are too few for a header, the same cut that the "header cut short" row reports, so
    // no facts come back.
    EXPECT_FALSE(md2FactsOf(bytes.data(), 40, cut));
}
