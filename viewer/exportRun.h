// --export from the command line: one model to .glb, .obj or .md2 (the MD2 from a glTF, OBJ or MD2 model), or
// several into a folder as one file each (--format, else by the models named) on two worker threads. GL-free;
// runExport returns its words and runExportCommand prints them. Every file is written under a temporary name and
// renamed, a file already there moved aside until all are in place, so a failed export leaves the old files as they
// were and no temporary.
#pragma once

#include <string>
#include <vector>

#include "files/fileSource.h"
#include "viewer/options.h"

struct ExportOutcome {
    int exitCode = 0;     // 0 written, 1 some file could not be used or written, 2 a usage fault
    std::string message;  // usage fault: the one line; otherwise the faults and warnings, one per line, and for
                          // a folder a last line of what was written: "exported 3 models (1 failed), 2.1 MB in 0.4 s"
};

// models are the names in source to export (at least one); each model's skin is looked up and read through
// source as the viewer does, and so is --skin. The output, always on the file system, is a folder when
// options.exportPath ends in a slash or names an existing folder, or when several models are given.
ExportOutcome runExport(const ViewerOptions& options, const FileSource& source, const std::vector<std::string>& models);

// --export as the command line gives it: every model named (without one, defaultModel), each archive among them
// standing for every model in it. Prints the faults and warnings, or the usage fault, and returns the exit code.
int runExportCommand(const ViewerOptions& options, const FileSource& source, const std::string& defaultModel);

// Where each model of a batch is written: its path below the folder all the models share, under outFolder,
// with the extension given. ".." left in a path becomes "up", so nothing lands outside outFolder.
std::vector<std::string> mirroredOutputs(const std::vector<std::string>& models, const std::string& outFolder,
                                         const char* extension = ".glb");
