// See checkRun.h. A model's bytes are read once and handed to the checker as they are: nothing is decoded into
// floats, no normals are built and no picture is decoded (a skin is read only as far as its header), so checking
// a whole game costs little more than reading it.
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

// Builds the record for a target that could not be expanded: one finding under the unreadable
// rule, its severity taken from the rule table and its text the reason. It has no verdicts or
// severities, so the report prints only that finding and the tally counts only it.
CheckedModel unreadable(const std::string& path, const std::string& reason)
{
    const Md2RuleId rule = Md2RuleId::unreadable;
    CheckedModel model;
    model.path = path;
    model.findings.push_back({rule, md2Rule(rule).severity, reason});
    return model;
}

bool holdsFile(const std::vector<SourceEntry>& entries, const std::string& name)
{
    // Only files count, never folders, and the name is matched without case, so "Weapon.MD2"
    // satisfies "weapon.md2".
    return std::any_of(entries.begin(), entries.end(),
                       [&](const SourceEntry& entry) { return !entry.folder && equalWithoutCase(entry.name, name); });
}

// Quake II's client loads players/NAME/tris.md2 with weapon.md2 and the chosen skin's NAME_i icon beside it.
bool isPlayerModel(const std::string& path, const std::vector<SourceEntry>& beside)
{
    // Only a file named tris.md2, in any case, can be a player model.
    if (!equalWithoutCase(fileNameOf(path), "tris.md2")) {
        return false;
    }
    // folderOf is applied twice, so the grandparent folder's name is what is compared with
    // "players"; a tris.md2 with weapon.md2 beside it counts wherever it lies.
    const std::string folder = folderOf(path);
    return equalWithoutCase(fileNameOf(folderOf(folder)), "players") || holdsFile(beside, "weapon.md2");
}

// The skins a player picks from: those the model names and the other pictures beside it, the weapon's own skin
// and the icons left out; each by its stem, once.
std::vector<std::string> skinsWithoutIcon(const FileSource& source, const std::string& path,
                                          const std::vector<std::string>& skinNames,
                                          const std::vector<SourceEntry>& beside)
{
    // Despite the skins gathered first, the result is only the stems that have no icon file beside
    // the model.
    const std::string folder = folderOf(path);
    std::vector<std::string> stems;
    for (const std::string& choice : listSkinChoices(path, skinNames, source)) {
        const std::string stem = fileStem(choice);
        const std::string lower = lowerAscii(stem);
        // Only candidates in the model's own folder count; a skin found elsewhere is not a pick
        // the player's folder offers.
        const bool isBeside = equalWithoutCase(folderOf(choice), folder);
        // "weapon" and any stem ending in "_i" are left out, but a bare "_i" (two characters) is
        // kept as a skin. For example, "male_i" is an icon and is passed over.
        const bool isIconOrWeapon = lower == "weapon" || (lower.size() > 2 && lower.ends_with("_i"));
        // Stems are kept once without case, so skin.pcx and SKIN.tga give a single "skin", in
        // first-seen order.
        if (isBeside && !isIconOrWeapon &&
            std::none_of(stems.begin(), stems.end(), [&](const std::string& s) { return equalWithoutCase(s, stem); })) {
            stems.push_back(stem);
        }
    }
    std::vector<std::string> missing;
    for (const std::string& stem : stems) {
        // An icon is a file whose stem is the skin's stem plus "_i" and whose name has an
        // extension: for stem "grunt", "grunt_i.pcx" counts, but a bare "grunt_i" does not.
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

// "vertices", "skin width": a measure as the reports name it.
const char* measureName(Md2Measure measure)
{
    // Indexed by the measure's value, so these names must stay in the same order as Md2Measure's
    // members; a new measure needs its name inserted at the matching place.
    static const char* const names[] = {
        "version",
        "vertices",
        "texture coordinates",
        "triangles",
        "frames",
        "skins",
        "frame size",
        "header skin width",
        "header skin height",
        "end offset past the file",
        "welded corners",
        "welded index pairs",
        "corners",
        "memory",
        "memory unchecked",
        "skin missing",
        "skin format",
        "skin width",
        "skin height",
        "skin pixels",
    };
    return names[size_t(measure)];
}

// The bound a value broke: the maximum when over it, else the minimum.
int64_t brokenLimit(const Md2BrokenRule& broken)
{
    // For example, a value of 2048 against a maximum of 2002 gives 2002. Any value not over the
    // maximum gives the minimum.
    return broken.value > broken.rule->maximum ? broken.rule->maximum : broken.rule->minimum;
}

const char* skinFormatName(Md2SkinFormat format)
{
    switch (format) {
    case Md2SkinFormat::pcx:
        return "PCX";
    case Md2SkinFormat::wal:
        return "WAL";
    case Md2SkinFormat::tga:
        return "TGA";
    case Md2SkinFormat::png:
        return "PNG";
    case Md2SkinFormat::jpg:
        return "JPEG";
    // Any format value not listed above gets this wording, so a new format needs its own case.
    default:
        return "file of no picture format known";
    }
}

// An engine's message as it prints it, each of its printf fields (the model's or the picture's name, a count) shown
// as "..." since the engine fills them in: "Couldn't load ...: Too many tris".
std::string engineMessage(const char* text)
{
    // Example: "Couldn't load %s: Too many tris (%i)" becomes "Couldn't load ...: Too many tris
    // (...)", and "100%%" becomes "100%".
    std::string message;
    for (const char* at = text; *at != '\0'; ++at) {
        // A lone '%' as the last character is copied as it is.
        if (at[0] != '%' || at[1] == '\0') {
            message += *at;
        } else if (at[1] == '%') {
            message += '%';
            ++at;
        } else {
            ++at;
            // Flags, width and precision are skipped up to a conversion letter: "%5.2f" stops at
            // 'f'. Since 'z' is in the set, "%zu" stops at 'z', and the next loop moves on to 'u'.
            while (*at != '\0' && std::strchr("diuxXcsfgeEpz", *at) == nullptr) {
                ++at;
            }
            // "%ld" already stops at 'd' above, because 'l' is not a conversion letter; this loop
            // only matters for 'z'.
            while (*at == 'z' || *at == 'l') {
                ++at;
            }
            message += "...";
            // A field with no conversion letter before the end still gives "...", and nothing
            // follows it.
            if (*at == '\0') {
                break;
            }
        }
    }
    return message;
}

// "vertices 2,048, over 2,002: what happens (source)"; a skin's rules name the skin and, for its format, what it is.
std::string brokenRuleText(const CheckedModel& model, const Md2BrokenRule& broken)
{
    const Md2EngineRule& rule = *broken.rule;
    // A skin of -1 becomes a huge size_t here, so the size checks below fail for it as well as the
    // explicit >= 0 test.
    const size_t skin = size_t(broken.skin);
    std::string text;
    if (broken.skin >= 0 && skin < model.skinNames.size()) {
        text = "skin " + std::to_string(broken.skin) + " '" + printableAscii(model.skinNames[skin]) + "' ";
    }
    if (rule.measure == Md2Measure::skinMissing) {
        text += "not found";
    } else if (rule.measure == Md2Measure::skinFormat && skin < model.skinFiles.size()) {
        text += std::string("is a ") + skinFormatName(model.skinFiles[skin].format) + ", which it does not load";
    } else {
        // Example: vertices 2048 against a maximum of 2002 reads "vertices 2,048, over 2,002", the
        // bound coming from brokenLimit.
        const bool over = broken.value > rule.maximum;
        text += std::string(measureName(rule.measure)) + " " + formatCount(broken.value) +
                (over ? ", over " : ", under ") + formatCount(brokenLimit(broken));
    }
    return text + ": " + engineMessage(rule.text) + " (" + rule.source + ")";
}

std::string verdictText(const CheckedModel& model, const Md2EngineVerdict& verdict)
{
    // The engine is looked up by using its id as an index into md2Engines, so that table's order
    // must follow the ids. The first broken rule follows ": " and the rest follow "; ".
    std::string text = std::string(md2Engines[size_t(verdict.engine)].key) + " " + md2EngineResultName(verdict.result);
    for (size_t i = 0; i < verdict.broken.size(); ++i) {
        text += (i == 0 ? ": " : "; ") + brokenRuleText(model, verdict.broken[i]);
    }
    return text;
}

nlohmann::ordered_json verdictJson(const CheckedModel& model, const Md2EngineVerdict& verdict, Md2Severity severity)
{
    const Md2Engine& engine = md2Engines[size_t(verdict.engine)];
    nlohmann::ordered_json rules = nlohmann::ordered_json::array();
    for (const Md2BrokenRule& broken : verdict.broken) {
        nlohmann::ordered_json rule = {
            {"rule", measureName(broken.rule->measure)},
            {"value", broken.value},
            {"limit", brokenLimit(broken)},
            {"text", engineMessage(broken.rule->text)},
            {"source", std::string(engine.repository) + "@" + engine.commit + " " + broken.rule->source}};
        // The skin's index and name are written only when the index falls within the model's skin
        // names.
        if (broken.skin >= 0 && size_t(broken.skin) < model.skinNames.size()) {
            rule["skin"] = broken.skin;
            rule["skinName"] = model.skinNames[size_t(broken.skin)];
        }
        rules.push_back(std::move(rule));
    }
    nlohmann::ordered_json json = {{"engine", engine.key}, {"result", md2EngineResultName(verdict.result)}};
    // Severity is written only for verdicts that do not load, matching the tally, which counts
    // nothing for an engine that loads the model.
    if (verdict.result != Md2EngineResult::loads) {
        json["severity"] = md2SeverityName(severity);
    }
    json["rules"] = std::move(rules);
    return json;
}

// The skins' place is worth a line only when no game was in sight, since no engine looks beside the model.
bool skinsBesideModel(const CheckedModel& model)
{
    // The skins' place is reported only when the model names skins at all.
    return !model.skinNames.empty() && model.skinPlace == EngineSkinPlace::besideModel;
}

// The checker's findings on the bytes, less the limits the engines' verdicts word.
void addFindings(const FileBytes& file, const Md2Surroundings* around, Md2CheckWork& work, CheckedModel& model)
{
    std::vector<Md2Finding> findings;
    // The checker's findings arrive in a local list so that engine-limit findings can be dropped.
    // The verdicts already word those limits, and keeping them would report each limit twice.
    checkMd2Bytes(file.bytes.get(), file.size, around, work, findings);
    for (Md2Finding& finding : findings) {
        if (!md2RuleIsEngineLimit(finding.rule)) {
            model.findings.push_back(std::move(finding));
        }
    }
}

// Reads the model once, then its skins through the engines' lookup; the verdicts from the facts, the findings
// from the bytes and what lies around them. Bytes without an MD2 header get the checker's findings alone.
CheckedModel checkOne(const FileSource& source, const std::string& path, bool searchPath, uint32_t engines,
                      Md2CheckWork& work)
{
    CheckedModel model;
    model.path = path;
    FileBytes file;
    FileReadFault readFault;
    // A failed read becomes the model's only finding, worded as the loader words read faults; no
    // verdicts follow.
    if (!readSourceFile(source, path, md2MaxFileSize, file, readFault)) {
        Md2Fault fault;
        md2FaultForRead(readFault, &fault);
        model.findings.push_back(md2FaultFinding(fault));
        return model;
    }
    Md2ModelFacts facts;
    // Without MD2 facts no engine can be judged: the checker still reports on the bytes, but
    // without surroundings and with no skin names.
    if (!md2FactsOf(file.bytes.get(), file.size, facts)) {
        addFindings(file, nullptr, work, model);
        return model;
    }
    model.skinNames = checkSkinNames(file.bytes.get(), file.size);
    const EngineSkins skins = findEngineSkins(source, path, searchPath, model.skinNames);
    // Skin facts are appended in the order findEngineSkins lists them, and the verdicts read them
    // from the facts.
    for (const EngineSkin& skin : skins.skins) {
        facts.skinFiles.push_back(skin.fact);
    }
    model.skinPlace = skins.place;
    model.skinFiles = facts.skinFiles;
    model.verdicts = md2EngineVerdicts(facts);
    for (const Md2EngineVerdict& verdict : model.verdicts) {
        // Severities are pushed in step with the verdicts, index for index, which tallyChecks and
        // the formatters rely on. A game is in sight when the skins were found anywhere other than
        // beside the model.
        model.severities.push_back(verdictSeverity(verdict, engines, skins.place != EngineSkinPlace::besideModel));
    }
    const Md2Surroundings around = checkSurroundings(source, path, model.skinNames, skins);
    addFindings(file, &around, work, model);
    return model;
}

}  // namespace

std::vector<CheckTarget> expandCheckNames(const FileSource& source, const std::vector<std::string>& names,
                                          const std::string& gameDir)
{
    std::vector<CheckTarget> targets;
    // With no names but a game folder, every model under the source's root is checked.
    if (names.empty() && !gameDir.empty()) {
        for (std::string& model : modelsUnder(source, "")) {
            targets.push_back({std::move(model), {}});
        }
        // An empty game still yields one target. It carries a fault, so the report has a line and
        // checkModels turns it into an unreadable finding.
        if (targets.empty()) {
            targets.push_back({gameDir, "the game folder holds no MD2 model"});
        }
        return targets;
    }
    for (const std::string& name : names) {
        std::vector<SourceEntry> entries;
        std::vector<std::string> found;
        std::string reason;
        // The order of these tests matters. glTF and OBJ names are refused first. A .md2 name is
        // taken at once without listing anything. An archive is opened only when no game folder
        // was given. A folder is searched, and anything else is left for the read to judge.
        if (exportMakesMd2(name)) {
            // No engine loads a glTF or OBJ model; judging the MD2 made of it would judge a file that is not there.
            targets.push_back({name, "not an MD2 file (use --export OUT.md2 to make one)"});
        } else if (hasExtension(name, ".md2")) {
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
        // Models found by a name follow any fault target added for that same name.
        for (std::string& model : found) {
            targets.push_back({std::move(model), {}});
        }
    }
    return targets;
}

std::vector<std::string> checkSkinNames(const uint8_t* bytes, size_t size)
{
    std::vector<std::string> names;
    Md2Model header;
    // A header that does not parse, or bytes shorter than a header, give no skin names.
    if (!parseMd2Header(bytes, size, header) || size < size_t(md2HeaderSize)) {
        return names;
    }
    // A negative skin count makes count negative, so the loop does not run.
    const int32_t count = std::min(header.numSkins, maxSkinsLookedUp);
    for (int32_t i = 0; i < count && header.offsetSkins >= 0; ++i) {
        // The sum is done in 64 bits, so a large offset cannot wrap. Entry i starts at offsetSkins
        // plus i times md2SkinNameSize.
        const uint64_t at = uint64_t(header.offsetSkins) + uint64_t(i) * size_t(md2SkinNameSize);
        // The first entry that runs past the file ends the list, so no later skin is read.
        if (at + size_t(md2SkinNameSize) > size) {
            break;
        }
        const char* entry = reinterpret_cast<const char*>(bytes + at);
        const size_t length = strnlen(entry, size_t(md2SkinNameSize));
        // An entry that fills its whole field with no terminator is left out rather than cut
        // short.
        if (length < size_t(md2SkinNameSize)) {
            names.emplace_back(entry, length);
        }
    }
    return names;
}

Md2Surroundings checkSurroundings(const FileSource& source, const std::string& path,
                                  const std::vector<std::string>& skinNames, const EngineSkins& skins)
{
    Md2Surroundings around;
    // Skin names and engine skins are walked in step, up to the shorter of the two.
    for (size_t i = 0; i < skinNames.size() && i < skins.skins.size(); ++i) {
        if (fileStem(skinNames[i]).empty()) {
            continue;  // the checker's skin-name rule says what is wrong with it
        }
        const Md2SkinFileFact& fact = skins.skins[i].fact;
        // A file of no known format has no size to compare: its trouble is the engines' format rules.
        const bool sized = fact.width > 0 && fact.height > 0;
        around.skins.push_back({skinNames[i], fact.found, sized ? fact.width : -1, sized ? fact.height : -1,
                                skins.skins[i].extensionMatches});
    }
    std::vector<SourceEntry> beside;
    // The model's own folder is listed once and reused for both the player-model test and the icon
    // and weapon checks.
    listSourceFolder(source, folderOf(path), beside);
    around.playerModel = isPlayerModel(path, beside);
    // The weapon and icon checks apply only to player models; other models leave these fields at
    // their defaults.
    if (around.playerModel) {
        around.weaponFound = holdsFile(beside, "weapon.md2");
        around.skinsWithoutIcon = skinsWithoutIcon(source, path, skinNames, beside);
    }
    return around;
}

std::vector<CheckedModel> checkModels(const FileSource& source, const std::vector<CheckTarget>& targets,
                                      bool searchPath, uint32_t engines)
{
    std::vector<CheckedModel> checked;
    checked.reserve(targets.size());
    // One Md2CheckWork is shared by every model, and the results keep the targets' order.
    Md2CheckWork work;
    for (const CheckTarget& target : targets) {
        checked.push_back(target.fault.empty() ? checkOne(source, target.path, searchPath, engines, work)
                                               : unreadable(target.path, target.fault));
    }
    return checked;
}

Md2Severity verdictSeverity(const Md2EngineVerdict& verdict, uint32_t targets, bool gameInSight)
{
    // Engines outside the chosen set only ever give notes; for example, with targets 0b101, the
    // engine with id 1 gives a note.
    if ((targets & (1u << uint32_t(verdict.engine))) == 0) {
        return Md2Severity::note;
    }
    // Without a game in sight a skin missing beside the model may well lie in the game's archives.
    const bool onlyMissingSkins =
        !gameInSight && !verdict.broken.empty() &&
        std::all_of(verdict.broken.begin(), verdict.broken.end(),
                    [](const Md2BrokenRule& broken) { return broken.rule->measure == Md2Measure::skinMissing; });
    // Drawing without a skin, or failing only for skins that may lie in archives not in sight, is
    // a warning; any other failure is an error.
    return verdict.result == Md2EngineResult::drawsWithoutSkin || onlyMissingSkins ? Md2Severity::warning
                                                                                   : Md2Severity::error;
}

CheckTally tallyChecks(const std::vector<CheckedModel>& checked)
{
    CheckTally tally;
    for (const CheckedModel& model : checked) {
        ++tally.models;
        bool hasError = false;
        // Each severity adds to exactly one of the three counts, and any error marks the model.
        const auto count = [&](Md2Severity severity) {
            hasError = hasError || severity == Md2Severity::error;
            ++(severity == Md2Severity::error     ? tally.errors
               : severity == Md2Severity::warning ? tally.warnings
                                                  : tally.notes);
        };
        for (size_t i = 0; i < model.verdicts.size(); ++i) {
            // Verdicts that load count nothing, even though each still has a severity.
            if (model.verdicts[i].result != Md2EngineResult::loads) {
                count(model.severities[i]);
            }
        }
        for (const Md2Finding& finding : model.findings) {
            count(finding.severity);
        }
        // Each model adds at most one, however many errors it has.
        tally.modelsWithErrors += hasError ? 1 : 0;
    }
    return tally;
}

std::string formatVerdictLines(const CheckedModel& model)
{
    const std::string path = withoutControls(model.path);
    std::string text;
    // Every engine that loads the model shares one line, such as "PATH: loads in KEY1, KEY2"; each
    // failing engine gets its own line.
    std::string loads;
    for (const Md2EngineVerdict& verdict : model.verdicts) {
        if (verdict.result == Md2EngineResult::loads) {
            loads += (loads.empty() ? "" : ", ") + std::string(md2Engines[size_t(verdict.engine)].key);
        }
    }
    if (!loads.empty()) {
        text += path + ": loads in " + loads + "\n";
    }
    for (size_t i = 0; i < model.verdicts.size(); ++i) {
        if (model.verdicts[i].result != Md2EngineResult::loads) {
            text += path + ": " + md2SeverityName(model.severities[i]) + " " +
                    withoutControls(verdictText(model, model.verdicts[i])) + "\n";
        }
    }
    return text;
}

std::string formatCheckText(const std::vector<CheckedModel>& checked)
{
    std::string text;
    for (const CheckedModel& model : checked) {
        const std::string path = withoutControls(model.path);
        text += formatVerdictLines(model);
        // The note about skins beside the model comes after the verdict lines and before the
        // findings.
        if (skinsBesideModel(model)) {
            text += path + ": skins looked up beside the model: no models/ folder or --game-dir names the game\n";
        }
        for (const Md2Finding& finding : model.findings) {
            text += path + ": " + md2SeverityName(finding.severity) + " " + md2Rule(finding.rule).name + ": " +
                    withoutControls(finding.text) + "\n";
        }
    }
    const CheckTally tally = tallyChecks(checked);
    // A summary line ends the report with the totals from tallyChecks.
    text += "checked " + plural(tally.models, "model", "models") + ": " + formatCount(tally.modelsWithErrors) +
            " with errors, " + plural(tally.errors, "error", "errors") + ", " +
            plural(tally.warnings, "warning", "warnings") + ", " + plural(tally.notes, "note", "notes") + "\n";
    return text;
}

std::string formatCheckJson(const std::vector<CheckedModel>& checked, const std::vector<std::string>& targetKeys)
{
    // In the JSON, texts keep their control characters, unlike the text report, since the JSON
    // writer escapes them.
    nlohmann::ordered_json models = nlohmann::ordered_json::array();
    for (const CheckedModel& model : checked) {
        nlohmann::ordered_json engines = nlohmann::ordered_json::array();
        for (size_t i = 0; i < model.verdicts.size(); ++i) {
            engines.push_back(verdictJson(model, model.verdicts[i], model.severities[i]));
        }
        nlohmann::ordered_json findings = nlohmann::ordered_json::array();
        for (const Md2Finding& finding : model.findings) {
            findings.push_back({{"severity", md2SeverityName(finding.severity)},
                                {"rule", md2Rule(finding.rule).name},
                                {"text", finding.text}});
        }
        nlohmann::ordered_json entry = {{"path", model.path}};
        // skinsFound appears only for models that name skins, matching the text report's rule.
        if (!model.skinNames.empty()) {
            entry["skinsFound"] = engineSkinPlaceText(model.skinPlace);
        }
        entry["engines"] = std::move(engines);
        entry["findings"] = std::move(findings);
        models.push_back(std::move(entry));
    }
    const CheckTally tally = tallyChecks(checked);
    // The summary echoes the engine keys judged, together with the tally's counts.
    return printedJson({{"schema", "brevant-check/2"},
                        {"models", std::move(models)},
                        {"summary",
                         {{"targets", targetKeys},
                          {"models", tally.models},
                          {"modelsWithErrors", tally.modelsWithErrors},
                          {"errors", tally.errors},
                          {"warnings", tally.warnings},
                          {"notes", tally.notes}}}});
}

std::vector<std::string> checkTargetKeys(uint32_t engines)
{
    std::vector<std::string> keys;
    for (const Md2Engine& engine : md2Engines) {
        // Bit N selects the engine whose id is N, and keys follow md2Engines' order. For example,
        // 0b11 gives the keys of the engines with ids 0 and 1.
        if (engines & (1u << uint32_t(engine.id))) {
            keys.push_back(engine.key);
        }
    }
    return keys;
}

int runCheck(const ViewerOptions& options, const FileSource& source, const std::string& defaultModel)
{
    // Zero engines chosen means all of them.
    const uint32_t engines = options.targetEngines != 0 ? options.targetEngines : checkAllEngines;
    const std::vector<std::string> targetKeys = checkTargetKeys(engines);
    std::vector<std::string> names = options.modelPaths;
    // The default model is checked only when neither a model nor a game folder was given.
    if (names.empty() && options.gameDir.empty()) {
        names.push_back(defaultModel);
    }
    const std::vector<CheckTarget> targets = expandCheckNames(source, names, options.gameDir);
    // Skins are searched along the engines' path only when a game folder was given.
    const std::vector<CheckedModel> checked = checkModels(source, targets, !options.gameDir.empty(), engines);
    const std::string report = options.json ? formatCheckJson(checked, targetKeys) : formatCheckText(checked);
    writeUserText(UserStream::output, report.c_str());
    // Only errors fail the run; warnings and notes alone still give exitSuccess.
    return tallyChecks(checked).modelsWithErrors > 0 ? exitFileFault : exitSuccess;
}
