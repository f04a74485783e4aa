// MD2 bytes from the neutral keyframed mesh, in steps: quantise every keyframe, weld vertices whose bytes match in
// every keyframe, texture coordinates as skin pixels, GL command corners, then the layout with each keyframe's
// normals. The format-bound steps are model/md2Writer.h's; see md2Write.h.
#include "convert/md2Write.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "base/unsetAllocator.h"
#include "base/workers.h"
#include "model/md2Writer.h"

namespace {

// Keyframes are independent of one another, so the per-keyframe work runs on two workers, in chunks (taken in
// turn, so a busy processor takes fewer); body(chunk, first, end) gets keyframes first to end - 1.
template <typename Body>
void eachFrameChunk(size_t frames, int chunks, const Body& body)
{
    struct Context {
        const Body* body;
        size_t frames;
        int chunks;
    } context{&body, frames, chunks};
    runOnWorkers(
        2, chunks,
        [](int chunk, void* pointer) {
            const Context& c = *static_cast<const Context*>(pointer);
            (*c.body)(chunk, c.frames * size_t(chunk) / size_t(c.chunks),
                      c.frames * size_t(chunk + 1) / size_t(c.chunks));
        },
        &context);
}

bool refuse(std::string& reason, const char* format, long long a, long long b = 0)
{
    char text[200];
    std::snprintf(text, sizeof text, format, a, b);
    reason = text;
    return false;
}

// Every source vertex's bytes in every keyframe (keyframe after keyframe, as the file holds them), each keyframe's
// box, and per source vertex the farthest it lands from its poses and what its bytes hash to.
struct Quantised {
    std::vector<uint8_t, UnsetAllocator<uint8_t>> packed;  // every byte quantised
    std::vector<Md2Box> boxes;
    std::vector<float> vertexError;  // squared
    std::vector<uint64_t> rowHash;
    int64_t notFinite = -1;  // the first keyframe holding a coordinate that is not a number, or -1
};

// Keyframes are independent of one another, so they are quantised on the workers, a chunk each; the chunks'
// errors and hashes are then folded in chunk order, which keeps the result whatever the workers' timing.
Quantised quantiseKeyframes(const PosedMesh& mesh, bool sharedBox, size_t frames, size_t sourceVertices)
{
    Quantised q;
    const size_t frameStride = sourceVertices * 3;
    q.packed.resize(frames * frameStride);
    q.boxes.assign(frames, sharedBox ? md2BoxAround(mesh.positions.data(), mesh.positions.size()) : Md2Box{});
    const int chunks = workerJobs(frames, sourceVertices);
    std::vector<float> chunkError(size_t(chunks) * sourceVertices, 0.0f);
    std::vector<uint64_t> chunkHash(size_t(chunks) * sourceVertices, 0);
    std::vector<uint8_t> finite(frames, 1);
    eachFrameChunk(frames, chunks, [&](int chunk, size_t first, size_t end) {
        if (chunk == 0) {
            warmMd2NormalLookup();  // built beside the other worker's keyframes rather than alone
        }
        float* vertexError = chunkError.data() + size_t(chunk) * sourceVertices;
        uint64_t* hash = chunkHash.data() + size_t(chunk) * sourceVertices;
        for (size_t f = first; f < end; ++f) {
            const Vec3* pose = mesh.positions.data() + f * sourceVertices;
            finite[f] = md2AllFinite(pose, sourceVertices) ? 1 : 0;
            if (!sharedBox) {
                q.boxes[f] = md2BoxAround(pose, sourceVertices);
            }
            md2QuantiseFrame(pose, sourceVertices, q.boxes[f], q.packed.data() + f * frameStride, vertexError, hash);
        }
    });
    const auto firstBad = std::find(finite.begin(), finite.end(), 0);
    q.notFinite = firstBad == finite.end() ? -1 : int64_t(firstBad - finite.begin());
    q.vertexError.assign(sourceVertices, 0.0f);
    q.rowHash.assign(sourceVertices, 1469598103934665603ull);
    for (int chunk = 0; chunk < chunks; ++chunk) {
        for (size_t v = 0; v < sourceVertices; ++v) {
            q.vertexError[v] = std::max(q.vertexError[v], chunkError[size_t(chunk) * sourceVertices + v]);
            q.rowHash[v] = md2HashNext(q.rowHash[v], chunkHash[size_t(chunk) * sourceVertices + v]);
        }
    }
    return q;
}

// Per source vertex its written vertex (-1 for one no triangle uses), and per written vertex the source vertex
// whose bytes it has.
struct Welded {
    std::vector<int32_t> written;
    std::vector<int32_t> firstSource;
};

// Source vertices whose bytes match in every keyframe become one, in the order triangles first use them; the hash
// only narrows the candidates, the bytes decide.
Welded weldVertices(const PosedMesh& mesh, const Quantised& q, size_t frames, size_t sourceVertices)
{
    const size_t frameStride = sourceVertices * 3;
    auto sameRows = [&](int32_t a, int32_t b) {
        const uint8_t* at = q.packed.data() + 3 * size_t(a);
        const uint8_t* bt = q.packed.data() + 3 * size_t(b);
        for (size_t f = 0; f < frames; ++f, at += frameStride, bt += frameStride) {
            if (at[0] != bt[0] || at[1] != bt[1] || at[2] != bt[2]) {
                return false;
            }
        }
        return true;
    };
    Welded w;
    w.written.assign(sourceVertices, -1);
    std::unordered_multimap<uint64_t, int32_t> rows;
    for (const PosedTriangle& triangle : mesh.triangles) {
        for (const int32_t v : triangle.vertex) {
            if (w.written[size_t(v)] >= 0) {
                continue;
            }
            const uint64_t hash = q.rowHash[size_t(v)];
            const auto [begin, end] = rows.equal_range(hash);
            for (auto it = begin; it != end && w.written[size_t(v)] < 0; ++it) {
                if (sameRows(w.firstSource[size_t(it->second)], v)) {
                    w.written[size_t(v)] = it->second;
                }
            }
            if (w.written[size_t(v)] < 0) {
                w.written[size_t(v)] = int32_t(w.firstSource.size());
                rows.emplace(hash, int32_t(w.firstSource.size()));
                w.firstSource.push_back(v);
            }
        }
    }
    return w;
}

// Texture coordinates as whole skin pixels, each distinct pair once in the order corners first use them, and per
// triangle corner its coordinate's index. False with the reason for a coordinate beyond what a file holds.
bool skinTexCoords(const PosedMesh& mesh, std::vector<Md2TexCoord>& texCoords, std::vector<int32_t>& cornerTex,
                   std::string& reason)
{
    std::unordered_map<uint32_t, int32_t> texIndex;
    cornerTex.assign(mesh.triangles.size() * 3, 0);
    for (size_t t = 0; t < mesh.triangles.size(); ++t) {
        for (int k = 0; k < 3; ++k) {
            const int32_t s = skinPixel(mesh.triangles[t].texCoord[k][0], mesh.skinWidth);
            const int32_t tt = skinPixel(mesh.triangles[t].texCoord[k][1], mesh.skinHeight);
            if (s < INT16_MIN || s > INT16_MAX || tt < INT16_MIN || tt > INT16_MAX) {
                return refuse(reason,
                              "triangle %lld has a texture coordinate %lld pixels out, beyond what a file can hold",
                              (long long)t, std::max(std::abs(s), std::abs(tt)));
            }
            const uint32_t key = (uint32_t(uint16_t(int16_t(s))) << 16) | uint16_t(int16_t(tt));
            const auto [at, added] = texIndex.try_emplace(key, int32_t(texCoords.size()));
            if (added) {
                texCoords.push_back({int16_t(s), int16_t(tt)});
            }
            cornerTex[3 * t + size_t(k)] = at->second;
        }
    }
    return true;
}

// Q2PRO draws nothing with fewer than 3 texture coordinates, and an untextured model has a single one (every
// corner on its colour): copies make up the three, each taken by a corner of the first triangle that shares its
// coordinate with an earlier corner there (one always does while there are fewer than three), so every coordinate
// stays on a triangle.
void padTexCoords(std::vector<Md2TexCoord>& texCoords, std::vector<int32_t>& cornerTex)
{
    for (size_t pad = texCoords.size(); pad < 3 && !cornerTex.empty(); ++pad) {
        for (int j = 1; j < 3; ++j) {
            const bool shared = cornerTex[size_t(j)] == cornerTex[0] || (j == 2 && cornerTex[2] == cornerTex[1]);
            if (shared) {
                texCoords.push_back(texCoords[size_t(cornerTex[size_t(j)])]);
                cornerTex[size_t(j)] = int32_t(pad);
                break;
            }
        }
    }
}

// The corners the command list shares between neighbours: each (written vertex, texture coordinate) once.
void commandCorners(const std::vector<int32_t>& weldedCorners, const std::vector<int32_t>& cornerTex,
                    std::vector<int32_t>& triangleCorners, std::vector<Md2Corner>& cornerTable)
{
    std::unordered_map<uint64_t, int32_t> cornerIndex;
    triangleCorners.resize(weldedCorners.size());
    for (size_t c = 0; c < weldedCorners.size(); ++c) {
        const Md2Corner corner{weldedCorners[c], cornerTex[c]};
        const uint64_t key = (uint64_t(uint32_t(corner.vertex)) << 32) | uint32_t(corner.texCoord);
        const auto [at, added] = cornerIndex.try_emplace(key, int32_t(cornerTable.size()));
        if (added) {
            cornerTable.push_back(corner);
        }
        triangleCorners[c] = at->second;
    }
}

// What each keyframe's normals are found from: the triangles' corners as source and as written vertices, and
// which written vertex each source vertex went into.
struct NormalSource {
    const PosedMesh& mesh;
    const Welded& welded;
    std::vector<int32_t> sourceCorners;
    Md2Incidence incidence;
};

// Per written vertex the poses' own normals summed over the vertices welded into it, or where they cancel out the
// area-weighted normal of the triangles around it; four floats a vertex into chosen. faces and smooth are scratch.
void givenNormals(const NormalSource& from, size_t f, std::vector<float>& faces, std::vector<float>& smooth,
                  std::vector<float>& chosen)
{
    const size_t sourceVertices = from.welded.written.size();
    const size_t written = from.welded.firstSource.size();
    std::fill(chosen.begin(), chosen.end(), 0.0f);
    const Vec3* normals = from.mesh.normals.data() + f * sourceVertices;
    for (size_t v = 0; v < sourceVertices; ++v) {
        if (from.welded.written[v] >= 0) {
            float* to = chosen.data() + 4 * size_t(from.welded.written[v]);
            to[0] += normals[v].x;
            to[1] += normals[v].y;
            to[2] += normals[v].z;
        }
    }
    bool smoothDone = false;
    for (size_t v = 0; v < written; ++v) {
        float* n = chosen.data() + 4 * v;
        if (n[0] == 0.0f && n[1] == 0.0f && n[2] == 0.0f) {
            if (!smoothDone) {
                smoothDone = true;
                const Vec3* pose = from.mesh.positions.data() + f * sourceVertices;
                md2FaceVectors(from.sourceCorners, pose, faces.data());
                md2SmoothNormals(from.incidence, faces.data(), smooth.data());
            }
            std::copy(&smooth[4 * v], &smooth[4 * v] + 3, n);
        }
    }
}

// Every keyframe's record, written in place by the worker that finds its normals.
void writeKeyframes(const NormalSource& from, const Quantised& q, const Md2Header& header, bool everyNormal,
                    uint8_t* file)
{
    const PosedMesh& mesh = from.mesh;
    const size_t frames = posedFrameCount(mesh);
    const size_t sourceVertices = from.welded.written.size();
    const size_t written = from.welded.firstSource.size();
    const bool given = !mesh.normals.empty();
    eachFrameChunk(frames, workerJobs(frames, sourceVertices), [&](int, size_t first, size_t end) {
        std::vector<float> faces(4 * mesh.triangles.size());
        std::vector<float> smooth(4 * written);
        std::vector<float> chosen(given ? 4 * written : 0);
        for (size_t f = first; f < end; ++f) {
            uint8_t* out = file + header.offsetFrames + int64_t(f) * header.frameSize;
            putMd2FrameHead(out, q.boxes[f], mesh.frameNames[f]);
            out += md2FrameHeadSize;
            const uint8_t* frameBytes = q.packed.data() + f * sourceVertices * 3;
            for (size_t v = 0; v < written; ++v) {
                std::memcpy(out + 4 * v, frameBytes + 3 * size_t(from.welded.firstSource[v]), 3);
                out[4 * v + 3] = 0;
            }
            if (f > 0 && !everyNormal) {
                continue;
            }
            if (given) {
                givenNormals(from, f, faces, smooth, chosen);
            } else {
                md2FaceVectors(from.sourceCorners, mesh.positions.data() + f * sourceVertices, faces.data());
                md2SmoothNormals(from.incidence, faces.data(), smooth.data());
            }
            nearestMd2NormalsInto(given ? chosen.data() : smooth.data(), written, out);
        }
    });
}

// Why the mesh cannot be written as it stands, or empty.
std::string unsoundMesh(const PosedMesh& mesh, size_t frames, size_t sourceVertices)
{
    if (frames == 0) return "the model has no keyframe";
    if (mesh.triangles.empty()) return "the model has no triangles";
    if (mesh.positions.size() != frames * sourceVertices ||
        (!mesh.normals.empty() && mesh.normals.size() != mesh.positions.size())) {
        return "the keyframes do not all hold every vertex";
    }
    if (!mesh.texCoordsInPixels || mesh.skinWidth <= 0 || mesh.skinHeight <= 0) {
        return "the texture coordinates are not yet in skin pixels";
    }
    return std::string();
}

// The first triangle corner past the vertices: its triangle (or -1) and the vertex it names.
int64_t triangleOutside(const PosedMesh& mesh, size_t sourceVertices, int32_t& vertex)
{
    for (size_t t = 0; t < mesh.triangles.size(); ++t) {
        for (const int32_t v : mesh.triangles[t].vertex) {
            if (v < 0 || size_t(v) >= sourceVertices) {
                vertex = v;
                return int64_t(t);
            }
        }
    }
    return -1;
}

// Texture coordinates in skin pixels, made up to three, within what the file can index.
bool fileTexCoords(const PosedMesh& mesh, std::vector<Md2TexCoord>& texCoords, std::vector<int32_t>& cornerTex,
                   std::string& reason)
{
    if (!skinTexCoords(mesh, texCoords, cornerTex, reason)) {
        return false;
    }
    padTexCoords(texCoords, cornerTex);
    if (int64_t(texCoords.size()) > md2MaxIndexedCount) {
        return refuse(reason, "%lld texture coordinates, more than the %lld a file can index",
                      (long long)texCoords.size(), md2MaxIndexedCount);
    }
    return true;
}

// Whether the file stays within what readers accept, taking the longest command list: every triangle its own run
// of three corners and a count.
bool fileFits(const PosedMesh& mesh, bool skin, int64_t texCoords, int64_t vertices, std::string& reason)
{
    const int64_t triangles = int64_t(mesh.triangles.size());
    const int64_t longest = md2HeaderSize + (skin ? md2SkinNameSize : 0) + 4 * texCoords + 12 * triangles +
                            int64_t(posedFrameCount(mesh)) * (md2FrameHeadSize + 4 * vertices) +
                            4 * (10 * triangles + 1);
    if (longest > int64_t(md2MaxFileSize)) {
        return refuse(reason, "the file would take %lld MB, over the %lld MB readers accept", longest >> 20,
                      int64_t(md2MaxFileSize) >> 20);
    }
    return true;
}

// The file's triangles (written vertices and texture coordinates), and their corners as written and as source
// vertices.
void fileTriangles(const PosedMesh& mesh, const Welded& welded, const std::vector<int32_t>& cornerTex,
                   std::vector<Md2Triangle>& triangles, std::vector<int32_t>& weldedCorners,
                   std::vector<int32_t>& sourceCorners)
{
    triangles.resize(mesh.triangles.size());
    weldedCorners.resize(mesh.triangles.size() * 3);
    sourceCorners.resize(weldedCorners.size());
    for (size_t c = 0; c < weldedCorners.size(); ++c) {
        sourceCorners[c] = mesh.triangles[c / 3].vertex[c % 3];
        weldedCorners[c] = welded.written[size_t(sourceCorners[c])];
        triangles[c / 3].vertex[c % 3] = int16_t(weldedCorners[c]);
        triangles[c / 3].texCoord[c % 3] = int16_t(cornerTex[c]);
    }
}

Md2Header headerFor(const PosedMesh& mesh, bool skin, size_t vertices, size_t texCoords, size_t commands)
{
    Md2Header header;
    header.skinWidth = mesh.skinWidth;
    header.skinHeight = mesh.skinHeight;
    header.numSkins = skin ? 1 : 0;
    header.numVertices = int32_t(vertices);
    header.numTexCoords = int32_t(texCoords);
    header.numTriangles = int32_t(mesh.triangles.size());
    header.numGlCommands = int32_t(commands);
    header.numFrames = int32_t(posedFrameCount(mesh));
    md2LayOut(header);
    return header;
}

// The farthest any written vertex lands from its poses.
float largestError(const Welded& welded, const Quantised& q)
{
    float largest = 0.0f;
    for (size_t v = 0; v < welded.written.size(); ++v) {
        largest = welded.written[v] >= 0 ? std::max(largest, q.vertexError[v]) : largest;
    }
    return std::sqrt(largest);
}

}  // namespace

int32_t skinPixel(float coordinate, int32_t size)
{
    // A hair over the coordinate, so u = s / size, which may land a rounding step below s, still finds s.
    const double pixel = std::floor(double(coordinate) + 1.0 / 1024.0);
    if (coordinate >= 0.0f && coordinate <= float(size) && pixel >= double(size)) {
        return size - 1;
    }
    return int32_t(std::clamp(pixel, -1.0e9, 1.0e9));
}

bool writeMd2(const PosedMesh& mesh, const Md2WriteOptions& options, std::vector<uint8_t>& bytes, Md2WriteStats& stats,
              std::string& reason)
{
    bytes.clear();
    stats = Md2WriteStats{};
    const size_t frames = posedFrameCount(mesh);
    const size_t sourceVertices = size_t(std::max(mesh.vertexCount, 0));
    reason = unsoundMesh(mesh, frames, sourceVertices);
    if (!reason.empty()) {
        return false;
    }
    const bool skin = !options.skinName.empty();
    if (options.skinName.size() >= size_t(md2SkinNameSize)) {
        return refuse(reason, "the skin name is %lld bytes, more than the %lld a file holds",
                      (long long)options.skinName.size(), md2SkinNameSize - 1);
    }
    // A triangle past the vertices is refused after the keyframes are found finite.
    int32_t badVertex = 0;
    const int64_t badTriangle = triangleOutside(mesh, sourceVertices, badVertex);
    const Quantised q = quantiseKeyframes(mesh, options.sharedBox, frames, sourceVertices);
    if (q.notFinite >= 0) {
        return refuse(reason, "keyframe %lld holds a position that is not a finite number", q.notFinite);
    }
    if (badTriangle >= 0) {
        return refuse(reason, "triangle %lld uses vertex %lld, which the model lacks", badTriangle, badVertex);
    }
    const Welded welded = weldVertices(mesh, q, frames, sourceVertices);
    const size_t vertices = welded.firstSource.size();
    if (int64_t(vertices) > md2MaxIndexedCount) {
        return refuse(reason, "%lld vertices, more than the %lld a file can index", (long long)vertices,
                      md2MaxIndexedCount);
    }
    std::vector<Md2TexCoord> texCoords;
    std::vector<int32_t> cornerTex;
    if (!fileTexCoords(mesh, texCoords, cornerTex, reason) ||
        !fileFits(mesh, skin, int64_t(texCoords.size()), int64_t(vertices), reason)) {
        return false;
    }
    NormalSource normals{mesh, welded, {}, {}};
    std::vector<Md2Triangle> triangles;
    std::vector<int32_t> weldedCorners;
    fileTriangles(mesh, welded, cornerTex, triangles, weldedCorners, normals.sourceCorners);
    normals.incidence = md2IncidenceOf(weldedCorners, vertices);
    std::vector<int32_t> triangleCorners;
    std::vector<Md2Corner> cornerTable;
    commandCorners(weldedCorners, cornerTex, triangleCorners, cornerTable);
    Md2GlCommandCounts runs;
    const std::vector<int32_t> commands =
        md2GlCommands(triangleCorners, cornerTable, texCoords, mesh.skinWidth, mesh.skinHeight, runs);

    const Md2Header header = headerFor(mesh, skin, vertices, texCoords.size(), commands.size());
    putMd2Sections(header, std::vector<std::string>(skin ? 1 : 0, options.skinName), texCoords, triangles, bytes);
    writeKeyframes(normals, q, header, options.everyNormal, bytes.data());
    putMd2GlCommands(header, commands, bytes);
    stats = {int32_t(frames),
             int32_t(vertices),
             int32_t(texCoords.size()),
             int32_t(triangles.size()),
             int32_t(commands.size()),
             runs.strips,
             runs.fans,
             largestError(welded, q)};
    return true;
}
