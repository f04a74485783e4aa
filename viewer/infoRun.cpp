// See infoRun.h.
#include "viewer/infoRun.h"

#include <memory>

#include "base/platform.h"
#include "files/archiveSource.h"
#include "model/md2Animations.h"
#include "viewer/assets.h"
#include "viewer/jsonText.h"
#include "viewer/texts.h"

namespace {

int64_t counted(int32_t value)
{
    return value < 0 ? 0 : value;
}

}  // namespace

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

std::string modelInfoJson(const ViewerOptions& options, const FileSource& source, const std::string& path,
                          const Md2Model& model, const ViewerWarnings& warnings)
{
    const SkinChoice choice = chooseSkin(options, source, path, model);
    std::string text =
        "{\n  " + jsonField("schema", std::string("brevant-info/1")) + ",\n  " + jsonField("file", path) + ",\n  " +
        jsonField("vertices", counted(model.numVertices)) + ", " + jsonField("triangles", counted(model.numTriangles)) +
        ", " + jsonField("texcoords", counted(model.numTexCoords)) + ", " +
        jsonField("frames", counted(model.numFrames)) + ",\n  \"skinSize\": {" + jsonField("width", model.skinWidth) +
        ", " + jsonField("height", model.skinHeight) + "},\n  \"skins\": [";
    const std::vector<std::string> skins = md2SkinNames(model);
    for (size_t i = 0; i < skins.size(); ++i) {
        text += (i > 0 ? ", " : "") + jsonString(printableAscii(skins[i]));
    }
    text += "],\n  \"skinFound\": " + (choice.path.empty() ? std::string("null") : jsonString(choice.path));
    if (!choice.passedOver.empty()) {
        text += ",\n  " + jsonField("skinPassedOver", choice.passedOver);
    }
    std::string animationList;
    const std::vector<Md2Animation> animations = modelAnimations(source, path, model, warnings, &animationList);
    if (!animationList.empty()) {
        text += ",\n  " + jsonField("animationsFrom", animationList);
    }
    text += ",\n  \"animations\": [";
    for (size_t i = 0; i < animations.size(); ++i) {
        const Md2Animation& animation = animations[i];
        text += std::string(i > 0 ? "," : "") + "\n    {" + jsonField("name", printableAscii(animation.name)) + ", " +
                jsonField("first", animation.first) + ", " + jsonField("last", animation.last) + ", " +
                jsonField("count", int64_t{animation.last} - animation.first + 1) +
                (animation.fps > 0.0 ? ", " + jsonRealField("fps", animation.fps) : std::string()) + "}";
    }
    text += animations.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return text;
}

int runArchiveInfo(const std::string& archivePath, const std::vector<std::string>& models, bool json)
{
    std::string reason;
    std::unique_ptr<OpenArchive> archive = openArchive(archivePath, reason);
    if (!archive) {
        writeUserText(UserStream::error, ("brevant: " + archivePath + ": " + reason + "\n").c_str());
        return exitFileFault;
    }
    const auto count = [](int32_t value) { return int64_t{value < 0 ? 0 : value}; };
    int64_t vertices = 0;
    int64_t triangles = 0;
    int64_t frames = 0;
    size_t listed = 0;
    bool faulted = false;
    std::string text;
    std::string entries;  // the JSON document's models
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
        } else if (!readArchiveEntryStart(archive->reader, archive->directory, size_t(index), size_t(md2HeaderSize),
                                          header, fault)) {
            why = fault.text;
        } else if (!parseMd2Header(header.bytes.get(), header.size, counts, &md2Fault)) {
            why = md2Fault.text;
        }
        if (!why.empty()) {
            writeUserText(UserStream::error, ("brevant: " + printableName(name) + ": " + why + "\n").c_str());
            entries += std::string(entries.empty() ? "" : ",") + "\n    {" + jsonField("path", inside) + ", " +
                       jsonField("error", why) + "}";
            faulted = true;
            continue;
        }
        entries += std::string(entries.empty() ? "" : ",") + "\n    {" + jsonField("path", inside) + ", " +
                   jsonField("vertices", count(counts.numVertices)) + ", " +
                   jsonField("triangles", count(counts.numTriangles)) + ", " +
                   jsonField("frames", count(counts.numFrames)) + ", " + jsonField("skins", count(counts.numSkins)) +
                   "}";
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
    if (json) {
        text = "{\n  " + jsonField("schema", std::string("brevant-info/1")) + ",\n  " +
               jsonField("archive", archivePath) + ",\n  \"models\": [" + entries + (entries.empty() ? "" : "\n  ") +
               "],\n  \"total\": {" + jsonField("models", int64_t(listed)) + ", " + jsonField("vertices", vertices) +
               ", " + jsonField("triangles", triangles) + ", " + jsonField("frames", frames) + "}\n}\n";
    }
    writeUserText(UserStream::output, text.c_str());
    return faulted ? exitFileFault : exitSuccess;
}
