// A whole model held in memory (Md2Source) written through the writer's steps, every vertex as given. See
// md2Writer.h.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>

#include "model/md2Writer.h"

namespace {

// Refuses any source the format cannot hold: counts above its limits, names that leave no room for
// the terminating zero, frames whose vertex counts differ from the first's, and triangle indices
// out of range.
bool sourceIsSound(const Md2Source& source)
{
    // The first frame sets the count, so a source with no frames has 0 vertices and any triangle
    // it holds then fails the range check.
    const size_t numVertices = source.frames.empty() ? 0 : source.frames[0].vertices.size();
    const auto limit = size_t(md2MaxIndexedCount);
    if (numVertices > md2MaxVertices || source.texCoords.size() > limit || source.triangles.size() > limit ||
        source.skins.size() > limit) {
        return false;
    }
    for (const std::string& skin : source.skins) {
        if (skin.size() >= size_t(md2SkinNameSize)) return false;
    }
    for (const Md2SourceFrame& frame : source.frames) {
        if (frame.vertices.size() != numVertices || frame.name.size() >= size_t(md2FrameNameSize)) return false;
    }
    for (const Md2Triangle& triangle : source.triangles) {
        for (int k = 0; k < 3; ++k) {
            if (triangle.vertex[k] < 0 || size_t(triangle.vertex[k]) >= numVertices) return false;
            const bool texCoordOutside =
                triangle.texCoord[k] < 0 || size_t(triangle.texCoord[k]) >= source.texCoords.size();
            // Texture indices are checked only when the source has coordinates; without any,
            // whatever they hold is accepted.
            if (!source.texCoords.empty() && texCoordOutside) return false;
        }
    }
    return true;
}

// Three vertex indices per triangle, in triangle order: the flat form md2FaceVectors and
// md2IncidenceOf read.
std::vector<int32_t> cornersOf(const Md2Source& source)
{
    std::vector<int32_t> corners;
    for (const Md2Triangle& triangle : source.triangles) {
        corners.insert(corners.end(), triangle.vertex, triangle.vertex + 3);
    }
    return corners;
}

// A source keyframe's box: as md2BoxAround, but a flat axis keeps a step of 1/255 so its scale stays usable.
Md2Box sourceBox(const std::vector<Vec3>& positions)
{
    Md2Box box = md2BoxAround(positions.data(), positions.size());
    // A flat axis gets scale 0 from md2BoxAround; 1/255 keeps roundedByte from dividing by zero.
    // Every coordinate on it equals translate, so its quotient is 0: all z at 2 gives translate 2,
    // bytes 0, decoding back to 2.
    for (float& scale : box.scale) {
        scale = scale > 0.0f ? scale : 1.0f / 255.0f;
    }
    return box;
}

// A source model's bytes round the exact quotient rather than pick the nearest decoded value (md2Quantise): the
// default model's bytes, which the fixed program's pictures are made from, were first written this way.
uint8_t roundedByte(float value, float low, float step)
{
    // The quotient is taken in double and rounded half away from zero: low 0, step 0.1 and value
    // 1.26 give 12.6, so byte 13.
    const long level = std::lround((static_cast<double>(value) - low) / step);
    return static_cast<uint8_t>(std::clamp(level, 0L, 255L));
}

// One keyframe's record: its head, then per vertex its bytes and its normal's table index.
void putFrame(const Md2SourceFrame& frame, uint8_t* out)
{
    const size_t count = frame.vertices.size();
    std::vector<Vec3> positions(count);
    // Four floats a vertex, the fourth left 0 by the vector's zeroing, as nearestMd2NormalsInto
    // reads them.
    std::vector<float> normals(4 * count);
    for (size_t v = 0; v < count; ++v) {
        positions[v] = frame.vertices[v].position;
        const Vec3& n = frame.vertices[v].normal;
        normals[4 * v] = n.x;
        normals[4 * v + 1] = n.y;
        normals[4 * v + 2] = n.z;
    }
    const Md2Box box = sourceBox(positions);
    putMd2FrameHead(out, box, frame.name);
    // Each vertex record is four bytes after the head: three position bytes here, then the
    // normal's index at out[4 * v + 3].
    out += md2FrameHeadSize;
    for (size_t v = 0; v < count; ++v) {
        out[4 * v] = roundedByte(positions[v].x, box.translate[0], box.scale[0]);
        out[4 * v + 1] = roundedByte(positions[v].y, box.translate[1], box.scale[1]);
        out[4 * v + 2] = roundedByte(positions[v].z, box.translate[2], box.scale[2]);
    }
    nearestMd2NormalsInto(normals.data(), count, out);
}

}  // namespace

void computeSourceNormals(Md2Source& source)
{
    // Built once, since every frame shares the same triangles.
    const std::vector<int32_t> corners = cornersOf(source);
    for (Md2SourceFrame& frame : source.frames) {
        const size_t count = frame.vertices.size();
        std::vector<Vec3> positions(count);
        for (size_t v = 0; v < count; ++v) positions[v] = frame.vertices[v].position;
        std::vector<float> faces(4 * source.triangles.size());
        std::vector<float> smooth(4 * count);
        md2FaceVectors(corners, positions.data(), faces.data());
        md2SmoothNormals(md2IncidenceOf(corners, count), faces.data(), smooth.data());
        for (size_t v = 0; v < count; ++v) {
            Vec3 n = {smooth[4 * v], smooth[4 * v + 1], smooth[4 * v + 2]};
            const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
            // A vertex in no triangle, or only in degenerate ones, keeps its zero normal rather
            // than dividing by zero.
            if (length > 0) n = {n.x / length, n.y / length, n.z / length};
            frame.vertices[v].normal = n;
        }
    }
}

std::vector<int32_t> buildGlCommands(const Md2Source& source)
{
    std::vector<Md2Corner> cornerTable;
    std::vector<int32_t> triangleCorners;
    std::unordered_map<uint32_t, int32_t> cornerIndex;
    for (const Md2Triangle& triangle : source.triangles) {
        for (int k = 0; k < 3; ++k) {
            // The vertex goes in the high 16 bits and the texture coordinate in the low 16. Each
            // new pair gets the next table index in the order first met: corners 0, 1, 2 then 2,
            // 1, 3 give indices 0, 1, 2, 2, 1, 3.
            const uint32_t key = uint32_t(uint16_t(triangle.vertex[k])) << 16 | uint16_t(triangle.texCoord[k]);
            const auto [at, added] = cornerIndex.try_emplace(key, int32_t(cornerTable.size()));
            if (added) {
                cornerTable.push_back({triangle.vertex[k], triangle.texCoord[k]});
            }
            triangleCorners.push_back(at->second);
        }
    }
    Md2GlCommandCounts counts;
    return md2GlCommands(triangleCorners, cornerTable, source.texCoords, source.skinWidth, source.skinHeight, counts);
}

std::vector<uint8_t> writeMd2Bytes(const Md2Source& source)
{
    // An empty result is how every failure is reported; writeMd2File relies on it.
    if (!sourceIsSound(source)) return {};
    Md2Header header;
    header.skinWidth = source.skinWidth;
    header.skinHeight = source.skinHeight;
    header.numSkins = int32_t(source.skins.size());
    header.numVertices = int32_t(source.frames.empty() ? 0 : source.frames[0].vertices.size());
    header.numTexCoords = int32_t(source.texCoords.size());
    header.numTriangles = int32_t(source.triangles.size());
    header.numGlCommands = int32_t(source.glCommands.size());
    header.numFrames = int32_t(source.frames.size());
    // Fills the frame size and every offset the puts below write at.
    if (!md2LayOut(header)) return {};
    std::vector<uint8_t> bytes;
    // This sizes bytes to the whole file, so it must come before the frames and GL commands, which
    // write in place.
    putMd2Sections(header, source.skins, source.texCoords, source.triangles, bytes);
    for (size_t f = 0; f < source.frames.size(); ++f) {
        // The product is taken in 64 bits so a large frame count times frame size cannot overflow
        // 32.
        putFrame(source.frames[f], bytes.data() + header.offsetFrames + int64_t(f) * header.frameSize);
    }
    // The commands are copied from the source as they stand; they are not built here.
    putMd2GlCommands(header, source.glCommands, bytes);
    return bytes;
}

bool writeMd2File(const char* path, const Md2Source& source)
{
    const std::vector<uint8_t> bytes = writeMd2Bytes(source);
    if (bytes.empty()) return false;
    std::FILE* file = std::fopen(path, "wb");
    if (!file) return false;
    // The file is closed even after a short write, and both the write and the close must succeed
    // for true.
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const bool closed = std::fclose(file) == 0;
    return written && closed;
}
