// The thumbnail run of app/viewerRun.cpp, for a model handed over as a stream: the same session, keyframe,
// framing and drawing, with the skin left out as a file manager's sandbox would (it shows the handler one file).
#include "app/win32/thumbnails/thumbnailPicture.h"

#include "app/win32/thumbnails/hiddenContext.h"
#include "base/platform.h"
#include "scene/viewerScene.h"
#include "viewer/assets.h"
#include "viewer/session.h"
#include "viewer/sheetLayout.h"

namespace {

// Nobody reads a thumbnail handler's warnings; a model that cannot be drawn says so through its failure code.
void dropWarning(void*, const char*)
{
}

double nowSeconds()
{
    return static_cast<double>(readPerformanceCounter()) / static_cast<double>(readPerformanceFrequency());
}

}  // namespace

ThumbnailFault drawThumbnail(HINSTANCE instance, const FileSource& source, const std::string& name, int32_t size,
                             RgbaImage& picture, std::string* reason)
{
    picture = RgbaImage{};
    ViewerSession session;
    session.source = source;
    session.warnings = {nullptr, dropWarning};
    ViewerOptions& options = session.options;
    options.modelPath = name;
    options.modelPaths = {name};
    options.noSkin = true;
    options.thumbnailSize = size;
    options.width = size;
    options.height = size;
    session.body.model = openModel(source, name, ModelUse::picture, reason);
    if (!session.body.model) {
        return ThumbnailFault::badModel;
    }
    session.body.path = name;

    HiddenContext context;
    if (!openHiddenContext(instance, size, size, context)) {
        *reason = "no OpenGL context to draw in";
        return ThumbnailFault::noContext;
    }
    const double now = nowSeconds();
    startViewerSession(session, size, size, now);
    ViewerGl gl;
    initViewerScene(session, gl);
    showKeyframe(session.clock, thumbnailKeyframe(session.animations), now);
    advanceSession(session, now);
    drawViewerPicture(session, gl);
    picture = readViewerPicture(size, size, true);
    releaseViewerScene(gl);
    closeHiddenContext(context);
    return ThumbnailFault::none;
}
