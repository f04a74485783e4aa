// --export to MD2: one model (glTF, OBJ or MD2) made into MD2 bytes and its skin picture's, and the maker's facts
// worded as the run prints them (what engines would refuse and the option that would make it fit, the units note,
// the closing line). GL-free and writes nothing: the export run writes the files it returns through temporary names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/md2Convert.h"
#include "files/fileSource.h"
#include "viewer/md2SkinPlace.h"

struct Md2MadeFile {
    std::string path;
    std::vector<uint8_t> bytes;
};

struct Md2Made {
    bool ok = false;
    std::string fault;        // why nothing can be written, for "brevant: MODEL: REASON"; a usage fault's line
    bool usageFault = false;  // --anim naming an animation the model lacks, a PCX skin without a palette
    // The skin picture and the runs' list beside outPath (each when there is one to write), then the model.
    std::vector<Md2MadeFile> files;
    std::string report;     // whole lines: what fitting did, warnings, the notes, the closing line, the runs' table
    std::string refusedBy;  // the targeted engines that would not load what was written ("q2rtx, ..."),
                            // which makes the run fail; empty when every one loads it
};

// Where the model goes in a game, for its skin's name and file (md2SkinPlace.h).
struct Md2GamePlace {
    std::string gameDir;        // --game-dir, whose pics/colormap.pcx source reads as the palette without --palette
    std::string gamePath;       // --game-path
    std::string workingFolder;  // where relative paths start
};

// The model at modelPath in source, made into outPath with the command line's MD2 record (--fps, --anim and the
// MD2 options). Its skin: the packed textures, or an MD2's own picture found as the viewer finds it, written at
// the game path chooseSkinPlace gives, which the report names.
Md2Made makeMd2Export(const Md2MakeOptions& options, const FileSource& source, const std::string& modelPath,
                      const std::string& outPath, const Md2GamePlace& place = {});

// What would make a model that breaks the rule fit, in this command's options ("a PCX skin with --palette
// FILE.pcx"); nullptr for a rule no option helps with.
const char* md2ExportHint(Md2RuleId rule);

// The findings' errors and warnings as the export reports them: the rule's name, the checker's text and the hint.
// The engines' limits are left to their verdicts, as --check words them.
std::vector<std::string> md2ExportWarnings(const std::vector<Md2Finding>& findings);

// Where the runs' rates go: beside outPath, its stem with .anm, the name the viewer looks for.
std::string md2AnimationListPath(const std::string& outPath);

// The report's closing table, one row a run ("  run   keyframes  rate    animation"), columns aligned; empty
// without runs.
std::string md2RunsTable(const std::vector<PosedRun>& runs);

// What fitting did, a line each without the "brevant: OUT: " they are printed after: "skin 1024x1024 made
// smaller to fit the targeted engines", "simplified from 18,004 vertices, 36,008 triangles to 1,990
// vertices, 3,980 triangles; no vertex moved more than 0.61 units in any keyframe", "run walk: 61 to 31
// keyframes, 10 to 5 a second", "dropped 2 triangles that welding left without area".
std::vector<std::string> md2FitLines(const Md2FitFacts& fit, double fps);

// What an engine's verdict on a written model counts as under the targets: as --check counts it, except that a
// verdict resting on the skin picture alone is at most a warning, since the model itself loads.
Md2Severity md2ExportSeverity(const Md2EngineVerdict& verdict, uint32_t targets);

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

// The skin's line: its name and why, the file written and, for TGA, what the software renderer needs instead:
// "skin models/robot/skin.pcx (OUT's place in --game-dir), written to game/models/robot/skin.pcx". gamePalette
// names the game's palette file when the PCX took it without --palette.
std::string md2SkinNote(const SkinPlace& skin, const Md2ExportResult& result, const std::string& gamePalette,
                        const std::string& modelPath);
