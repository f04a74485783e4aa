// Viewer mode before its window: the options, the texts that end the run at once, and the files named on the
// command line opened and checked, each fault worded as "brevant: PATH: REASON" (exit 1) or a usage fault (exit 2).
#include "viewer/launch.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/fileBytes.h"
#include "base/platform.h"
#include "files/archiveSource.h"
#include "viewer/checkRun.h"
#include "viewer/exportRun.h"
#include "viewer/infoRun.h"
#include "viewer/options.h"
#include "viewer/session.h"
#include "viewer/texts.h"

namespace {

void say(const std::string& text)
{
    writeUserText(UserStream::output, text.c_str());
}

ViewerLaunch usageFault(const std::string& message)
{
    writeUserText(UserStream::error, ("brevant: " + message + "\n" + usageText()).c_str());
    return {false, exitUsageFault};
}

ViewerLaunch fileFault(const std::string& path, const std::string& reason)
{
    writeUserText(UserStream::error, ("brevant: " + path + ": " + reason + "\n").c_str());
    return {false, exitFileFault};
}

bool fileIsAbsent(const std::string& path)
{
    FILE* file = openFileForReading(path.c_str());
    if (file != nullptr) {
        std::fclose(file);
        return false;
    }
    return errno == ENOENT;
}

// Without MODEL: tris.md2 in the working folder, else the example installed with the program, so a launch from
// a desktop menu (which starts in the home folder) still shows a model. Any other fault with the working
// folder's file is reported as it is rather than passed over. Windows installs the example beside the program.
std::string defaultModelPath()
{
    const std::string here = "tris.md2";
    const std::string programFolder = executableFolder();
    if (programFolder.empty() || !fileIsAbsent(here)) {
        return here;
    }
#ifdef _WIN32
    const std::string installed = programFolder + "\\tris.md2";
#else
    const std::string installed = programFolder + "/../share/brevant/tris.md2";
#endif
    return fileIsAbsent(installed) ? here : installed;
}

// Every later read goes through this: the game's search path with --game-dir, else the file system with any
// archive on a path entered as a folder. A source set up beforehand (files in memory) is kept.
bool openViewerSource(ViewerSession& session, std::string& faultPath, std::string& reason)
{
    if (session.source.context != nullptr) {
        return true;
    }
    if (!session.options.gameDir.empty()) {
        auto game = std::make_shared<GameFolder>();
        if (!openGameFolder(session.options.gameDir, *game, faultPath, reason)) {
            return false;
        }
        session.source = gameFolderSource(*game);
        session.sourceState = game;
        return true;
    }
    auto paths = std::make_shared<ArchivePaths>();
    session.source = archivePathSource(*paths);
    session.sourceState = paths;
    return true;
}

}  // namespace

ViewerLaunch prepareViewer(ViewerSession& session, const std::vector<std::string>& args)
{
    ViewerOptions& options = session.options;
    const OptionsOutcome outcome = parseOptions(args, options);
    switch (outcome.action) {
    case OptionsAction::help:
        say(outcome.message);
        return {false, exitCodeFor(outcome)};
    case OptionsAction::version:
        say(outcome.message + "\n");
        return {false, exitCodeFor(outcome)};
    case OptionsAction::usageFault:
        return usageFault(outcome.message);
    case OptionsAction::run:
    case OptionsAction::info:
    case OptionsAction::check:
        break;
    }
    const bool info = outcome.action == OptionsAction::info;

    // --info reports the header, the names and the skin lookup, none of which the drawing's preparation
    // (winding, normals) changes, so it reads the models without preparing them.
    std::string faultPath;
    std::string reason;
    if (!openViewerSource(session, faultPath, reason)) {
        return fileFault(faultPath, reason);
    }
    if (outcome.action == OptionsAction::check) {
        return {false, runCheck(options, session.source, defaultModelPath())};
    }
    std::string path = options.modelPath.empty() ? defaultModelPath() : options.modelPath;
    // An archive named as the model: its models in path order, the first one shown.
    if (options.gameDir.empty() && options.exportPath.empty() && isArchiveFile(path)) {
        std::vector<std::string> models;
        std::string archiveReason;
        if (!archiveModels(session.source, path, models, archiveReason)) {
            return fileFault(path, archiveReason);
        }
        if (info) {
            return {false, runArchiveInfo(path, models, options.json)};
        }
        path = models.front();
    }
    if (!options.exportPath.empty()) {
        const ExportOutcome exported = runExportCommand(options, session.source, path);
        if (exported.exitCode == exitUsageFault) {
            return usageFault(exported.message);
        }
        if (!exported.message.empty()) {
            writeUserText(UserStream::error, exported.message.c_str());
        }
        return {false, exported.exitCode};
    }
    // A picture run draws a keyframe or a run of them, and loads no keyframe it does not draw.
    const bool picture =
        !options.thumbnailPath.empty() || !options.screenshotPath.empty() || !options.sheetPath.empty();
    const ModelUse use = info ? ModelUse::inspect : picture ? ModelUse::picture : ModelUse::draw;
    ModelHandle body = openModel(session.source, path, use, &reason);
    if (!body) {
        return fileFault(path, reason);
    }
    // Read here for --anim only, without a word: the run that uses the runs reads them again and says what is wrong.
    const std::vector<Md2Animation> animations = options.animation.empty()
                                                     ? std::vector<Md2Animation>()
                                                     : modelAnimations(session.source, path, *body, ViewerWarnings{});
    const std::string optionsFault = modelOptionsFault(options, *body, animations, path);
    if (!optionsFault.empty()) {
        return usageFault(optionsFault);
    }
    ModelHandle weapon;
    if (!options.weaponPath.empty()) {
        weapon = openModel(session.source, options.weaponPath, use, &reason);
        if (!weapon) {
            return fileFault(options.weaponPath, reason);
        }
    }
    if (!options.skinPath.empty()) {
        if (!readSkinImage(session.source, options.skinPath, session.chosenSkinImage, &reason)) {
            return fileFault(options.skinPath, reason);
        }
        session.chosenSkin = true;
    }
    if (info) {
        session.chosenSkinImage = SkinImage{};
        say(options.json ? modelInfoJson(options, session.source, path, *body, session.warnings)
                         : modelInfoReport(options, session.source, path, *body, session.warnings));
        return {false, exitSuccess};
    }

    session.body.model = std::move(body);
    session.body.path = path;
    session.weapon.model = std::move(weapon);
    session.weapon.path = options.weaponPath;
    return {true, exitSuccess};
}
