// Viewer mode's session without GL: opening, drops, requests, playback and the status line (see session.h).
// Every file comes through the session's source; every line for the user goes through its warnings.
#include "viewer/session.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "files/archiveSource.h"
#include "image/skinLookup.h"
#include "model/md2Blend.h"
#include "model/md2Prepare.h"
#include "text/tga.h"
#include "viewer/texts.h"

namespace {

const std::string noText;
const std::string skinOffText = "skin off";

void warnAbout(const ViewerSession& session, const std::string& path, const std::string& reason)
{
    warnUser(session.warnings, "brevant: " + path + ": " + reason + "\n");
}

void releaseSkin(ViewerModel& target)
{
    if (target.hasSkin || target.skinPixels.pixels) {
        ++target.skinGeneration;
    }
    target.skinPixels = SkinImage{};
    target.hasSkin = false;
    target.skinWidth = 0;
    target.skinHeight = 0;
    target.skinPath.clear();
}

// The header's skin size divides the texture coordinates; where it says 0 or less, the image's own size does.
void setSkin(ViewerModel& target, SkinImage image, const std::string& path)
{
    releaseSkin(target);
    target.skinWidth = target.model->skinWidth > 0 ? target.model->skinWidth : image.width;
    target.skinHeight = target.model->skinHeight > 0 ? target.model->skinHeight : image.height;
    target.skinPixels = std::move(image);
    target.hasSkin = true;
    ++target.skinGeneration;
    target.skinPath = path;
    target.skinNote.clear();
}

// What [ and ] go through for the body, and where the skin in use stands among them.
void listBodySkins(ViewerSession& session)
{
    ViewerModel& body = session.body;
    session.skinChoices.clear();
    session.skinChoice = -1;
    if (!body.model) {
        return;
    }
    session.skinChoices = listSkinChoices(body.path, md2SkinNames(*body.model), session.source);
    const auto found = std::find(session.skinChoices.begin(), session.skinChoices.end(), body.skinPath);
    if (found != session.skinChoices.end()) {
        session.skinChoice = static_cast<int32_t>(found - session.skinChoices.begin());
    }
}

void stepSkin(ViewerSession& session, int32_t step, double now)
{
    const int32_t count = static_cast<int32_t>(session.skinChoices.size());
    if (count == 0 || !session.body.model) {
        return;
    }
    // From no skin of the list, ] takes the first and [ the last.
    int32_t index = session.skinChoice;
    if (index < 0) {
        index = step > 0 ? step - 1 : count + step;
    } else {
        index += step;
    }
    index = (index % count + count) % count;
    const std::string& path = session.skinChoices[static_cast<size_t>(index)];
    SkinImage image;
    std::string reason;
    session.skinChoice = index;
    if (!readSkinImage(session.source, path, image, &reason)) {
        releaseSkin(session.body);
        session.body.skinNote = "bad skin " + fileNameOf(path);
        warnAbout(session, path, reason);
        setSessionNotice(session, "bad skin " + fileNameOf(path) + ": " + reason, now);
        return;
    }
    setSkin(session.body, std::move(image), path);
    session.skinShown = true;
}

// The skin the one choice finds beside the model; a faulty one is a warning and an untextured model.
void findAndSetSkin(ViewerSession& session, ViewerModel& target, double now)
{
    releaseSkin(target);
    // --skin was decoded before the window opened; the lookup is for every other model.
    const SkinChoice choice = chooseSkin(session.options, session.source, target.path, *target.model, false);
    if (choice.path.empty()) {
        target.skinNote = choice.note;
        warnAbout(session, target.path, choice.account);
        // The window's line holds the names alone; the places and the pictures passed over go to the warnings.
        if (&target == &session.body) {
            std::string names;
            for (const std::string& name : choice.tried) {
                names += (names.empty() ? "" : ", ") + name;
            }
            setSessionNotice(session, "no skin: tried " + names, now);
        }
        return;
    }
    SkinImage image;
    std::string reason;
    if (!readSkinImage(session.source, choice.path, image, &reason)) {
        target.skinNote = "bad skin " + fileNameOf(choice.path);
        warnAbout(session, choice.path, reason);
        setSessionNotice(session, "bad skin " + fileNameOf(choice.path) + ": " + reason, now);
        return;
    }
    setSkin(target, std::move(image), choice.path);
}

void prepareSkin(ViewerSession& session, ViewerModel& target, SkinImage* chosen, const std::string& chosenPath,
                 double now)
{
    if (!target.model) {
        return;
    }
    if (session.options.noSkin) {
        target.skinNote = "no skin";
    } else if (chosen != nullptr) {
        setSkin(target, std::move(*chosen), chosenPath);
    } else {
        findAndSetSkin(session, target, now);
    }
}

void allocatePose(ViewerModel& target)
{
    const int32_t count = target.model && target.model->numVertices > 0 ? target.model->numVertices : 0;
    target.pose.reset(new ModelVertex[count > 0 ? count : 1]);
}

void startBodyPlayback(ViewerSession& session, double now)
{
    const Md2Model* body = session.body.model.get();
    const ViewerOptions& options = session.options;
    session.animations = modelAnimations(session.source, session.body.path, *body, session.warnings);
    session.animation = 0;
    const int32_t frames = body->numFrames > 0 ? body->numFrames : 0;
    if (frames == 0 || session.animations.empty()) {
        startPlayback(session.clock, 0, 0, options.md2.keyframes.fps, now);
        pausePlayback(session.clock, now);
        return;
    }
    if (session.frameHeld) {
        // A fixed keyframe blends with its neighbour whatever run either belongs to, so the clock spans them all.
        startPlayback(session.clock, 0, frames - 1, options.md2.keyframes.fps, now);
        showKeyframe(session.clock, options.frame, now);
        return;
    }
    if (!session.openingAnimation.empty()) {
        session.animation = std::max(findAnimationNamed(session.animations, session.openingAnimation), int32_t{0});
    }
    const Md2Animation& run = session.animations[session.animation];
    startPlayback(session.clock, run.first, run.last, animationRate(run, options.md2.keyframes.fps), now);
    if (run.first == run.last) {
        pausePlayback(session.clock, now);
    }
}

void changeAnimation(ViewerSession& session, int32_t step, double now)
{
    if (session.animations.empty()) {
        return;
    }
    const Md2Animation* shown = sessionAnimationHolding(session, playbackKeyframe(playbackPose(session.clock, now)));
    int32_t index = shown != nullptr ? static_cast<int32_t>(shown - session.animations.data()) : session.animation;
    const int32_t count = static_cast<int32_t>(session.animations.size());
    index = ((index + step) % count + count) % count;
    session.animation = index;
    const Md2Animation& run = session.animations[index];
    const bool playing = session.clock.playing;
    setPlaybackRun(session.clock, run.first, run.last, now);
    setPlaybackRate(session.clock, animationRate(run, session.options.md2.keyframes.fps), now);
    if (playing && run.first != run.last) {
        resumePlayback(session.clock, now);
    }
}

// The keyframes framing covers: the run shown now, or every keyframe when none holds it.
void framedRun(const ViewerSession& session, double now, int32_t* first, int32_t* last)
{
    *first = 0;
    *last = INT32_MAX;
    const Md2Model* body = session.body.model.get();
    if (body == nullptr || body->numFrames <= 0) {
        return;
    }
    const int32_t shown = session.frameHeld ? static_cast<int32_t>(session.options.frame)
                                            : playbackKeyframe(playbackPose(session.clock, now));
    const Md2Animation* run = sessionAnimationHolding(session, shown);
    if (run != nullptr) {
        *first = run->first;
        *last = run->last;
    }
}

void frameShownRun(ViewerSession& session, double now)
{
    int32_t first = 0;
    int32_t last = 0;
    framedRun(session, now, &first, &last);
    setViewerModels(session.state, session.body.model.get(), session.weapon.model.get(), first, last);
}

void refuseDrop(ViewerSession& session, const std::string& path, const std::string& reason, double now)
{
    warnAbout(session, path, reason);
    setSessionNotice(session, "cannot open " + fileNameOf(path) + ": " + reason, now);
}

// Folds what may differ between two spellings of one path: case, and either separator.
std::string foldedPath(std::string name)
{
    for (char& c : name) {
        c = c == '\\' ? '/' : lowerAscii(c);
    }
    return name;
}

// Where path stands among models (as neighbourModels lists them), and the name the status line gives it.
void placeAmong(ViewerSession& session, const std::vector<std::string>& models, const std::string& path)
{
    const std::string folded = foldedPath(path);
    const auto here =
        std::find_if(models.begin(), models.end(), [&](const std::string& name) { return foldedPath(name) == folded; });
    session.placePath = path;
    session.placeIndex = here == models.end() ? 0 : static_cast<int32_t>(here - models.begin()) + 1;
    session.placeCount = static_cast<int32_t>(models.size());
    std::string root;
    const bool inside = sourceArchiveRoot(session.source, path, root) && path.size() > root.size() &&
                        foldedPath(path.substr(0, root.size())) == foldedPath(root);
    session.placeName = printableName(inside ? path.substr(root.size()) : fileNameOf(path));
}

// A model opened for the body: its skin, runs and framing, and its place among its neighbours.
void showModel(ViewerSession& session, ModelHandle model, const std::string& path, double now)
{
    ViewerModel& body = session.body;
    releaseSkin(body);
    body.model = std::move(model);
    body.path = path;
    body.skinNote.clear();
    allocatePose(body);
    session.frameHeld = false;
    session.openingAnimation.clear();
    if (!session.options.hasView) {
        session.state.opening = modelOpeningView(body.model.get());
    }
    startBodyPlayback(session, now);
    if (!session.options.noSkin) {
        findAndSetSkin(session, body, now);
    }
    listBodySkins(session);
    frameShownRun(session, now);
    session.placeFault.clear();
    placeAmong(session, neighbourModels(session.source, path), path);
    setSessionNotice(session, "opened " + fileNameOf(path), now);
}

// A dropped MD2 replaces the body; a dropped image becomes its skin; a dropped archive shows its first model. A
// bad one leaves everything as it was. A file named .md2 is a model whatever its bytes, so a broken one is refused
// for what is wrong with it as a model.
void openDropped(ViewerSession& session, const std::string& dropped, double now)
{
    std::string path = dropped;
    if (isArchiveFile(dropped)) {
        std::vector<std::string> models;
        std::string reason;
        if (!archiveModels(session.source, dropped, models, reason)) {
            refuseDrop(session, dropped, reason, now);
            return;
        }
        path = models.front();
    }
    if (hasExtension(path, ".md2")) {
        std::string reason;
        ModelHandle model = openModel(session.source, path, ModelUse::draw, &reason);
        if (!model) {
            refuseDrop(session, path, reason, now);
            return;
        }
        showModel(session, std::move(model), path, now);
        return;
    }
    // Read once, with room for the larger of the two kinds; what it is then follows from its first bytes.
    FileBytes file;
    FileReadFault readFault;
    if (!readSourceFile(session.source, path, skinMaxFileSize, file, readFault)) {
        refuseDrop(session, path, readFault.text, now);
        return;
    }
    if (viewerFileKindOf(file.bytes.get(), file.size) == ViewerFileKind::md2) {
        std::string reason;
        ModelHandle model = openModelBytes(file.bytes.get(), file.size, ModelUse::draw, &reason);
        if (!model) {
            refuseDrop(session, path, reason, now);
            return;
        }
        showModel(session, std::move(model), path, now);
        return;
    }
    SkinImage image;
    std::string reason;
    if (decodeSkinImage(file.bytes.get(), file.size, image, &reason) != SkinFault::none) {
        refuseDrop(session, path, reason, now);
        return;
    }
    setSkin(session.body, std::move(image), path);
    session.skinShown = true;
    const auto listed = std::find(session.skinChoices.begin(), session.skinChoices.end(), path);
    session.skinChoice =
        listed != session.skinChoices.end() ? static_cast<int32_t>(listed - session.skinChoices.begin()) : -1;
    setSessionNotice(session, "skin " + fileNameOf(path), now);
}

// Tab and Shift+Tab: the next or previous model beside the place the viewer stands on, or in its archive,
// wrapping round. Every neighbour is a place: one that cannot be opened says why in the status line and a
// warning, the body stays drawn, and the next Tab goes on from it.
void stepModel(ViewerSession& session, int32_t step, double now)
{
    const std::string here = session.placePath.empty() ? session.body.path : session.placePath;
    const std::vector<std::string> models = neighbourModels(session.source, here);
    if (models.empty()) {
        return;
    }
    // The place may be spelled as the user typed it: another case, the other separator.
    const std::string folded = foldedPath(here);
    const auto at =
        std::find_if(models.begin(), models.end(), [&](const std::string& name) { return foldedPath(name) == folded; });
    const int64_t count = static_cast<int64_t>(models.size());
    const int64_t index = at == models.end() ? (step > 0 ? -1 : 0) : at - models.begin();
    const int64_t next = ((index + step) % count + count) % count;
    if (next == index) {
        return;
    }
    const std::string& path = models[size_t(next)];
    std::string reason;
    ModelHandle model = openModel(session.source, path, ModelUse::draw, &reason);
    if (!model) {
        refuseDrop(session, path, reason, now);
        placeAmong(session, models, path);
        session.placeFault = reason;
        return;
    }
    showModel(session, std::move(model), path, now);
}

void carryOutRequests(ViewerSession& session, double now)
{
    ViewerRequests& requests = session.state.requests;
    if (requests.togglePlay && session.clock.first != session.clock.last) {
        togglePlayback(session.clock, now);
    }
    if (requests.frameStep != 0) {
        stepPlayback(session.clock, requests.frameStep, now);
    }
    if (requests.animationStep != 0) {
        changeAnimation(session, requests.animationStep, now);
    }
    if (requests.toggleSkin) {
        session.skinShown = !session.skinShown;
    }
    if (requests.toggleWireframe) {
        session.wireframe = !session.wireframe;
    }
    if (requests.modelStep != 0) {
        stepModel(session, requests.modelStep, now);
    }
    if (requests.skinStep != 0) {
        stepSkin(session, requests.skinStep, now);
    }
    if (requests.toggleLighting) {
        session.lighting = !session.lighting;
    }
    if (requests.reframe) {
        frameShownRun(session, now);
    }
    for (const std::string& path : requests.droppedPaths) {
        openDropped(session, path, now);
    }
    const bool quit = requests.quit;
    const bool screenshot = requests.screenshot;
    clearViewerRequests(session.state);
    requests.quit = quit;
    requests.screenshot = screenshot;
}

void blendModel(ViewerModel& target, const PlaybackPose& pose)
{
    Md2Model* model = target.model.get();
    if (model == nullptr || model->numFrames <= 0 || !target.pose) {
        return;
    }
    const int32_t from = clampKeyframe(pose.from, model->numFrames);
    const int32_t to = clampKeyframe(pose.to, model->numFrames);
    // The models are opened for drawing, which leaves each keyframe's normals (and in a picture its decoding) to
    // its first blend: a picture prepares the keyframes it shows, playback each keyframe as it first comes round.
    // A blend at either end copies that keyframe alone, so only it is prepared.
    if (!(pose.blend >= 1.0f)) {
        prepareKeyframe(*model, from);
    }
    if (pose.blend > 0.0f) {
        prepareKeyframe(*model, to);
    }
    blendFrames(*model, from, to, pose.blend, target.pose.get());
}

const std::string keyframeText = "keyframe";

void writeStatusLine(ViewerSession& session)
{
    StatusDetails details;
    details.placeName = session.placeName;
    details.placeIndex = session.placeIndex;
    details.placeCount = session.placeCount;
    if (!session.placeFault.empty()) {
        details.fault = session.placeFault;
        formatStatusLine(session.statusText, session.placePath, noText, 0, 0, noText, details, &session.statusBreak);
        return;
    }
    const Md2Model* body = session.body.model.get();
    const std::string* animation = &noText;
    int32_t keyframe = 0;
    int32_t length = 0;
    const char* frameName = "";
    size_t frameNameLength = 0;
    if (body != nullptr && body->numFrames > 0) {
        const int32_t shown = playbackKeyframe(session.pose);
        const Md2Animation* run = sessionAnimationHolding(session, shown);
        const int32_t index = clampKeyframe(shown, body->numFrames);
        if (run != nullptr) {
            animation = &run->name;
            keyframe = shown - run->first + 1;
            length = run->last - run->first + 1;
        } else {
            // A list need not cover every keyframe: one outside its runs is counted among all of them.
            animation = &keyframeText;
            keyframe = index + 1;
            length = body->numFrames;
        }
        if (body->frames != nullptr) {
            frameName = body->frames[index].name;
            frameNameLength = strnlen(frameName, sizeof body->frames[index].name);
        }
    }
    const std::string* skin = &noText;
    if (!session.skinShown && session.body.hasSkin) {
        skin = &skinOffText;
    } else if (session.body.hasSkin) {
        skin = &session.body.skinPath;
    } else {
        skin = &session.body.skinNote;
    }
    details.keyframeName = std::string_view(frameName, frameNameLength);
    if (skin == &session.body.skinPath && session.skinChoice >= 0) {
        details.skinOrdinal = session.skinChoice + 1;
        details.skinCount = static_cast<int32_t>(session.skinChoices.size());
    }
    formatStatusLine(session.statusText, session.body.path, *animation, keyframe, length, *skin, details,
                     &session.statusBreak);
}

}  // namespace

void startViewerSession(ViewerSession& session, int32_t width, int32_t height, double now)
{
    // Room for any status a frame writes, so a keyframe name or number growing by a character never reallocates
    // it while playing.
    session.statusText.reserve(statusLineCapacity);
    session.frameHeld = session.options.hasFrame;
    const std::vector<std::string>& named = session.options.md2.keyframes.animations;
    session.openingAnimation = named.empty() ? std::string() : named.front();  // the first of several named
    session.lastFrameTime = now;
    allocatePose(session.body);
    allocatePose(session.weapon);
    // The picture moves into the body's skin, to be dropped once uploaded: the decoded copy (up to 64 MB) need
    // not live beside the texture.
    prepareSkin(session, session.body, session.chosenSkin ? &session.chosenSkinImage : nullptr,
                session.chosenSkinPath.empty() ? session.options.skinPath : session.chosenSkinPath, now);
    session.chosenSkinImage = SkinImage{};
    prepareSkin(session, session.weapon, nullptr, std::string(), now);
    listBodySkins(session);
    startBodyPlayback(session, now);
    // Only a window shows the status line and moves on with Tab: a picture run need not list the archive.
    if (session.body.model && !optionsDrawOffscreen(session.options)) {
        placeAmong(session, neighbourModels(session.source, session.body.path), session.body.path);
    }
    session.state.width = std::max(width, 1);
    session.state.height = std::max(height, 1);
    session.state.opening = session.options.hasView ? session.options.view : modelOpeningView(session.body.model.get());
    frameShownRun(session, now);
    ViewerEvent resized;
    resized.kind = ViewerEventKind::resized;
    resized.width = width;
    resized.height = height;
    handleViewerEvent(session.state, resized);
    session.pose = playbackPose(session.clock, now);
}

void handleSessionEvent(ViewerSession& session, const ViewerEvent& event)
{
    handleViewerEvent(session.state, event);
}

void advanceSession(ViewerSession& session, double now)
{
    carryOutRequests(session, now);
    advanceViewer(session.state, now - session.lastFrameTime);
    session.lastFrameTime = now;
    session.pose = playbackPose(session.clock, now);
    session.state.shownReach = keyframeReach(session.body.model.get(), session.weapon.model.get(),
                                             playbackKeyframe(session.pose), session.state.framing);
    blendModel(session.body, session.pose);
    blendModel(session.weapon, session.pose);
    settleViewerFrameRate(session.frameRate, now);
    writeStatusLine(session);
}

double sessionNextChange(const ViewerSession& session, double now)
{
    const ViewerRequests& requests = session.state.requests;
    if (session.clock.playing && session.clock.first != session.clock.last) {
        return now;
    }
    for (const ViewerKey key :
         {ViewerKey::up, ViewerKey::down, ViewerKey::left, ViewerKey::right, ViewerKey::a, ViewerKey::z}) {
        if (session.state.held[static_cast<int>(key)]) {
            return now;
        }
    }
    if (requests.quit || requests.screenshot) {
        return now;
    }
    double next = frameRateStaleAt(session.frameRate);
    if (sessionNoticeShown(session, now)) {
        next = std::min(next, session.noticeTime + viewerNoticeSeconds);
    }
    return next;
}

bool takeScreenshotRequest(ViewerSession& session)
{
    const bool requested = session.state.requests.screenshot;
    session.state.requests.screenshot = false;
    return requested;
}

void setSessionNotice(ViewerSession& session, const std::string& text, double now)
{
    // Made printable once here rather than on each frame it shows.
    session.notice = printableName(text);
    session.noticeTime = now;
}

bool sessionNoticeShown(const ViewerSession& session, double now)
{
    return !session.notice.empty() && now - session.noticeTime < viewerNoticeSeconds;
}

const Md2Animation* sessionAnimationHolding(const ViewerSession& session, int32_t keyframe)
{
    if (session.animation >= 0 && size_t(session.animation) < session.animations.size()) {
        const Md2Animation& chosen = session.animations[size_t(session.animation)];
        if (keyframe >= chosen.first && keyframe <= chosen.last) {
            return &chosen;
        }
    }
    return animationHolding(session.animations, keyframe);
}
