// Writing MD2 files in steps, each on plain arrays: quantising keyframes into boxes, the nearest of the format's
// normals, smooth normals from the triangles, GL command strips and fans, and the layout of header and sections.
// The converter (convert/md2Write.h) and the default-model generator both write through these; Md2Source is the
// plain in-memory model the generator and the tests' fixtures hand over whole. GL-free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "model/md2.h"

// ---- quantise ----

// What a keyframe's bytes decode through: md2DecodedCoordinate(byte, scale[a], translate[a]) on file axis a.
struct Md2Box {
    float scale[3] = {};
    float translate[3] = {};
};

// The box around count positions: translate the lowest corner, scale the extent over 255 (0 on a flat axis,
// where every byte is 0 and decodes to translate exactly). No positions give the box at the origin.
Md2Box md2BoxAround(const Vec3* positions, size_t count);

// Whether every coordinate is a finite number.
bool md2AllFinite(const Vec3* positions, size_t count);

// The byte whose decoded value lies nearest to coordinate, the lower of two equally near; error is where that
// byte lands less coordinate. A scale of 0 or less (or not a number) gives byte 0. Not-a-number and values beyond
// the box land on the nearer end.
uint8_t md2Quantise(float coordinate, float scale, float translate, float& error);

// A vertex's three bytes in one more keyframe folded into what its bytes so far hash to: welding compares vertices
// keyframe by keyframe only where these match.
inline uint64_t md2HashNext(uint64_t hash, uint64_t bytes)
{
    hash = (hash ^ bytes) * 0x9e3779b97f4a7c15ull;
    return hash ^ (hash >> 29);
}

// One keyframe's count positions into their bytes, each vertex's three at frameBytes + 3 * v; each vertex's bytes
// folded into hash[v], and the largest squared distance it lands from its pose kept in vertexError[v].
void md2QuantiseFrame(const Vec3* pose, size_t count, const Md2Box& box, uint8_t* frameBytes, float* vertexError,
                      uint64_t* hash);
// The same one coordinate at a time through md2Quantise: the reference the SSE2 path (four vertices at once,
// which makes MD2s about a fifth faster) must match byte for byte. BREVANT_MD2_SCALAR builds the reference alone.
void md2QuantiseFrameScalar(const Vec3* pose, size_t count, const Md2Box& box, uint8_t* frameBytes, float* vertexError,
                            uint64_t* hash);

// ---- normals ----

// The index into md2VertexNormals nearest in direction to normal (which need not be unit length): the first of
// the highest dot products, as a scan of the whole table finds it.
uint8_t nearestMd2Normal(const Vec3& normal);
// The same for count normals at once: out[i] for normals[i].
void nearestMd2Normals(const Vec3* normals, size_t count, uint8_t* out);
// The same for count vectors of four floats each (the fourth ignored), each index written to out[4 * v + 3], as
// a keyframe's packed vertices hold it.
void nearestMd2NormalsInto(const float* vectors, size_t count, uint8_t* out);
// Builds the lookup's table now rather than at the first lookup, so a worker can build it beside others' work.
void warmMd2NormalLookup();

// Per vertex, the triangles it is a corner of, once per corner, in the order of the triangles and their corners:
// the order its smooth normal sums them in.
struct Md2Incidence {
    std::vector<int32_t> start;  // per vertex, where its triangles begin; one more closes the last
    std::vector<int32_t> triangle;
};
// corners: three vertex indices a triangle, each below vertexCount.
Md2Incidence md2IncidenceOf(const std::vector<int32_t>& corners, size_t vertexCount);

// Every triangle's face vector, four floats a triangle (the fourth 0), corners indexing pose:
// clockwise seen from outside, so (c - a) x (b - a) points out; its length is twice the area.
void md2FaceVectors(const std::vector<int32_t>& corners, const Vec3* pose, float* faces);

// Every vertex's area-weighted normal, four floats a vertex (the fourth 0): its triangles' face vectors summed from
// zero in incidence order.
void md2SmoothNormals(const Md2Incidence& incidence, const float* faces, float* smooth);

// ---- GL commands ----

// A strip-or-fan corner: one vertex with the texture coordinate it carries there.
struct Md2Corner {
    int32_t vertex;
    int32_t texCoord;
};

struct Md2GlCommandCounts {
    int32_t strips = 0;
    int32_t fans = 0;
};

// Greedy strips and fans over triangles given as indices into cornerTable, three a triangle in the file's order:
// each triangle not yet drawn starts the longest strip or fan from any of its corners (strips first, then
// rotations in order, the first longest kept); a neighbour joins when it shares the two corners of the edge, the
// lowest-numbered free one first. Each corner is written (float s, float t, int vertex) with
// s = (texel + 0.5) / skinWidth (0 without a skin size or coordinate); a strip of n counted n, a fan -n, and the list
// ends with 0.
std::vector<int32_t> md2GlCommands(const std::vector<int32_t>& triangleCorners,
                                   const std::vector<Md2Corner>& cornerTable, const std::vector<Md2TexCoord>& texCoords,
                                   int32_t skinWidth, int32_t skinHeight, Md2GlCommandCounts& counts);

// ---- layout ----

// A header with the counts given (ident, version and skin size too) gets its frame size and every offset, the
// sections back to back in the file's order: skins, texture coordinates, triangles, frames, GL commands. False
// when the file would pass 2 GB.
bool md2LayOut(Md2Header& header);

// A NUL-padded name field of fieldSize bytes at out, the name cut to leave its terminating zero.
void putMd2Name(uint8_t* out, const std::string& name, int64_t fieldSize);

// A keyframe's head at out: scale, translate and the name (cut to 15 characters).
void putMd2FrameHead(uint8_t* out, const Md2Box& box, const std::string& name);

// The file up to the frames (header, skins, texture coordinates and triangles) into bytes, sized to hold the
// whole file: the frames and GL commands go in place at header.offsetFrames and header.offsetGlCommands after.
void putMd2Sections(const Md2Header& header, const std::vector<std::string>& skins,
                    const std::vector<Md2TexCoord>& texCoords, const std::vector<Md2Triangle>& triangles,
                    std::vector<uint8_t>& bytes);

// The GL command words at header.offsetGlCommands in bytes.
void putMd2GlCommands(const Md2Header& header, const std::vector<int32_t>& commands, std::vector<uint8_t>& bytes);

// ---- a whole model held in memory ----

// Both vectors in the file's own axes (Z up). The normal need not be unit length.
struct Md2SourceVertex {
    Vec3 position;
    Vec3 normal;
};

struct Md2SourceFrame {
    std::string name;  // at most 15 characters
    std::vector<Md2SourceVertex> vertices;
};

// Triangles wind clockwise seen from outside, as MD2 files do. Every frame has the same vertex count.
struct Md2Source {
    int32_t skinWidth = 0;
    int32_t skinHeight = 0;
    std::vector<std::string> skins;  // each at most 63 characters
    std::vector<Md2TexCoord> texCoords;
    std::vector<Md2Triangle> triangles;
    std::vector<Md2SourceFrame> frames;
    std::vector<int32_t> glCommands;  // written as given, terminator included; see buildGlCommands
};

// Sets every vertex normal of every frame to the unit area-weighted normal of the triangles around it.
void computeSourceNormals(Md2Source& source);

// md2GlCommands over the source's triangles, each corner its vertex and texture coordinate.
std::vector<int32_t> buildGlCommands(const Md2Source& source);

// The whole file, or an empty vector when the source cannot be written (frames of different sizes, an index out of
// range, a name too long, more vertices than the format holds). Each vertex as given: nothing is welded.
std::vector<uint8_t> writeMd2Bytes(const Md2Source& source);

// Writes writeMd2Bytes to path; false when the source is unsound or the file cannot be written.
bool writeMd2File(const char* path, const Md2Source& source);
