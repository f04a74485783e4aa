// See assets.h: every run opens models, chooses skins and finds the font here, so they cannot disagree.
#include "viewer/assets.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/names.h"
#include "files/archiveSource.h"
#include "image/skinLookup.h"
#include "model/md2AnimationList.h"
#include "model/md2Partial.h"
#include "model/md2Prepare.h"
#include "text/tga.h"

namespace {

// A report reads no vertex: inspect leaves them undecoded.
Md2Model* parseFor(ModelUse use, const uint8_t* bytes, size_t size, Md2Fault* fault)
{
    return use == ModelUse::inspect ? parseMd2ModelNamesOnly(bytes, size, fault) : parseMd2Model(bytes, size, fault);
}

ModelHandle finish(Md2Model* parsed, ModelUse use, const Md2Fault& fault, std::string* reason)
{
    ModelHandle model(parsed);
    if (!model) {
        if (reason != nullptr) {
            *reason = fault.text;
        }
        return model;
    }
    if (use != ModelUse::inspect) {
        flipWinding(model.get());
    }
    // An export writes every keyframe: each decoded from the kept file and given its normals, on two workers.
    if (use == ModelUse::convert && !prepareEveryKeyframe(*model, 2)) {
        if (reason != nullptr) {
            *reason = "not enough memory to decode every keyframe";
        }
        return ModelHandle();
    }
    return model;
}

// A file read whole into a model, as the use asks.
ModelHandle openModelFile(FileBytes file, ModelUse use, std::string* reason)
{
    Md2Fault fault;
    if (use == ModelUse::picture || use == ModelUse::convert) {
        return finish(parseMd2ModelOnDemand(std::move(file), &fault), use, fault, reason);
    }
    return finish(parseFor(use, file.bytes.get(), file.size, &fault), use, fault, reason);
}

// One file a run reads through its source: the path (empty: none wanted) and cap in, the bytes or why not out.
struct SourceRead {
    std::string path;
    uint64_t maxSize = 0;
    FileBytes file;
    FileReadFault fault;
    bool read = false;
};

void readFrom(const FileSource& source, SourceRead& read)
{
    read.read = !read.path.empty() && readSourceFile(source, read.path, read.maxSize, read.file, read.fault);
}

// A model from its file, the read's fault worded as the loader words it. Picture and convert keep the file and
// decode each keyframe when asked.
ModelHandle modelOfRead(SourceRead& read, ModelUse use, std::string* reason)
{
    if (!read.read) {
        Md2Fault fault;
        md2FaultForRead(read.fault, &fault);
        return finish(nullptr, use, fault, reason);
    }
    return openModelFile(std::move(read.file), use, reason);
}

bool skinOfRead(SourceRead& read, SkinImage& image, std::string* reason, FileBytes* keptBytes)
{
    if (!read.read) {
        *reason = read.fault.text;
        return false;
    }
    const bool decoded = decodeSkinImage(read.file.bytes.get(), read.file.size, image, reason) == SkinFault::none;
    if (decoded && keptBytes != nullptr) {
        *keptBytes = std::move(read.file);
    }
    return decoded;
}

// NAME.anm in the model's folder, its name matched without case; empty when there is none.
std::string findAnimationList(const FileSource& source, const std::string& modelPath)
{
    const std::string wanted = lowerAscii(fileStem(modelPath)) + ".anm";
    std::vector<SourceEntry> entries;
    listSourceFolder(source, folderOf(modelPath), entries);
    std::string found;
    for (const SourceEntry& entry : entries) {
        // An exact spelling wins over one that differs only in case, whatever order the folder lists them in.
        if (!entry.folder && lowerAscii(entry.name) == wanted && (found.empty() || entry.name < found)) {
            found = entry.name;
        }
    }
    if (found.empty()) {
        return {};
    }
    return withoutFileName(modelPath) + found;
}

// The runs of the list read, each faulty line a warning; the keyframe names' runs when there is no list, it cannot
// be read or it gives none.
std::vector<Md2Animation> animationsOfList(const SourceRead& list, const Md2Model& model,
                                           const ViewerWarnings& warnings, std::string* listPath)
{
    if (list.path.empty()) {
        return findAnimations(model);
    }
    const std::string& path = list.path;
    if (!list.read) {
        warnUser(warnings, "brevant: " + path + ": " + list.fault.text + "; the keyframe names give the animations\n");
        return findAnimations(model);
    }
    AnimationList parsed = parseAnimationList(list.file.bytes.get(), list.file.size, model.numFrames);
    for (const AnimationListFault& lineFault : parsed.faults) {
        warnUser(warnings, "brevant: " + path + ":" + std::to_string(lineFault.line) + ": " + lineFault.text + "\n");
    }
    if (parsed.faultCount > int32_t(parsed.faults.size())) {
        warnUser(warnings, "brevant: " + path + ": " +
                               std::to_string(parsed.faultCount - int32_t(parsed.faults.size())) +
                               " more faulty lines\n");
    }
    if (parsed.runs.empty()) {
        warnUser(warnings, "brevant: " + path + ": no animation in it; the keyframe names give the animations\n");
        return findAnimations(model);
    }
    if (listPath != nullptr) {
        *listPath = path;
    }
    return std::move(parsed.runs);
}

// What a window run reads, each file once.
struct WindowReads {
    SourceRead body;
    SourceRead weapon;
    SourceRead skin;
    SourceRead animationList;
};

// In the order their faults are said: the body, the weapon, the --skin picture; then the runs, without a word.
WindowFault decodeWindowFiles(WindowReads& reads, ModelUse use, WindowFiles& files)
{
    std::string reason;
    const std::pair<SourceRead*, ModelHandle*> models[] = {{&reads.body, &files.body}, {&reads.weapon, &files.weapon}};
    for (const auto& [read, model] : models) {
        if (!read->path.empty() && !(*model = modelOfRead(*read, use, &reason))) {
            return {read->path, reason};
        }
    }
    if (!reads.skin.path.empty() && !skinOfRead(reads.skin, files.skin, &reason, nullptr)) {
        return {reads.skin.path, reason};
    }
    if (!files.animation.empty()) {
        files.animations = animationsOfList(reads.animationList, *files.body, ViewerWarnings{}, nullptr);
    }
    return {};
}

}  // namespace

ModelHandle openMadeModel(const FileSource& source, const std::string& path, const Md2MakeOptions& making, ModelUse use,
                          MadeModel& out, std::string* reason)
{
    // Named as the export's MODEL.md2 beside the model would be, so the skin takes the name that export gives it.
    out.made = convertToMd2({source, path}, making, withoutFileName(path) + fileStem(path) + ".md2");
    if (!out.made.ok) {
        out.usageFault = out.made.fault.kind == Md2ConvertFaultKind::noAnimation;
        *reason = out.made.fault.text;
        return ModelHandle();
    }
    std::vector<uint8_t> bytes = std::move(out.made.md2);
    out.made.md2.clear();
    if (!out.made.skinFile.empty() &&
        decodeSkinImage(out.made.skinFile.data(), out.made.skinFile.size(), out.skin, reason) != SkinFault::none) {
        return ModelHandle();
    }
    FileBytes file;
    file.size = bytes.size();
    file.bytes.reset(new uint8_t[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), file.bytes.get());
    return openModelFile(std::move(file), use, reason);
}

void warnUser(const ViewerWarnings& warnings, const std::string& line)
{
    if (warnings.write != nullptr) {
        warnings.write(warnings.context, line.c_str());
    }
}

ViewerFileKind viewerFileKindOf(const uint8_t* bytes, size_t size)
{
    return size >= 4 && std::memcmp(bytes, "IDP2", 4) == 0 ? ViewerFileKind::md2 : ViewerFileKind::image;
}

ModelHandle openModel(const FileSource& source, const std::string& path, ModelUse use, std::string* reason)
{
    SourceRead read{path, md2MaxFileSize};
    readFrom(source, read);
    return modelOfRead(read, use, reason);
}

ModelHandle openModelBytes(const uint8_t* bytes, size_t size, ModelUse use, std::string* reason)
{
    Md2Fault fault;
    if (size > md2MaxFileSize) {
        FileReadFault tooLarge;
        tooLarge.kind = FileReadFaultKind::tooLarge;
        tooLarge.fileSize = size;
        md2FaultForRead(tooLarge, &fault);
        return finish(nullptr, use, fault, reason);
    }
    return finish(parseFor(use, bytes, size, &fault), use, fault, reason);
}

WindowFault openWindowFiles(const FileSource& source, ModelUse use, WindowFiles& files)
{
    // Which files: an archive named as the model stands for its first model, and --anim wants the list beside it.
    std::string reason;
    if (files.expandArchive && !firstModelOf(source, files.bodyPath, reason)) {
        return {files.bodyPath, reason};
    }
    const std::string listPath = files.animation.empty() ? std::string() : findAnimationList(source, files.bodyPath);
    // A glTF or OBJ body is shown as the MD2 an export would make of it, which reads its own files.
    const bool made = files.making != nullptr && exportMakesMd2(files.bodyPath);
    WindowReads reads{{made ? std::string() : files.bodyPath, md2MaxFileSize},
                      {files.weaponPath, md2MaxFileSize},
                      {files.skinPath, skinMaxFileSize},
                      {listPath, animationListMaxFileSize}};
    // Read in one step, then decoded.
    for (SourceRead* read : {&reads.body, &reads.weapon, &reads.skin, &reads.animationList}) {
        if (!read->path.empty()) {
            read->read = readSourceFile(source, read->path, read->maxSize, read->file, read->fault);
        }
    }
    if (made) {
        MadeModel model;
        if (!(files.body = openMadeModel(source, files.bodyPath, *files.making, use, model, &reason))) {
            return {files.bodyPath, reason, model.usageFault};
        }
        files.madeSkinName = model.skin.pixels ? model.made.skinName : std::string();
        files.skin = std::move(model.skin);
    }
    return decodeWindowFiles(reads, use, files);
}

bool readSkinImage(const FileSource& source, const std::string& path, SkinImage& image, std::string* reason,
                   FileBytes* keptBytes)
{
    SourceRead read{path, skinMaxFileSize};
    readFrom(source, read);
    return skinOfRead(read, image, reason, keptBytes);
}

SkinChoice chooseSkin(const ViewerOptions& options, const FileSource& source, const std::string& modelPath,
                      const Md2Model& model, bool body)
{
    SkinChoice choice;
    if (options.noSkin) {
        choice.note = "no skin";
        return choice;
    }
    if (body && !options.skinPath.empty()) {
        choice.path = options.skinPath;
        choice.named = true;
        return choice;
    }
    const std::vector<std::string> names =
        options.hasSkinIndex ? std::vector<std::string>{md2SkinName(model, options.skinIndex)} : md2SkinNames(model);
    const SkinSearch search = findSkinFile(modelPath, names, source, PictureSize{model.skinWidth, model.skinHeight});
    choice.searched = true;
    choice.path = search.path;
    choice.tried = search.tried;
    choice.passedOver = search.passedOver;
    if (search.path.empty()) {
        choice.note = "no skin";
        choice.account = describeSkinSearch(search);
    }
    return choice;
}

std::vector<Md2Animation> modelAnimations(const FileSource& source, const std::string& modelPath, const Md2Model& model,
                                          const ViewerWarnings& warnings, std::string* listPath)
{
    if (listPath != nullptr) {
        listPath->clear();
    }
    SourceRead list{findAnimationList(source, modelPath), animationListMaxFileSize};
    readFrom(source, list);
    return animationsOfList(list, model, warnings, listPath);
}

double animationRate(const Md2Animation& run, double fps)
{
    return run.fps > 0.0 ? run.fps : fps;
}

std::string installedDataPath(const std::string& programFolder, const char* name)
{
#ifdef _WIN32
    return programFolder + "\\" + name;
#else
    return programFolder + "/../share/brevant/" + name;
#endif
}

RgbaImage findViewerFont(const std::string& programFolder, const uint8_t* builtin, size_t builtinSize,
                         const ViewerWarnings& warnings)
{
    std::vector<std::string> candidates = {"font.tga"};
    if (!programFolder.empty()) {
        candidates.push_back(programFolder + "/font.tga");
        const std::string installed = installedDataPath(programFolder, "font.tga");
        if (installed != programFolder + "\\font.tga") {
            candidates.push_back(installed);
        }
    }
    const FileSource files = folderSource();
    RgbaImage font;
    for (const std::string& path : candidates) {
        FileBytes file;
        FileReadFault readFault;
        if (!readSourceFile(files, path, fontMaxFileSize, file, readFault)) {
            // A font that is not there is simply not that candidate; one that is there but unusable is said.
            if (readFault.kind != FileReadFaultKind::cannotOpen || errno != ENOENT) {
                warnUser(warnings, "brevant: " + path + ": " + readFault.text + "; font skipped\n");
            }
            continue;
        }
        const TgaFault fault = decodeTgaImage(file.bytes.get(), file.size, font);
        if (fault != TgaFault::none) {
            warnUser(warnings, "brevant: " + path + ": " + tgaFaultText(fault) + "; font skipped\n");
            font = RgbaImage{};
            continue;
        }
        return font;
    }
    if (builtin != nullptr && decodeTgaImage(builtin, builtinSize, font) != TgaFault::none) {
        font = RgbaImage{};
    }
    return font;
}
