// Viewer mode's command line: the arguments after the program name into a ViewerOptions record, or the
// one-line usage fault that explains why not. GL-free and platform-free; the backends print what it returns.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "base/pictureFile.h"
#include "base/viewerEvent.h"
#include "convert/md2Convert.h"
#include "model/md2.h"
#include "model/md2Animations.h"
#include "viewer/viewerState.h"

// Behind the model: a colour, or for pictures written, nothing (alpha 0); a window shows transparent as black.
struct ViewerBackground {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    bool transparent = false;
    bool given = false;  // named with --background, so sheets take it rather than their transparent default
};

// Playing, viewer mode draws at most this many frames a second unless --max-frame-rate says otherwise.
inline constexpr int32_t viewerDefaultFrameRate = 120;
inline constexpr int32_t maxFrameRateCap = 1000;

// What --export writes. byName: the output's extension says, or for a folder the models named (exportFormatOf).
enum class ExportFormat { byName, glb, obj, md2 };

struct ViewerOptions {
    std::string modelPath;                // empty: tris.md2 in the working folder
    std::vector<std::string> modelPaths;  // every model named, modelPath first; several only with --export or --check
    std::string skinPath;
    int32_t skinIndex = 0;
    bool hasSkinIndex = false;  // given on the command line, so it must name one of the model's skins
    bool noSkin = false;
    bool hasFrame = false;
    double frame = 0.0;  // keyframe, a fraction blends its two neighbours; the caller checks it against the model
    std::string weaponPath;
    ViewerOpening view;    // the view every run opens at, and Home and R return to
    bool hasView = false;  // --view given; otherwise each model opens at its own (modelOpeningView)
    int32_t width = viewerDefaultWidth;
    int32_t height = viewerDefaultHeight;
    int32_t maxFrameRate = viewerDefaultFrameRate;  // 0: every frame, flat out, paused or not
    ViewerBackground background;
    std::string screenshotPath;
    bool info = false;
    bool check = false;      // check the models named (files, folders, archives) against the format and the engines
    bool json = false;       // with --info or --check: one JSON document in place of the text
    std::string exportPath;  // a .glb, .obj or .md2 file, or a folder for one file per model
    ExportFormat exportFormat = ExportFormat::byName;  // --format, for a folder
    // --fps and --anim are md2.keyframes: what the window plays and what every export samples. The rest of md2 is
    // the MD2 maker's own, which only an MD2 export takes; md2OptionGiven names the first of those given, for the
    // usage fault elsewhere.
    Md2MakeOptions md2;
    const char* md2OptionGiven = nullptr;
    bool hasSize = false;       // --size given, so a sheet's cells take it rather than their own default
    std::string sheetPath;      // every keyframe of the run in one PNG grid
    std::string thumbnailPath;  // a square PNG of thumbnailSize pixels for file managers
    int32_t thumbnailSize = 0;
    std::string gameDir;   // a game's folder: MODEL and skin names are game paths in its archives and files
    std::string gamePath;  // MD2 export: the game folder the model will be found in ("models/robot")
    bool force = false;    // --export may replace files other than its output (a skin, a material) already there
    // --target: the engines whose refusals make --check fail, as bits of 1 << Md2EngineId; 0 until given (all).
    uint32_t targetEngines = 0;
};

// A sheet's cells without --size, and the largest thumbnail side taken.
inline constexpr int32_t sheetDefaultCell = 128;
inline constexpr int32_t maxThumbnailSide = 4096;

// Runs that only write a picture (--screenshot, --sheet, --thumbnail) draw without showing a window.
bool optionsDrawOffscreen(const ViewerOptions& options);

enum class OptionsAction { run, info, check, help, version, usageFault };

// help: message is the usage text; version: the version line; usageFault: the one line saying what is wrong,
// without the program's name, which the caller prints through sayUsageFault.
struct OptionsOutcome {
    OptionsAction action = OptionsAction::run;
    std::string message;
};

// The arguments without the program's name. Every option is parsed, left to right, before anything is done: the
// first fault ends parsing, and wins over --help and --version wherever they stand ("--help --bogus" is a fault).
// Otherwise the first of --help (-h) and --version (-V) is the outcome.
OptionsOutcome parseOptions(const std::vector<std::string>& args, ViewerOptions& options);

// What the model read shows wrong with the options, for the checks a run makes, in the order given: --frame past
// its keyframes, --skin-index past its skin names, an --anim its runs (as modelAnimations finds them) lack ("no
// animation "x" in m.md2; its animations: stand, run"). Empty when none; otherwise the usage fault's line, naming
// the model by its file name. An export checks --anim, then --frame for OBJ only.
enum class OptionCheck { frame, skinIndex, animation };
std::string modelOptionsFault(const ViewerOptions& options, const Md2Model& model,
                              const std::vector<Md2Animation>& animations, const std::string& path,
                              std::initializer_list<OptionCheck> checks = {OptionCheck::frame, OptionCheck::skinIndex,
                                                                           OptionCheck::animation});

// What --export writes: a file's extension; into a folder, --format, else .md2 when every model named is a glTF
// or OBJ file (nothing else is made from them) and .glb when none is; byName for a folder of both kinds, which is
// a usage fault. Decided from the names alone, before anything is read.
ExportFormat exportFormatOf(const ViewerOptions& options);
// The same decision for any output and models: the export run makes it again for an archive's models, and for a
// folder passes an empty exportPath, since a folder's name says nothing of the format.
ExportFormat exportFormatFor(const std::string& exportPath, ExportFormat given, const std::vector<std::string>& models);
// The usage fault for a folder of models of both kinds without --format.
extern const char* const mixedExportModelsFault;

// Whether a model named is one only MD2 is made from (.glb, .gltf, .obj), for a folder's format.
bool exportMakesMd2(const std::string& model);

// "#RRGGBB" (either case) or "transparent"; false, leaving background alone, for anything else.
bool parseBackground(std::string_view text, ViewerBackground& background);

// Viewer mode's exit codes, in one place: 0 success, 1 a file that cannot be used, 2 a usage fault.
inline constexpr int exitSuccess = 0;
inline constexpr int exitFileFault = 1;
inline constexpr int exitUsageFault = 2;

// 0 for help and version, 2 for a usage fault; 0 for run, info and check, whose real status comes from doing them.
int exitCodeFor(const OptionsOutcome& outcome);

// Every option and the keys, for --help; ends with a newline.
std::string usageText();

// Prints a usage fault as two lines, the fault and where the options are told:
//   brevant: --frame needs a keyframe number from 0 up, like 10 or 10.25, not 'x'
//   Run 'brevant --help' for the options.
// and returns exitUsageFault.
int sayUsageFault(const std::string& message);

// "brevant VERSION" without a newline.
const char* versionText();
