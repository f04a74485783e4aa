// --check: the models named (files, folders, archives, or game paths under --game-dir) each read once, each
// engine's verdict on its facts (its header, and its skins found and measured as the engines find them), and the
// findings of the MD2 rule table on the format, its quality and the files around it; as text lines or one JSON
// document. GL-free; the caller prints.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/fileSource.h"
#include "model/md2Check.h"
#include "model/md2Engines.h"
#include "viewer/engineSkins.h"
#include "viewer/options.h"

struct CheckedModel {
    std::string path;  // as named, or as found inside the folder or archive named
    std::vector<Md2Finding> findings;
    std::vector<Md2EngineVerdict> verdicts;  // every engine's, in md2Engines' order; empty without an MD2 header
    std::vector<Md2Severity> severities;     // each verdict's under the targets (verdictSeverity)
    EngineSkinPlace skinPlace = EngineSkinPlace::besideModel;
    std::vector<std::string> skinNames;      // as the model stores them, for the verdicts' skin rules
    std::vector<Md2SkinFileFact> skinFiles;  // each as the engines found it
};

// --target's engines as bits of 1 << Md2EngineId: every engine when none is given.
inline constexpr uint32_t checkAllEngines = (1u << md2EngineCount) - 1;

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

// The skin names stored in the model's bytes, up to each one's zero and at most the 32 the engines keep; an entry
// without its zero, or past the file, is left to the checker's own rules.
std::vector<std::string> checkSkinNames(const uint8_t* bytes, size_t size);

// What lies around the model at path, for the checker's rules on the files beside it: each skin name the bytes
// store, as the engines found it (skins, one per name); whether it is a player model (a tris.md2 in
// players/NAME/, or one with weapon.md2 beside it), and then whether weapon.md2 is beside it and which of its
// skins lack a NAME_i icon.
Md2Surroundings checkSurroundings(const FileSource& source, const std::string& path,
                                  const std::vector<std::string>& skinNames, const EngineSkins& skins);

// Reads and checks each model once, in order, with one checker room for all; a target standing for nothing is
// one "unreadable" finding.
// searchPath: source is a game's search path (--game-dir) and skin names are game paths in it; engines are
// --target's, the engines whose refusals are errors.
std::vector<CheckedModel> checkModels(const FileSource& source, const std::vector<CheckTarget>& targets,
                                      bool searchPath = false, uint32_t engines = checkAllEngines);

// What an engine's verdict counts as under the targets: a refusal, quit, crash or empty drawing of a targeted
// engine an error, a targeted engine drawing without its skin a warning, any other engine's trouble a note. Without
// a game in sight (skins looked up beside the model) a verdict that rests only on skins not found is at most a
// warning: the game may keep them in its archives.
Md2Severity verdictSeverity(const Md2EngineVerdict& verdict, uint32_t targets, bool gameInSight = true);

CheckTally tallyChecks(const std::vector<CheckedModel>& checked);

// "PATH: loads in quake2-gl, yquake2", then a line per engine that does not load the model, as below.
std::string formatVerdictLines(const CheckedModel& model);

// Per model "PATH: loads in quake2-gl, yquake2", then a line per engine that does not load it, "PATH: error
// quake2-soft crashes: vertices 2,048, over 2,002: what happens (source lines)", a line when the skins were
// looked up beside the model, and one per finding, "PATH: error RULE: text"; then "checked 3 models: 1 with
// errors, 2 errors, 4 warnings, 1 note".
std::string formatCheckText(const std::vector<CheckedModel>& checked);

// One JSON document:
//   {"schema": "brevant-check/2",
//    "models": [{"path": P, "skinsFound": PLACE,
//                "engines": [{"engine": ID, "result": RESULT, "severity": S,
//                             "rules": [{"rule": MEASURE, "value": N, "limit": N, "text": T,
//                                        "source": "repo@commit file:line"}...]}...],
//                "findings": [{"severity": S, "rule": R, "text": T}...]}...],
//    "summary": {"targets": [ID...], "models": N, "modelsWithErrors": N, "errors": N, "warnings": N, "notes": N}}
// severity is "error", "warning" or "note"; a skin rule adds "skin": its index.
// targetKeys: --target's engines, by key (checkTargetKeys).
std::string formatCheckJson(const std::vector<CheckedModel>& checked, const std::vector<std::string>& targetKeys);

// The keys of the engines among engines, in md2Engines' order.
std::vector<std::string> checkTargetKeys(uint32_t engines);

// The whole run as the command line gives it: names are options.modelPaths (without any, tris.md2 in the working
// folder, or every model of the game under --game-dir). Writes the report to the output and returns 0 when no
// model has an error, else 1.
int runCheck(const ViewerOptions& options, const FileSource& source, const std::string& defaultModel);
