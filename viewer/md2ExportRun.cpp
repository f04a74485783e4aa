// An MD2 export's one model and the words for what the maker found; see md2ExportRun.h.
#include "viewer/md2ExportRun.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "base/fileBytes.h"
#include "base/names.h"
#include "viewer/assets.h"
#include "viewer/checkRun.h"
#include "viewer/md2SkinPlace.h"
#include "viewer/texts.h"

namespace {

// A Quake II character's height in its own units, which the units note offers as the size to make a model.
constexpr double quakeFigureHeight = 56.0;

// Formats one double with the printf format given, into a 32-byte buffer.
std::string shortNumber(double value, const char* format)
{
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Uses the singular word only for exactly 1, so 0 takes the plural, as in "0 vertices".
std::string countOf(int64_t count, const char* one, const char* many)
{
    return formatCount(count) + " " + (count == 1 ? one : many);
}

// The engines' verdicts on the written model in --check's words, when any engine does not load it; the targeted
// engines whose verdict is an error go to refusedBy.
std::string verdictReport(const Md2ExportResult& result, const Md2MakeOptions& options, const std::string& outPath,
                          std::string& refusedBy)
{
    // When no engines are named, every engine in checkAllEngines counts as a target.
    const uint32_t targets = options.engines != 0 ? options.engines : checkAllEngines;
    CheckedModel written;
    written.path = outPath;
    written.verdicts = result.verdicts;
    written.skinNames = {result.skinName};
    // The skin file's entry is described only when the export wrote a skin picture.
    if (!result.skinFile.empty()) {
        written.skinFiles = {{true, engineSkinFormat(result.skinFormat), result.skinWidth, result.skinHeight}};
    }
    bool allLoad = true;
    for (const Md2EngineVerdict& verdict : written.verdicts) {
        written.severities.push_back(md2ExportSeverity(verdict, targets));
        allLoad = allLoad && verdict.result == Md2EngineResult::loads;
        // Each targeted engine whose verdict stays an error after md2ExportSeverity is added to
        // refusedBy by its key, separated by ", ".
        if (written.severities.back() == Md2Severity::error) {
            refusedBy += (refusedBy.empty() ? "" : ", ") + std::string(md2Engines[size_t(verdict.engine)].key);
        }
    }
    // Returns the verdict lines only when at least one engine does not load the model; when every
    // engine loads it, the result is empty.
    return allLoad ? std::string() : formatVerdictLines(written);
}

// Where every Quake II game keeps its palette, read through the game's search path (so inside a pak too).
const char* const gameColormap = "pics/colormap.pcx";

// Works only with a game folder. Success means the game's colormap could be read (at least 1 byte,
// up to 1 MiB), inside a pak or not.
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
    // Says nothing on failure, because convertToMd2 opens the same file and reports the fault.
    ModelHandle model = openModel(source, modelPath, ModelUse::convert, nullptr);
    if (!model) {
        return;  // the conversion reads it again and says why not
    }
    // A default ViewerOptions keeps --skin and --no-skin out of this lookup.
    const SkinChoice choice = chooseSkin(ViewerOptions{}, source, modelPath, *model);
    std::string reason;
    if (choice.path.empty()) {
        // The lookup's account becomes a warning only when a search actually took place.
        if (choice.searched) {
            warnings += "brevant: " + modelPath + ": " + choice.account + "\n";
        }
    } else if (!readSkinImage(source, choice.path, picture, &reason)) {
        warnings += "brevant: " + choice.path + ": " + reason + "\n";
    }
}

// A name from the source as a line of the report shows it: a control byte would break the table, so it is '?'.
std::string shownName(std::string text)
{
    for (char& c : text) {
        // Bytes below 0x20 and DEL become '?'. Bytes 0x80 and above are kept, so the name's length
        // does not change.
        c = static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
    }
    return text;
}

// Pads with spaces up to width and never cuts longer text. For example, "12" at width 9,
// right-aligned, becomes seven spaces and then "12".
std::string padded(std::string text, size_t width, bool right = false)
{
    const std::string room(width > text.size() ? width - text.size() : 0, ' ');
    return right ? room + text : text + room;
}

}  // namespace

Md2Made makeMd2Export(const Md2MakeOptions& options, const FileSource& source, const std::string& modelPath,
                      const std::string& outPath, const Md2GamePlace& place)
{
    Md2Made made;
    Md2MakeOptions make = options;
    // The game's palette is used only when no --palette is given and the game folder has a
    // readable colormap. The palette path is then the in-game path.
    const bool gamePalette = make.palettePath.empty() && hasGamePalette(source, place.gameDir);
    if (gamePalette) {
        make.palettePath = gameColormap;
    }
    SkinImage md2Skin;
    const bool md2 = hasExtension(modelPath, ".md2");
    if (md2) {
        // For an MD2 source, the skin lookup's warnings go into made.report first, ahead of every
        // other line.
        findMd2Skin(source, modelPath, md2Skin, made.report);
    }
    // A picture is always written for a non-MD2 source. For an MD2 it is written only when its
    // skin picture was read (width > 0).
    const bool picture = !md2 || md2Skin.width > 0;
    const SkinPlace skin = chooseSkinPlace({outPath, place.workingFolder, place.gameDir, place.gamePath,
                                            options.write.skinName, !make.palettePath.empty()});
    // A placement fault stops the export, as a usage fault, only when a picture is to be written.
    // An MD2 with no picture keeps its skin name.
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
        // Only a missing animation counts as a usage fault, and its text gets the "--anim: NAME:"
        // prefix.
        made.usageFault = result.fault.kind == Md2ConvertFaultKind::noAnimation;
        // The missing animation's text names every animation, more than a fault's own text holds.
        const std::string text = result.animationFault.empty() ? result.fault.text : result.animationFault;
        made.fault = made.usageFault ? "--anim: " + fileNameOf(modelPath) + ": " + text : text;
        return made;
    }
    // Both the verdicts and the skin note read result.skinFile, so they must be worked out before
    // the skin file is moved into made.files below.
    const std::string verdicts = verdictReport(result, make, outPath, made.refusedBy);
    const std::string skinNote = md2SkinNote(skin, result, gamePalette ? gameColormap : "", modelPath);
    if (!result.skinFile.empty()) {
        // The files are queued in this order: skin, then animation list, then the MD2 itself.
        made.files.push_back({skin.filePath, std::move(result.skinFile)});
    }
    const std::string listPath = md2AnimationListPath(outPath);
    if (!result.animationList.empty()) {
        made.files.push_back(
            {listPath, std::vector<uint8_t>(result.animationList.begin(), result.animationList.end())});
    }
    made.files.push_back({outPath, std::move(result.md2)});
    // The report follows this order: fit lines, verdict lines, warnings, the units note (under the
    // model's path), the skin note, the "wrote" lines, then the runs table.
    for (const std::string& line : md2FitLines(result.fit, options.keyframes.fps)) {
        made.report += "brevant: " + outPath + ": " + line + "\n";
    }
    made.report += verdicts;
    for (const std::string& warning : md2ExportWarnings(result.findings)) {
        made.report += "brevant: " + outPath + ": " + warning + "\n";
    }
    const std::string note = md2UnitsNote(result.ownUnits);
    if (!note.empty()) {
        made.report += "brevant: " + modelPath + ": " + note + "\n";
    }
    made.report += "brevant: " + outPath + ": " + skinNote + "\n";
    made.report += "brevant: wrote " + outPath + ": " + md2MadeSummary(result) + "\n";
    if (!result.animationList.empty()) {
        made.report += "brevant: wrote " + listPath + ": each run's rate, which the viewer reads beside " +
                       fileNameOf(outPath) + "\n";
    }
    made.report += md2RunsTable(result.runs);
    made.ok = true;
    return made;
}

std::string md2SkinNote(const SkinPlace& skin, const Md2ExportResult& result, const std::string& gamePalette,
                        const std::string& modelPath)
{
    // With no skin picture written, the note says the name was kept from the source model.
    if (result.skinFile.empty()) {
        return "skin " + result.skinName + " kept from " + fileNameOf(modelPath) + ", with no picture of it to carry";
    }
    std::string text =
        "skin " + result.skinName + " (" + skinNameFromText(skin.from) + "), written to " + skin.filePath;
    if (!gamePalette.empty()) {
        text += " in the palette of the game's " + gamePalette;
    }
    // A TGA skin adds advice on how to get a PCX in the game's palette instead.
    if (result.skinFormat == SkinFileFormat::tga) {
        text +=
            "; as TGA, which Quake II's software renderer does not draw: it needs an 8-bit PCX in the game's "
            "palette, --palette FILE.pcx (the game's pics/colormap.pcx) or --game-dir DIR";
    }
    return text;
}

std::string md2AnimationListPath(const std::string& outPath)
{
    // Named as the viewer looks the list up beside a model.
    return withoutFileName(outPath) + fileStem(outPath) + ".anm";
}

std::string md2RunsTable(const std::vector<PosedRun>& runs)
{
    if (runs.empty()) {
        return {};
    }
    std::vector<std::string> rates;
    // Each width starts at its header's length ("run" 3, "rate" 4) and grows to the longest name
    // or rate. shownName keeps lengths, so the columns stay aligned.
    size_t nameWidth = 3;
    size_t rateWidth = 4;
    for (const PosedRun& run : runs) {
        // A run with no rate of its own shows "-".
        rates.push_back(run.fps > 0.0 ? numberText(run.fps) + " fps" : "-");
        nameWidth = std::max(nameWidth, run.name.size());
        rateWidth = std::max(rateWidth, rates.back().size());
    }
    std::string table = "  " + padded("run", nameWidth) + "  keyframes  " + padded("rate", rateWidth) + "  animation\n";
    for (size_t r = 0; r < runs.size(); ++r) {
        // The keyframe count is right-aligned to 9, the width of the "keyframes" heading. A run
        // with no source animation shows "(unnamed)".
        table += "  " + padded(shownName(runs[r].name), nameWidth) + "  " +
                 padded(std::to_string(runs[r].keyframes), 9, true) + "  " + padded(rates[r], rateWidth) + "  " +
                 (runs[r].source.empty() ? "(unnamed)" : shownName(runs[r].source)) + "\n";
    }
    return table;
}

const char* md2ExportHint(Md2RuleId rule)
{
    // Only the skinName rule has a hint; every other rule returns null.
    switch (rule) {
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
        // Notes are skipped. Engine limits are skipped too, because they are shown through the
        // verdict lines.
        if (finding.severity == Md2Severity::note || md2RuleIsEngineLimit(finding.rule)) {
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
    // For example: "--check: skinName (warning), RULE (note)", in the order the findings come.
    std::string text = "--check:";
    for (size_t i = 0; i < findings.size(); ++i) {
        text += std::string(i == 0 ? " " : ", ") + md2Rule(findings[i].rule).name + " (" +
                md2SeverityName(findings[i].severity) + ")";
    }
    return text;
}

std::string md2MadeSummary(const Md2ExportResult& result)
{
    // The engines' limits are their verdicts' lines, as --check gives them.
    std::vector<Md2Finding> findings;
    // Engine-limit findings are filtered out before the --check summary is built.
    std::copy_if(result.findings.begin(), result.findings.end(), std::back_inserter(findings),
                 [](const Md2Finding& finding) { return !md2RuleIsEngineLimit(finding.rule); });
    return plural(result.stats.keyframes, "keyframe", "keyframes") + ", " +
           plural(result.stats.vertices, "vertex", "vertices") + ", " +
           plural(result.stats.triangles, "triangle", "triangles") + ", skin " + std::to_string(result.skinWidth) +
           "x" + std::to_string(result.skinHeight) + ", largest quantisation error " +
           shortNumber(double(result.stats.largestError), "%.4g") + " units; " + md2CheckSummary(findings);
}

std::string md2UnitsNote(const Md2OwnUnits& units)
{
    if (!units.kept) {
        return {};
    }
    // A flat model has no height to size by; one that --scale would change by less than its three digits show is
    // a figure's size already.
    const double height = double(units.height);
    // This test also catches zero, negative and NaN heights, since each of them fails height > 0.
    if (!(height > 0.0)) {
        return "the model is flat, written in its own units";
    }
    // The scale is rounded to three digits, so only a height from about 55.98 to 56.03 prints "1"
    // and gets no note. A height of 28 gives "2".
    const std::string scale = shortNumber(quakeFigureHeight / height, "%.3g");
    if (scale == "1") {
        return {};
    }
    const std::string tall = shortNumber(height, "%.3g");
    // "unit" is singular only when the rounded height prints exactly "1".
    return "the model is " + tall + (tall == "1" ? " unit" : " units") +
           " tall, written in its own units; a Quake II character stands about 56: --height 56 or --scale " + scale;
}

std::vector<std::string> md2FitLines(const Md2FitFacts& fit, double fps)
{
    std::vector<std::string> lines;
    // The skin line appears only when the skin was shrunk, which is when skinFromWidth is
    // positive.
    if (fit.skinFromWidth > 0) {
        lines.push_back("skin " + std::to_string(fit.skinFromWidth) + "x" + std::to_string(fit.skinFromHeight) +
                        " made smaller to fit the targeted engines");
    }
    if (fit.simplified) {
        lines.push_back("simplified from " + countOf(fit.verticesBefore, "vertex", "vertices") + ", " +
                        countOf(fit.trianglesBefore, "triangle", "triangles") + " to " +
                        countOf(fit.verticesAfter, "vertex", "vertices") + ", " +
                        countOf(fit.trianglesAfter, "triangle", "triangles") + "; no vertex moved more than " +
                        shortNumber(double(fit.largestMove), "%.3g") + " units in any keyframe");
    }
    // Each thinned run reports its keyframes before and after, and its rate going from fps to fps
    // / step. For example, 30 fps with step 3 gives "30 to 10 a second".
    for (const Md2RunThinned& run : fit.runs) {
        lines.push_back("run " + printableAscii(run.name) + ": " + std::to_string(run.before) + " to " +
                        countOf(run.after, "keyframe", "keyframes") + ", " + shortNumber(fps, "%.4g") + " to " +
                        shortNumber(fps / run.step, "%.4g") + " a second");
    }
    if (fit.degenerateDropped > 0) {
        lines.push_back("dropped " + countOf(fit.degenerateDropped, "triangle", "triangles") +
                        " that welding left without area");
    }
    return lines;
}

Md2Severity md2ExportSeverity(const Md2EngineVerdict& verdict, uint32_t targets)
{
    // An error verdict whose broken rules all measure at skinMissing or later in the enum is
    // lowered to a warning. all_of is true on an empty list, so an error verdict with no broken
    // rules is lowered as well.
    const Md2Severity severity = verdictSeverity(verdict, targets);
    const bool skinAlone = std::all_of(verdict.broken.begin(), verdict.broken.end(), [](const Md2BrokenRule& broken) {
        return broken.rule->measure >= Md2Measure::skinMissing;
    });
    return severity == Md2Severity::error && skinAlone ? Md2Severity::warning : severity;
}
