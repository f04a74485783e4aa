// --info's report, as text or JSON, and its run; see infoRun.h.
#include "viewer/infoRun.h"

#include <memory>

#include "base/platform.h"
#include "files/archiveSource.h"
#include "model/md2Animations.h"
#include "viewer/assets.h"
#include "viewer/md2ExportRun.h"
#include "viewer/printedJson.h"
#include "viewer/texts.h"

namespace {

// Clamps a header count to zero when it is negative and widens it to 64 bits, so a malformed count
// shows as 0 in the document; for example -5 gives 0 and 12 stays 12.
int64_t counted(int32_t value)
{
    return value < 0 ? 0 : value;
}

// Writes the fault to the error stream as "brevant: PATH: REASON" and returns exitFileFault, so a
// caller can return the result directly.
int fileFault(const std::string& path, const std::string& reason)
{
    writeUserText(UserStream::error, ("brevant: " + path + ": " + reason + "\n").c_str());
    return exitFileFault;
}

}  // namespace

// Chooses the skin with the same lookup the other runs use, gathers the animation runs, and passes
// both to formatModelInfo. The name of any animation list file goes into extras.animationList, and
// its faulty lines go to warnings. An empty skin path is printed as "none".
std::string modelInfoReport(const ViewerOptions& options, const FileSource& source, const std::string& path,
                            const Md2Model& model, const ViewerWarnings& warnings)
{
    const SkinChoice choice = chooseSkin(options, source, path, model);
    ModelInfoExtras extras;
    extras.skinPassedOver = choice.passedOver;
    // extras keeps only the address of this local vector, so the vector has to outlive the
    // formatModelInfo call below; it does, because both live in this scope.
    const std::vector<Md2Animation> animations = modelAnimations(source, path, model, warnings, &extras.animationList);
    extras.animations = &animations;
    return formatModelInfo(path, model, choice.path.empty() ? "none" : choice.path.c_str(), extras);
}

namespace {

// The document both kinds of model share: the MD2's counts, skins, the skin found and the runs.
nlohmann::ordered_json infoDocument(const std::string& path, const Md2Model& model, const SkinChoice& choice,
                                    const std::vector<Md2Animation>& animations, const std::string& animationList)
{
    // Each count goes through counted, so a negative header value is written as 0. The skin width
    // and height are written as the header gives them.
    nlohmann::ordered_json document = {{"schema", "brevant-info/1"},
                                       {"file", path},
                                       {"vertices", counted(model.numVertices)},
                                       {"triangles", counted(model.numTriangles)},
                                       {"texcoords", counted(model.numTexCoords)},
                                       {"frames", counted(model.numFrames)},
                                       {"skinSize", {{"width", model.skinWidth}, {"height", model.skinHeight}}}};
    // "skins" is created as an empty array first, so a model with no skins still gets "skins": [].
    // The loop pushes onto the array through this reference.
    nlohmann::ordered_json& skins = document["skins"] = nlohmann::ordered_json::array();
    for (const std::string& skin : md2SkinNames(model)) {
        skins.push_back(printableAscii(skin));
    }
    // An empty skin path becomes JSON null, not "" and not the "none" the text report prints.
    document["skinFound"] = choice.path.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(choice.path);
    // "skinPassedOver" and "animationsFrom" appear only when they have text, so a reader of the
    // document must treat both as optional.
    if (!choice.passedOver.empty()) {
        document["skinPassedOver"] = choice.passedOver;
    }
    if (!animationList.empty()) {
        document["animationsFrom"] = animationList;
    }
    nlohmann::ordered_json& runs = document["animations"] = nlohmann::ordered_json::array();
    for (const Md2Animation& animation : animations) {
        nlohmann::ordered_json run = {{"name", printableAscii(animation.name)},
                                      {"first", animation.first},
                                      {"last", animation.last},
                                      {"count", int64_t{animation.last} - animation.first + 1}};
        // A run with no rate of its own (fps 0 or less) gets no "fps" key at all.
        if (animation.fps > 0.0) {
            run["fps"] = jsonReal(animation.fps);
        }
        runs.push_back(std::move(run));
    }
    return document;
}

}  // namespace

// Gathers the runs and the list name as modelInfoReport does. infoDocument then reads
// skinPassedOver straight from the SkinChoice.
std::string modelInfoJson(const ViewerOptions& options, const FileSource& source, const std::string& path,
                          const Md2Model& model, const ViewerWarnings& warnings)
{
    std::string animationList;
    const std::vector<Md2Animation> animations = modelAnimations(source, path, model, warnings, &animationList);
    return printedJson(infoDocument(path, model, chooseSkin(options, source, path, model), animations, animationList));
}

namespace {

// Formats with at most three significant digits. For example, 2.0 gives "2", 1.23456 gives "1.23"
// and 1234.5 gives "1.23e+03".
std::string seconds(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", value);
    return text;
}

// The source's lines of a made model's report (see madeInfoReport).
std::string formatMadeSource(const Md2ExportResult& made, double fps)
{
    const SourceFacts& facts = made.source;
    // Each section's heading becomes "...: none" when the section is empty, so item lines only
    // ever follow a heading that ends in ':'. Names pass through withoutControls.
    std::string text = facts.meshes.empty() ? "source meshes: none\n" : "source meshes:\n";
    for (const SourceMeshFacts& mesh : facts.meshes) {
        text += "  " + withoutControls(mesh.name) + ": " + plural(mesh.vertices, "vertex", "vertices") + ", " +
                plural(mesh.triangles, "triangle", "triangles") + "\n";
    }
    // The rate in this heading is the single fps passed in (the callers pass
    // options.md2.keyframes.fps), not a rate taken from each animation.
    text +=
        facts.animations.empty() ? "source animations: none\n" : "source animations at " + numberText(fps) + " fps:\n";
    for (const SourceAnimationFacts& animation : facts.animations) {
        text += "  " + withoutControls(animation.name.empty() ? "(unnamed)" : animation.name) + ": " +
                seconds(animation.seconds) + " s, " + plural(animation.keyframes, "keyframe", "keyframes") + "\n";
    }
    text += facts.textures.empty() ? "source textures: none\n" : "source textures:\n";
    for (const SourceTextureFacts& texture : facts.textures) {
        text += "  " + withoutControls(texture.name) + ": " + std::to_string(texture.width) + "x" +
                std::to_string(texture.height) + "\n";
    }
    // The export's own words: its closing line's counts, then each warning and the units note it would print.
    text += "as MD2: " + md2MadeSummary(made) + "\n";
    // md2ExportWarnings leaves out notes and engine-limit findings, so only the other findings
    // become "as MD2" lines here.
    for (const std::string& warning : md2ExportWarnings(made.findings)) {
        text += "as MD2: " + withoutControls(warning) + "\n";
    }
    // md2UnitsNote returns empty when there is nothing to say, so the units line is added only
    // when it has text.
    const std::string note = md2UnitsNote(made.ownUnits);
    if (!note.empty()) {
        text += "as MD2: " + note + "\n";
    }
    return text;
}

// Builds the JSON counterpart of formatMadeSource. Names go in as they are, not through
// withoutControls. Unlike the text lines, every finding is listed here, notes and engine limits
// included, each with its rule name, severity, text and any hint from md2ExportHint.
nlohmann::ordered_json madeSourceJson(const Md2ExportResult& made, double fps)
{
    const SourceFacts& facts = made.source;
    nlohmann::ordered_json source;
    nlohmann::ordered_json& meshes = source["meshes"] = nlohmann::ordered_json::array();
    for (const SourceMeshFacts& mesh : facts.meshes) {
        meshes.push_back({{"name", mesh.name}, {"vertices", mesh.vertices}, {"triangles", mesh.triangles}});
    }
    source["fps"] = jsonReal(fps);
    nlohmann::ordered_json& animations = source["animations"] = nlohmann::ordered_json::array();
    for (const SourceAnimationFacts& animation : facts.animations) {
        animations.push_back(
            {{"name", animation.name}, {"seconds", jsonReal(animation.seconds)}, {"keyframes", animation.keyframes}});
    }
    nlohmann::ordered_json& textures = source["textures"] = nlohmann::ordered_json::array();
    for (const SourceTextureFacts& texture : facts.textures) {
        textures.push_back({{"name", texture.name}, {"width", texture.width}, {"height", texture.height}});
    }
    nlohmann::ordered_json findings = nlohmann::ordered_json::array();
    for (const Md2Finding& finding : made.findings) {
        nlohmann::ordered_json entry = {{"rule", md2Rule(finding.rule).name},
                                        {"severity", md2SeverityName(finding.severity)},
                                        {"text", finding.text}};
        if (const char* hint = md2ExportHint(finding.rule)) {
            entry["hint"] = hint;
        }
        findings.push_back(std::move(entry));
    }
    source["md2"] = {{"vertices", made.stats.vertices},
                     {"triangles", made.stats.triangles},
                     {"keyframes", made.stats.keyframes},
                     {"skinSize", {{"width", made.skinWidth}, {"height", made.skinHeight}}},
                     {"largestError", jsonReal(double(made.stats.largestError))},
                     {"findings", std::move(findings)}};
    // The units note goes into the nested "md2" object only when it is non-empty.
    const std::string note = md2UnitsNote(made.ownUnits);
    if (!note.empty()) {
        source["md2"]["unitsNote"] = note;
    }
    return source;
}

// The skin a made model is shown with, as the window takes it: --no-skin none, --skin's, the one made with it,
// else the lookup beside the model.
SkinChoice madeSkinChoice(const ViewerOptions& options, const FileSource& source, const std::string& path,
                          const Md2Model& model, const Md2ExportResult& made)
{
    // The skin made by the export is reported only when neither --no-skin nor --skin is given and
    // the making packed a skin file. In every other case the lookup is the same one an MD2 gets.
    // The "made: NAME" choice carries no passedOver text.
    if (options.noSkin || !options.skinPath.empty() || made.skinFile.empty()) {
        return chooseSkin(options, source, path, model);
    }
    SkinChoice choice;
    choice.path = "made: " + made.skinName;
    return choice;
}

}  // namespace

// Builds the plain MD2 report first, then splices the source section in right after its first
// line, the file line.
std::string madeInfoReport(const ViewerOptions& options, const FileSource& source, const std::string& path,
                           const Md2Model& model, const Md2ExportResult& made, const ViewerWarnings& warnings)
{
    const SkinChoice choice = madeSkinChoice(options, source, path, model, made);
    ModelInfoExtras extras;
    extras.skinPassedOver = choice.passedOver;
    const std::vector<Md2Animation> animations = modelAnimations(source, path, model, warnings, &extras.animationList);
    extras.animations = &animations;
    const std::string md2 = formatModelInfo(path, model, choice.path.empty() ? "none" : choice.path.c_str(), extras);
    // For "file: a.glb\nvertices ..." this points just past the first '\n'. If the report has no
    // newline, npos + 1 wraps to 0 and the source section goes before the whole report.
    const size_t fileLine = md2.find('\n') + 1;
    return md2.substr(0, fileLine) + formatMadeSource(made, options.md2.keyframes.fps) + md2.substr(fileLine);
}

std::string madeInfoJson(const ViewerOptions& options, const FileSource& source, const std::string& path,
                         const Md2Model& model, const Md2ExportResult& made, const ViewerWarnings& warnings)
{
    std::string animationList;
    const std::vector<Md2Animation> animations = modelAnimations(source, path, model, warnings, &animationList);
    nlohmann::ordered_json document =
        infoDocument(path, model, madeSkinChoice(options, source, path, model, made), animations, animationList);
    // "source" is added last, so the ordered document prints it after every key infoDocument
    // wrote.
    document["source"] = madeSourceJson(made, options.md2.keyframes.fps);
    return printedJson(document);
}

// Opens the archive once. For each model it reads only md2HeaderSize bytes from the start of the
// entry and parses the counts from that header.
int runArchiveInfo(const std::string& archivePath, const std::vector<std::string>& models, bool json)
{
    std::string reason;
    std::unique_ptr<OpenArchive> archive = openArchive(archivePath, reason);
    if (!archive) {
        writeUserText(UserStream::error, ("brevant: " + archivePath + ": " + reason + "\n").c_str());
        return exitFileFault;
    }
    // Does the same clamping as counted, so a negative header count adds nothing to the totals.
    const auto count = [](int32_t value) { return int64_t{value < 0 ? 0 : value}; };
    int64_t vertices = 0;
    int64_t triangles = 0;
    int64_t frames = 0;
    size_t listed = 0;
    bool faulted = false;
    std::string text;
    nlohmann::ordered_json entries = nlohmann::ordered_json::array();  // the JSON document's models
    for (const std::string& name : models) {
        // Each name is expected to be the archive path, one separator character, then the entry
        // path. Dropping archivePath.size() + 1 characters leaves the entry path.
        const std::string inside = name.substr(archivePath.size() + 1);
        const long index = findArchiveEntry(archive->directory, inside);
        FileBytes header;
        ArchiveFault fault;
        Md2Fault md2Fault;
        Md2Model counts;
        std::string why;
        // Three checks run in order (entry found, header bytes read, header parsed). The first one
        // that fails supplies the reason.
        if (index < 0) {
            why = "cannot open: no such file in the archive";
        } else if (!readArchiveEntryStart(archive->reader, archive->directory, size_t(index), size_t(md2HeaderSize),
                                          header, fault)) {
            why = fault.text;
        } else if (!parseMd2Header(header.bytes.get(), header.size, counts, &md2Fault)) {
            why = md2Fault.text;
        }
        // A faulty model is reported on the error stream and written into the JSON as
        // {"path","error"}. It is left out of the text lines and the totals, and the loop goes on
        // to the rest.
        if (!why.empty()) {
            writeUserText(UserStream::error, ("brevant: " + printableName(name) + ": " + why + "\n").c_str());
            entries.push_back({{"path", inside}, {"error", why}});
            faulted = true;
            continue;
        }
        entries.push_back({{"path", inside},
                           {"vertices", count(counts.numVertices)},
                           {"triangles", count(counts.numTriangles)},
                           {"frames", count(counts.numFrames)},
                           {"skins", count(counts.numSkins)}});
        text += printableName(inside) + "  vertices: " + std::to_string(count(counts.numVertices)) +
                "  triangles: " + std::to_string(count(counts.numTriangles)) +
                "  frames: " + std::to_string(count(counts.numFrames)) +
                "  skins: " + std::to_string(count(counts.numSkins)) + "\n";
        // The totals add up vertices, triangles and frames in 64 bits. Skins are listed for each
        // model but not totalled.
        vertices += count(counts.numVertices);
        triangles += count(counts.numTriangles);
        frames += count(counts.numFrames);
        ++listed;
    }
    // The text total is built even in JSON mode, and the JSON document below replaces it.
    text += "total: " + std::to_string(listed) + (listed == 1 ? " model" : " models") +
            "  vertices: " + std::to_string(vertices) + "  triangles: " + std::to_string(triangles) +
            "  frames: " + std::to_string(frames) + "\n";
    if (json) {
        text = printedJson(
            {{"schema", "brevant-info/1"},
             {"archive", archivePath},
             {"models", std::move(entries)},
             {"total",
              {{"models", int64_t(listed)}, {"vertices", vertices}, {"triangles", triangles}, {"frames", frames}}}});
    }
    writeUserText(UserStream::output, text.c_str());
    // Any faulty model makes the exit code exitFileFault, but only after every readable model has
    // been printed.
    return faulted ? exitFileFault : exitSuccess;
}

// --info reports the header, the names and the skin lookup, none of which the drawing's preparation (winding,
// normals) changes, so it reads the models without preparing them.
int runInfo(const ViewerOptions& options, const FileSource& source, const std::string& defaultModel,
            const ViewerWarnings& warnings)
{
    // When the command line names no model, defaultModel is used.
    const std::string path = options.modelPath.empty() ? defaultModel : options.modelPath;
    std::string reason;
    // An archive is listed model by model only without --game-dir; with a game folder, the path is
    // read through the game's search path instead.
    if (options.gameDir.empty() && isArchiveFile(path)) {
        std::vector<std::string> models;
        if (!archiveModels(source, path, models, reason)) {
            return fileFault(path, reason);
        }
        return runArchiveInfo(path, models, options.json);
    }
    // A glTF or OBJ model is reported as it was read and as the MD2 an export would make of it.
    MadeModel made;
    // A file the export turns into an MD2 (glTF or OBJ) is made in memory and fills made. Any
    // other file is opened as a model. Both are read for inspection only.
    ModelHandle body = exportMakesMd2(path) ? openMadeModel(source, path, options.md2, ModelUse::inspect, made, &reason)
                                            : openModel(source, path, ModelUse::inspect, &reason);
    if (!body) {
        // A usage fault from the making gets the "--anim: NAME:" prefix and the usage exit code;
        // any other failure is a file fault.
        return made.usageFault ? sayUsageFault("--anim: " + fileNameOf(path) + ": " + reason) : fileFault(path, reason);
    }
    // Runs are gathered only when --anim names some, and only so modelOptionsFault can check the
    // names. A default ViewerWarnings is passed here, not the caller's, so list warnings are not
    // said during this check.
    const std::vector<Md2Animation> animations = options.md2.keyframes.animations.empty()
                                                     ? std::vector<Md2Animation>()
                                                     : modelAnimations(source, path, *body, ViewerWarnings{});
    const std::string optionsFault = modelOptionsFault(options, *body, animations, path);
    if (!optionsFault.empty()) {
        return sayUsageFault(optionsFault);
    }
    // The weapon is opened only to check it, so a weapon that cannot be read fails here just as it
    // would in the window.
    if (!options.weaponPath.empty() && !openModel(source, options.weaponPath, ModelUse::inspect, &reason)) {
        return fileFault(options.weaponPath, reason);
    }
    SkinImage skin;
    // --skin is read only to check it; a picture that cannot be read is a file fault, with exit 1.
    if (!options.skinPath.empty() && !readSkinImage(source, options.skinPath, skin, &reason)) {
        return fileFault(options.skinPath, reason);
    }
    std::string report;
    // made.made.ok is true only when openMadeModel made an MD2. A plain MD2 leaves it false and
    // gets the plain report.
    if (made.made.ok) {
        report = options.json ? madeInfoJson(options, source, path, *body, made.made, warnings)
                              : madeInfoReport(options, source, path, *body, made.made, warnings);
    } else {
        report = options.json ? modelInfoJson(options, source, path, *body, warnings)
                              : modelInfoReport(options, source, path, *body, warnings);
    }
    writeUserText(UserStream::output, report.c_str());
    return exitSuccess;
}
