// See checkRun.h. A model's bytes are read once and handed to the checker as they are: nothing is decoded into
// floats and no normals are built, so checking a whole game costs little more than reading it.
#include "viewer/checkRun.h"

#include <algorithm>
#include <cstring>

#include "base/names.h"
#include "base/platform.h"
#include "files/archiveSource.h"
#include "image/skinLookup.h"
#include "viewer/assets.h"
#include "viewer/printedJson.h"
#include "viewer/texts.h"

namespace {

// The skins the games keep (Quake II's MAX_MD2SKINS): a hostile count looks up no more than these.
constexpr int32_t maxSkinsLookedUp = 32;

CheckedModel unreadable(const std::string& path, const std::string& reason)
{
    const Md2RuleId rule = Md2RuleId::unreadable;
    return {path, {{rule, md2Rule(rule).severity, reason}}};
}

// The skin names stored in the model's bytes, up to each one's zero; an entry with none, or past the file, is
// left to the checker's own rules.
std::vector<std::string> skinNamesIn(const uint8_t* bytes, size_t size, const Md2Model& header)
{
    std::vector<std::string> names;
    const int32_t count = std::min(header.numSkins, maxSkinsLookedUp);
    for (int32_t i = 0; i < count && header.offsetSkins >= 0; ++i) {
        const uint64_t at = uint64_t(header.offsetSkins) + uint64_t(i) * size_t(md2SkinNameSize);
        if (at + size_t(md2SkinNameSize) > size) {
            break;
        }
        const char* entry = reinterpret_cast<const char*>(bytes + at);
        const size_t length = strnlen(entry, size_t(md2SkinNameSize));
        if (length < size_t(md2SkinNameSize)) {
            names.emplace_back(entry, length);
        }
    }
    return names;
}

// The size of the picture at path, decoded as the viewer would decode it, each path read once per run.
const CheckPictureSize& pictureSize(const FileSource& source, const std::string& path,
                                    std::vector<CheckPictureSize>& known)
{
    for (const CheckPictureSize& picture : known) {
        if (picture.path == path) {
            return picture;
        }
    }
    CheckPictureSize picture{path};
    SkinImage image;
    std::string reason;
    if (readSkinImage(source, path, image, &reason)) {
        picture.found = true;
        picture.width = image.width;
        picture.height = image.height;
    }
    known.push_back(std::move(picture));
    return known.back();
}

Md2SkinFact skinFact(const FileSource& source, const std::string& name, const std::string& picturePath,
                     std::vector<CheckPictureSize>& known)
{
    Md2SkinFact fact;
    fact.name = name;
    if (!picturePath.empty()) {
        const CheckPictureSize& picture = pictureSize(source, picturePath, known);
        fact.found = picture.found;
        fact.width = picture.width;
        fact.height = picture.height;
    }
    return fact;
}

bool holdsFile(const std::vector<SourceEntry>& entries, const std::string& name)
{
    return std::any_of(entries.begin(), entries.end(),
                       [&](const SourceEntry& entry) { return !entry.folder && equalWithoutCase(entry.name, name); });
}

// Quake II's client loads players/NAME/tris.md2 with weapon.md2 and the chosen skin's NAME_i icon beside it.
bool isPlayerModel(const std::string& path, const std::vector<SourceEntry>& beside)
{
    if (!equalWithoutCase(fileNameOf(path), "tris.md2")) {
        return false;
    }
    const std::string folder = folderOf(path);
    return equalWithoutCase(fileNameOf(folderOf(folder)), "players") || holdsFile(beside, "weapon.md2");
}

// The skins a player picks from: those the model names and the other pictures beside it, the weapon's own skin
// and the icons left out; each by its stem, once.
std::vector<std::string> skinsWithoutIcon(const FileSource& source, const std::string& path,
                                          const std::vector<std::string>& skinNames,
                                          const std::vector<SourceEntry>& beside)
{
    const std::string folder = folderOf(path);
    std::vector<std::string> stems;
    for (const std::string& choice : listSkinChoices(path, skinNames, source)) {
        const std::string stem = fileStem(choice);
        const std::string lower = lowerAscii(stem);
        const bool isBeside = equalWithoutCase(folderOf(choice), folder);
        const bool isIconOrWeapon = lower == "weapon" || (lower.size() > 2 && lower.ends_with("_i"));
        if (isBeside && !isIconOrWeapon &&
            std::none_of(stems.begin(), stems.end(), [&](const std::string& s) { return equalWithoutCase(s, stem); })) {
            stems.push_back(stem);
        }
    }
    std::vector<std::string> missing;
    for (const std::string& stem : stems) {
        const bool hasIcon = std::any_of(beside.begin(), beside.end(), [&](const SourceEntry& entry) {
            return !entry.folder && equalWithoutCase(fileStem(entry.name), stem + "_i") &&
                   fileNameOf(entry.name).find('.') != std::string::npos;
        });
        if (!hasIcon) {
            missing.push_back(stem);
        }
    }
    return missing;
}

const char* engineId(int bit)
{
    return bit == md2EngineQuake2 ? "quake2" : bit == md2EngineYamagi ? "yamagi" : "q2pro";
}

}  // namespace

std::vector<CheckTarget> expandCheckNames(const FileSource& source, const std::vector<std::string>& names,
                                          const std::string& gameDir)
{
    std::vector<CheckTarget> targets;
    if (names.empty() && !gameDir.empty()) {
        for (std::string& model : modelsUnder(source, "")) {
            targets.push_back({std::move(model), {}});
        }
        if (targets.empty()) {
            targets.push_back({gameDir, "the game folder holds no MD2 model"});
        }
        return targets;
    }
    for (const std::string& name : names) {
        std::vector<SourceEntry> entries;
        std::vector<std::string> found;
        std::string reason;
        if (hasExtension(name, ".md2")) {
            // A model by its name: nothing else is opened before it is read.
            found.push_back(name);
        } else if (gameDir.empty() && isArchiveFile(name)) {
            if (!archiveModels(source, name, found, reason)) {
                targets.push_back({name, reason});
            }
        } else if (listSourceFolder(source, name, entries)) {
            found = modelsUnder(source, name);
            if (found.empty()) {
                targets.push_back({name, "the folder holds no MD2 model"});
            }
        } else {
            found.push_back(name);
        }
        for (std::string& model : found) {
            targets.push_back({std::move(model), {}});
        }
    }
    return targets;
}

Md2Surroundings checkSurroundings(const FileSource& source, const std::string& path, const uint8_t* bytes, size_t size,
                                  std::vector<CheckPictureSize>& pictureSizes)
{
    Md2Surroundings around;
    Md2Model header;
    if (!parseMd2Header(bytes, size, header) || size < size_t(md2HeaderSize)) {
        return around;
    }
    const std::vector<std::string> names = skinNamesIn(bytes, size, header);
    for (const std::string& name : names) {
        if (fileStem(name).empty()) {
            continue;  // the checker's skin-name rule says what is wrong with it
        }
        // The lookup goes on to the model's own name, "skin" and a lone picture; only a file by this name counts.
        const SkinSearch search = findSkinFile(path, name, source);
        const bool byName = !search.path.empty() && equalWithoutCase(fileStem(search.path), fileStem(name));
        around.skins.push_back(skinFact(source, name, byName ? search.path : std::string(), pictureSizes));
    }
    if (names.empty()) {
        // Without a skin name, the skin every other run would draw the model with: the lookup by the model's own
        // name, "skin" and a lone picture of the header's skin size.
        const SkinSearch search = findSkinFile(path, names, source, PictureSize{header.skinWidth, header.skinHeight});
        if (!search.path.empty()) {
            around.skins.push_back(skinFact(source, fileNameOf(search.path), search.path, pictureSizes));
        }
    }

    std::vector<SourceEntry> beside;
    listSourceFolder(source, folderOf(path), beside);
    around.playerModel = isPlayerModel(path, beside);
    if (around.playerModel) {
        around.weaponFound = holdsFile(beside, "weapon.md2");
        around.skinsWithoutIcon = skinsWithoutIcon(source, path, names, beside);
    }
    return around;
}

std::vector<CheckedModel> checkModels(const FileSource& source, const std::vector<CheckTarget>& targets)
{
    std::vector<CheckedModel> checked;
    checked.reserve(targets.size());
    Md2CheckWork work;
    std::vector<CheckPictureSize> pictureSizes;
    for (const CheckTarget& target : targets) {
        const std::string& path = target.path;
        CheckedModel model{path, {}};
        FileBytes file;
        FileReadFault readFault;
        if (!target.fault.empty()) {
            model = unreadable(path, target.fault);
        } else if (!readSourceFile(source, path, md2MaxFileSize, file, readFault)) {
            Md2Fault fault;
            md2FaultForRead(readFault, &fault);
            model.findings.push_back(md2FaultFinding(fault));
        } else {
            const Md2Surroundings around = checkSurroundings(source, path, file.bytes.get(), file.size, pictureSizes);
            checkMd2Bytes(file.bytes.get(), file.size, &around, work, model.findings);
        }
        checked.push_back(std::move(model));
    }
    return checked;
}

CheckTally tallyChecks(const std::vector<CheckedModel>& checked)
{
    CheckTally tally;
    for (const CheckedModel& model : checked) {
        ++tally.models;
        tally.modelsWithErrors += md2HasError(model.findings) ? 1 : 0;
        for (const Md2Finding& finding : model.findings) {
            int64_t& count = finding.severity == Md2Severity::error     ? tally.errors
                             : finding.severity == Md2Severity::warning ? tally.warnings
                                                                        : tally.notes;
            ++count;
        }
    }
    return tally;
}

std::string formatCheckText(const std::vector<CheckedModel>& checked)
{
    std::string text;
    for (const CheckedModel& model : checked) {
        const std::string path = withoutControls(model.path);
        for (const Md2Finding& finding : model.findings) {
            text += path + ": " + md2SeverityName(finding.severity) + " " + md2Rule(finding.rule).name + ": " +
                    withoutControls(finding.text) + "\n";
        }
    }
    const CheckTally tally = tallyChecks(checked);
    text += "checked " + plural(tally.models, "model", "models") + ": " + formatCount(tally.modelsWithErrors) +
            " with errors, " + plural(tally.errors, "error", "errors") + ", " +
            plural(tally.warnings, "warning", "warnings") + ", " + plural(tally.notes, "note", "notes") + "\n";
    return text;
}

std::string formatCheckJson(const std::vector<CheckedModel>& checked)
{
    nlohmann::ordered_json models = nlohmann::ordered_json::array();
    for (const CheckedModel& model : checked) {
        nlohmann::ordered_json findings = nlohmann::ordered_json::array();
        for (const Md2Finding& finding : model.findings) {
            const Md2Rule& rule = md2Rule(finding.rule);
            nlohmann::ordered_json engines = nlohmann::ordered_json::array();
            for (const int bit : {md2EngineQuake2, md2EngineYamagi, md2EngineQ2pro}) {
                if (rule.engines & bit) {
                    engines.push_back(engineId(bit));
                }
            }
            findings.push_back({{"severity", md2SeverityName(finding.severity)},
                                {"rule", rule.name},
                                {"text", finding.text},
                                {"engines", std::move(engines)}});
        }
        models.push_back({{"path", model.path}, {"findings", std::move(findings)}});
    }
    const CheckTally tally = tallyChecks(checked);
    return printedJson({{"schema", "brevant-check/1"},
                        {"models", std::move(models)},
                        {"summary",
                         {{"models", tally.models},
                          {"modelsWithErrors", tally.modelsWithErrors},
                          {"errors", tally.errors},
                          {"warnings", tally.warnings},
                          {"notes", tally.notes}}}});
}

int runCheck(const ViewerOptions& options, const FileSource& source, const std::string& defaultModel)
{
    std::vector<std::string> names = options.modelPaths;
    if (names.empty() && options.gameDir.empty()) {
        names.push_back(defaultModel);
    }
    const std::vector<CheckedModel> checked = checkModels(source, expandCheckNames(source, names, options.gameDir));
    const std::string report = options.json ? formatCheckJson(checked) : formatCheckText(checked);
    writeUserText(UserStream::output, report.c_str());
    return tallyChecks(checked).modelsWithErrors > 0 ? exitFileFault : exitSuccess;
}
