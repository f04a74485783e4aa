// Viewer mode's session, GL-free: the models and skins opened through a file source, drops and key requests
// carried out, the animation and skin choices, playback, framing and the status line, all at times the caller
// passes in. The GL side (scene/viewerScene.h) draws from what it holds and uploads the pictures it hands over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "files/fileSource.h"
#include "image/skinImage.h"
#include "model/md2.h"
#include "model/md2Animations.h"
#include "viewer/assets.h"
#include "viewer/options.h"
#include "viewer/playback.h"
#include "viewer/viewerState.h"

// A notice (a bad drop, a saved picture) stays on screen this long.
inline constexpr double viewerNoticeSeconds = 6.0;
// One MD2 on screen: the model, the vertices of the pose to draw, and its skin.
struct ViewerModel {
    ModelHandle model;
    std::string path;
    std::unique_ptr<ModelVertex[]> pose;  // numVertices, rewritten by each advanceSession
    // The skin's pixels until the GL side has uploaded them (it empties them then); skinGeneration changes with
    // every new skin or its removal, so the GL side knows when its texture is out of date.
    SkinImage skinPixels;
    uint32_t skinGeneration = 0;
    bool hasSkin = false;
    int32_t skinWidth = 0;  // what the texture coordinates are divided by
    int32_t skinHeight = 0;
    std::string skinPath;  // the skin in use, or empty
    std::string skinNote;  // why there is none, when the lookup or the image failed
};

struct ViewerSession {
    FileSource source = folderSource();
    std::shared_ptr<void> sourceState;  // what source's context points into, when it needs one
    ViewerWarnings warnings;
    ViewerOptions options;  // as parsed: read-only once the session starts; what drops and keys change is below
    // The keyframe held still (--frame) and the animation to open on (--anim), until a drop opens another model.
    bool frameHeld = false;
    std::string openingAnimation;
    ViewerModel body;
    ViewerModel weapon;
    std::vector<Md2Animation> animations;
    int32_t animation = 0;
    PlaybackClock clock;
    ViewerState state;
    bool skinShown = true;
    // The skins [ and ] go through for the body, and which of them is in use (-1: another, or none).
    std::vector<std::string> skinChoices;
    int32_t skinChoice = -1;
    bool wireframe = false;
    bool lighting = true;  // L: the light from the eye, or the skin as it is
    // A line above the status line for a while: a bad drop, a saved picture. Printable already.
    std::string notice;
    double noticeTime = 0.0;
    // A skin named with --skin, decoded before the window opens so a bad one ends the run first.
    bool chosenSkin = false;
    SkinImage chosenSkinImage;
    std::string chosenSkinPath;  // its name; empty: --skin's
    // The font's picture until the GL side uploads it.
    RgbaImage font;
    double lastFrameTime = 0.0;
    PlaybackPose pose;  // the one the last advanceSession blended
    FrameRateMeter frameRate;
    // Where Tab and Shift+Tab stand among the models of the folder, archive or game: the body's file, or one after
    // it that could not be opened (placeFault says why, and the body stays drawn). placeName is the path shown:
    // from the archive's or game's root inside one, else the file's name; placeIndex counts from 1 among
    // placeCount models.
    std::string placePath;
    std::string placeFault;
    std::string placeName;
    int32_t placeIndex = 0;
    int32_t placeCount = 0;
    // Rewritten in place by each advanceSession, so once it has grown a frame allocates nothing for it. Where one
    // line cannot hold it, it breaks at statusBreak: the model's place before, the rest after.
    std::string statusText;  // reserved for statusLineCapacity characters when the session starts
    size_t statusBreak = 0;
};

// Takes the session's models (already opened) and options: skins, playback, and the camera framed for a window
// of width x height.
void startViewerSession(ViewerSession& session, int32_t width, int32_t height, double now);

// Input as the backends translate it; what it asks for is carried out by the next advanceSession.
void handleSessionEvent(ViewerSession& session, const ViewerEvent& event);

// Carries out the requests (drops, playback, animation, skin and wireframe toggles), moves the camera by the held
// keys, and blends the poses and writes the status line for `now`. Quit and screenshot requests stay for the
// caller.
void advanceSession(ViewerSession& session, double now);

// When the picture next changes by itself: now while it plays or a held key moves the camera, when the notice
// shown goes or the frame-rate readout grows stale, else never (HUGE_VAL). Until then a frame is needed only for
// an event.
double sessionNextChange(const ViewerSession& session, double now);

// Whether F12 asked for a picture since the last call.
bool takeScreenshotRequest(ViewerSession& session);

// Shows text above the status line from now for viewerNoticeSeconds.
void setSessionNotice(ViewerSession& session, const std::string& text, double now);
bool sessionNoticeShown(const ViewerSession& session, double now);

// The run that holds a keyframe, as the status line names it: the one chosen when it does (a list's runs may
// overlap), else the first that does; nullptr when none does.
const Md2Animation* sessionAnimationHolding(const ViewerSession& session, int32_t keyframe);
