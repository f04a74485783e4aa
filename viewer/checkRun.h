// --check: the models named (files, folders, archives, or game paths under --game-dir) each read once and checked
// against the MD2 rule table, with the files around each one (its skins, and for a player model its weapon and
// icons) found as every other run finds them; the findings as text lines or one JSON document. GL-free; the
// caller prints.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/fileSource.h"
#include "model/md2Check.h"
#include "viewer/options.h"

struct CheckedModel {
    std::string path;  // as named, or as found inside the folder or archive named
    std::vector<Md2Finding> findings;
};

struct CheckTally {
    int64_t models = 0;
    int64_t modelsWithErrors = 0;
    int64_t errors = 0;
    int64_t warnings = 0;
    int64_t notes = 0;
};

// What each name stands for, in the order named: a name ending in .md2 a model, an archive its models and a
// folder its .md2 models (entered recursively), each in path order, else the name itself as a model. Under --game-dir
// (gameDir, the folder) names are game paths, and no name at all stands for every model in the game. A name standing
// for nothing comes back with its reason ("the archive holds no MD2 model"), to be reported as a model that cannot be
// read.
struct CheckTarget {
    std::string path;
    std::string fault;  // empty: a model to check
};
std::vector<CheckTarget> expandCheckNames(const FileSource& source, const std::vector<std::string>& names,
                                          const std::string& gameDir);

// What lies around the model at path, for the checker's rules on the files beside it: each skin name the bytes
// store (the first 32) found by that name through the skin lookup, or without any, the skin the lookup chooses,
// with the picture's size; whether it is a player model (a tris.md2 in players/NAME/, or one with weapon.md2
// beside it), and then whether weapon.md2 is beside it and which of its skins lack a NAME_i icon.
// pictureSizes keeps the pictures already read, by path, across models.
struct CheckPictureSize {
    std::string path;
    bool found = false;
    int32_t width = 0;
    int32_t height = 0;
};
Md2Surroundings checkSurroundings(const FileSource& source, const std::string& path, const uint8_t* bytes, size_t size,
                                  std::vector<CheckPictureSize>& pictureSizes);

// Reads and checks each model once, in order, with one checker room for all; a target standing for nothing is
// one "unreadable" finding.
std::vector<CheckedModel> checkModels(const FileSource& source, const std::vector<CheckTarget>& targets);

CheckTally tallyChecks(const std::vector<CheckedModel>& checked);

// One line per finding, "PATH: error RULE: text", then "checked 3 models: 1 with errors, 2 errors, 4 warnings,
// 1 note".
std::string formatCheckText(const std::vector<CheckedModel>& checked);

// One JSON document:
//   {"schema": "brevant-check/1",
//    "models": [{"path": P, "findings": [{"severity": S, "rule": R, "text": T, "engines": [E...]}...]}...],
//    "summary": {"models": N, "modelsWithErrors": N, "errors": N, "warnings": N, "notes": N}}
// severity is "error", "warning" or "note"; engines are "quake2", "yamagi" and "q2pro".
std::string formatCheckJson(const std::vector<CheckedModel>& checked);

// The whole run as the command line gives it: names are options.modelPaths (without any, tris.md2 in the working
// folder, or every model of the game under --game-dir). Writes the report to the output and returns 0 when no
// model has an error, else 1.
int runCheck(const ViewerOptions& options, const FileSource& source, const std::string& defaultModel);
