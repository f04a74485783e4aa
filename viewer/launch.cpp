// Viewer mode's command line into its one run, the source every run reads through, and the window run's models
// opened and checked before any window, each fault worded as "brevant: PATH: REASON" (exit 1) or a usage fault
// (exit 2).
#include "viewer/launch.h"

#include <cerrno>
#include <cstdio>

#include "base/fileBytes.h"
#include "base/names.h"
#include "base/platform.h"
#include "files/archiveSource.h"
#include "viewer/assets.h"
#include "viewer/session.h"

namespace {

int fileFault(const std::string& path, const std::string& reason)
{
    writeUserText(UserStream::error, ("brevant: " + path + ": " + reason + "\n").c_str());
    return exitFileFault;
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

ViewerRunKind runKindOf(const ViewerOptions& options)
{
    if (options.check) {
        return ViewerRunKind::check;
    }
    if (options.info) {
        return ViewerRunKind::info;
    }
    if (!options.exportPath.empty()) {
        return ViewerRunKind::exportModels;
    }
    return optionsDrawOffscreen(options) ? ViewerRunKind::picture : ViewerRunKind::window;
}

}  // namespace

ViewerCommand readViewerCommand(const std::vector<std::string>& args, ViewerOptions& options)
{
    const OptionsOutcome outcome = parseOptions(args, options);
    switch (outcome.action) {
    case OptionsAction::help:
        writeUserText(UserStream::output, outcome.message.c_str());
        return {ViewerRunKind::ended, exitSuccess};
    case OptionsAction::version:
        writeUserText(UserStream::output, (outcome.message + "\n").c_str());
        return {ViewerRunKind::ended, exitSuccess};
    case OptionsAction::usageFault:
        return {ViewerRunKind::ended, sayUsageFault(outcome.message)};
    case OptionsAction::run:
    case OptionsAction::info:
    case OptionsAction::check:
        break;
    }
    return {runKindOf(options), exitSuccess};
}

bool openRunSource(const std::string& gameDir, FileSource& source, std::shared_ptr<void>& state)
{
    if (source.context != nullptr) {
        return true;
    }
    if (!gameDir.empty()) {
        auto game = std::make_shared<GameFolder>();
        std::string faultPath;
        std::string reason;
        if (!openGameFolder(gameDir, *game, faultPath, reason)) {
            fileFault(faultPath, reason);
            return false;
        }
        source = gameFolderSource(*game);
        state = game;
        return true;
    }
    auto paths = std::make_shared<ArchivePaths>();
    source = archivePathSource(*paths);
    state = paths;
    return true;
}

// A launch from a desktop menu starts in the home folder, so without tris.md2 there the installed example is
// shown. Any other fault with the working folder's file is reported as it is rather than passed over.
std::string defaultModelPath()
{
    const std::string here = "tris.md2";
    const std::string programFolder = executableFolder();
    if (programFolder.empty() || !fileIsAbsent(here)) {
        return here;
    }
    const std::string installed = installedDataPath(programFolder, "tris.md2");
    return fileIsAbsent(installed) ? here : installed;
}

int prepareWindowRun(ViewerSession& session, bool picture)
{
    const ViewerOptions& options = session.options;
    WindowFiles files;
    files.bodyPath = options.modelPath.empty() ? defaultModelPath() : options.modelPath;
    files.weaponPath = options.weaponPath;
    files.skinPath = options.skinPath;
    files.expandArchive = options.gameDir.empty();
    files.animation = options.md2.keyframes.animations.empty() ? "" : options.md2.keyframes.animations.front();
    files.making = &options.md2;
    // A picture run draws a keyframe or a run of them, and loads no keyframe it does not draw.
    const WindowFault fault = openWindowFiles(session.source, picture ? ModelUse::picture : ModelUse::draw, files);
    const std::string optionsFault =
        fault.reason.empty() ? modelOptionsFault(options, *files.body, files.animations, files.bodyPath) : "";
    if (fault.usageFault) {
        return sayUsageFault("--anim: " + fileNameOf(fault.path) + ": " + fault.reason);
    }
    if (!fault.reason.empty() || !optionsFault.empty()) {
        return optionsFault.empty() ? fileFault(fault.path, fault.reason) : sayUsageFault(optionsFault);
    }
    session.body.model = std::move(files.body);
    session.body.path = files.bodyPath;
    session.weapon.model = std::move(files.weapon);
    session.weapon.path = files.weaponPath;
    session.chosenSkin = !files.skinPath.empty() || !files.madeSkinName.empty();
    session.chosenSkinPath = files.skinPath.empty() ? files.madeSkinName : files.skinPath;
    session.chosenSkinImage = std::move(files.skin);
    return exitSuccess;
}
