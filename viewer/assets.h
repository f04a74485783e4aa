// A run's files, decided once for every run: the one way a model is opened, the one choice of its skin (the
// window, --info, --export, screenshots, sheets and thumbnails all ask here), skin pictures read with their cap,
// and the font, looked up by its own places and never through the model's source. GL-free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/fileBytes.h"
#include "base/rgbaImage.h"
#include "files/fileSource.h"
#include "image/skinImage.h"
#include "model/md2.h"
#include "model/md2Animations.h"
#include "viewer/options.h"

// Larger than any image the viewer takes could be: 4096 x 4096 pixels of four bytes, with room for headers.
inline constexpr uint64_t skinMaxFileSize = skinFileMaxSize;
// The font loader takes 2048 x 2048 at most.
inline constexpr uint64_t fontMaxFileSize = uint64_t{2048} * 2048 * 4 + (uint64_t{1} << 20);

struct ModelRelease {
    void operator()(Md2Model* model) const { freeMd2Model(model); }
};
using ModelHandle = std::unique_ptr<Md2Model, ModelRelease>;

// Lines for the user ("brevant: PATH: REASON\n"): the run's one channel for warnings. A run always sets it; with
// none set, nothing is written.
struct ViewerWarnings {
    void* context = nullptr;
    void (*write)(void* context, const char* line) = nullptr;
};
void warnUser(const ViewerWarnings& warnings, const std::string& line);

// What a file's first bytes say it is: an MD2 model (the IDP2 magic) or, for anything else, a picture.
enum class ViewerFileKind { md2, image };
ViewerFileKind viewerFileKindOf(const uint8_t* bytes, size_t size);

// What the model is opened for:
// - inspect reads what a report needs, every count and name but no vertex (--info, --check: the frames' vertices
//   stay absent);
// - draw reads it whole and winds it for drawing; each keyframe gets its smooth normals when first drawn
//   (prepareKeyframe, which the session calls before it blends), so the window prepares what it plays;
// - picture winds it and keeps the file, each keyframe decoded as well as prepared when first drawn, and framing
//   decodes the run's keyframes without keeping them: a thumbnail, --screenshot or a sheet decodes and prepares the
//   keyframes it draws and no others (from bytes already read, as draw);
// - convert winds it and keeps the file, then decodes every keyframe and gives it its normals at once (keyframes
//   shared between two workers), as an export writes them all.
enum class ModelUse { inspect, draw, picture, convert };

// A name in the source as a model; the reason it cannot be ("cut short: ..."), as the loader words it.
ModelHandle openModel(const FileSource& source, const std::string& path, ModelUse use, std::string* reason);
// The same from bytes already read (a drop, read once before its kind is known).
ModelHandle openModelBytes(const uint8_t* bytes, size_t size, ModelUse use, std::string* reason);

// A glTF or OBJ model (exportMakesMd2) made into an MD2 in memory exactly as --export MODEL.md2 would make it
// with the same options, then opened for use as any MD2 is: the model, its packed skin decoded (empty when the
// making writes none) under the name the model lists, and the maker's facts for reports (the MD2 bytes moved
// out; skinFile kept, so it says whether a skin was made). usageFault: the one fault is --anim naming an animation the
// model lacks.
struct MadeModel {
    Md2ExportResult made;
    SkinImage skin;
    bool usageFault = false;
};
ModelHandle openMadeModel(const FileSource& source, const std::string& path, const Md2MakeOptions& making, ModelUse use,
                          MadeModel& out, std::string* reason);

// The files a window run opens before any window, in three steps: which files (with expandArchive, an archive
// named as the model stands for its first model, and bodyPath becomes that model's; with animation named, the
// body's list of runs beside it), each read once through the run's source, then decoded: the body, a weapon and a
// --skin picture when named, and the body's runs, without a word (the run that plays them reads them again and
// says what is wrong).
struct WindowFiles {
    std::string bodyPath;
    std::string weaponPath;
    std::string skinPath;
    bool expandArchive = true;
    std::string animation;
    const Md2MakeOptions* making = nullptr;  // a glTF or OBJ body is made with these (and its skin, when no --skin)
    ModelHandle body;
    ModelHandle weapon;
    SkinImage skin;            // --skin's picture, else a made body's skin
    std::string madeSkinName;  // the made skin's name as the model lists it; empty when skin is --skin's or none
    std::vector<Md2Animation> animations;
};

// Why a file cannot be used: its path and the reason; an empty reason when every file opened.
struct WindowFault {
    std::string path;
    std::string reason;
    bool usageFault = false;  // a made body's --anim names an animation it lacks
};

WindowFault openWindowFiles(const FileSource& source, ModelUse use, WindowFiles& files);

// Reads and decodes a skin picture, refusing a file larger than any picture of the allowed size could be.
// keptBytes, when given, receives the file itself once it has decoded (the export embeds a PNG as it is).
bool readSkinImage(const FileSource& source, const std::string& path, SkinImage& image, std::string* reason,
                   FileBytes* keptBytes = nullptr);

// Which skin a model gets. path empty: none, and note says why for the status line ("no skin"), with the lookup's
// account in search for the warning.
struct SkinChoice {
    std::string path;
    bool named = false;     // --skin named it
    bool searched = false;  // the lookup ran (search holds what it tried)
    std::string note;
    std::string account;  // the lookup's one-line account when it found nothing
    std::vector<std::string> tried;
    std::string passedOver;  // why the only picture beside the model was not taken, when it was not
};

// --no-skin: none. For the body, --skin names it. Otherwise the lookup beside the model: with --skin-index that
// skin name alone, else every skin name the model stores, in order, then the model's own name and "skin", then
// the only picture beside the model when it is the size the model's header gives its skin.
SkinChoice chooseSkin(const ViewerOptions& options, const FileSource& source, const std::string& modelPath,
                      const Md2Model& model, bool body = true);

// The runs a model plays, for every run alike (the window, --info, --anim, sheets, export): NAME.anm beside the
// model (its stem, without case, read through source, so inside an archive too) when it gives any, each with its
// own rate; else the keyframe names' runs (findAnimations). Each faulty line of the list is a warning,
// "brevant: PATH:LINE: TEXT", and the rest are used. listPath, when given, receives the list used, or empty.
std::vector<Md2Animation> modelAnimations(const FileSource& source, const std::string& modelPath, const Md2Model& model,
                                          const ViewerWarnings& warnings, std::string* listPath = nullptr);

// The rate a run plays at: its own from the list, else the one given (--fps).
double animationRate(const Md2Animation& run, double fps);

// Where the installer puts a data file (the example model, the font) for the program in programFolder: beside it
// on Windows, else in the prefix's share/brevant.
std::string installedDataPath(const std::string& programFolder, const char* name);

// The font: font.tga in the working folder, beside the program or in the installed data folder, else the
// built-in copy given, all read from the file system whatever source the models come from. A faulty file is
// passed over with a warning; the notice box is the fixed program's alone.
RgbaImage findViewerFont(const std::string& programFolder, const uint8_t* builtin, size_t builtinSize,
                         const ViewerWarnings& warnings);
