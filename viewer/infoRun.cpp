// See infoRun.h.
#include "viewer/infoRun.h"

#include <memory>

#include "base/platform.h"
#include "files/archiveSource.h"
#include "viewer/assets.h"
#include "viewer/texts.h"

std::string modelInfoReport(const ViewerOptions& options, const FileSource& source, const std::string& path,
                            const Md2Model& model, const ViewerWarnings& warnings)
{
    const SkinChoice choice = chooseSkin(options, source, path, model);
    ModelInfoExtras extras;
    extras.skinPassedOver = choice.passedOver;
    const std::vector<Md2Animation> animations = modelAnimations(source, path, model, warnings, &extras.animationList);
    extras.animations = &animations;
    return formatModelInfo(path, model, choice.path.empty() ? "none" : choice.path.c_str(), extras);
}

int runArchiveInfo(const std::string& archivePath, const std::vector<std::string>& models)
{
    std::string reason;
    std::unique_ptr<OpenArchive> archive = openArchive(archivePath, reason);
    if (!archive) {
        writeUserText(UserStream::error, ("brevant: " + archivePath + ": " + reason + "\n").c_str());
        return exitFileFault;
    }
    constexpr size_t headerSize = 68;
    const auto count = [](int32_t value) { return int64_t{value < 0 ? 0 : value}; };
    int64_t vertices = 0;
    int64_t triangles = 0;
    int64_t frames = 0;
    size_t listed = 0;
    bool faulted = false;
    std::string text;
    for (const std::string& name : models) {
        const std::string inside = name.substr(archivePath.size() + 1);
        const long index = findArchiveEntry(archive->directory, inside);
        FileBytes header;
        ArchiveFault fault;
        Md2Fault md2Fault;
        Md2Model counts;
        std::string why;
        if (index < 0) {
            why = "cannot open: no such file in the archive";
        } else if (!readArchiveEntryStart(archive->reader, archive->directory, size_t(index), headerSize, header,
                                          fault)) {
            why = fault.text;
        } else if (!parseMd2Header(header.bytes.get(), header.size, counts, &md2Fault)) {
            why = md2Fault.text;
        }
        if (!why.empty()) {
            writeUserText(UserStream::error, ("brevant: " + printableName(name) + ": " + why + "\n").c_str());
            faulted = true;
            continue;
        }
        text += printableName(inside) + "  vertices: " + std::to_string(count(counts.numVertices)) +
                "  triangles: " + std::to_string(count(counts.numTriangles)) +
                "  frames: " + std::to_string(count(counts.numFrames)) +
                "  skins: " + std::to_string(count(counts.numSkins)) + "\n";
        vertices += count(counts.numVertices);
        triangles += count(counts.numTriangles);
        frames += count(counts.numFrames);
        ++listed;
    }
    text += "total: " + std::to_string(listed) + (listed == 1 ? " model" : " models") +
            "  vertices: " + std::to_string(vertices) + "  triangles: " + std::to_string(triangles) +
            "  frames: " + std::to_string(frames) + "\n";
    writeUserText(UserStream::output, text.c_str());
    return faulted ? exitFileFault : exitSuccess;
}
