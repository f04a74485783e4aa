// The neutral keyframed mesh into MD2 file bytes: vertices welded where their position is the same in every
// keyframe, positions quantised into each keyframe's box (or one box for all), normals to the nearest of the
// format's 162, texture coordinates as skin pixels, and the GL command list of strips and fans. GL-free.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/posedMesh.h"
#include "model/md2Writer.h"

struct Md2WriteOptions {
    bool sharedBox = false;  // one quantisation box for every keyframe rather than each keyframe's own
    std::string skinName;    // the one skin name the file lists; empty lists none
    // False finds the first keyframe's normals alone (all the engines' limits read of them) and leaves every later
    // keyframe's at index 0: for bytes only measured and written again, as fitting does, where finding the
    // normals would be most of the writing.
    bool everyNormal = true;
};

struct Md2WriteStats {
    int32_t keyframes = 0;
    int32_t vertices = 0;
    int32_t texCoords = 0;
    int32_t triangles = 0;
    int32_t glCommands = 0;  // 32-bit words, the closing 0 included
    int32_t strips = 0;
    int32_t fans = 0;
    float largestError = 0.0f;  // the farthest any quantised position lies from its pose, in model units
};

// mesh must have its texture coordinates in skin pixels and a skin size. False with a one-line reason, and bytes
// left empty, when the mesh is unsound or the format cannot hold it (counts over the 16-bit indices, a file over
// what readers accept).
bool writeMd2(const PosedMesh& mesh, const Md2WriteOptions& options, std::vector<uint8_t>& bytes, Md2WriteStats& stats,
              std::string& reason);

// The skin pixel a continuous coordinate falls in: a coordinate within the skin (0 to size, both edges included)
// stays on it, one beyond either edge keeps its distance, as a wrapping texture holds it.
int32_t skinPixel(float coordinate, int32_t size);
