// The command-line export: options checked, each model loaded and prepared as the viewer prepares it, its skin
// found as the viewer finds it, written through a temporary file; a batch on two threads. See exportRun.h.
#include "viewer/exportRun.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "base/fileBytes.h"
#include "base/folders.h"
#include "base/names.h"
#include "base/platform.h"
#include "base/png.h"
#include "base/workers.h"
#include "convert/exportMesh.h"
#include "convert/gltfExport.h"
#include "convert/objExport.h"
#include "files/archiveSource.h"
#include "image/pngChunks.h"
#include "image/skinImage.h"
#include "image/skinLookup.h"
#include "model/md2Animations.h"
#include "viewer/assets.h"
#include "viewer/md2ExportRun.h"

namespace {

// The caller's source shared by the two workers: a source takes one call at a time, so each read and listing
// holds the lock; parsing and everything after runs outside it.
struct SharedSource {
    const FileSource* inner = nullptr;
    WorkerLock lock;
};

bool sharedRead(void* context, const std::string& name, uint64_t maxSize, FileBytes& file, FileReadFault& fault)
{
    auto& shared = *static_cast<SharedSource*>(context);
    lockWorkers(shared.lock);
    const bool read = readSourceFile(*shared.inner, name, maxSize, file, fault);
    unlockWorkers(shared.lock);
    return read;
}

bool sharedList(void* context, const std::string& folder, std::vector<SourceEntry>& entries)
{
    auto& shared = *static_cast<SharedSource*>(context);
    lockWorkers(shared.lock);
    const bool listed = listSourceFolder(*shared.inner, folder, entries);
    unlockWorkers(shared.lock);
    return listed;
}

bool sharedReadStart(void* context, const std::string& name, size_t length, FileBytes& file, FileReadFault& fault)
{
    auto& shared = *static_cast<SharedSource*>(context);
    lockWorkers(shared.lock);
    const bool read = readSourceFileStart(*shared.inner, name, length, skinMaxFileSize, file, fault);
    unlockWorkers(shared.lock);
    return read;
}

bool sharedArchiveRoot(void* context, const std::string& name, std::string& root)
{
    auto& shared = *static_cast<SharedSource*>(context);
    lockWorkers(shared.lock);
    const bool inside = sourceArchiveRoot(*shared.inner, name, root);
    unlockWorkers(shared.lock);
    return inside;
}

// The working folder as UTF-8, so a skin's place can tell whether a relative OUT lies in an absolute --game-dir.
std::string workingFolder()
{
    std::error_code error;
    const std::u8string folder = std::filesystem::current_path(error).u8string();
    return error ? std::string() : std::string(folder.begin(), folder.end());
}

// An MD2 made for a game under --game-dir: game paths read through the game (its models, its pics/colormap.pcx),
// and whatever the game does not hold from the file system, so a glTF, an MD2 or a --palette outside the game
// is read too. A game path's fault is kept when the file system has no such file either.
struct GameThenFiles {
    const FileSource* game = nullptr;
    ArchivePaths paths;
    FileSource files;
};

bool gameThenFilesRead(void* context, const std::string& name, uint64_t maxSize, FileBytes& file, FileReadFault& fault)
{
    auto& layered = *static_cast<GameThenFiles*>(context);
    if (readSourceFile(*layered.game, name, maxSize, file, fault)) {
        return true;
    }
    FileReadFault filesFault;
    if (readSourceFile(layered.files, name, maxSize, file, filesFault)) {
        return true;
    }
    if (filesFault.kind != FileReadFaultKind::cannotOpen) {
        fault = filesFault;
    }
    return false;
}

bool gameThenFilesReadStart(void* context, const std::string& name, size_t length, FileBytes& file,
                            FileReadFault& fault)
{
    auto& layered = *static_cast<GameThenFiles*>(context);
    FileReadFault filesFault;
    return readSourceFileStart(*layered.game, name, length, skinMaxFileSize, file, fault) ||
           readSourceFileStart(layered.files, name, length, skinMaxFileSize, file, filesFault);
}

bool gameThenFilesList(void* context, const std::string& folder, std::vector<SourceEntry>& entries)
{
    auto& layered = *static_cast<GameThenFiles*>(context);
    return listSourceFolder(*layered.game, folder, entries) || listSourceFolder(layered.files, folder, entries);
}

bool gameThenFilesArchiveRoot(void* context, const std::string& name, std::string& root)
{
    auto& layered = *static_cast<GameThenFiles*>(context);
    return sourceArchiveRoot(*layered.game, name, root) || sourceArchiveRoot(layered.files, name, root);
}

// Warnings gathered as whole lines for the batch's report.
void collectWarning(void* context, const char* line)
{
    *static_cast<std::string*>(context) += line;
}

// A skin as the export embeds it: a PNG file as it came less the chunks glTF does not allow (colour spaces,
// text), any other picture, or a PNG whose chunks cannot be kept as they are, encoded as PNG from its pixels.
struct ExportSkin {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> png;
};

bool readExportSkin(const FileSource& source, const std::string& path, ExportSkin& skin, std::string& reason)
{
    SkinImage image;
    FileBytes file;
    if (!readSkinImage(source, path, image, &reason, &file)) {
        return false;
    }
    skin.width = image.width;
    skin.height = image.height;
    if (plainPngChunks(file.bytes.get(), file.size, skin.png)) {
        return true;
    }
    if (!encodePng(image.pixels.get(), image.width, image.height, skin.png)) {
        reason = "cannot encode the skin as PNG";
        return false;
    }
    return true;
}

struct OutputFile {
    std::string path;
    std::vector<uint8_t> bytes;
    const GltfBody* more = nullptr;  // written after bytes: a .glb's binary chunk, which the worker keeps
};

// What a worker reuses from one model to the next: the binary chunk of each .glb grows to the largest model's
// once, so the batch allocates and first-touches it once rather than once a model.
struct ExportScratch {
    GltfParts gltf;
    bool busy = false;
};

// What exporting one model came to: written, or why not.
struct ModelResult {
    int exitCode = 0;
    std::string fault;     // the reason, for "brevant: PATH: REASON"; for a usage fault the whole line
    std::string warnings;  // whole lines
    uint64_t bytes = 0;    // written, over every file of the model
};

std::string writeFault()
{
    return std::string("cannot write: ") + std::strerror(errno);
}

bool fileIsThere(const std::string& path)
{
    FILE* file = isFolder(path) ? nullptr : openFileForReading(path.c_str());
    if (file == nullptr) {
        return false;
    }
    std::fclose(file);
    return true;
}

// Each file's temporary renamed into place, a file already there first moved aside under tempTag, so that when a
// rename fails partway every new file goes and every old one comes back; on success the old ones go.
bool renameAll(const std::vector<OutputFile>& files, const std::vector<std::string>& temporaries,
               const std::string& tempTag, std::string& reason)
{
    std::vector<std::string> asides(files.size());
    size_t renamed = 0;
    for (; renamed < files.size(); ++renamed) {
        const std::string& path = files[renamed].path;
        const std::string aside = path + ".old" + tempTag;
        if (fileIsThere(path)) {
            if (!replaceFile(path.c_str(), aside.c_str())) {
                break;
            }
            asides[renamed] = aside;
        }
        if (!replaceFile(temporaries[renamed].c_str(), path.c_str())) {
            break;
        }
    }
    const bool sound = renamed == files.size();
    if (!sound) {
        reason = files[renamed].path + ": " + writeFault();
    }
    for (size_t i = 0; i < files.size(); ++i) {
        if (!sound) {
            removeFile(i < renamed ? files[i].path.c_str() : temporaries[i].c_str());
        }
        if (!asides[i].empty() && (sound || !replaceFile(asides[i].c_str(), files[i].path.c_str()))) {
            removeFile(asides[i].c_str());
        }
    }
    return sound;
}

// Writes every file under a temporary name, then renames them all (renameAll); on a fault writing, removes the
// temporaries it wrote, so either all the new files are there or none of them is, and the old ones stay. The
// reason names the file that failed.
bool writeAll(const std::vector<OutputFile>& files, const std::string& tempTag, std::string& reason)
{
    std::vector<std::string> temporaries;
    bool sound = true;
    for (const OutputFile& file : files) {
        const std::string temporary = file.path + ".part" + tempTag;
        FILE* out = openFileForWriting(temporary.c_str());
        if (out == nullptr) {
            reason = file.path + ": " + writeFault();
            sound = false;
            break;
        }
        temporaries.push_back(temporary);
        bool written = std::fwrite(file.bytes.data(), 1, file.bytes.size(), out) == file.bytes.size();
        if (written && file.more != nullptr) {
            written = std::fwrite(file.more->data(), 1, file.more->size(), out) == file.more->size();
        }
        if (!written) {
            reason = file.path + ": " + writeFault();
        }
        if (std::fclose(out) != 0 && written) {
            reason = file.path + ": " + writeFault();
            sound = false;
            break;
        }
        if (!written) {
            sound = false;
            break;
        }
    }
    if (!sound) {
        for (const std::string& temporary : temporaries) {
            removeFile(temporary.c_str());
        }
        return false;
    }
    return renameAll(files, temporaries, tempTag, reason);
}

// Files other than the output itself (a skin, a material) are the user's own when already there: replaced only with
// --force. The output is what --export names, so it is replaced. A file's folder is made when it lacks one (a skin
// at its game path). Then writeAll.
bool writeExportFiles(const std::vector<OutputFile>& files, const std::string& outPath, bool force,
                      const std::string& tempTag, std::string& reason)
{
    for (const OutputFile& file : files) {
        if (!force && file.path != outPath && fileIsThere(file.path)) {
            reason = file.path + ": already there, and --export replaces only its own file: --force replaces it";
            return false;
        }
    }
    for (const OutputFile& file : files) {
        const std::string folder = withoutFileName(file.path);
        if (!folder.empty() && folder != withoutFileName(outPath) &&
            !makeFolders(folder.substr(0, folder.size() - 1))) {
            reason = folder + ": " + writeFault();
            return false;
        }
    }
    return writeAll(files, tempTag, reason);
}

struct ExportJob {
    const ViewerOptions* options = nullptr;
    const FileSource* source = nullptr;
    const ExportSkin* namedSkin = nullptr;  // --skin, read once for every model
    ExportFormat format = ExportFormat::glb;
    std::string modelPath;
    std::string outPath;
    std::string tempTag;
};

ModelResult usageResult(std::string line)
{
    return {2, std::move(line), {}};
}

ModelResult fileResult(std::string reason, std::string warnings = {})
{
    return {1, std::move(reason), std::move(warnings)};
}

// The skin picture for a model, as every run chooses it; none with --no-skin or when nothing is found or what was
// found cannot be read (a warning, as in the viewer). --skin is read once for every model of a batch.
const ExportSkin* skinFor(const ExportJob& job, const Md2Model& model, ExportSkin& found, std::string& warnings)
{
    const SkinChoice choice = chooseSkin(*job.options, *job.source, job.modelPath, model);
    if (choice.named) {
        return job.namedSkin;
    }
    if (choice.path.empty()) {
        if (choice.searched) {
            warnings += "brevant: " + job.modelPath + ": " + choice.account + "\n";
        }
        return nullptr;
    }
    std::string reason;
    if (!readExportSkin(*job.source, choice.path, found, reason)) {
        warnings += "brevant: " + choice.path + ": " + reason + "\n";
        return nullptr;
    }
    return &found;
}

uint64_t byteCount(const std::vector<OutputFile>& files)
{
    uint64_t bytes = 0;
    for (const OutputFile& file : files) {
        bytes += file.bytes.size() + (file.more != nullptr ? file.more->size() : 0);
    }
    return bytes;
}

// A glTF, OBJ or MD2 model made into MD2, its skin picture beside it; the report's lines are its warnings.
ModelResult exportMd2Model(const ExportJob& job)
{
    const Md2GamePlace place{job.options->gameDir, job.options->gamePath, workingFolder()};
    Md2Made made = makeMd2Export(job.options->md2, *job.source, job.modelPath, job.outPath, place);
    if (!made.ok) {
        return made.usageFault ? usageResult(made.fault) : fileResult(made.fault);
    }
    std::vector<OutputFile> files;
    for (Md2MadeFile& file : made.files) {
        files.push_back({std::move(file.path), std::move(file.bytes)});
    }
    std::string reason;
    if (!writeExportFiles(files, job.outPath, job.options->force, job.tempTag, reason)) {
        return fileResult(reason);
    }
    if (!made.refusedBy.empty()) {
        return {1, "wrote " + job.outPath + ", but targeted engines would not load it: " + made.refusedBy, made.report,
                byteCount(files)};
    }
    return {0, {}, made.report, byteCount(files)};
}

ModelResult exportModel(const ExportJob& job, ExportScratch& scratch)
{
    if (job.format == ExportFormat::md2) {
        return exportMd2Model(job);
    }
    const ViewerOptions& options = *job.options;
    // Opened as the viewer opens it: counter-clockwise fronts and smooth normals per keyframe.
    std::string loadFault;
    ModelHandle model = openModel(*job.source, job.modelPath, ModelUse::convert, &loadFault);
    if (!model) {
        return fileResult(loadFault);
    }
    ExportFault fault;
    if (!exportable(*model, &fault)) {
        return fileResult(fault.text);
    }

    std::string warnings;
    std::vector<Md2Animation> animations =
        modelAnimations(*job.source, job.modelPath, *model, ViewerWarnings{&warnings, collectWarning});
    // --anim first; --frame chooses the one keyframe only an OBJ holds.
    const std::string optionsFault =
        job.format == ExportFormat::obj
            ? modelOptionsFault(options, *model, animations, job.modelPath,
                                {OptionCheck::animation, OptionCheck::frame})
            : modelOptionsFault(options, *model, animations, job.modelPath, {OptionCheck::animation});
    if (!optionsFault.empty()) {
        return usageResult(optionsFault);
    }
    if (!options.md2.keyframes.animations.empty()) {
        std::vector<Md2Animation> named;
        for (const std::string& name : options.md2.keyframes.animations) {
            const Md2Animation& run = animations[size_t(findAnimationNamed(animations, name))];
            if (findAnimationNamed(named, run.name) < 0) {
                named.push_back(run);
            }
        }
        animations = std::move(named);
    }

    ExportSkin found;
    const ExportSkin* skin = skinFor(job, *model, found, warnings);
    std::vector<uint8_t> png;
    if (skin != nullptr) {
        png = skin == &found ? std::move(found.png) : skin->png;
    }
    const float skinWidth = skinDivisor(model->skinWidth, skin != nullptr ? skin->width : 0);
    const float skinHeight = skinDivisor(model->skinHeight, skin != nullptr ? skin->height : 0);

    std::vector<OutputFile> files;
    if (job.format == ExportFormat::glb) {
        GltfExportInput input;
        input.model = model.get();
        input.name = fileStem(job.modelPath);
        input.animations = std::move(animations);
        input.fps = options.md2.keyframes.fps;
        input.skinPng = std::move(png);
        input.skinWidth = skinWidth;
        input.skinHeight = skinHeight;
        if (!writeGltfParts(input, scratch.gltf, &fault)) {
            return fileResult(fault.text, warnings);
        }
        files.push_back({job.outPath, std::move(scratch.gltf.head), &scratch.gltf.body});
    } else {
        const std::string base = job.outPath.substr(0, job.outPath.size() - 4);
        ObjExportInput input;
        input.model = model.get();
        input.frame = options.frame;
        input.mtlName = fileStem(base) + ".mtl";
        input.skinName = png.empty() ? std::string() : fileStem(base) + ".png";
        input.skinWidth = skinWidth;
        input.skinHeight = skinHeight;
        ObjFiles text;
        if (!writeObj(input, text, &fault)) {
            return fileResult(fault.text, warnings);
        }
        files.push_back({job.outPath, std::vector<uint8_t>(text.obj.begin(), text.obj.end())});
        files.push_back({base + ".mtl", std::vector<uint8_t>(text.mtl.begin(), text.mtl.end())});
        if (!input.skinName.empty()) {
            files.push_back({base + ".png", std::move(png)});
        }
    }
    std::string reason;
    if (!writeExportFiles(files, job.outPath, options.force, job.tempTag, reason)) {
        return fileResult(reason, warnings);
    }
    return {0, {}, warnings, byteCount(files)};
}

constexpr int batchWorkers = 2;

struct Batch {
    std::vector<ExportJob> jobs;
    std::vector<ModelResult> results;
    ExportScratch scratch[batchWorkers];  // one for each worker at work, handed out under the lock
    WorkerLock lock;
};

ExportScratch& takeScratch(Batch& batch)
{
    lockWorkers(batch.lock);
    ExportScratch* slot = &batch.scratch[0];
    while (slot->busy) {
        ++slot;
    }
    slot->busy = true;
    unlockWorkers(batch.lock);
    return *slot;
}

void runBatchJob(int index, void* context)
{
    auto& batch = *static_cast<Batch*>(context);
    ExportJob& job = batch.jobs[size_t(index)];
    const size_t slash = job.outPath.find_last_of("/\\");
    if (slash != std::string::npos && !makeFolders(job.outPath.substr(0, slash))) {
        batch.results[size_t(index)] = fileResult(job.outPath.substr(0, slash) + ": " + writeFault());
        return;
    }
    ExportScratch& scratch = takeScratch(batch);
    batch.results[size_t(index)] = exportModel(job, scratch);
    lockWorkers(batch.lock);
    scratch.busy = false;
    unlockWorkers(batch.lock);
}

std::vector<std::string> splitPath(const std::string& path)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find_first_of("/\\", start);
        if (end == std::string::npos) {
            end = path.size();
        }
        std::string part = path.substr(start, end - start);
        if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        start = end + 1;
    }
    return parts;
}

// The line a batch ends with, for a long run's log: "exported 859 models (0 failed), 700 MB in 14.2 s".
std::string batchSummary(const std::vector<ModelResult>& results, double seconds)
{
    size_t written = 0;
    uint64_t bytes = 0;
    for (const ModelResult& result : results) {
        written += result.exitCode == 0 ? 1 : 0;
        bytes += result.bytes;
    }
    char size[32];
    formatByteSize(bytes, size, sizeof size);
    char line[160];
    std::snprintf(line, sizeof line, "exported %zu model%s (%zu failed), %s in %.1f s\n", written,
                  written == 1 ? "" : "s", results.size() - written, size, seconds);
    return line;
}

}  // namespace

std::vector<std::string> mirroredOutputs(const std::vector<std::string>& models, const std::string& outFolder,
                                         const char* extension)
{
    std::vector<std::vector<std::string>> split;
    for (const std::string& model : models) {
        split.push_back(splitPath(model));
    }
    // The folders every model shares; the file name itself is never shared away.
    size_t shared = 0;
    if (!split.empty()) {
        size_t limit = split[0].empty() ? 0 : split[0].size() - 1;
        for (const std::vector<std::string>& parts : split) {
            limit = std::min(limit, parts.empty() ? size_t(0) : parts.size() - 1);
        }
        while (shared < limit) {
            bool same = true;
            for (const std::vector<std::string>& parts : split) {
                same = same && parts[shared] == split[0][shared];
            }
            if (!same) {
                break;
            }
            ++shared;
        }
    }
    std::string folder = outFolder;
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) {
        folder.pop_back();
    }
    std::vector<std::string> outputs;
    for (const std::vector<std::string>& parts : split) {
        std::string out = folder;
        for (size_t i = shared; i < parts.size(); ++i) {
            const bool last = i + 1 == parts.size();
            const std::string part = parts[i] == ".." ? "up" : last ? fileStem(parts[i]) + extension : parts[i];
            out += (out.empty() || out.back() == '/' ? "" : "/") + part;
        }
        outputs.push_back(std::move(out));
    }
    return outputs;
}

ExportOutcome runExport(const ViewerOptions& options, const FileSource& source, const std::vector<std::string>& models)
{
    const auto started = std::chrono::steady_clock::now();
    const std::string& out = options.exportPath;
    const bool toFolder = hasExtension(out, "/") || hasExtension(out, "\\") || isFolder(out);
    // A folder's name says nothing of the format, whatever it ends in.
    const ExportFormat format = exportFormatFor(toFolder ? std::string() : out, options.exportFormat, models);
    if (!toFolder) {
        if (models.size() > 1) {
            return {2, "several models are written to a folder: end --export's value with a slash, like out/"};
        }
        if (!hasExtension(out, ".glb") && !hasExtension(out, ".obj") && !hasExtension(out, ".md2")) {
            return {2, "--export writes .glb, .obj or .md2 files, or into a folder, not '" + out + "'"};
        }
    } else if (format == ExportFormat::byName) {
        return {2, mixedExportModelsFault};
    }
    GameThenFiles layered;
    layered.game = &source;
    layered.files = archivePathSource(layered.paths);
    const FileSource gameThenFiles{&layered, gameThenFilesRead, gameThenFilesList, gameThenFilesArchiveRoot,
                                   gameThenFilesReadStart};
    SharedSource shared;
    shared.inner = format == ExportFormat::md2 && !options.gameDir.empty() ? &gameThenFiles : &source;
    const FileSource sharedSource{&shared, sharedRead, sharedList, sharedArchiveRoot, sharedReadStart};
    ExportSkin namedSkin;
    if (!options.skinPath.empty()) {
        std::string reason;
        if (!readExportSkin(source, options.skinPath, namedSkin, reason)) {
            return {1, "brevant: " + options.skinPath + ": " + reason + "\n"};
        }
    }

    Batch batch;
    const char* extensions[] = {".glb", ".obj", ".md2"};
    const std::vector<std::string> outputs =
        toFolder ? mirroredOutputs(models, out, extensions[int(format) - 1]) : std::vector<std::string>{out};
    for (size_t i = 0; i < models.size(); ++i) {
        ExportJob job;
        job.options = &options;
        job.source = &sharedSource;
        job.namedSkin = options.skinPath.empty() ? nullptr : &namedSkin;
        job.format = format;
        job.modelPath = models[i];
        job.outPath = outputs[i];
        job.tempTag = "-" + std::to_string(i);
        batch.jobs.push_back(std::move(job));
    }
    batch.results.resize(batch.jobs.size());
    if (toFolder) {
        runOnWorkers(batchWorkers, int(batch.jobs.size()), runBatchJob, &batch);
    } else {
        batch.results[0] = exportModel(batch.jobs[0], batch.scratch[0]);
    }

    ExportOutcome outcome;
    for (size_t i = 0; i < batch.results.size(); ++i) {
        const ModelResult& result = batch.results[i];
        outcome.message += result.warnings;
        if (result.exitCode == 2 && !toFolder) {
            return {2, result.fault};
        }
        if (result.exitCode != 0) {
            outcome.message += "brevant: " + models[i] + ": " + result.fault + "\n";
            outcome.exitCode = 1;
        }
    }
    if (toFolder) {
        outcome.message += batchSummary(
            batch.results, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    }
    return outcome;
}

int runExportCommand(const ViewerOptions& options, const FileSource& source, const std::string& defaultModel)
{
    std::vector<std::string> models;
    const std::vector<std::string> named =
        options.modelPaths.empty() ? std::vector<std::string>{defaultModel} : options.modelPaths;
    for (const std::string& model : named) {
        std::vector<std::string> inside;
        std::string reason;
        if (!isArchiveFile(model)) {
            models.push_back(model);
        } else if (archiveModels(source, model, inside, reason)) {
            models.insert(models.end(), inside.begin(), inside.end());
        } else {
            writeUserText(UserStream::error, ("brevant: " + model + ": " + reason + "\n").c_str());
            return exitFileFault;
        }
    }
    const ExportOutcome exported = runExport(options, source, models);
    if (exported.exitCode == exitUsageFault) {
        return sayUsageFault(exported.message);
    }
    if (!exported.message.empty()) {
        writeUserText(UserStream::error, exported.message.c_str());
    }
    return exported.exitCode;
}
