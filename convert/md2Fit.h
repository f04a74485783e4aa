// Fitting a posed mesh into what the targeted engines load, in steps the MD2 maker takes around its writer: the
// skin's size, the mesh simplified (meshoptimizer, chosen on the first pose and applied to every keyframe), the
// triangles welding made degenerate dropped, and each run's keyframes thinned to a lower rate. Limits are asked of
// the engine table (model/md2Engines.h); each step returns facts for the run to word. GL-free.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/md2Write.h"
#include "convert/posedMesh.h"
#include "model/md2Engines.h"

// A skin size brought within the targets' limits for a skin of that format, keeping its proportions; the size
// given when it fits already.
struct Md2SkinSize {
    int32_t width = 0;
    int32_t height = 0;
};
Md2SkinSize fitSkinSize(int32_t width, int32_t height, uint32_t engines, Md2SkinFormat format);

// What the targets allow of the mesh: triangles (the corners' limit a third of it) and the written vertices and
// welded corners. INT64_MAX where no targeted engine limits it.
struct Md2MeshLimits {
    int64_t triangles = INT64_MAX;
    int64_t vertices = INT64_MAX;
    int64_t weldedCorners = INT64_MAX;  // the tighter of welded (vertex, s, t) corners and index pairs
};
Md2MeshLimits md2MeshLimits(uint32_t engines);

// Whether written facts break any targeted engine's mesh rules (vertices, triangles, corners, frame size), or its
// frame-count and memory rules.
bool meshOverTargets(const Md2ModelFacts& facts, uint32_t engines);
bool framesOverTargets(const Md2ModelFacts& facts, uint32_t engines);

// The mesh simplified to at most targetTriangles: meshopt_simplify on the first pose over corners split where
// texture coordinates differ, so seams stay whole, with borders locked; the one index list then serves every
// keyframe and the unused vertices are dropped. largestMove is the farthest any dropped vertex lies, in any
// keyframe, from the kept vertex nearest it along the mesh's edges (the one its collapses folded it into), in the
// mesh's units. False with the reason, mesh untouched, when the simplifier stops above the target.
bool simplifyPosedMesh(PosedMesh& mesh, int64_t targetTriangles, float& largestMove, std::string& reason);

// The triangles of written MD2 bytes that repeat a vertex or have no area in any keyframe (welding after
// quantisation makes them), by index; they are the mesh's own triangles in the same order.
std::vector<int32_t> degenerateTriangles(const std::vector<uint8_t>& md2);
void dropTriangles(PosedMesh& mesh, const std::vector<int32_t>& triangles);

// One run's keyframes as thinned: every step-th sample from its first, and its last, which is sampling at the
// rate divided by step.
struct Md2RunThinned {
    std::string name;
    int32_t before = 0;
    int32_t after = 0;
    int32_t step = 1;
};

// Thins the runs the keyframe names make (the longest first, one step at a time) until the written model's
// facts, with the frame count changed, break no targeted engine's frame or memory rule; renumbers each thinned
// run's names so it reads back as one run. runs lists the runs thinned. False with the reason, mesh untouched,
// when even every run down to its first and last keyframe is too many.
bool thinKeyframes(PosedMesh& mesh, const Md2ModelFacts& written, uint32_t engines, std::vector<Md2RunThinned>& runs,
                   std::string& reason);

// What fitting did, for the run to say: each field left at its default where that step was not needed.
struct Md2FitFacts {
    int32_t skinFromWidth = 0;  // the skin's size before it was made smaller; 0 when it fitted
    int32_t skinFromHeight = 0;
    bool simplified = false;
    int32_t verticesBefore = 0;  // as the writer welds them
    int32_t trianglesBefore = 0;
    int32_t verticesAfter = 0;
    int32_t trianglesAfter = 0;
    float largestMove = 0.0f;  // in MD2 units
    int32_t degenerateDropped = 0;
    std::vector<Md2RunThinned> runs;  // the runs thinned
};

// Writes mesh as MD2 bytes (writeMd2) fitted to the targets: simplified while over their mesh limits, its runs
// thinned while over their frame and memory limits, then the triangles welding made degenerate dropped; mesh is
// left as written; fit's skin fields, which fitting the skin filled before, are kept. False with the reason when it
// cannot be fitted (refused set) or written at all.
bool writeFittedMd2(PosedMesh& mesh, const Md2WriteOptions& options, uint32_t engines, std::vector<uint8_t>& bytes,
                    Md2WriteStats& stats, Md2FitFacts& fit, std::string& reason, bool& refused);
