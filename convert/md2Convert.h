// Making an MD2 model from another: a glTF, OBJ or MD2 file read into the neutral keyframed mesh, scaled, its
// skin packed and written as MD2 bytes with the skin picture's bytes, and the written model checked against the
// rules --check uses. It returns facts (the findings, the sizes, the model's own height); the run that calls it
// words them, decides where files come from and go to, and prints. GL-free.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/fault.h"
#include "base/fileSource.h"
#include "convert/gltfRead.h"
#include "convert/md2Fit.h"
#include "convert/md2Write.h"
#include "image/skinImage.h"
#include "model/md2Check.h"

struct ConvertInput {
    FileSource files;  // reads the model, everything beside it, and the palette
    std::string path;  // the model's name: .glb, .gltf, .obj or .md2 (without case)
    // An MD2's skin picture, found by the caller as the viewer finds it, carried across in place of the skin
    // name alone; nullptr for none.
    const SkinImage* md2Skin = nullptr;
};

// The skin file's format, which its name's extension always says: PCX in a game's palette (every renderer reads
// it), TGA (the GL renderers) or PNG (later engines only).
enum class SkinFileFormat { pcx, tga, png };

// .pcx, .tga or .png without case; false for any other name.
bool skinFormatOfName(const std::string& name, SkinFileFormat& format);
// ".pcx", ".tga", ".png".
const char* skinFileExtension(SkinFileFormat format);

// What an MD2 is made with, in the records its reader and writer take, so the command line fills it once and
// nothing copies it on the way: keyframes is what every reader samples (a glTF's rate and animation; OBJ and MD2
// take the animation), write what the writer stores (its skinName empty: the output's stem with the skin's
// extension, or an MD2's own skin name when no picture of it is carried). The skin's format is its name's
// extension, else PCX with a palette and TGA without.
struct Md2MakeOptions {
    GltfReadOptions keyframes;
    Md2WriteOptions write;
    double scale = 0.0;     // model units to MD2 units; 0 for none
    double height = 0.0;    // the first keyframe's height wanted, in MD2 units; 0 for none
    int32_t skinWidth = 0;  // 0 x 0: the texture's own size, or 256 x 256 untextured
    int32_t skinHeight = 0;
    std::string palettePath;  // an 8-bit PCX whose palette a PCX skin takes; empty for none
    uint32_t engines = 0;     // the engines it is made for, as bits of 1 << Md2EngineId; 0 for all
    bool fit = true;          // fitted to the engines' limits (md2Fit.h); false: written as it is
};

enum class Md2ConvertFaultKind {
    none,
    notModel,      // not a .glb, .gltf, .obj or .md2 name
    modelRefused,  // the input cannot be read, or is unsound or refused by its reader
    noAnimation,   // the model has no animation of the name asked for
    badOption,     // an option the model cannot honour: --height on a flat model, a skin name over 63 bytes, a
                   // PCX skin without a palette, a skin name of no format a skin is written in
    badPalette,    // --palette cannot be read or is not an 8-bit PCX
    skin,          // the skin cannot be packed or encoded
    cannotHold,    // the MD2 format cannot hold the model (counts over its 16-bit indices, a file too large)
    cannotFit,     // fitting cannot bring the model within the targeted engines' limits
};
using Md2ConvertFault = Fault<Md2ConvertFaultKind>;

// Written in the model's own units (neither a scale nor a height was given, and it is not an MD2 already):
// how tall its first keyframe stands, so the run can say what would make it the size of a game's figures.
struct Md2OwnUnits {
    bool kept = false;
    float height = 0.0f;  // 0 for a flat model
};

struct Md2ExportResult {
    bool ok = false;
    Md2ConvertFault fault;  // why nothing can be written
    // A noAnimation fault's whole text: every animation the model has, which the fault's own text cannot hold.
    std::string animationFault;
    std::vector<uint8_t> md2;
    std::string skinName;           // as the file lists it
    std::vector<uint8_t> skinFile;  // the picture's file bytes (PCX, TGA or PNG); empty when there is none to write
    SkinFileFormat skinFormat = SkinFileFormat::tga;
    std::vector<Md2Finding> findings;        // --check's findings on the written bytes, with the skin written beside
    std::vector<Md2EngineVerdict> verdicts;  // every engine's on the written bytes and skin, in md2Engines' order
    Md2FitFacts fit;
    std::vector<PosedRun> runs;  // the runs written, in keyframe order; empty for a still model
    std::string animationList;   // the runs and their rates as NAME.anm beside the model; empty for none
    Md2OwnUnits ownUnits;
    Md2WriteStats stats;
    int32_t skinWidth = 0;
    int32_t skinHeight = 0;
    SourceFacts source;  // what the input held as its reader found it (set once it has been read)
};

// The engine table's name for a skin file's format.
Md2SkinFormat engineSkinFormat(SkinFileFormat format);

// outputPath names the file to be written, for the default skin name.
Md2ExportResult convertToMd2(const ConvertInput& input, const Md2MakeOptions& options, const std::string& outputPath);
