// The neutral keyframed mesh every model reader fills and the MD2 writer takes: each keyframe's positions in the
// MD2 file's axes (Z up, the model's front along +X), triangles in MD2's corner order, and per corner either a
// material's (u, v) or, once the skin is packed, skin pixels. GL-free.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/unsetAllocator.h"
#include "image/skinImage.h"
#include "model/md2.h"

struct PosedTriangle {
    int32_t vertex[3] = {};
    // Per corner: (u, v) in the material's texture (0-1 across it), or continuous skin pixels once packed, where
    // pixel column s covers s to s + 1.
    float texCoord[3][2] = {};
    int32_t material = -1;  // index into PosedMesh::materials; -1 for none
};

struct PosedMaterial {
    std::string name;
    SkinImage texture;                         // the base-colour texture, top row first; empty when there is none
    uint8_t colour[4] = {255, 255, 255, 255};  // the base-colour factor, which also tints the texture
};

// A run of keyframes made from one of the source's animations, in keyframe order.
struct PosedRun {
    std::string name;    // as the keyframe names spell it, which reads back as this one run
    std::string source;  // the animation's own name in the source
    int32_t keyframes = 0;
    double fps = 0.0;  // keyframes a second it was sampled at; 0 for keyframes kept as the source had them
};

// Keyframe after keyframe of positions: sized before the readers write every one.
using PosedPositions = std::vector<Vec3, UnsetAllocator<Vec3>>;

// What the file held as its reader found it, for reports (--info): the meshes posed with their own counts, the
// animations sampled with their lengths, the textures read with their sizes. The converter carries it through
// untouched; nothing is made from it.
struct SourceMeshFacts {
    std::string name;
    int64_t vertices = 0;
    int64_t triangles = 0;
};
struct SourceAnimationFacts {
    std::string name;
    double seconds = 0.0;  // from its first key to its last
    int64_t keyframes = 0;
};
struct SourceTextureFacts {
    std::string name;
    int32_t width = 0;
    int32_t height = 0;
};
struct SourceFacts {
    std::vector<SourceMeshFacts> meshes;
    std::vector<SourceAnimationFacts> animations;
    std::vector<SourceTextureFacts> textures;
};

struct PosedMesh {
    int32_t vertexCount = 0;
    std::vector<std::string> frameNames;   // one per keyframe, at most 15 bytes each
    std::vector<PosedRun> runs;            // the animations the keyframes came from; empty for a still model
    PosedPositions positions;              // keyframe after keyframe, vertexCount each
    std::vector<Vec3> normals;             // the same layout, unit length; empty for smooth normals
    std::vector<PosedTriangle> triangles;  // corners clockwise seen from outside, as MD2 files hold them
    std::vector<PosedMaterial> materials;

    // Set by the skin packer, or by a reader whose source has skin pixels already (an MD2 model).
    bool texCoordsInPixels = false;
    int32_t skinWidth = 0;
    int32_t skinHeight = 0;
    SkinImage skin;        // the packed skin; empty when there is no picture to write
    std::string skinName;  // the source's own skin name, when it has one (an MD2 model)
    SourceFacts source;
};

inline size_t posedFrameCount(const PosedMesh& mesh)
{
    return mesh.frameNames.size();
}
