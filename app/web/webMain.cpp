// Brevant's page: viewer mode in the browser, over emscripten's html5 events and its GL emulation on WebGL 2. The
// page (web/page.js) puts dropped or picked files in the in-memory file system, one folder a drop, and calls
// brevantOpen; the first model starts a session as the command line's window run does (the page's query as its
// options), later ones reach it as drops. Keys, mouse, status line and F12 are the window's.
#include <emscripten.h>
#include <emscripten/html5.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/web/webKeys.h"
#include "base/pictureFile.h"
#include "base/platform.h"
#include "files/archiveSource.h"
#include "scene/viewerScene.h"
#include "text/builtinFont.h"
#include "viewer/launch.h"
#include "viewer/session.h"
#include "viewer/texts.h"

// What the C++ side tells the page: a line for the user, a model drawn for the first time, a picture to download.
EM_JS(void, pageSay, (int error, const char* text), { Module.brevantSay(error, UTF8ToString(text)); });
EM_JS(void, pageDrawn, (const char* path), { Module.brevantDrawn(UTF8ToString(path)); });
EM_JS(void, pageDownload, (const char* path), { Module.brevantDownload(UTF8ToString(path)); });

namespace {

const char* const canvasTarget = "#canvas";

struct WebRun {
    std::vector<std::string> queryArgs;  // the page's query as command-line options
    std::unique_ptr<ViewerSession> session;
    ViewerGl gl;
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context = 0;
    bool started = false;
    bool stale = true;      // an event came: draw the next frame whatever the clock says
    std::string drawnPath;  // the body last told to the page as drawn
    std::string answer;     // the text the last query function returned, kept alive for the page to read
};

WebRun& webRun()
{
    static WebRun run;
    return run;
}

double nowSeconds()
{
    return static_cast<double>(readPerformanceCounter()) / static_cast<double>(readPerformanceFrequency());
}

void warnThroughPage(void*, const char* line)
{
    writeUserText(UserStream::error, line);
}

void deliver(const ViewerEvent& event)
{
    WebRun& run = webRun();
    if (run.started) {
        handleSessionEvent(*run.session, event);
        run.stale = true;
    }
}

EM_BOOL onKey(int type, const EmscriptenKeyboardEvent* native, void*)
{
    const bool numpad = std::strncmp(native->code, "Numpad", 6) == 0;
    // With NumLock off the keypad's keys name the arrows (key "ArrowUp"), with it on their digits.
    const bool numLock = !(numpad && std::strncmp(native->key, "Arrow", 5) == 0);
    ViewerEvent event;
    event.kind = type == EMSCRIPTEN_EVENT_KEYDOWN ? ViewerEventKind::keyDown : ViewerEventKind::keyUp;
    event.key = viewerKeyFromDomCode(native->code, native->shiftKey, numLock);
    // Escape quits a window; a page has nothing to quit into.
    if (event.key == ViewerKey::none || event.key == ViewerKey::escape) {
        return EM_FALSE;
    }
    deliver(event);
    return EM_TRUE;  // Tab, Space and F12 are the viewer's, not the browser's
}

EM_BOOL onMouse(int type, const EmscriptenMouseEvent* native, void*)
{
    ViewerEvent event;
    event.kind = type == EMSCRIPTEN_EVENT_MOUSEDOWN ? ViewerEventKind::buttonDown
                 : type == EMSCRIPTEN_EVENT_MOUSEUP ? ViewerEventKind::buttonUp
                                                    : ViewerEventKind::mouseMove;
    event.button = native->button + 1;  // the page counts 0 left, 1 middle, 2 right
    event.x = static_cast<int32_t>(native->targetX);
    event.y = static_cast<int32_t>(native->targetY);
    deliver(event);
    return type != EMSCRIPTEN_EVENT_MOUSEMOVE;
}

EM_BOOL onWheel(int, const EmscriptenWheelEvent* native, void*)
{
    ViewerEvent event;
    event.kind = ViewerEventKind::wheel;
    event.wheel = wheelNotches(native->deltaY, native->deltaMode);
    if (event.wheel != 0.0f) {
        deliver(event);
    }
    return EM_TRUE;
}

EM_BOOL onFocus(int type, const EmscriptenFocusEvent*, void*)
{
    ViewerEvent event;
    event.kind = type == EMSCRIPTEN_EVENT_BLUR ? ViewerEventKind::focusLost : ViewerEventKind::focusGained;
    deliver(event);
    return EM_FALSE;
}

// F12 saves the model alone, as the window does, into the working folder of the in-memory file system, and the
// page hands the file to the browser's download.
void saveRequestedPicture(ViewerSession& session, ViewerGl& gl, double now)
{
    if (!takeScreenshotRequest(session)) {
        return;
    }
    const std::string name = nextScreenshotName();
    drawViewerFrame(session, gl, false, now, "");
    std::string reason;
    if (name.empty()) {
        setSessionNotice(session, "no free screenshot name", now);
    } else if (writePictureFile(name, readViewerPicture(session.state.width, session.state.height), &reason)) {
        pageDownload(name.c_str());
        setSessionNotice(session, "saved " + name, now);
    } else {
        warnUser(session.warnings, "brevant: " + name + ": " + reason + "\n");
        setSessionNotice(session, name + ": " + reason, now);
    }
}

// Each of the browser's frames: a new picture when an event came or the picture moves on its own.
EM_BOOL frame(double, void*)
{
    WebRun& run = webRun();
    if (!run.started) {
        return EM_TRUE;
    }
    ViewerSession& session = *run.session;
    const double now = nowSeconds();
    if (!run.stale && sessionNextChange(session, now) > now) {
        return EM_TRUE;
    }
    run.stale = false;
    advanceSession(session, now);
    saveRequestedPicture(session, run.gl, now);
    drawViewerFrame(session, run.gl, true, now, session.frameRate.text);
    countViewerFrame(session.frameRate, nowSeconds());
    if (session.body.path != run.drawnPath) {
        run.drawnPath = session.body.path;
        emscripten_set_window_title(windowTitleFor(run.drawnPath).c_str());
        pageDrawn(run.drawnPath.c_str());
    }
    return EM_TRUE;
}

bool makeContext(WebRun& run)
{
    if (run.context != 0) {
        return true;
    }
    EmscriptenWebGLContextAttributes attributes;
    emscripten_webgl_init_context_attributes(&attributes);
    attributes.majorVersion = 2;  // mipmaps and repeat for skins of any size
    attributes.alpha = EM_FALSE;
    attributes.antialias = EM_FALSE;             // as the desktop's window draws
    attributes.preserveDrawingBuffer = EM_TRUE;  // a picture taken between frames shows the last one
    run.context = emscripten_webgl_create_context(canvasTarget, &attributes);
    if (run.context <= 0) {
        run.context = 0;
        writeUserText(UserStream::error, "brevant: this browser has no WebGL 2\n");
        return false;
    }
    emscripten_webgl_make_context_current(run.context);
    // The GL emulation sets itself up when a context is made through emscripten's Browser object, which it
    // takes as WebGL's only when Module.useWebGL says so; an html5 context is set up here instead.
    EM_ASM(Module.useWebGL = true; GLImmediate.init(););
    return true;
}

// The first model: the page's options and the path read as a command line, the models opened before anything is
// drawn, then the session and its GL side. A fault is said and leaves the page as it was.
int startSession(WebRun& run, const std::string& path, bool paused)
{
    std::unique_ptr<ViewerSession> session(new ViewerSession);
    session->warnings = {nullptr, warnThroughPage};
    std::vector<std::string> args = run.queryArgs;
    args.push_back(path);
    const ViewerCommand command = readViewerCommand(args, session->options);
    if (command.run == ViewerRunKind::ended) {
        return command.exitCode;
    }
    if (!openRunSource("", session->source, session->sourceState)) {
        return exitFileFault;
    }
    const int prepared = prepareWindowRun(*session, false);
    if (prepared != exitSuccess) {
        return prepared;
    }
    const int32_t width = session->options.width;
    const int32_t height = session->options.height;
    emscripten_set_canvas_element_size(canvasTarget, width, height);
    if (!makeContext(run)) {
        return exitFileFault;
    }
    const double now = nowSeconds();
    session->font = findViewerFont("", builtinFont, builtinFontSize, session->warnings);
    startViewerFrameRate(session->frameRate, now);
    startViewerSession(*session, width, height, now);
    if (paused && session->clock.playing) {
        togglePlayback(session->clock, now);
    }
    run.session = std::move(session);
    initViewerScene(*run.session, run.gl);
    run.started = true;
    run.stale = true;
    return exitSuccess;
}

}  // namespace

// The platform's services for the shared code: the page has no notice box, and the fixed program's keys are
// never polled (its scene is not part of the page).
bool pollControlKey(ControlKey)
{
    return false;
}

void showNotice(const char* caption, const char* text)
{
    writeUserText(UserStream::error, (std::string(caption) + ": " + text + "\n").c_str());
}

int64_t readPerformanceCounter()
{
    return static_cast<int64_t>(emscripten_get_now() * 1000.0);
}

int64_t readPerformanceFrequency()
{
    return 1000000;
}

void writeUserText(UserStream stream, const char* text)
{
    pageSay(stream == UserStream::error ? 1 : 0, text);
}

std::string executableFolder()
{
    return "";
}

extern "C" {

// Opens a file of the in-memory file system: the first starts the session, later ones are drops. paused holds the
// first model still. 0 when it opened (or was handed to the session, which says its own faults), else the exit
// code the command line would give.
EMSCRIPTEN_KEEPALIVE int brevantOpen(const char* path, int paused)
{
    WebRun& run = webRun();
    if (run.started) {
        ViewerEvent event;
        event.kind = ViewerEventKind::fileDropped;
        event.path = path;
        deliver(event);
        return exitSuccess;
    }
    return startSession(run, path, paused != 0);
}

// The status line as the canvas shows it; empty before a model.
EMSCRIPTEN_KEEPALIVE const char* brevantStatus()
{
    WebRun& run = webRun();
    run.answer = run.started ? run.session->statusText : std::string();
    return run.answer.c_str();
}

// The models Tab goes through (the body's folder or archive), one a line, the one shown first.
EMSCRIPTEN_KEEPALIVE const char* brevantModels()
{
    WebRun& run = webRun();
    run.answer.clear();
    if (run.started) {
        const ViewerSession& session = *run.session;
        const std::string here = session.placePath.empty() ? session.body.path : session.placePath;
        run.answer = here;
        for (const std::string& model : neighbourModels(session.source, here)) {
            run.answer += "\n" + model;
        }
    }
    return run.answer.c_str();
}

// The key presses behind the page's buttons (F12 for its picture button).
EMSCRIPTEN_KEEPALIVE void brevantPress(const char* code)
{
    for (const ViewerEventKind kind : {ViewerEventKind::keyDown, ViewerEventKind::keyUp}) {
        ViewerEvent event;
        event.kind = kind;
        event.key = viewerKeyFromDomCode(code, false, true);
        deliver(event);
    }
}

}  // extern "C"

// The page passes its query's options as arguments; nothing is drawn until the first model is opened.
int main(int argc, char** argv)
{
    WebRun& run = webRun();
    for (int index = 1; index < argc; ++index) {
        run.queryArgs.emplace_back(argv[index]);
    }
    emscripten_set_keydown_callback(canvasTarget, nullptr, EM_TRUE, onKey);
    emscripten_set_keyup_callback(canvasTarget, nullptr, EM_TRUE, onKey);
    emscripten_set_mousedown_callback(canvasTarget, nullptr, EM_TRUE, onMouse);
    emscripten_set_mouseup_callback(canvasTarget, nullptr, EM_TRUE, onMouse);
    emscripten_set_mousemove_callback(canvasTarget, nullptr, EM_TRUE, onMouse);
    emscripten_set_wheel_callback(canvasTarget, nullptr, EM_TRUE, onWheel);
    emscripten_set_blur_callback(canvasTarget, nullptr, EM_TRUE, onFocus);
    emscripten_set_focus_callback(canvasTarget, nullptr, EM_TRUE, onFocus);
    emscripten_request_animation_frame_loop(frame, nullptr);
    return 0;
}
