// Making an MD2 model from another: a glTF, OBJ or MD2 file read into the neutral keyframed mesh, scaled, its
// skin packed, written as MD2 bytes with the skin picture beside it, and what engines would refuse reported.
// GL-free; the run that calls it decides where files come from and go to, and prints what it returns.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/fileSource.h"
#include "convert/md2Write.h"

struct ConvertInput {
    FileSource source;  // reads the model, everything beside it, and the palette
    std::string path;   // the model's name in source: .glb, .gltf, .obj or .md2 (without case)
};

struct Md2ExportOptions {
    double fps = 10.0;
    std::string animation;  // only this animation; empty for every one
    double scale = 0.0;     // model units to MD2 units; 0 for none
    double height = 0.0;    // the first keyframe's height wanted, in MD2 units; 0 for none
    int32_t skinWidth = 0;  // 0 x 0: the texture's own size, or 256 x 256 untextured
    int32_t skinHeight = 0;
    std::string skinName;     // as the file lists it; empty: the output's stem with the skin's extension
    std::string outputPath;   // for the default skin name
    std::string palettePath;  // an 8-bit PCX whose palette the skin takes; empty for a PNG skin
    bool sharedBox = false;
};

struct Md2ExportResult {
    bool ok = false;
    std::string reason;  // why nothing can be written
    std::vector<uint8_t> md2;
    std::string skinName;               // as the file lists it
    std::vector<uint8_t> skinFile;      // the picture's file bytes (PNG or PCX); empty when there is none to write
    std::vector<std::string> warnings;  // one per engine rule the model breaks, naming engines and a fix
    std::string note;                   // the model's height and a hint, when neither scale nor height was given
    std::string summary;                // the closing line
    Md2WriteStats stats;
    int32_t skinWidth = 0;
    int32_t skinHeight = 0;
};

Md2ExportResult convertToMd2(const ConvertInput& input, const Md2ExportOptions& options);

// What the engines that load MD2 files refuse or cut, one line each with the value, the limit, the engines and
// a fix. Kept in one place so it can read the model checker's rule table instead.
std::vector<std::string> md2EngineWarnings(int32_t vertices, int32_t triangles, int32_t keyframes, int32_t skinWidth,
                                           int32_t skinHeight);

// Writes the result: the skin picture beside outPath under the skin name's file name, then the model, each
// through a temporary name; on failure nothing is left behind. False with the reason.
bool writeMd2Export(const Md2ExportResult& result, const std::string& outPath, std::string& reason);
