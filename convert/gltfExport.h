// An MD2 model as glTF 2.0 binary (.glb): keyframe 0 the base of one mesh, every other keyframe a morph target,
// each animation run a weights animation, the skin embedded as PNG. The JSON is written here, in the form
// tinygltf's writer gives (keys in order, numbers and strings through nlohmann/json), and the binary chunk
// straight into the caller's buffer. GL-free.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/unsetAllocator.h"
#include "convert/exportMesh.h"
#include "model/md2.h"
#include "model/md2Animations.h"

struct GltfExportInput {
    const Md2Model* model = nullptr;       // prepared for drawing: flipWinding and computeVertexNormals done
    std::string name;                      // of the node and the mesh
    std::vector<Md2Animation> animations;  // the runs to write, with their unique names
    double fps = 10.0;                     // keyframes per second of a run without its own rate
    std::vector<uint8_t> skinPng;          // empty: no skin
    float skinWidth = 0.0f;                // what texture coordinates are divided by; 0: none written
    float skinHeight = 0.0f;
};

// A .glb file in two pieces, so the large binary chunk is never copied: head is the 12-byte header, the JSON chunk
// and the binary chunk's 8-byte header; body is the binary chunk's data. The file is head then body. Both keep
// their capacity from one model to the next, so a batch that reuses them allocates nothing once they have grown.
// The binary chunk: sized without being zero-filled (every byte is written, padding and zero weights included), so
// a fresh one's pages are first touched by the workers that write them and a reused one is not filled twice.
using GltfBody = std::vector<uint8_t, UnsetAllocator<uint8_t>>;

struct GltfParts {
    std::vector<uint8_t> head;
    GltfBody body;
};

// The whole .glb file, or false with the fault (a model without keyframes or triangles).
// Keyframe k of a run starting at keyframe first is at time (k - first) / fps, fps being the run's own rate where
// it has one, its weights one-hot (keyframe 0 is all zeros), blended linearly, so a player shows what the viewer shows
// at every time.
bool writeGltfParts(const GltfExportInput& input, GltfParts& parts, ExportFault* fault = nullptr);
// The same as one buffer: head then body.
bool writeGltfBinary(const GltfExportInput& input, std::vector<uint8_t>& glb, ExportFault* fault = nullptr);
