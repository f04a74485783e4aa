// The thumbnail handler's picture: what `brevant --no-skin --thumbnail SIZE MODEL OUT` draws for a model seen
// alone (framed, at the opening view and first keyframe, lit and untextured, transparent around it), through the
// viewer's own session and drawing code, into a hidden context. Writes no file and shows no window.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>
#include <string>

#include "base/rgbaImage.h"
#include "files/fileSource.h"

enum class ThumbnailFault { none, badModel, noContext };

// The model is `name` in source, read with the viewer's size cap and parsed from its bytes; size is the picture's
// side, 1 to maxThumbnailSide. On a fault picture is left empty and reason says why.
ThumbnailFault drawThumbnail(HINSTANCE instance, const FileSource& source, const std::string& name, int32_t size,
                             RgbaImage& picture, std::string* reason);
