// --export to MD2: one model (glTF, OBJ or MD2) made into MD2 bytes and its skin picture's, and the maker's facts
// worded as the run prints them (what engines would refuse and the option that would make it fit, the units note,
// the closing line). GL-free and writes nothing: the export run writes the files it returns through temporary names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/md2Convert.h"
#include "files/fileSource.h"

struct Md2MadeFile {
    std::string path;
    std::vector<uint8_t> bytes;
};

struct Md2Made {
    bool ok = false;
    std::string fault;               // why nothing can be written, for "brevant: MODEL: REASON"
    bool usageFault = false;         // the fault is --anim naming an animation the model lacks
    // The skin picture and the runs' list beside outPath (each when there is one to write), then the model.
    std::vector<Md2MadeFile> files;
    std::string report;  // whole lines: warnings, the note, the closing line, then the runs' table
};

// The model at modelPath in source, made into outPath with the command line's MD2 record (--fps, --anim and the
// MD2 options).
Md2Made makeMd2Export(const Md2MakeOptions& options, const FileSource& source, const std::string& modelPath,
                      const std::string& outPath);

// What the made model lets the hints offer: a lower --fps only where a run of more than one keyframe was sampled,
// --anim NAME only where there is more than one run to keep one of.
struct Md2HintRoom {
    double lowerFps = 0.0;  // half the rate sampled at; 0 when a rate changes nothing
    bool oneAnimation = false;
};
Md2HintRoom md2HintRoom(const Md2ExportResult& result);

// What would make a model that breaks the rule fit, in this command's options ("fewer keyframes with --fps 5, or
// one animation with --anim NAME"); empty for a rule no option helps with.
std::string md2ExportHint(Md2RuleId rule, const Md2HintRoom& room);

// The findings' errors and warnings as the export reports them: the rule's name, the checker's text and the hint.
std::vector<std::string> md2ExportWarnings(const std::vector<Md2Finding>& findings, const Md2HintRoom& room);

// Where the runs' rates go: outPath with .anm for its extension, beside it.
std::string md2AnimationListPath(const std::string& outPath);

// The report's closing table, one row a run ("  run   keyframes  rate    animation"), columns aligned; empty
// without runs.
std::string md2RunsTable(const std::vector<PosedRun>& runs);

// The end of the closing line: "--check: no findings", or every rule found with its severity,
// "--check: frames-limit (error), one-frame-run (note)".
std::string md2CheckSummary(const std::vector<Md2Finding>& findings);

// What the maker made, as the closing line gives it after "wrote OUT: ": "1 keyframe, 3 vertices, 1 triangle, skin
// 4x2, largest quantisation error 0 units; --check: no findings".
std::string md2MadeSummary(const Md2ExportResult& result);

// For a model written in its own units, what would make it a game figure's size: "the model is 1 unit tall,
// written in its own units; a Quake II character stands about 56: --height 56 or --scale 56"; for a flat one that
// it is flat. Empty otherwise, and for a model within rounding of the figure's size already.
std::string md2UnitsNote(const Md2OwnUnits& units);
