// An MD2 export's one model and the words for what the maker found; see md2ExportRun.h.
#include "viewer/md2ExportRun.h"

#include <cstdio>

#include "base/fileBytes.h"
#include "base/names.h"
#include "viewer/assets.h"
#include "viewer/md2SkinPlace.h"
#include "viewer/texts.h"

namespace {

// A Quake II character's height in its own units, which the units note offers as the size to make a model.
constexpr double quakeFigureHeight = 56.0;

std::string shortNumber(double value, const char* format)
{
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Where every Quake II game keeps its palette, read through the game's search path (so inside a pak too).
const char* const gameColormap = "pics/colormap.pcx";

bool hasGamePalette(const FileSource& source, const std::string& gameDir)
{
    FileBytes file;
    FileReadFault fault;
    return !gameDir.empty() && readSourceFileStart(source, gameColormap, 1, 1 << 20, file, fault);
}

// An MD2's skin picture as the viewer finds it; none, with the lookup's account or the read fault as a warning,
// when it finds nothing it can read.
void findMd2Skin(const FileSource& source, const std::string& modelPath, SkinImage& picture, std::string& warnings)
{
    ModelHandle model = openModel(source, modelPath, ModelUse::convert, nullptr);
    if (!model) {
        return;  // the conversion reads it again and says why not
    }
    const SkinChoice choice = chooseSkin(ViewerOptions{}, source, modelPath, *model);
    std::string reason;
    if (choice.path.empty()) {
        if (choice.searched) {
            warnings += "brevant: " + modelPath + ": " + choice.account + "\n";
        }
    } else if (!readSkinImage(source, choice.path, picture, &reason)) {
        warnings += "brevant: " + choice.path + ": " + reason + "\n";
    }
}

}  // namespace

Md2Made makeMd2Export(const Md2MakeOptions& options, const FileSource& source, const std::string& modelPath,
                      const std::string& outPath, const Md2GamePlace& place)
{
    Md2Made made;
    Md2MakeOptions make = options;
    const bool gamePalette = make.palettePath.empty() && hasGamePalette(source, place.gameDir);
    if (gamePalette) {
        make.palettePath = gameColormap;
    }
    SkinImage md2Skin;
    const bool md2 = hasExtension(modelPath, ".md2");
    if (md2) {
        findMd2Skin(source, modelPath, md2Skin, made.report);
    }
    const bool picture = !md2 || md2Skin.width > 0;
    const SkinPlace skin = chooseSkinPlace({outPath, place.workingFolder, place.gameDir, place.gamePath,
                                            options.write.skinName, !make.palettePath.empty()});
    if (picture && !skin.fault.empty()) {
        made.fault = skin.fault;
        made.usageFault = true;
        return made;
    }
    if (picture) {
        make.write.skinName = skin.name;
    }
    Md2ExportResult result = convertToMd2({source, modelPath, picture && md2 ? &md2Skin : nullptr}, make, outPath);
    if (!result.ok) {
        made.usageFault = result.fault.kind == Md2ConvertFaultKind::noAnimation;
        made.fault = made.usageFault ? "--anim: " + fileNameOf(modelPath) + ": " + result.fault.text
                                     : std::string(result.fault.text);
        return made;
    }
    const std::string skinNote = md2SkinNote(skin, result, gamePalette ? gameColormap : "", modelPath);
    if (!result.skinFile.empty()) {
        made.files.push_back({skin.filePath, std::move(result.skinFile)});
    }
    made.files.push_back({outPath, std::move(result.md2)});
    for (const std::string& warning : md2ExportWarnings(result.findings)) {
        made.report += "brevant: " + outPath + ": " + warning + "\n";
    }
    const std::string note = md2UnitsNote(result.ownUnits);
    if (!note.empty()) {
        made.report += "brevant: " + modelPath + ": " + note + "\n";
    }
    made.report += "brevant: " + outPath + ": " + skinNote + "\n";
    made.report += "brevant: wrote " + outPath + ": " + md2MadeSummary(result) + "\n";
    made.ok = true;
    return made;
}

std::string md2SkinNote(const SkinPlace& skin, const Md2ExportResult& result, const std::string& gamePalette,
                        const std::string& modelPath)
{
    if (result.skinFile.empty()) {
        return "skin " + result.skinName + " kept from " + fileNameOf(modelPath) + ", with no picture of it to carry";
    }
    std::string text =
        "skin " + result.skinName + " (" + skinNameFromText(skin.from) + "), written to " + skin.filePath;
    if (!gamePalette.empty()) {
        text += " in the palette of the game's " + gamePalette;
    }
    if (result.skinFormat == SkinFileFormat::tga) {
        text +=
            "; as TGA, which Quake II's software renderer does not draw: it needs an 8-bit PCX in the game's "
            "palette, --palette FILE.pcx (the game's pics/colormap.pcx) or --game-dir DIR";
    }
    return text;
}

const char* md2ExportHint(Md2RuleId rule)
{
    switch (rule) {
    case Md2RuleId::framesLimit:
    case Md2RuleId::memoryLimit:
        return "fewer keyframes with --fps 5, or one animation with --anim NAME";
    case Md2RuleId::modelSizeLimit:
        return "fewer keyframes with --fps 5 or --anim NAME, or a simpler mesh";
    case Md2RuleId::trianglesLimit:
    case Md2RuleId::verticesLimit:
    case Md2RuleId::cornersLimit:
    case Md2RuleId::frameSizeLimit:
        return "simplify the mesh";
    case Md2RuleId::skinHeightLimit:
    case Md2RuleId::skinSizeLimit:
        return "a smaller skin with --skin-size 256x256";
    case Md2RuleId::skinName:
        return "a PCX skin with --palette FILE.pcx, or a name with --skin-name NAME";
    default:
        return nullptr;
    }
}

std::vector<std::string> md2ExportWarnings(const std::vector<Md2Finding>& findings)
{
    std::vector<std::string> warnings;
    for (const Md2Finding& finding : findings) {
        if (finding.severity == Md2Severity::note) {
            continue;
        }
        const char* hint = md2ExportHint(finding.rule);
        warnings.push_back(std::string(md2Rule(finding.rule).name) + ": " + finding.text +
                           (hint != nullptr ? std::string("; ") + hint : std::string()));
    }
    return warnings;
}

std::string md2CheckSummary(const std::vector<Md2Finding>& findings)
{
    if (findings.empty()) {
        return "--check: no findings";
    }
    std::string text = "--check:";
    for (size_t i = 0; i < findings.size(); ++i) {
        text += std::string(i == 0 ? " " : ", ") + md2Rule(findings[i].rule).name + " (" +
                md2SeverityName(findings[i].severity) + ")";
    }
    return text;
}

std::string md2MadeSummary(const Md2ExportResult& result)
{
    return plural(result.stats.keyframes, "keyframe", "keyframes") + ", " +
           plural(result.stats.vertices, "vertex", "vertices") + ", " +
           plural(result.stats.triangles, "triangle", "triangles") + ", skin " + std::to_string(result.skinWidth) +
           "x" + std::to_string(result.skinHeight) + ", largest quantisation error " +
           shortNumber(double(result.stats.largestError), "%.4g") + " units; " + md2CheckSummary(result.findings);
}

std::string md2UnitsNote(const Md2OwnUnits& units)
{
    if (!units.kept) {
        return {};
    }
    const double height = double(units.height);
    return "the model is " + shortNumber(height, "%.3g") +
           " units tall, written in its own units; a Quake II character stands about 56: --height 56" +
           (height > 0.0 ? " or --scale " + shortNumber(quakeFigureHeight / height, "%.3g") : std::string());
}
