// Where the viewer's files come from: the plain folder as a source (the record every source fills is in
// base/fileSource.h; archives and a game's search path are in archiveSource.h). GL-free; names are UTF-8.
#pragma once

#include "base/fileSource.h"

// The file system as it is: names are paths, relative to the working folder or absolute. Wide-character file
// functions on Windows, as readFileBytes uses. Needs no context, so the record can be copied freely.
FileSource folderSource();
