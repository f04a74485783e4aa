// Viewer mode's command line read once into the one run it asks for, the source every run reads through, and the
// window run's preparation: the models and skin named opened and checked before any window, so a usage fault or a
// bad file ends the run first. The run sequence (app/viewerRun) starts the run chosen here.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "files/fileSource.h"
#include "viewer/options.h"

struct ViewerSession;

// The one run a command line asks for; ended when it was --help, --version or a usage fault, already said.
enum class ViewerRunKind { ended, info, check, exportModels, picture, window };

struct ViewerCommand {
    ViewerRunKind run = ViewerRunKind::ended;
    int exitCode = 0;  // for ended
};

// args are the arguments after the program's name, UTF-8. Fills options, prints the usage text, the version or the
// usage fault, and says which run is left to start.
ViewerCommand readViewerCommand(const std::vector<std::string>& args, ViewerOptions& options);

// Every run reads through this: the game's search path with gameDir, else the file system with any archive on a
// path entered as a folder. A source set up beforehand (files in memory, state empty) is kept. False having said
// why the game folder cannot be used.
bool openRunSource(const std::string& gameDir, FileSource& source, std::shared_ptr<void>& state);

// The model a run takes when none is named: tris.md2 in the working folder, else the installed example.
std::string defaultModelPath();

// The window run's, and a picture run's, models: the session's options already read and its source open. Returns
// exitSuccess with the body (and any weapon and --skin picture) in the session, or the exit code of the fault said.
int prepareWindowRun(ViewerSession& session, bool picture);
