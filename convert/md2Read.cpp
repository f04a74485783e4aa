// An MD2 model into the neutral keyframed mesh; see md2Read.h.
#include "convert/md2Read.h"

#include <algorithm>
#include <cstring>

#include "model/md2Animations.h"

namespace {

// The runs to write: every run, or those animations names (without case), each once in the order named.
bool chooseRuns(const Md2Model& model, const std::vector<std::string>& animations, std::vector<Md2Animation>& chosen,
                std::string& reason)
{
    const std::vector<Md2Animation> runs = findAnimations(model);
    if (animations.empty()) {
        chosen = runs;
        return true;
    }
    for (const std::string& animation : animations) {
        const int32_t found = findAnimationNamed(runs, animation);
        if (found < 0) {
            std::string names;
            for (const Md2Animation& run : runs) {
                names += (names.empty() ? "" : ", ") + run.name;
            }
            reason = "no animation named \"" + animation.substr(0, 60) + "\" (the model has: " + names + ")";
            return false;
        }
        if (findAnimationNamed(chosen, runs[size_t(found)].name) < 0) {
            chosen.push_back(runs[size_t(found)]);
        }
    }
    return true;
}

void copyFrames(const Md2Model& model, int32_t first, int32_t last, PosedMesh& mesh)
{
    const size_t vertices = size_t(model.numVertices);
    mesh.vertexCount = model.numVertices;
    for (int32_t f = first; f <= last; ++f) {
        const Md2Frame& frame = model.frames[f];
        mesh.frameNames.emplace_back(frame.name, strnlen(frame.name, sizeof frame.name));
        for (size_t v = 0; v < vertices; ++v) {
            const ModelVertex& vertex = frame.vertices[v];
            // The program's (x, y, z) is the file's (x, z, -y); negation is exact, so positions come back unchanged.
            mesh.positions.push_back({vertex.position.x, -vertex.position.z, vertex.position.y});
            mesh.normals.push_back(vertex.normal);
        }
    }
}

void copyTriangles(const Md2Model& model, PosedMesh& mesh)
{
    const bool withTexCoords = model.texCoords != nullptr && model.numTexCoords > 0;
    for (int32_t t = 0; t < model.numTriangles; ++t) {
        const Md2Triangle& source = model.triangles[t];
        PosedTriangle triangle;
        for (int k = 0; k < 3; ++k) {
            triangle.vertex[k] = source.vertex[k];
            // The middle of the pixel the file names, so it comes back as that pixel, even one beyond the edge.
            if (withTexCoords) {
                triangle.texCoord[k][0] = float(model.texCoords[source.texCoord[k]].s) + 0.5f;
                triangle.texCoord[k][1] = float(model.texCoords[source.texCoord[k]].t) + 0.5f;
            } else {
                triangle.texCoord[k][0] = triangle.texCoord[k][1] = 0.5f;
            }
        }
        mesh.triangles.push_back(triangle);
    }
}

}  // namespace

bool md2ToPosedMesh(const Md2Model& model, const std::vector<std::string>& animations, PosedMesh& mesh,
                    std::string& reason, bool* noAnimation)
{
    mesh = PosedMesh{};
    if (model.frames == nullptr || model.numFrames <= 0 || model.triangles == nullptr || model.numTriangles <= 0) {
        reason = "the model has no keyframes or no triangles";
        return false;
    }
    std::vector<Md2Animation> runs;
    if (!chooseRuns(model, animations, runs, reason)) {
        if (noAnimation != nullptr) {
            *noAnimation = true;
        }
        return false;
    }
    // The keyframes keep their names and times: each run is listed with no rate of its own.
    for (const Md2Animation& run : runs) {
        copyFrames(model, run.first, run.last, mesh);
        mesh.runs.push_back({run.name, run.name, run.last - run.first + 1, 0.0});
    }
    copyTriangles(model, mesh);
    mesh.texCoordsInPixels = true;
    mesh.skinWidth = model.skinWidth > 0 ? model.skinWidth : 256;
    mesh.skinHeight = model.skinHeight > 0 ? model.skinHeight : 256;
    if (model.skins != nullptr && model.numSkins > 0) {
        const char* name = reinterpret_cast<const char*>(model.skins.get());
        mesh.skinName.assign(name, strnlen(name, 64));
    }
    return true;
}
