// An MD2 export's one model and the words for what the maker found; see md2ExportRun.h.
#include "viewer/md2ExportRun.h"

#include <algorithm>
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

// A name from the source as a line of the report shows it: a control byte would break the table, so it is '?'.
std::string shownName(std::string text)
{
    for (char& c : text) {
        c = static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
    }
    return text;
}

std::string padded(std::string text, size_t width, bool right = false)
{
    const std::string room(width > text.size() ? width - text.size() : 0, ' ');
    return right ? room + text : text + room;
}

}  // namespace

Md2Made makeMd2Export(const Md2MakeOptions& options, const FileSource& source, const std::string& modelPath,
                      const std::string& outPath)
{
    Md2ExportResult result = convertToMd2({source, modelPath}, options, outPath);
    Md2Made made;
    if (!result.ok) {
        made.fault = result.animationFault.empty() ? std::string(result.fault.text) : result.animationFault;
        made.usageFault = result.fault.kind == Md2ConvertFaultKind::noAnimation;
        return made;
    }
    if (!result.skinFile.empty()) {
        made.files.push_back({withoutFileName(outPath) + fileNameOf(result.skinName), std::move(result.skinFile)});
    }
    const std::string listPath = md2AnimationListPath(outPath);
    if (!result.animationList.empty()) {
        made.files.push_back(
            {listPath, std::vector<uint8_t>(result.animationList.begin(), result.animationList.end())});
    }
    made.files.push_back({outPath, std::move(result.md2)});
    for (const std::string& warning : md2ExportWarnings(result.findings, md2HintRoom(result))) {
        made.report += "brevant: " + outPath + ": " + warning + "\n";
    }
    const std::string note = md2UnitsNote(result.ownUnits);
    if (!note.empty()) {
        made.report += "brevant: " + modelPath + ": " + note + "\n";
    }
    made.report += "brevant: wrote " + outPath + ": " + md2MadeSummary(result) + "\n";
    if (!result.animationList.empty()) {
        made.report += "brevant: wrote " + listPath + ": each run's rate, which the viewer reads beside " +
                       fileNameOf(outPath) + "\n";
    }
    made.report += md2RunsTable(result.runs);
    made.ok = true;
    return made;
}

std::string md2AnimationListPath(const std::string& outPath)
{
    const size_t dot = outPath.find_last_of('.');
    const size_t slash = outPath.find_last_of("/\\");
    const bool extension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (extension ? outPath.substr(0, dot) : outPath) + ".anm";
}

std::string md2RunsTable(const std::vector<PosedRun>& runs)
{
    if (runs.empty()) {
        return {};
    }
    std::vector<std::string> rates;
    size_t nameWidth = 3;
    size_t rateWidth = 4;
    for (const PosedRun& run : runs) {
        rates.push_back(run.fps > 0.0 ? numberText(run.fps) + " fps" : "-");
        nameWidth = std::max(nameWidth, run.name.size());
        rateWidth = std::max(rateWidth, rates.back().size());
    }
    std::string table = "  " + padded("run", nameWidth) + "  keyframes  " + padded("rate", rateWidth) + "  animation\n";
    for (size_t r = 0; r < runs.size(); ++r) {
        table += "  " + padded(shownName(runs[r].name), nameWidth) + "  " +
                 padded(std::to_string(runs[r].keyframes), 9, true) + "  " + padded(rates[r], rateWidth) + "  " +
                 (runs[r].source.empty() ? "(unnamed)" : shownName(runs[r].source)) + "\n";
    }
    return table;
}

Md2HintRoom md2HintRoom(const Md2ExportResult& result)
{
    Md2HintRoom room;
    room.oneAnimation = result.runs.size() > 1;
    // A run of one keyframe is its animation's one pose, whatever the rate.
    for (const PosedRun& run : result.runs) {
        if (run.keyframes > 1) {
            room.lowerFps = std::max(room.lowerFps, run.fps / 2.0);
        }
    }
    return room;
}

std::string md2ExportHint(Md2RuleId rule, const Md2HintRoom& room)
{
    // Fewer keyframes: a lower rate where they were sampled (so more than one), or one run of several.
    std::string fewer;
    if (room.lowerFps > 0.0) {
        fewer = "--fps " + numberText(room.lowerFps);
    }
    switch (rule) {
    case Md2RuleId::framesLimit:
    case Md2RuleId::memoryLimit:
        if (room.oneAnimation) {
            return fewer.empty() ? "one animation with --anim NAME"
                                 : "fewer keyframes with " + fewer + ", or one animation with --anim NAME";
        }
        return fewer.empty() ? std::string() : "fewer keyframes with " + fewer;
    case Md2RuleId::modelSizeLimit:
        if (room.oneAnimation) {
            fewer += (fewer.empty() ? "" : " or ") + std::string("--anim NAME");
        }
        return fewer.empty() ? "a simpler mesh" : "fewer keyframes with " + fewer + ", or a simpler mesh";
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
        return {};
    }
}

std::vector<std::string> md2ExportWarnings(const std::vector<Md2Finding>& findings, const Md2HintRoom& room)
{
    std::vector<std::string> warnings;
    for (const Md2Finding& finding : findings) {
        if (finding.severity == Md2Severity::note) {
            continue;
        }
        const std::string hint = md2ExportHint(finding.rule, room);
        warnings.push_back(std::string(md2Rule(finding.rule).name) + ": " + finding.text +
                           (hint.empty() ? std::string() : "; " + hint));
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
    // A flat model has no height to size by; one that --scale would change by less than its three digits show is
    // a figure's size already.
    const double height = double(units.height);
    if (!(height > 0.0)) {
        return "the model is flat, written in its own units";
    }
    const std::string scale = shortNumber(quakeFigureHeight / height, "%.3g");
    if (scale == "1") {
        return {};
    }
    const std::string tall = shortNumber(height, "%.3g");
    return "the model is " + tall + (tall == "1" ? " unit" : " units") +
           " tall, written in its own units; a Quake II character stands about 56: --height 56 or --scale " + scale;
}
