// Preparation of a loaded MD2 model: reverse the triangles' winding for back-face culling, then rebuild frames'
// normals as smooth area-weighted vertex normals, stored in the file's axes: all at once or one keyframe at a time.
#include "model/md2Prepare.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/workers.h"
#include "model/md2Partial.h"

void flipWinding(Md2Model* model)
{
    if (model == nullptr || model->triangles == nullptr) {
        return;
    }
    // Texture indices follow their corners only when the model has coordinates to follow.
    const bool hasTexCoords = model->numTexCoords != 0;
    for (int32_t i = 0; i < model->numTriangles; ++i) {
        Md2Triangle& triangle = model->triangles[i];
        std::swap(triangle.vertex[0], triangle.vertex[2]);
        if (hasTexCoords) {
            std::swap(triangle.texCoord[0], triangle.texCoord[2]);
        }
    }
}

namespace {

// Left unnormalised: its length is twice the area, so bigger faces weigh more at shared corners. Apart from
// faceNormal so the normals' loop, which runs for every triangle of every keyframe, has it inline.
inline Vec3 cornersNormal(const ModelVertex* vertices, const Md2Triangle& triangle)
{
    const Vec3& p0 = vertices[triangle.vertex[0]].position;
    const Vec3& p1 = vertices[triangle.vertex[1]].position;
    const Vec3& p2 = vertices[triangle.vertex[2]].position;
    const Vec3 e1 = {p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
    const Vec3 e2 = {p2.x - p0.x, p2.y - p0.y, p2.z - p0.z};
    return {e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
}

inline void normalizeInPlace(Vec3& vector)
{
    const float length = std::sqrt(vector.x * vector.x + vector.y * vector.y + vector.z * vector.z);
    // Unused and degenerate-only vertices must stay (0, 0, 0) rather than turn into NaN.
    if (length == 0.0f || std::isnan(length)) {
        return;
    }
    vector = {vector.x / length, vector.y / length, vector.z / length};
}

}  // namespace

Vec3 faceNormal(const Md2Model* model, const Md2Triangle& triangle, int32_t frameIndex)
{
    return cornersNormal(model->frames[frameIndex].vertices.get(), triangle);
}

void normalize(Vec3& vector)
{
    normalizeInPlace(vector);
}

namespace {

// Each face goes into its corners as (x, -z, y): the file's axes (Z up), which drawModelFrame converts back. A
// corner sums its faces in triangle order.
void rebuildNormals(Md2Model& model, Md2Frame& frame)
{
    const int32_t triangleCount = model.triangles != nullptr ? model.numTriangles : 0;
    ModelVertex* vertices = frame.vertices.get();
    for (int32_t v = 0; v < model.numVertices; ++v) {
        vertices[v].normal = {0.0f, 0.0f, 0.0f};
    }
    for (int32_t t = 0; t < triangleCount; ++t) {
        const Md2Triangle& triangle = model.triangles[t];
        const Vec3 g = cornersNormal(vertices, triangle);
        for (int k = 0; k < 3; ++k) {
            Vec3& normal = vertices[triangle.vertex[k]].normal;
            normal.x += g.x;
            normal.y -= g.z;
            normal.z += g.y;
        }
    }
    for (int32_t v = 0; v < model.numVertices; ++v) {
        normalizeInPlace(vertices[v].normal);
    }
    frame.smoothNormals = true;
}

}  // namespace

void computeVertexNormals(Md2Model* model)
{
    if (model == nullptr || model->frames == nullptr) {
        return;
    }
    for (int32_t f = 0; f < model->numFrames; ++f) {
        if (model->frames[f].vertices) {  // absent only in a model loaded on demand, until decoded
            rebuildNormals(*model, model->frames[f]);
        }
    }
}

void prepareKeyframe(Md2Model& model, int32_t frameIndex)
{
    // A model loaded on demand decodes the keyframe first; one that cannot be decoded stays without vertices.
    if (md2HasFrame(model, frameIndex) && !model.frames[frameIndex].smoothNormals &&
        decodeKeyframe(model, frameIndex)) {
        rebuildNormals(model, model.frames[frameIndex]);
    }
}

bool prepareEveryKeyframe(Md2Model& model, int workers)
{
    if (model.frames == nullptr) {
        return true;
    }
    const int runs = workers <= 1 ? 1 : workerJobs(size_t(model.numFrames), size_t(std::max(model.numVertices, 0)));
    struct Job {
        Md2Model& model;
        int runs;
    } job{model, runs};
    runOnWorkers(
        workers, runs,
        [](int run, void* context) {
            const Job& job = *static_cast<const Job*>(context);
            const int32_t frames = job.model.numFrames;
            for (int32_t f = frames * run / job.runs; f < frames * (run + 1) / job.runs; ++f) {
                prepareKeyframe(job.model, f);
            }
        },
        &job);
    for (int32_t f = 0; f < model.numFrames; ++f) {
        if (!model.frames[f].vertices) {
            return false;
        }
    }
    return true;
}
