// An MD2 export's one model and the words for what the maker found; see md2ExportRun.h.
#include "viewer/md2ExportRun.h"

#include <cstdio>

#include "base/names.h"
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

}  // namespace

Md2Made makeMd2Export(const Md2MakeOptions& options, const FileSource& source, const std::string& modelPath,
                      const std::string& outPath)
{
    Md2ExportResult result = convertToMd2({source, modelPath}, options, outPath);
    Md2Made made;
    if (!result.ok) {
        made.fault = result.fault.text;
        made.usageFault = result.fault.kind == Md2ConvertFaultKind::noAnimation;
        return made;
    }
    if (!result.skinFile.empty()) {
        made.files.push_back({withoutFileName(outPath) + fileNameOf(result.skinName), std::move(result.skinFile)});
    }
    made.files.push_back({outPath, std::move(result.md2)});
    for (const std::string& warning : md2ExportWarnings(result.findings)) {
        made.report += "brevant: " + outPath + ": " + warning + "\n";
    }
    const std::string note = md2UnitsNote(result.ownUnits);
    if (!note.empty()) {
        made.report += "brevant: " + modelPath + ": " + note + "\n";
    }
    made.report += "brevant: wrote " + outPath + ": " + md2MadeSummary(result) + "\n";
    made.ok = true;
    return made;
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
