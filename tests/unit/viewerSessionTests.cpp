// The viewer session without GL: drops, animation switching, the status line and the skin policy, driven through
// events and times as a window would drive them, with every file served from memory by a test source.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "support/md2Builder.h"
#include "support/memorySource.h"
#include "support/tgaBuilder.h"
#include "viewer/session.h"
#include "viewer/texts.h"

namespace {

// Keyframes named stand1 stand2 run1 run2 run3: two runs, one vertex each, a skin entry naming skins/Blue.pcx.
std::vector<uint8_t> twoRunModel(const std::string& skinName = "models/x/skins/Blue.pcx")
{
    Md2Description model;
    model.skinWidth = 2;
    model.skinHeight = 2;
    model.skins = {skinName};
    for (const char* name : {"stand1", "stand2", "run1", "run2", "run3"}) {
        Md2BuildFrame frame;
        frame.name = name;
        frame.vertices = {{10, 20, 30, 0}};
        model.frames.push_back(frame);
    }
    return buildMd2(model);
}

std::vector<uint8_t> smallTga()
{
    TgaDescription tga;
    return buildTga(tga);
}

void collectWarning(void* context, const char* line)
{
    static_cast<std::vector<std::string>*>(context)->push_back(line);
}

class Session : public testing::Test {
protected:
    MemoryFiles memory;
    ViewerSession session;
    std::vector<std::string> warnings;

    void SetUp() override
    {
        session.source = FileSource{&memory, readMemory, listMemory};
        session.warnings = ViewerWarnings{&warnings, collectWarning};
    }

    // What prepareWindowRun does for a model named on the command line.
    void open(const std::string& path)
    {
        std::string reason;
        session.body.model = openModel(session.source, path, ModelUse::draw, &reason);
        ASSERT_TRUE(session.body.model) << reason;
        session.body.path = path;
        startViewerSession(session, 640, 480, 0.0);
        advanceSession(session, 0.0);
    }

    void press(ViewerKey key, double now)
    {
        ViewerEvent event;
        event.kind = ViewerEventKind::keyDown;
        event.key = key;
        handleSessionEvent(session, event);
        event.kind = ViewerEventKind::keyUp;
        handleSessionEvent(session, event);
        advanceSession(session, now);
    }

    void wheelIn(int notches)
    {
        ViewerEvent wheel;
        wheel.kind = ViewerEventKind::wheel;
        wheel.wheel = 1.0f;
        for (int i = 0; i < notches; ++i) {
            handleSessionEvent(session, wheel);
        }
    }

    void drop(const std::string& path, double now)
    {
        ViewerEvent event;
        event.kind = ViewerEventKind::fileDropped;
        event.path = path;
        handleSessionEvent(session, event);
        advanceSession(session, now);
    }
};

TEST_F(Session, FindsTheSkinThroughTheSourceAndNamesItOnTheStatusLine)
{
    memory.files["models/x/tris.md2"] = twoRunModel();
    memory.files["models/x/skins/blue.pcx.bak"] = {1, 2, 3};
    memory.files["models/x/skins/blue.tga"] = smallTga();
    open("models/x/tris.md2");
    EXPECT_TRUE(session.body.hasSkin);
    EXPECT_EQ(session.body.skinPath, "models/x/skins/blue.tga");
    EXPECT_TRUE(session.body.skinPixels.pixels) << "the pixels wait for the GL side to upload them";
    EXPECT_EQ(session.statusText, "tris.md2  stand 1/2 stand1  blue.tga 1/1");
    EXPECT_TRUE(warnings.empty());
    // S hides the skin and says so; pressed again it is back.
    press(ViewerKey::s, 0.01);
    EXPECT_EQ(session.statusText, "tris.md2  stand 1/2 stand1  skin off");
    press(ViewerKey::s, 0.02);
    EXPECT_EQ(session.statusText, "tris.md2  stand 1/2 stand1  blue.tga 1/1");
}

TEST_F(Session, ASkinNotFoundIsANoteANoticeAndAWarningNotAFault)
{
    memory.files["m/tris.md2"] = twoRunModel();
    open("m/tris.md2");
    EXPECT_FALSE(session.body.hasSkin);
    EXPECT_EQ(session.body.skinNote, "no skin");
    EXPECT_EQ(session.statusText, "tris.md2  stand 1/2 stand1  no skin");
    EXPECT_EQ(session.notice, "no skin: tried Blue, tris, skin");
    EXPECT_TRUE(sessionNoticeShown(session, viewerNoticeSeconds - 0.01));
    EXPECT_FALSE(sessionNoticeShown(session, viewerNoticeSeconds + 0.01));
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind("brevant: m/tris.md2: no skin: tried Blue, tris, skin", 0), 0u) << warnings[0];
}

TEST_F(Session, NoSkinLooksForNothing)
{
    memory.files["m/tris.md2"] = twoRunModel();
    memory.files["m/skin.tga"] = smallTga();
    session.options.noSkin = true;
    open("m/tris.md2");
    EXPECT_FALSE(session.body.hasSkin);
    EXPECT_TRUE(session.notice.empty());
    EXPECT_EQ(std::count(memory.reads.begin(), memory.reads.end(), "m/skin.tga"), 0);
}

TEST_F(Session, PageKeysMoveBetweenRunsAndWrapAround)
{
    memory.files["m/tris.md2"] = twoRunModel();
    session.options.noSkin = true;
    open("m/tris.md2");
    EXPECT_EQ(session.statusText, "tris.md2  stand 1/2 stand1  no skin");
    press(ViewerKey::pageDown, 0.01);
    EXPECT_EQ(session.statusText, "tris.md2  run 1/3 run1  no skin");
    EXPECT_TRUE(session.clock.playing);
    // Ten keyframes a second: 0.15 s into the run shows its second keyframe.
    advanceSession(session, 0.16);
    EXPECT_EQ(session.statusText, "tris.md2  run 2/3 run2  no skin");
    press(ViewerKey::pageDown, 0.17);
    EXPECT_EQ(session.statusText, "tris.md2  stand 1/2 stand1  no skin");
    press(ViewerKey::pageUp, 0.18);
    EXPECT_EQ(session.statusText, "tris.md2  run 1/3 run1  no skin");
}

TEST_F(Session, TabStepsThroughTheModelsInTheFolderWrappingRound)
{
    for (const char* name : {"models/b.md2", "models/A.md2", "models/c.md2", "models/notes.txt", "other/d.md2"}) {
        memory.files[name] = twoRunModel();
    }
    session.options.noSkin = true;
    open("models/b.md2");
    EXPECT_EQ(session.statusText, "b.md2 2/3  stand 1/2 stand1  no skin");
    press(ViewerKey::tab, 1.0);
    EXPECT_EQ(session.body.path, "models/c.md2");
    EXPECT_EQ(session.notice, "opened c.md2");
    EXPECT_EQ(session.statusText, "c.md2 3/3  stand 1/2 stand1  no skin");
    press(ViewerKey::tab, 2.0);
    EXPECT_EQ(session.body.path, "models/A.md2");  // wrapped, names without case
    press(ViewerKey::backTab, 3.0);
    EXPECT_EQ(session.body.path, "models/c.md2");
    EXPECT_TRUE(warnings.empty());
}

// Every file in the folder is a place: one that cannot be opened says why, as the command line would, and the next
// Tab goes on from it, the last good model drawn meanwhile.
TEST_F(Session, TabMovesOnPastAFileThatCannotBeOpened)
{
    memory.files["models/a.md2"] = twoRunModel();
    memory.files["models/b_empty.md2"] = {};
    memory.files["models/c.md2"] = smallTga();  // a picture named .md2: a bad model, not a skin
    memory.files["models/d.md2"] = twoRunModel();
    session.options.noSkin = true;
    open("models/a.md2");
    press(ViewerKey::tab, 1.0);
    EXPECT_EQ(session.body.path, "models/a.md2") << "the last good model stays drawn";
    EXPECT_EQ(session.statusText, "b_empty.md2 2/4  not an MD2 file");
    EXPECT_EQ(session.notice, "cannot open b_empty.md2: not an MD2 file");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "brevant: models/b_empty.md2: not an MD2 file\n");
    press(ViewerKey::tab, 2.0);
    EXPECT_EQ(session.statusText, "c.md2 3/4  not an MD2 file");
    EXPECT_EQ(session.body.skinGeneration, 0u) << "the picture is not taken as a skin";
    press(ViewerKey::tab, 3.0);
    EXPECT_EQ(session.body.path, "models/d.md2");
    EXPECT_EQ(session.statusText, "d.md2 4/4  stand 1/2 stand1  no skin");
    // Shift+Tab likewise, back through the bad ones.
    press(ViewerKey::backTab, 4.0);
    EXPECT_EQ(session.statusText, "c.md2 3/4  not an MD2 file");
    EXPECT_EQ(session.body.path, "models/d.md2");
    press(ViewerKey::backTab, 5.0);
    press(ViewerKey::backTab, 6.0);
    EXPECT_EQ(session.body.path, "models/a.md2");
    EXPECT_EQ(session.statusText, "a.md2 1/4  stand 1/2 stand1  no skin");
}

// Inside an archive the status line names the model by its path there and counts it among the archive's models;
// where one line of the window cannot hold that, it wraps before the animation.
TEST_F(Session, InsideAnArchiveTheStatusLineGivesThePathThereAndThePlace)
{
    memory.files["pak0.pak/models/soldiers/malelight/body.md2"] = twoRunModel("");
    memory.files["pak0.pak/models/soldiers/malelight/skin.tga"] = smallTga();
    for (const char* name : {"pak0.pak/models/a/tris.md2", "pak0.pak/players/z/tris.md2"}) {
        memory.files[name] = twoRunModel("");
    }
    memory.archiveRoot = "pak0.pak/";
    session.source.archiveRoot = archiveRootMemory;
    open("pak0.pak/models/soldiers/malelight/body.md2");
    EXPECT_EQ(session.statusText, "models/soldiers/malelight/body.md2 2/3  stand 1/2 stand1  skin.tga 1/1");
    EXPECT_EQ(session.statusBreak, std::string("models/soldiers/malelight/body.md2 2/3").size());
    std::string upper;
    std::string lower;
    fitStatusLines(session.statusText, session.statusBreak, overlayCharsThatFit(640), upper, lower);
    EXPECT_EQ(upper, "models/soldiers/malelight/body.md2 2/3");
    EXPECT_EQ(lower, "stand 1/2 stand1  skin.tga 1/1");
    fitStatusLines(session.statusText, session.statusBreak, overlayCharsThatFit(1280), upper, lower);
    EXPECT_EQ(upper, "") << "one line where one holds it";
    EXPECT_EQ(lower, session.statusText);
}

// An animation list gives the runs and each its own rate; Page Down takes the next run at its rate.
TEST_F(Session, AnAnimationListGivesTheRunsAndTheirRates)
{
    memory.files["m/body.md2"] = twoRunModel();
    const std::string list = "fast 0 2 20\nslow 3 4 2\nbroken 4\n";
    memory.files["m/body.anm"].assign(list.begin(), list.end());
    session.options.noSkin = true;
    open("m/body.md2");
    ASSERT_EQ(session.animations.size(), 2u);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "brevant: m/body.anm:3: expected name start end fps, found 2 fields\n");
    EXPECT_EQ(session.statusText, "body.md2  fast 1/3 stand1  no skin");
    advanceSession(session, 0.06);  // 20 keyframes a second: the second keyframe
    EXPECT_EQ(session.statusText, "body.md2  fast 2/3 stand2  no skin");
    press(ViewerKey::pageDown, 0.07);
    EXPECT_EQ(session.statusText, "body.md2  slow 1/2 run2  no skin");
    advanceSession(session, 0.07 + 0.4);  // 2 a second: still the first
    EXPECT_EQ(session.statusText, "body.md2  slow 1/2 run2  no skin");
    advanceSession(session, 0.07 + 0.6);
    EXPECT_EQ(session.statusText, "body.md2  slow 2/2 run3  no skin");
}

TEST_F(Session, ADroppedModelReplacesTheBodyAndADroppedPictureBecomesItsSkin)
{
    memory.files["m/tris.md2"] = twoRunModel();
    memory.files["other/ogro.md2"] = twoRunModel("");
    memory.files["other/ogro.tga"] = smallTga();
    memory.files["pictures/red.tga"] = smallTga();
    session.options.noSkin = false;
    session.options.md2.keyframes.animations = {"run"};
    open("m/tris.md2");
    EXPECT_EQ(session.statusText, "tris.md2  run 1/3 run1  no skin");
    warnings.clear();

    drop("other/ogro.md2", 1.0);
    EXPECT_EQ(session.body.path, "other/ogro.md2");
    EXPECT_EQ(session.notice, "opened ogro.md2");
    // A new model starts at its first run, whatever --anim chose for the first one, with its own skin.
    EXPECT_EQ(session.statusText, "ogro.md2  stand 1/2 stand1  ogro.tga 1/1");
    const uint32_t generation = session.body.skinGeneration;

    press(ViewerKey::s, 1.1);
    drop("pictures/red.tga", 1.2);
    EXPECT_EQ(session.notice, "skin red.tga");
    EXPECT_NE(session.body.skinGeneration, generation) << "the GL side must upload the new picture";
    EXPECT_TRUE(session.skinShown) << "a dropped skin is shown even when S had hidden the last one";
    EXPECT_EQ(session.statusText, "ogro.md2  stand 1/2 stand1  red.tga");
    EXPECT_TRUE(warnings.empty());
}

TEST_F(Session, ABadDropChangesNothingButTheNotice)
{
    memory.files["m/tris.md2"] = twoRunModel();
    memory.files["m/skin.tga"] = smallTga();
    memory.files["bad/cut.md2"] = twoRunModel();
    memory.files["bad/cut.md2"].resize(100);
    memory.files["bad/text.md2"] = {'h', 'e', 'l', 'l', 'o'};
    open("m/tris.md2");
    const uint32_t generation = session.body.skinGeneration;
    struct Case {
        const char* path;
        const char* notice;
    };
    const Case cases[] = {
        {"bad/missing.md2", "cannot open missing.md2: cannot open: No such file or directory"},
        {"bad/cut.md2", "cannot open cut.md2: "},
        // Named .md2, so opened as a model whatever its bytes, and refused as one.
        {"bad/text.md2", "cannot open text.md2: not an MD2 file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        warnings.clear();
        drop(c.path, 2.0);
        EXPECT_EQ(session.notice.rfind(c.notice, 0), 0u) << session.notice;
        EXPECT_GT(session.notice.size(), std::strlen("cannot open ") + std::strlen(c.path) - 4);
        EXPECT_EQ(session.body.path, "m/tris.md2");
        EXPECT_EQ(session.body.skinGeneration, generation);
        EXPECT_EQ(session.statusText, "tris.md2  stand 1/2 stand1  skin.tga 1/1");
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0].rfind(std::string("brevant: ") + c.path + ": ", 0), 0u) << warnings[0];
    }
}

TEST(ViewerFileKind, TheMd2MagicAloneMakesAModel)
{
    const struct {
        std::vector<uint8_t> bytes;
        ViewerFileKind kind;
    } cases[] = {
        {{'I', 'D', 'P', '2'}, ViewerFileKind::md2},   {{'I', 'D', 'P', '2', 0, 0}, ViewerFileKind::md2},
        {{'I', 'D', 'P'}, ViewerFileKind::image},      {{'i', 'd', 'p', '2'}, ViewerFileKind::image},
        {{'I', 'D', 'P', '3'}, ViewerFileKind::image}, {{}, ViewerFileKind::image},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(viewerFileKindOf(c.bytes.data(), c.bytes.size()), c.kind) << c.bytes.size();
    }
}

TEST(ViewerModelOpen, AFileWithoutTheMagicIsNotAnMd2File)
{
    MemoryFiles memory;
    memory.files["a.md2"] = smallTga();
    const FileSource source{&memory, readMemory, listMemory};
    std::string reason;
    EXPECT_FALSE(openModel(source, "a.md2", ModelUse::draw, &reason));
    EXPECT_EQ(reason, "not an MD2 file");
}

}  // namespace

// A standing run one unit tall and a death run lying four units wide: the view frames the run it shows.
std::vector<uint8_t> standAndDeathModel()
{
    Md2Description model;
    model.skins = {"players/x/grok.pcx", "players/x/missing.pcx", "players/x/.other"};
    for (const char* name : {"stand1", "stand2", "death1"}) {
        Md2BuildFrame frame;
        frame.name = name;
        const bool lying = name[0] == 'd';
        frame.vertices = {{0, 0, 0, 0},
                          {static_cast<uint8_t>(lying ? 40 : 1), 0, static_cast<uint8_t>(lying ? 0 : 10), 0}};
        model.frames.push_back(frame);
    }
    return buildMd2(model);
}

// A folded strip of two triangles whose fold deepens keyframe by keyframe, so every keyframe's normals differ.
std::vector<uint8_t> foldingModel(int keyframes)
{
    Md2Description model;
    model.triangles = {{{0, 1, 2}, {0, 0, 0}}, {{1, 3, 2}, {0, 0, 0}}};
    for (int k = 0; k < keyframes; ++k) {
        Md2BuildFrame frame;
        frame.name = "fold" + std::to_string(k + 1);
        frame.vertices = {{0, 0, 0, 0}, {10, 0, 0, 0}, {0, 10, 0, 0}, {10, 10, uint8_t(3 * k + 1), 0}};
        model.frames.push_back(frame);
    }
    return buildMd2(model);
}

std::vector<bool> preparedKeyframes(const Md2Model& model)
{
    std::vector<bool> prepared;
    for (int32_t k = 0; k < model.numFrames; ++k) {
        prepared.push_back(model.frames[k].smoothNormals);
    }
    return prepared;
}

// A picture of one keyframe prepares that keyframe alone, and draws it exactly as a model prepared whole would.
TEST_F(Session, APictureOfOneKeyframePreparesItAloneAndDrawsItAsIfAllWere)
{
    memory.files["m/fold.md2"] = foldingModel(6);
    session.options.noSkin = true;
    session.options.hasFrame = true;
    session.options.frame = 3.0;
    open("m/fold.md2");
    EXPECT_EQ(preparedKeyframes(*session.body.model), (std::vector<bool>{false, false, false, true, false, false}));
    std::string reason;
    const ModelHandle whole = openModel(session.source, "m/fold.md2", ModelUse::convert, &reason);
    ASSERT_TRUE(whole) << reason;
    for (int32_t v = 0; v < whole->numVertices; ++v) {
        const Vec3& drawn = session.body.pose[v].normal;
        const Vec3& prepared = whole->frames[3].vertices[v].normal;
        EXPECT_EQ(std::memcmp(&drawn, &prepared, sizeof drawn), 0) << "vertex " << v;
    }
}

// A picture's load decodes only the keyframe it draws, yet frames the whole run and draws the keyframe exactly as a
// window's load does.
TEST_F(Session, APictureDecodesOnlyTheKeyframeItDrawsAndFramesAndDrawsAsTheWindowDoes)
{
    memory.files["m/fold.md2"] = foldingModel(6);
    session.options.noSkin = true;
    session.options.hasFrame = true;
    session.options.frame = 2.0;
    open("m/fold.md2");
    const ModelFraming windowFraming = session.state.framing;
    const std::vector<ModelVertex> windowPose(session.body.pose.get(), session.body.pose.get() + 4);

    std::string reason;
    session.body.model = openModel(session.source, "m/fold.md2", ModelUse::picture, &reason);
    ASSERT_TRUE(session.body.model) << reason;
    startViewerSession(session, 640, 480, 0.0);
    advanceSession(session, 0.0);
    const Md2Model& model = *session.body.model;
    for (int32_t k = 0; k < model.numFrames; ++k) {
        EXPECT_EQ(model.frames[k].vertices != nullptr, k == 2) << "keyframe " << k;
    }
    EXPECT_EQ(std::memcmp(&session.state.framing, &windowFraming, sizeof windowFraming), 0);
    EXPECT_EQ(std::memcmp(session.body.pose.get(), windowPose.data(), 4 * sizeof(ModelVertex)), 0);
}

// Playing prepares each keyframe as it comes round: 0.25 s in, the blend between keyframes 2 and 3.
TEST_F(Session, PlayingPreparesEachKeyframeAsItComesRound)
{
    memory.files["m/fold.md2"] = foldingModel(6);
    session.options.noSkin = true;
    open("m/fold.md2");
    EXPECT_EQ(preparedKeyframes(*session.body.model), (std::vector<bool>{true, false, false, false, false, false}));
    advanceSession(session, 0.25);
    EXPECT_EQ(preparedKeyframes(*session.body.model), (std::vector<bool>{true, false, true, true, false, false}));
}

TEST_F(Session, FramesTheShownRunKeepsTheCameraAcrossRunsAndReframesOnR)
{
    memory.files["m/tris.md2"] = standAndDeathModel();
    open("m/tris.md2");
    const ModelFraming standing = session.state.framing;
    EXPECT_NEAR(standing.radius, 0.5f * std::sqrt(1.0f + 100.0f), 1e-3f);
    const float standingDistance = session.state.camera.distance;

    press(ViewerKey::pageDown, 0.1);
    EXPECT_EQ(session.statusText, "tris.md2  death 1/1 death1  no skin");
    EXPECT_EQ(session.state.framing.radius, standing.radius) << "changing animation keeps the camera";
    EXPECT_EQ(session.state.camera.distance, standingDistance);
    // The lying pose reaches past the eye from the standing run's centre: zooming in cannot come nearer.
    EXPECT_GT(session.state.shownReach * viewerZoomMargin, standingDistance);
    wheelIn(100);
    EXPECT_EQ(session.state.camera.distance, standingDistance);

    press(ViewerKey::r, 0.2);
    EXPECT_NEAR(session.state.framing.radius, 20.0f, 1e-3f) << "R frames the run shown now";
    EXPECT_GT(session.state.camera.distance, standingDistance);
    // Now the eye stops where it would enter the lying pose.
    wheelIn(100);
    EXPECT_NEAR(session.state.camera.distance, 20.0f * viewerZoomMargin, 1e-3f);
}

TEST_F(Session, BracketsCycleTheNamedSkinsThatExistThenTheOtherPictures)
{
    memory.files["m/tris.md2"] = standAndDeathModel();
    memory.files["m/skins/grok.pcx.txt"] = {1};
    memory.files["m/grok.tga"] = smallTga();
    memory.files["m/grok_i.tga"] = smallTga();  // its icon: never a skin to choose
    memory.files["m/skins/other.tga"] = smallTga();
    memory.files["m/zebra.tga"] = smallTga();
    open("m/tris.md2");
    EXPECT_EQ(session.skinChoices, (std::vector<std::string>{"m/grok.tga", "m/skins/other.tga", "m/zebra.tga"}));
    EXPECT_EQ(session.statusText, "tris.md2  stand 1/2 stand1  grok.tga 1/3");
    const auto skinPart = [this] { return session.statusText.substr(session.statusText.rfind("  ") + 2); };
    press(ViewerKey::rightBracket, 0.1);
    EXPECT_EQ(skinPart(), "other.tga 2/3");
    EXPECT_EQ(session.body.skinPath, "m/skins/other.tga");
    press(ViewerKey::leftBracket, 0.2);
    press(ViewerKey::leftBracket, 0.3);
    EXPECT_EQ(skinPart(), "zebra.tga 3/3") << "[ wraps to the last";
}

TEST_F(Session, PausedAndUntouchedNothingChangesUntilTheNoticeGoes)
{
    memory.files["m/tris.md2"] = standAndDeathModel();
    open("m/tris.md2");
    EXPECT_EQ(sessionNextChange(session, 0.0), 0.0) << "playing: every frame changes";
    press(ViewerKey::space, 0.5);
    EXPECT_EQ(sessionNextChange(session, 1.0), session.noticeTime + viewerNoticeSeconds) << "the no-skin notice";
    EXPECT_EQ(sessionNextChange(session, 10.0), HUGE_VAL);
    ViewerEvent held;
    held.kind = ViewerEventKind::keyDown;
    held.key = ViewerKey::left;
    handleSessionEvent(session, held);
    EXPECT_EQ(sessionNextChange(session, 10.0), 10.0) << "a held arrow turns the model";
}

// While paused the readout shows no figure from when frames were drawn: it clears a second after the last frame,
// which the wait for the next change allows for, and the first frame after a wait is not counted as slow.
TEST_F(Session, TheFrameRateReadoutDoesNotStayStaleWhilePaused)
{
    memory.files["m/tris.md2"] = standAndDeathModel();
    session.options.noSkin = true;
    open("m/tris.md2");
    startViewerFrameRate(session.frameRate, 0.0);
    double now = 0.0;
    for (int frame = 0; frame < 21; ++frame) {
        now += 0.01;
        advanceSession(session, now);
        countViewerFrame(session.frameRate, now);
    }
    EXPECT_STREQ(session.frameRate.text, "FPS: 100.0");
    press(ViewerKey::space, now);
    countViewerFrame(session.frameRate, now);
    EXPECT_EQ(sessionNextChange(session, now + 0.1), now + frameRateIdleSeconds) << "one frame more, to clear it";
    advanceSession(session, now + 0.5);
    EXPECT_STREQ(session.frameRate.text, "FPS: 100.0") << "a frame within the second keeps the figure";
    advanceSession(session, now + 1.5);
    EXPECT_STREQ(session.frameRate.text, "FPS: -");
    countViewerFrame(session.frameRate, now + 1.5);
    EXPECT_EQ(sessionNextChange(session, now + 2.0), HUGE_VAL) << "then nothing until an event";

    // Playing again after a long wait: the next figure is of the frames drawn since, not of the wait.
    now += 30.0;
    press(ViewerKey::space, now);
    countViewerFrame(session.frameRate, now);
    for (int frame = 0; frame < 21; ++frame) {
        now += 0.02;
        advanceSession(session, now);
        countViewerFrame(session.frameRate, now);
    }
    EXPECT_STREQ(session.frameRate.text, "FPS: 50.0");
}

namespace {

// Eight corners of a box of the given size in the file's axes.
std::vector<uint8_t> boxMd2(float x, float y, float z)
{
    Md2Description model;
    Md2BuildFrame frame;
    const float size[3] = {x, y, z};
    for (int k = 0; k < 3; ++k) {
        frame.scale[k] = size[k] / 255.0f;
    }
    for (int corner = 0; corner < 8; ++corner) {
        frame.vertices.push_back(
            {uint8_t(corner & 1 ? 255 : 0), uint8_t(corner & 2 ? 255 : 0), uint8_t(corner & 4 ? 255 : 0), 0});
    }
    model.frames = {frame};
    return buildMd2(model);
}

}  // namespace

// Each model opens at its own view unless --view names one: a rod from its side, and a figure dropped after it
// back at three quarters.
TEST_F(Session, EachModelOpensAtItsOwnViewUnlessOneIsGiven)
{
    memory.files["rod.md2"] = boxMd2(10.0f, 0.5f, 0.5f);
    memory.files["figure.md2"] = boxMd2(16.0f, 32.0f, 56.0f);
    open("rod.md2");
    EXPECT_EQ(session.state.opening.yaw, 90.0f);
    EXPECT_EQ(session.state.camera.angleY, viewerFrontAngleY + 90.0f);
    drop("figure.md2", 1.0);
    EXPECT_EQ(session.state.opening.yaw, viewerOpeningYaw);
    EXPECT_EQ(session.state.camera.angleY, viewerFrontAngleY + viewerOpeningYaw);

    ViewerSession given;
    given.source = session.source;
    given.options.view = {-45.0f, 10.0f};
    given.options.hasView = true;
    std::string reason;
    given.body.model = openModel(given.source, "rod.md2", ModelUse::draw, &reason);
    given.body.path = "rod.md2";
    startViewerSession(given, 640, 480, 0.0);
    EXPECT_EQ(given.state.opening.yaw, -45.0f);
    EXPECT_EQ(given.state.opening.pitch, 10.0f);
}
