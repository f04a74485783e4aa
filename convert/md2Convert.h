// Making an MD2 model from another: a glTF, OBJ or MD2 file read into the neutral keyframed mesh, scaled, its
// skin packed and written as MD2 bytes with the skin picture's bytes, and the written model checked against the
// rules --check uses, so what engines would refuse is reported with what would make it fit.
// GL-free; the run that calls it decides where files come from and go to, and prints what it returns.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/fault.h"
#include "convert/md2Write.h"
#include "files/fileSource.h"
#include "model/md2Check.h"

struct ConvertInput {
    FileSource files;  // reads the model, everything beside it, and the palette
    std::string path;  // the model's name: .glb, .gltf, .obj or .md2 (without case)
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

enum class Md2ConvertFaultKind {
    none,
    notModel,      // not a .glb, .gltf, .obj or .md2 name
    modelRefused,  // the input cannot be read, or is unsound or refused by its reader
    noAnimation,   // the model has no animation of the name asked for
    badOption,     // an option the model cannot honour: --height on a flat model, a skin name over 63 bytes
    badPalette,    // --palette cannot be read or is not an 8-bit PCX
    skin,          // the skin cannot be packed or encoded
    cannotHold,    // the MD2 format cannot hold the model (counts over its 16-bit indices, a file too large)
};
using Md2ConvertFault = Fault<Md2ConvertFaultKind>;

struct Md2ExportResult {
    bool ok = false;
    Md2ConvertFault fault;  // why nothing can be written
    std::vector<uint8_t> md2;
    std::string skinName;               // as the file lists it
    std::vector<uint8_t> skinFile;      // the picture's file bytes (PNG or PCX); empty when there is none to write
    std::vector<Md2Finding> findings;   // --check's findings on the written bytes, with the skin written beside
    std::vector<std::string> warnings;  // one per error or warning found, with what would make the model fit
    std::string note;                   // the model's height and a hint, when neither scale nor height was given
    std::string summary;                // the closing line
    Md2WriteStats stats;
    int32_t skinWidth = 0;
    int32_t skinHeight = 0;
};

Md2ExportResult convertToMd2(const ConvertInput& input, const Md2ExportOptions& options);

// What would make a model that breaks the rule fit, in this command's options ("--fps 5 or --anim NAME for fewer
// keyframes"); nullptr for a rule no option helps with.
const char* md2ExportHint(Md2RuleId rule);

// The findings' errors and warnings as the export reports them: the rule's name, the checker's text and the hint.
std::vector<std::string> md2ExportWarnings(const std::vector<Md2Finding>& findings);

// The end of the closing line: "--check: no findings", or every rule found with its severity,
// "--check: frames-limit (error), one-frame-run (note)".
std::string md2CheckSummary(const std::vector<Md2Finding>& findings);
