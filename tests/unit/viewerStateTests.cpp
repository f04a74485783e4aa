// Viewer mode's camera state: framing of small, large and off-centre models checked through an independently
// written perspective, the modelview against a generic rotation composition, keys over time, drag, wheel, focus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "model/md2.h"
#include "model/md2Partial.h"
#include "support/md2Builder.h"
#include "support/memorySource.h"
#include "support/viewerStateSetup.h"
#include "viewer/viewerState.h"

namespace {

// Pi as a double literal, used to turn degrees into radians in the hand-written checks below.
constexpr double pi = 3.14159265358979323846;

// Deleter that passes a model to freeMd2Model. Every ModelPtr, whether parsed or built by
// manualModel, is released the same way.
struct ModelRelease {
    void operator()(Md2Model* model) const { freeMd2Model(model); }
};
using ModelPtr = std::unique_ptr<Md2Model, ModelRelease>;

// A frame of the eight corners of a box, in the file's axes: low corner at translate, size along each axis.
Md2BuildFrame boxFrame(const float low[3], const float size[3])
{
    // MD2 decoding gives position = translate + byte · scale on each axis. With scale size/255,
    // byte 0 lands on low and byte 255 on low + size.
    Md2BuildFrame frame;
    for (int k = 0; k < 3; ++k) {
        frame.scale[k] = size[k] / 255.0f;
        frame.translate[k] = low[k];
    }
    // Bits 0, 1 and 2 of the corner number pick the high end on x, y and z. Corner 0 is the low
    // corner and corner 7 the high one; the framing test relies on this when it averages positions
    // 0 and 7.
    for (int corner = 0; corner < 8; ++corner) {
        frame.vertices.push_back(
            {uint8_t(corner & 1 ? 255 : 0), uint8_t(corner & 2 ? 255 : 0), uint8_t(corner & 4 ? 255 : 0), 0});
    }
    return frame;
}

// Writes the frames as MD2 bytes and parses them back. A parse failure is recorded, but the null
// pointer is still returned, so callers must assert before using it.
ModelPtr boxModel(const std::vector<Md2BuildFrame>& frames)
{
    Md2Description description;
    description.frames = frames;
    const std::vector<uint8_t> bytes = buildMd2(description);
    ModelPtr model(parseMd2Model(bytes.data(), bytes.size()));
    EXPECT_NE(model, nullptr);
    return model;
}

// One-frame shorthand: a single box given by its low corner and its size.
ModelPtr boxModel(float lowX, float lowY, float lowZ, float sizeX, float sizeY, float sizeZ)
{
    const float low[3] = {lowX, lowY, lowZ};
    const float size[3] = {sizeX, sizeY, sizeZ};
    return boxModel({boxFrame(low, size)});
}

// A model assembled in memory, for positions no MD2 file can decode to.
ModelPtr manualModel(const std::vector<std::vector<Vec3>>& frames)
{
    // Positions are written straight into the model's vertices, skipping the file axes and the
    // byte quantisation. This allows NaN, infinity or exact points; every other field keeps its
    // value-initialised state.
    auto* model = new Md2Model{};
    model->numFrames = int32_t(frames.size());
    // The vertex count comes from the first frame, so every frame given must have that many
    // positions.
    model->numVertices = frames.empty() ? 0 : int32_t(frames[0].size());
    if (!frames.empty()) {
        model->frames = std::make_unique<Md2Frame[]>(frames.size());
        for (size_t f = 0; f < frames.size(); ++f) {
            model->frames[f].vertices = std::make_unique<ModelVertex[]>(frames[f].size());
            for (size_t v = 0; v < frames[f].size(); ++v) {
                model->frames[f].vertices[v].position = frames[f][v];
            }
        }
    }
    return ModelPtr(model);
}

struct EyePoint {
    // Depth is positive for points in front of the eye, the value compared against the clip
    // planes.
    double x, y, depth;  // x and y in normalised device coordinates, depth in front of the eye
};

// Reads m as an OpenGL column-major matrix, element (row, column) at m[column · 4 + row]. It
// applies m to (x, y, z, 1) and keeps the first three rows; w is dropped because the modelview has
// no projective part.
std::vector<double> transformPoint(const float m[16], const Vec3& p)
{
    std::vector<double> eye(3);
    for (int row = 0; row < 3; ++row) {
        eye[row] = double(m[row]) * p.x + double(m[4 + row]) * p.y + double(m[8 + row]) * p.z + double(m[12 + row]);
    }
    return eye;
}

// The perspective divide of a symmetric frustum, written from its definition rather than from the viewer's code.
EyePoint project(const float modelview[16], const Vec3& p, double fovYDegrees, double aspect)
{
    const std::vector<double> eye = transformPoint(modelview, p);
    // The eye looks down −z in OpenGL's eye space, so a point in front has negative z and depth is
    // its negation.
    const double depth = -eye[2];
    // fovY · pi / 360 is half the field of view in radians.
    const double tanHalfY = std::tan(fovYDegrees * pi / 360.0);
    // Normalised device coordinates span −1..1 across the window. For example, fovY 90 and aspect
    // 1 give tanHalfY 1, so eye point (1, 0, −2) has depth 2 and x = 1 / 2 = 0.5.
    return {eye[0] / (depth * tanHalfY * aspect), eye[1] / (depth * tanHalfY), depth};
}

std::vector<Vec3> allPositions(const Md2Model& model)
{
    std::vector<Vec3> positions;
    for (int32_t f = 0; f < model.numFrames; ++f) {
        for (int32_t v = 0; v < model.numVertices; ++v) {
            positions.push_back(model.frames[f].vertices[v].position);
        }
    }
    return positions;
}

// Only kind and key are set; the event's other fields keep their defaults.
ViewerEvent keyEvent(ViewerEventKind kind, ViewerKey key)
{
    ViewerEvent event;
    event.kind = kind;
    event.key = key;
    return event;
}

// Moves pass button 0; only buttonDown and buttonUp name a real button.
ViewerEvent pointerEvent(ViewerEventKind kind, int32_t button, int32_t x, int32_t y)
{
    ViewerEvent event;
    event.kind = kind;
    event.button = button;
    event.x = x;
    event.y = y;
    return event;
}

ViewerEvent wheelEvent(float notches)
{
    ViewerEvent event;
    event.kind = ViewerEventKind::wheel;
    event.wheel = notches;
    return event;
}

ViewerEvent resizeEvent(int32_t width, int32_t height)
{
    ViewerEvent event;
    event.kind = ViewerEventKind::resized;
    event.width = width;
    event.height = height;
    return event;
}

// For events that carry nothing but their kind, such as focus changes and close requests.
ViewerEvent simpleEvent(ViewerEventKind kind)
{
    ViewerEvent event;
    event.kind = kind;
    return event;
}

// A key-down followed by its key-up, so the next key-down for the same key counts as a fresh press
// and not as auto-repeat.
void press(ViewerState& state, ViewerKey key)
{
    handleViewerEvent(state, keyEvent(ViewerEventKind::keyDown, key));
    handleViewerEvent(state, keyEvent(ViewerEventKind::keyUp, key));
}

// Angles compared on the circle, since the viewer may keep them in any one turn.
double angleGap(double a, double b)
{
    // fmod folds the absolute difference into 0..360, and the min takes the shorter way round. For
    // example, 350 against −5 differ by 355, which becomes 5.
    const double gap = std::fmod(std::fabs(a - b), 360.0);
    return std::min(gap, 360.0 - gap);
}

// Low corner and size are in the file's axes, as boxFrame takes them.
struct FramingCase {
    const char* name;
    float low[3];
    float size[3];
};

// Extremes of size and position. The "flat" case has zero size on the file's y, so one dimension
// of its box is empty.
const FramingCase framingCases[] = {
    {"tiny", {-0.004f, -0.005f, -0.003f}, {0.008f, 0.01f, 0.006f}},
    {"huge", {-2500.0f, -1000.0f, -4000.0f}, {5000.0f, 2000.0f, 8000.0f}},
    {"far off-centre", {12000.0f, -9000.0f, 7000.0f}, {40.0f, 25.0f, 60.0f}},
    {"tiny far off-centre", {300.0f, 300.0f, 300.0f}, {0.05f, 0.05f, 0.05f}},
    {"flat", {5.0f, 5.0f, 5.0f}, {30.0f, 0.0f, 10.0f}},
};

struct WindowSize {
    int32_t width, height;
};

// A landscape window, a portrait one, and one very wide and one very tall, so fitting is checked
// against both the narrow width and the narrow height.
const WindowSize windowSizes[] = {{640, 480}, {480, 640}, {1600, 200}, {100, 900}};

TEST(ViewerFraming, OpeningViewFitsEveryModelInEveryWindowAndCentresIt)
{
    for (const FramingCase& c : framingCases) {
        ModelPtr model = boxModel({boxFrame(c.low, c.size)});
        ASSERT_NE(model, nullptr);
        const std::vector<Vec3> positions = allPositions(*model);
        for (const WindowSize& size : windowSizes) {
            SCOPED_TRACE(std::string(c.name) + " in " + std::to_string(size.width) + "x" + std::to_string(size.height));
            ViewerState state;
            initViewerState(state, size.width, size.height, model.get(), nullptr);
            const ViewerProjection projection = viewerProjection(state);
            // The projection's aspect is width over height; for 1600 × 200 that is 8.
            EXPECT_DOUBLE_EQ(projection.aspect, double(size.width) / double(size.height));

            // The sphere fits at any turn, so the opening view and two turned ones must all fit.
            const float turns[][2] = {
                {viewerOpeningPitch, (viewerFrontAngleY + viewerOpeningYaw)}, {35.0f, 20.0f}, {-60.0f, 145.0f}};
            for (const auto& turn : turns) {
                // The framing sphere depends on no angle, so setting arbitrary angles directly
                // must still leave every corner on screen.
                state.camera.angleX = turn[0];
                state.camera.angleY = turn[1];
                float modelview[16];
                viewerModelview(state.camera, state.framing, modelview);
                for (const Vec3& p : positions) {
                    const EyePoint e = project(modelview, p, projection.fovY, projection.aspect);
                    // Every corner must sit between the clip planes, or part of the model would be
                    // cut away.
                    EXPECT_GT(e.depth, projection.zNear);
                    EXPECT_LT(e.depth, projection.zFar);
                    // 0.95 rather than 1 keeps the fitted model slightly inside the window edges.
                    EXPECT_LE(std::fabs(e.x), 0.95);
                    EXPECT_LE(std::fabs(e.y), 0.95);
                }

                // Corners 0 and 7 are opposite corners of the single box, so their midpoint is its
                // centre, which every turn must keep at the window's middle.
                const Vec3 centre = {(positions[0].x + positions[7].x) / 2, (positions[0].y + positions[7].y) / 2,
                                     (positions[0].z + positions[7].z) / 2};
                const EyePoint middle = project(modelview, centre, projection.fovY, projection.aspect);
                EXPECT_NEAR(middle.x, 0.0, 1e-3);
                EXPECT_NEAR(middle.y, 0.0, 1e-3);
            }
            // Framed, not lost in the middle of the window: the bounding sphere's outline reaches most of the way
            // to the nearer pair of window edges.
            const double tanHalfY = std::tan(projection.fovY * pi / 360.0);
            // Horizontally the half extent is tanHalfY · aspect. Taking the minimum with 1 picks
            // the narrower of the two window directions: for 480 × 640 that is the width, at 0.75
            // of the vertical one.
            const double tanHalfNarrow = tanHalfY * std::min(1.0, projection.aspect);
            // The sphere seen from distance d subtends a half angle asin(r/d). The test compares
            // its tangent with the window's, so a ratio above 0.7 means the outline reaches over
            // 70 % of the way to the nearer edges.
            const double sphereHalfAngle = std::asin(state.framing.radius / state.camera.distance);
            EXPECT_GT(std::tan(sphereHalfAngle) / tanHalfNarrow, 0.7);
        }
    }
}

TEST(ViewerFraming, BoxSpansEveryKeyframeOfBothModels)
{
    const float unit[3] = {1.0f, 1.0f, 1.0f};
    const float first[3] = {0.0f, 0.0f, 0.0f};
    const float later[3] = {10.0f, 0.0f, 0.0f};
    ModelPtr body = boxModel({boxFrame(first, unit), boxFrame(later, unit)});
    // Below the body: file z is the program's y.
    ModelPtr weapon = boxModel(0.0f, 0.0f, -5.0f, 1.0f, 1.0f, 1.0f);
    ASSERT_NE(body, nullptr);
    ASSERT_NE(weapon, nullptr);

    // Expected values follow from the union of every keyframe's box in program axes. The body
    // spans file x 0..11 and y, z 0..1, giving centre (5.5, 0.5, −0.5) and a half diagonal of
    // √(11² + 1 + 1)/2. The weapon's file z −5..−4 becomes program y centred at −4.5. Together,
    // program y runs from −5 to 1, centre −2 and extent 6, hence the 36.
    struct Case {
        const char* name;
        const Md2Model* body;
        const Md2Model* weapon;
        Vec3 centre;
        float radius;
    };
    // Program axes: x = file x, y = file z, z = -file y.
    const Case cases[] = {
        {"body over both frames", body.get(), nullptr, {5.5f, 0.5f, -0.5f}, 0.5f * std::sqrt(121.0f + 1.0f + 1.0f)},
        {"weapon alone", nullptr, weapon.get(), {0.5f, -4.5f, -0.5f}, 0.5f * std::sqrt(3.0f)},
        {"body and weapon", body.get(), weapon.get(), {5.5f, -2.0f, -0.5f}, 0.5f * std::sqrt(121.0f + 36.0f + 1.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // frameModels accepts either model as null and frames whichever are given.
        const ModelFraming framing = frameModels(c.body, c.weapon);
        EXPECT_NEAR(framing.centre.x, c.centre.x, 1e-4);
        EXPECT_NEAR(framing.centre.y, c.centre.y, 1e-4);
        EXPECT_NEAR(framing.centre.z, c.centre.z, 1e-4);
        EXPECT_NEAR(framing.radius, c.radius, 1e-4);
    }
}

TEST(ViewerFraming, ModelsWithoutUsableVerticesGetASaneFrame)
{
    // A model with no keyframes at all, which leaves nothing to frame.
    ModelPtr noFrames = manualModel({});
    // Two copies of one point: a box of zero size, which still needs a usable radius.
    ModelPtr onePoint = manualModel({{{100.0f, 50.0f, -20.0f}, {100.0f, 50.0f, -20.0f}}});
    const float nan = std::nanf("");
    // The NaN and infinite positions must be skipped. The remaining (1, 1, 1) and (3, 3, 3) give
    // centre 2 on each axis and a half diagonal of √12 / 2 = √3.
    ModelPtr withBadVertex =
        manualModel({{{1.0f, 1.0f, 1.0f}, {nan, 0.0f, 0.0f}, {3.0f, 3.0f, 3.0f}, {HUGE_VALF, 0.0f, 0.0f}}});

    // A null model and a model without keyframes both fall back to the origin with radius 1.
    for (const ModelFraming& framing : {frameModels(nullptr, nullptr), frameModels(noFrames.get(), nullptr)}) {
        EXPECT_EQ(framing.centre.x, 0.0f);
        EXPECT_EQ(framing.centre.y, 0.0f);
        EXPECT_EQ(framing.centre.z, 0.0f);
        EXPECT_EQ(framing.radius, 1.0f);
    }

    const ModelFraming point = frameModels(onePoint.get(), nullptr);
    EXPECT_EQ(point.centre.x, 100.0f);
    EXPECT_EQ(point.centre.y, 50.0f);
    EXPECT_EQ(point.centre.z, -20.0f);
    // A single point gets a radius above zero and below one, so the camera distance derived from
    // it stays finite.
    EXPECT_GT(point.radius, 0.0f);
    EXPECT_LT(point.radius, 1.0f);
    // The eye backs off to a finite, positive distance and the clip planes stay ordered.
    ViewerState state;
    initViewerState(state, 640, 480, onePoint.get(), nullptr);
    // The clip planes are derived from the camera and the framing; with this tiny radius they must
    // still be positive and in order.
    const ClipPlanes planes = clipPlanes(state.camera, state.framing);
    EXPECT_TRUE(std::isfinite(state.camera.distance));
    EXPECT_GT(planes.zNear, 0.0f);
    EXPECT_GT(planes.zFar, planes.zNear);

    const ModelFraming skipped = frameModels(withBadVertex.get(), nullptr);
    EXPECT_FLOAT_EQ(skipped.centre.x, 2.0f);
    EXPECT_FLOAT_EQ(skipped.centre.y, 2.0f);
    EXPECT_FLOAT_EQ(skipped.centre.z, 2.0f);
    EXPECT_FLOAT_EQ(skipped.radius, std::sqrt(3.0f));
}

// glRotate's matrix for any axis, composed the generic way, to hold the viewer's closed form against.
struct Matrix {
    // Row-major, m[row][column], and starts as the identity, which the helpers below rely on for
    // the entries they leave unset.
    double m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
};

// Ordinary a · b. Applied to column vectors, b acts first and then a.
Matrix multiply(const Matrix& a, const Matrix& b)
{
    Matrix out;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            out.m[i][j] = 0.0;
            for (int k = 0; k < 4; ++k) {
                out.m[i][j] += a.m[i][k] * b.m[k][j];
            }
        }
    }
    return out;
}

// Rodrigues' form: R = cos · I + (1 − cos) · a aᵀ + sin · [a]×, where cross holds [a]×. The axis
// must be of unit length, which it is in every call here. Only the upper 3 × 3 block is written;
// the rest stays identity.
Matrix rotation(double degrees, double x, double y, double z)
{
    const double c = std::cos(degrees * pi / 180.0);
    const double s = std::sin(degrees * pi / 180.0);
    const double axis[3] = {x, y, z};
    const double cross[3][3] = {{0, -z, y}, {z, 0, -x}, {-y, x, 0}};
    Matrix out;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            out.m[i][j] = axis[i] * axis[j] * (1 - c) + (i == j ? c : 0.0) + s * cross[i][j];
        }
    }
    return out;
}

// A translation lives in the fourth column of a row-major matrix.
Matrix translation(double x, double y, double z)
{
    Matrix out;
    out.m[0][3] = x;
    out.m[1][3] = y;
    out.m[2][3] = z;
    return out;
}

TEST(ViewerModelview, TurntableTurnsAboutYThenTiltsAboutXAroundTheCentre)
{
    struct Case {
        float angleX, angleY, distance;
        Vec3 centre;
    };
    const Case cases[] = {
        {30.0f, 0.0f, 5.0f, {0.0f, 0.0f, 0.0f}},           {0.0f, 40.0f, 5.0f, {1.0f, 2.0f, 3.0f}},
        {30.0f, 60.0f, 12.0f, {-4.0f, 7.5f, 2.0f}},        {-75.0f, 120.0f, 0.5f, {100.0f, -30.0f, 8.0f}},
        {170.0f, -95.0f, 300.0f, {0.0f, 2000.0f, -50.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "angleX " << c.angleX << " angleY " << c.angleY);
        // The expected matrix is T(0, 0, −distance) · Rx(angleX) · Ry(angleY) · T(−centre). A
        // point is moved so the framing centre sits at the origin, turned about y, tilted about x,
        // then pushed distance away in front of the eye.
        const Matrix tilted = multiply(translation(0, 0, -c.distance), rotation(c.angleX, 1, 0, 0));
        const Matrix expected =
            multiply(multiply(tilted, rotation(c.angleY, 0, 1, 0)), translation(-c.centre.x, -c.centre.y, -c.centre.z));
        ViewerCamera camera;
        camera.angleX = c.angleX;
        camera.angleY = c.angleY;
        camera.distance = c.distance;
        ModelFraming framing;
        framing.centre = c.centre;
        framing.radius = 1.0f;
        float actual[16];
        viewerModelview(camera, framing, actual);
        for (int row = 0; row < 4; ++row) {
            for (int column = 0; column < 4; ++column) {
                // A relative tolerance, because translation entries reach into the thousands in
                // the last case, where an absolute 1e-5 would be too tight for float.
                const double tolerance = 1e-5 * std::max(1.0, std::fabs(expected.m[row][column]));
                // The viewer's matrix is column-major, so element (row, column) sits at column · 4
                // + row.
                EXPECT_NEAR(actual[column * 4 + row], expected.m[row][column], tolerance)
                    << "row " << row << " column " << column;
            }
        }
    }
}

// Holds keys for one second, as frames of the given length.
ViewerCamera holdForOneSecond(const Md2Model* model, std::initializer_list<ViewerKey> keys, int framesPerSecond)
{
    // The keys are pressed and never released; framesPerSecond steps of 1/framesPerSecond add up
    // to one second whatever the rate.
    ViewerState state;
    initViewerState(state, 640, 480, model, nullptr);
    for (ViewerKey key : keys) {
        handleViewerEvent(state, keyEvent(ViewerEventKind::keyDown, key));
    }
    for (int i = 0; i < framesPerSecond; ++i) {
        advanceViewer(state, 1.0 / framesPerSecond);
    }
    return state.camera;
}

TEST(ViewerKeys, HeldKeysMoveByTimeNotByFrames)
{
    ModelPtr model = boxModel(0.0f, 0.0f, 0.0f, 40.0f, 40.0f, 40.0f);
    ASSERT_NE(model, nullptr);
    ViewerState opening;
    initViewerState(opening, 640, 480, model.get(), nullptr);
    const float radius = opening.framing.radius;
    const float start = opening.camera.distance;

    struct Case {
        ViewerKey key;
        float turnX, turnY, move;  // per second; move in radii
    };
    const Case cases[] = {
        {ViewerKey::up, viewerTurnSpeed, 0.0f, 0.0f},    {ViewerKey::down, -viewerTurnSpeed, 0.0f, 0.0f},
        {ViewerKey::left, 0.0f, -viewerTurnSpeed, 0.0f}, {ViewerKey::right, 0.0f, viewerTurnSpeed, 0.0f},
        {ViewerKey::a, 0.0f, 0.0f, -viewerMoveSpeed},    {ViewerKey::z, 0.0f, 0.0f, viewerMoveSpeed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.key));
        for (int fps : {10, 1000}) {
            const ViewerCamera camera = holdForOneSecond(model.get(), {c.key}, fps);
            // The pitch starts at viewerOpeningPitch and the yaw at viewerFrontAngleY +
            // viewerOpeningYaw; one second of a held key adds exactly one second's worth of speed,
            // at 10 and at 1000 frames a second alike.
            EXPECT_LT(angleGap(camera.angleX, viewerOpeningPitch + c.turnX), 0.01) << fps << " fps";
            EXPECT_LT(angleGap(camera.angleY, (viewerFrontAngleY + viewerOpeningYaw) + c.turnY), 0.01) << fps << " fps";
            // Moving in stops just outside the model.
            const float expected = std::max(start + c.move * radius, radius * viewerZoomMargin);
            EXPECT_NEAR(camera.distance, expected, 1e-3 * radius) << fps << " fps";
        }
    }
    // The turn and the move must be real ones, or the cases above prove nothing.
    EXPECT_GT(start - viewerMoveSpeed * radius, minViewerDistance(opening.framing));
    EXPECT_GT(viewerTurnSpeed, 10.0f);

    // Several keys at once, and a key auto-repeating, still move by time alone.
    const ViewerCamera slow = holdForOneSecond(model.get(), {ViewerKey::up, ViewerKey::right, ViewerKey::a}, 10);
    const ViewerCamera fast =
        holdForOneSecond(model.get(), {ViewerKey::up, ViewerKey::right, ViewerKey::right, ViewerKey::a}, 1000);
    EXPECT_LT(angleGap(slow.angleX, fast.angleX), 0.01);
    EXPECT_LT(angleGap(slow.angleY, fast.angleY), 0.01);
    EXPECT_LT(angleGap(fast.angleY, (viewerFrontAngleY + viewerOpeningYaw) + viewerTurnSpeed), 0.01);
    EXPECT_NEAR(slow.distance, fast.distance, 1e-3 * radius);
}

TEST(ViewerKeys, KeysActOnlyWhileTheWindowHasTheFocus)
{
    ViewerState state;
    // No model is needed: the camera still starts at the opening angles and turns.
    initViewerState(state, 640, 480, nullptr, nullptr);
    handleViewerEvent(state, keyEvent(ViewerEventKind::keyDown, ViewerKey::right));
    advanceViewer(state, 0.1);
    const float turned = state.camera.angleY;
    EXPECT_NE(turned, (viewerFrontAngleY + viewerOpeningYaw));

    // Focus goes while the key is down: its key-up goes to the other window and never arrives here.
    handleViewerEvent(state, simpleEvent(ViewerEventKind::focusLost));
    advanceViewer(state, 0.1);
    // Losing the focus lets go of every held key, so time passing no longer turns the view.
    EXPECT_EQ(state.camera.angleY, turned);

    // Typing elsewhere reaches no key of the viewer.
    handleViewerEvent(state, keyEvent(ViewerEventKind::keyDown, ViewerKey::left));
    handleViewerEvent(state, keyEvent(ViewerEventKind::keyDown, ViewerKey::escape));
    advanceViewer(state, 0.1);
    EXPECT_EQ(state.camera.angleY, turned);
    // Escape pressed without focus raises no quit request.
    EXPECT_FALSE(state.requests.quit);

    handleViewerEvent(state, simpleEvent(ViewerEventKind::focusGained));
    handleViewerEvent(state, keyEvent(ViewerEventKind::keyDown, ViewerKey::left));
    advanceViewer(state, 0.1);
    // Focus back, a fresh left press turns the yaw down by the turn speed times 0.1 s from where
    // it had stopped.
    EXPECT_LT(angleGap(state.camera.angleY, turned - viewerTurnSpeed * 0.1f), 0.01);

    // A drag under way ends with the focus too.
    handleViewerEvent(state, pointerEvent(ViewerEventKind::buttonDown, 1, 10, 10));
    handleViewerEvent(state, simpleEvent(ViewerEventKind::focusLost));
    const ViewerCamera before = state.camera;
    // The button is still physically down, yet the move turns nothing, because the focus loss
    // ended the drag.
    handleViewerEvent(state, pointerEvent(ViewerEventKind::mouseMove, 0, 200, 200));
    EXPECT_EQ(state.camera.angleX, before.angleX);
    EXPECT_EQ(state.camera.angleY, before.angleY);
}

TEST(ViewerKeys, EachPressRaisesItsRequestOnceDespiteAutoRepeat)
{
    struct Case {
        ViewerKey key;
        // Toggles and once-off requests set a flag; stepping keys add their step to a counter.
        // Each case uses exactly one of the two pointers.
        bool ViewerRequests::*flag;
        int32_t ViewerRequests::*counter;
        int32_t step;
    };
    const Case cases[] = {
        {ViewerKey::space, &ViewerRequests::togglePlay, nullptr, 0},
        {ViewerKey::s, &ViewerRequests::toggleSkin, nullptr, 0},
        {ViewerKey::w, &ViewerRequests::toggleWireframe, nullptr, 0},
        {ViewerKey::f12, &ViewerRequests::screenshot, nullptr, 0},
        {ViewerKey::escape, &ViewerRequests::quit, nullptr, 0},
        {ViewerKey::comma, nullptr, &ViewerRequests::frameStep, -1},
        {ViewerKey::period, nullptr, &ViewerRequests::frameStep, 1},
        {ViewerKey::pageUp, nullptr, &ViewerRequests::animationStep, -1},
        {ViewerKey::pageDown, nullptr, &ViewerRequests::animationStep, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.key));
        ViewerState state;
        // Held down with the platform repeating the key: one press.
        for (int i = 0; i < 3; ++i) {
            // Three key-downs with no key-up in between, as auto-repeat delivers them, must raise
            // the request once: the counter holds one step, not three.
            handleViewerEvent(state, keyEvent(ViewerEventKind::keyDown, c.key));
        }
        if (c.flag != nullptr) {
            EXPECT_TRUE(state.requests.*c.flag);
        } else {
            EXPECT_EQ(state.requests.*c.counter, c.step);
        }
        // No other request is raised by this key.
        ViewerRequests others = state.requests;
        if (c.flag != nullptr) {
            others.*c.flag = false;
        } else {
            others.*c.counter = 0;
        }
        EXPECT_FALSE(others.togglePlay || others.toggleSkin || others.toggleWireframe || others.screenshot ||
                     others.quit);
        EXPECT_EQ(others.frameStep, 0);
        EXPECT_EQ(others.animationStep, 0);

        // Released and pressed again before the layer looked: a second press.
        handleViewerEvent(state, keyEvent(ViewerEventKind::keyUp, c.key));
        // A key-up followed by a new press adds a second step, so the counter reads twice the
        // step. The flags are not checked here, since a second toggle flips the flag back.
        press(state, c.key);
        if (c.counter != nullptr) {
            EXPECT_EQ(state.requests.*c.counter, 2 * c.step);
        }
        // Clearing drops every request, as the layer does once it has acted on them.
        clearViewerRequests(state);
        EXPECT_FALSE(state.requests.togglePlay || state.requests.quit || state.requests.screenshot);
        EXPECT_EQ(state.requests.frameStep, 0);
    }

    // A toggle pressed twice before the layer looks undoes itself.
    ViewerState state;
    press(state, ViewerKey::s);
    press(state, ViewerKey::s);
    EXPECT_FALSE(state.requests.toggleSkin);

    // Closing the window asks to quit, the same request Escape raises.
    handleViewerEvent(state, simpleEvent(ViewerEventKind::closeRequested));
    EXPECT_TRUE(state.requests.quit);

    // Dropped paths are kept in arrival order, byte for byte, including non-ASCII names.
    ViewerEvent drop = simpleEvent(ViewerEventKind::fileDropped);
    drop.path = "/tmp/ogro/tris.md2";
    handleViewerEvent(state, drop);
    drop.path = "/tmp/ogro/skins/igdosh café.pcx";
    handleViewerEvent(state, drop);
    EXPECT_EQ(state.requests.droppedPaths,
              (std::vector<std::string>{"/tmp/ogro/tris.md2", "/tmp/ogro/skins/igdosh café.pcx"}));
}

TEST(ViewerMouse, LeftDragTurnsByPixelsAndOtherButtonsDoNot)
{
    ViewerState state;
    initViewerState(state, 640, 480, nullptr, nullptr);
    const ViewerCamera start = state.camera;

    // Moving without a button, or dragging with the right one, turns nothing.
    handleViewerEvent(state, pointerEvent(ViewerEventKind::mouseMove, 0, 300, 300));
    handleViewerEvent(state, pointerEvent(ViewerEventKind::buttonDown, 3, 300, 300));
    handleViewerEvent(state, pointerEvent(ViewerEventKind::mouseMove, 0, 350, 320));
    handleViewerEvent(state, pointerEvent(ViewerEventKind::buttonUp, 3, 350, 320));
    EXPECT_EQ(state.camera.angleX, start.angleX);
    EXPECT_EQ(state.camera.angleY, start.angleY);

    // Dragging right and up, in two moves that add up.
    handleViewerEvent(state, pointerEvent(ViewerEventKind::buttonDown, 1, 100, 100));
    handleViewerEvent(state, pointerEvent(ViewerEventKind::mouseMove, 0, 130, 95));
    handleViewerEvent(state, pointerEvent(ViewerEventKind::mouseMove, 0, 150, 80));
    EXPECT_LT(angleGap(state.camera.angleY, start.angleY + 50 * viewerDragDegreesPerPixel), 1e-3);
    EXPECT_LT(angleGap(state.camera.angleX, start.angleX - 20 * viewerDragDegreesPerPixel), 1e-3);
    // Dragging turns the model but never changes the distance.
    EXPECT_EQ(state.camera.distance, start.distance);

    // Releasing the button ends the drag, so later moves turn nothing.
    handleViewerEvent(state, pointerEvent(ViewerEventKind::buttonUp, 1, 150, 80));
    const ViewerCamera released = state.camera;
    handleViewerEvent(state, pointerEvent(ViewerEventKind::mouseMove, 0, 400, 400));
    EXPECT_EQ(state.camera.angleX, released.angleX);
    EXPECT_EQ(state.camera.angleY, released.angleY);
}

TEST(ViewerMouse, WheelMovesNearerAwayFromTheUserWithinLimits)
{
    ModelPtr model = boxModel(-10.0f, -10.0f, 0.0f, 20.0f, 20.0f, 50.0f);
    ASSERT_NE(model, nullptr);
    ViewerState state;
    initViewerState(state, 640, 480, model.get(), nullptr);
    const float start = state.camera.distance;

    // A positive wheel value moves the eye nearer.
    handleViewerEvent(state, wheelEvent(1.0f));
    const float nearer = state.camera.distance;
    EXPECT_LT(nearer, start);
    handleViewerEvent(state, wheelEvent(-1.0f));
    // One notch in and one out return to the start distance within a relative 1e-4.
    EXPECT_NEAR(state.camera.distance, start, 1e-4 * start);
    // Half notches (touchpads) move by less.
    handleViewerEvent(state, wheelEvent(0.5f));
    EXPECT_LT(state.camera.distance, start);
    EXPECT_GT(state.camera.distance, nearer);

    // However far the wheel turns in, the eye stops where it would enter the shown keyframe's sphere.
    for (int i = 0; i < 200; ++i) {
        handleViewerEvent(state, wheelEvent(1.0f));
    }
    EXPECT_GT(state.camera.distance, state.framing.radius);
    // The stop is zoomLimit of the shown keyframe's reach, which lies beyond the framing radius.
    EXPECT_NEAR(state.camera.distance, zoomLimit(state.shownReach, state.framing), 1e-4 * start);

    // However far out, the model still shows as more than a speck.
    for (int i = 0; i < 400; ++i) {
        handleViewerEvent(state, wheelEvent(-1.0f));
    }
    // Wheeling out goes well past the opening distance; the next check bounds how far.
    EXPECT_GT(state.camera.distance, 5.0f * start);
    const double sphereHalfAngle = std::asin(state.framing.radius / state.camera.distance);
    // The sphere's apparent size against half the window height stays above 5 %, so a bounded
    // maximum distance applies.
    EXPECT_GT(std::tan(sphereHalfAngle) / std::tan(viewerFieldOfViewY * pi / 360.0), 0.05);
}

TEST(ViewerCameraReset, HomeAndRReturnToExactlyTheOpeningView)
{
    ModelPtr model = boxModel(50.0f, 0.0f, 0.0f, 3.0f, 7.0f, 2.0f);
    ASSERT_NE(model, nullptr);
    for (ViewerKey key : {ViewerKey::home, ViewerKey::r}) {
        ViewerState state;
        initViewerState(state, 800, 600, model.get(), nullptr);
        // A copy of the camera straight after opening, the view that Home and R must restore
        // exactly.
        const ViewerCamera opening = state.camera;

        handleViewerEvent(state, keyEvent(ViewerEventKind::keyDown, ViewerKey::up));
        handleViewerEvent(state, keyEvent(ViewerEventKind::keyDown, ViewerKey::z));
        advanceViewer(state, 0.2);
        handleViewerEvent(state, keyEvent(ViewerEventKind::keyUp, ViewerKey::up));
        handleViewerEvent(state, keyEvent(ViewerEventKind::keyUp, ViewerKey::z));
        // A short left-button drag of 33 px across changes the yaw, as the arrow already changed
        // the pitch.
        handleViewerEvent(state, pointerEvent(ViewerEventKind::buttonDown, 1, 0, 0));
        handleViewerEvent(state, pointerEvent(ViewerEventKind::mouseMove, 0, 33, 0));
        handleViewerEvent(state, pointerEvent(ViewerEventKind::buttonUp, 1, 33, 0));
        handleViewerEvent(state, wheelEvent(3.0f));
        // Both asserts make sure the camera really moved, or the reset checks below would pass
        // without doing anything.
        ASSERT_NE(state.camera.distance, opening.distance);
        ASSERT_NE(state.camera.angleY, opening.angleY);

        press(state, key);
        // Exact equality: the reset must rebuild the same floats, not just nearly the same.
        EXPECT_EQ(state.camera.angleX, opening.angleX);
        EXPECT_EQ(state.camera.angleY, opening.angleY);
        EXPECT_EQ(state.camera.distance, opening.distance);
    }
}

// The front (+X in the file, +X here) of a long thin model: straight on it is a dot, at the opening view its
// length shows, turned to the eye's right and seen from above; --view's angles are where Home and R go back to.
TEST(ViewerOpening, AThreeQuarterViewShowsALengthAndViewZeroIsTheFrontStraightOn)
{
    ModelPtr model = boxModel(0.0f, 0.0f, 0.0f, 20.0f, 1.0f, 1.0f);
    ASSERT_NE(model, nullptr);
    // Program axes map file x to x, file z to y, and file y to −z. The 20 × 1 × 1 box therefore
    // spans x 0..20, y 0..1 and z −1..0. The points (20, 0.5, −0.5) and (0, 0.5, −0.5) are the
    // centres of its front and back ends.
    const auto spread = [&](const ViewerState& state, double* xSpan, double* frontX, double* topY) {
        float modelview[16];
        viewerModelview(state.camera, state.framing, modelview);
        const ViewerProjection projection = viewerProjection(state);
        double low = HUGE_VAL;
        double high = -HUGE_VAL;
        for (const Vec3& p : allPositions(*model)) {
            const EyePoint e = project(modelview, p, projection.fovY, projection.aspect);
            low = std::min(low, e.x);
            high = std::max(high, e.x);
        }
        *xSpan = high - low;
        *frontX = project(modelview, {20.0f, 0.5f, -0.5f}, projection.fovY, projection.aspect).x;
        // The far end against the near one: seen from above, what lies farther shows higher in the window.
        *topY = project(modelview, {0.0f, 0.5f, -0.5f}, projection.fovY, projection.aspect).y -
                project(modelview, {20.0f, 0.5f, -0.5f}, projection.fovY, projection.aspect).y;
    };

    ViewerState straight;
    // Set before initViewerState, which reads the opening view from the state.
    straight.opening = {0.0f, 0.0f};
    initViewerState(straight, 640, 480, model.get(), nullptr);
    EXPECT_EQ(straight.camera.angleX, 0.0f) << "--view 0,0 is the front toward the eye, level";
    // The camera yaw is the opening yaw plus viewerFrontAngleY. These expectations put that at
    // −90: yaw 0 gives −90, and the chosen yaw −45 gives −135 below.
    EXPECT_EQ(straight.camera.angleY, -90.0f);
    double span = 0.0;
    double front = 0.0;
    double top = 0.0;
    spread(straight, &span, &front, &top);
    // Seen straight on, the ends overlap and the projected span stays under 0.15 of the window's
    // −1..1 width.
    EXPECT_LT(span, 0.15) << "straight on, the length points at the eye";
    EXPECT_NEAR(top, 0.0, 1e-6) << "level";

    ViewerState opening;
    initViewerState(opening, 640, 480, model.get(), nullptr);
    spread(opening, &span, &front, &top);
    EXPECT_GT(span, 0.5) << "the three-quarter view shows the length across the window";
    EXPECT_GT(front, 0.2) << "the front turned to the eye's right";
    EXPECT_GT(top, 0.05) << "seen from above, the near front end lower than the far back";
    // The same distance from both views shows the framing depends only on the model and the
    // window, never on the angles.
    EXPECT_EQ(opening.camera.distance, straight.camera.distance) << "the framing does not depend on the view";

    ViewerState chosen;
    chosen.opening = {-45.0f, 10.0f};
    initViewerState(chosen, 640, 480, model.get(), nullptr);
    // After a turn away, Home returns to the chosen −45, 10, not to the default three-quarter
    // view.
    handleViewerEvent(chosen, keyEvent(ViewerEventKind::keyDown, ViewerKey::left));
    advanceViewer(chosen, 0.3);
    handleViewerEvent(chosen, keyEvent(ViewerEventKind::keyUp, ViewerKey::left));
    press(chosen, ViewerKey::home);
    EXPECT_FLOAT_EQ(chosen.camera.angleX, 10.0f);
    EXPECT_FLOAT_EQ(chosen.camera.angleY, -135.0f);
}

TEST(ViewerResize, NewSizeKeepsTheModelFramedAndAZeroHeightIsOne)
{
    ModelPtr model = boxModel(0.0f, 0.0f, 0.0f, 10.0f, 10.0f, 10.0f);
    ASSERT_NE(model, nullptr);
    ViewerState state;
    initViewerState(state, 640, 480, model.get(), nullptr);

    // Still framed: a narrow window backs the eye off so the model still fits across.
    handleViewerEvent(state, resizeEvent(200, 800));
    EXPECT_EQ(state.width, 200);
    EXPECT_EQ(state.height, 800);
    EXPECT_FLOAT_EQ(state.camera.distance, framedDistance(state.framing, 0.25f));
    float modelview[16];
    viewerModelview(state.camera, state.framing, modelview);
    for (const Vec3& p : allPositions(*model)) {
        // The fixed field of view with aspect 0.25 is what the window now has, so every corner
        // must still fit across it.
        EXPECT_LE(std::fabs(project(modelview, p, viewerFieldOfViewY, 0.25).x), 0.95);
    }

    // A minimised window reports a height of 0.
    handleViewerEvent(state, resizeEvent(640, 0));
    const ViewerProjection projection = viewerProjection(state);
    EXPECT_EQ(state.height, 1);
    EXPECT_DOUBLE_EQ(projection.aspect, 640.0);
    EXPECT_TRUE(std::isfinite(state.camera.distance));
    EXPECT_GT(projection.zNear, 0.0);
    EXPECT_GT(projection.zFar, projection.zNear);

    // A distance the user chose is kept where it is still allowed, and pulled in where it is not.
    handleViewerEvent(state, resizeEvent(640, 480));
    handleViewerEvent(state, wheelEvent(2.0f));
    const float chosen = state.camera.distance;
    handleViewerEvent(state, resizeEvent(1024, 768));
    // Widening the window keeps a distance that is still allowed.
    EXPECT_EQ(state.camera.distance, chosen);
    // A hundred notches out push the eye far away, so the very wide window that follows must pull
    // it back within maxViewerDistance for aspect 8.
    for (int i = 0; i < 100; ++i) {
        handleViewerEvent(state, wheelEvent(-1.0f));
    }
    handleViewerEvent(state, resizeEvent(4000, 500));
    EXPECT_LE(state.camera.distance, maxViewerDistance(state.framing, viewerAspect(4000, 500)));
}

TEST(ViewerClipPlanes, NothingOfTheModelIsClippedAcrossTheZoomRange)
{
    for (const FramingCase& c : framingCases) {
        SCOPED_TRACE(c.name);
        ModelPtr model = boxModel({boxFrame(c.low, c.size)});
        ASSERT_NE(model, nullptr);
        const std::vector<Vec3> positions = allPositions(*model);
        ViewerState state;
        initViewerState(state, 640, 480, model.get(), nullptr);
        // Off-axis angles, so the depth range is checked with the model turned and not only at the
        // opening view.
        state.camera.angleX = 25.0f;
        state.camera.angleY = 70.0f;
        const float radius = state.framing.radius;

        // From the opening view all the way in, then all the way out.
        std::vector<float> notches(80, 1.0f);
        notches.insert(notches.end(), 160, -1.0f);
        float closest = state.camera.distance;
        float farthest = state.camera.distance;
        for (float notch : notches) {
            handleViewerEvent(state, wheelEvent(notch));
            closest = std::min(closest, state.camera.distance);
            farthest = std::max(farthest, state.camera.distance);
            const ViewerProjection projection = viewerProjection(state);
            ASSERT_GT(projection.zNear, 0.0);
            // A 24-bit depth buffer still tells the model's surfaces apart.
            ASSERT_LE(projection.zFar / projection.zNear, 1.0e4);

            float modelview[16];
            viewerModelview(state.camera, state.framing, modelview);
            // The framing centre's depth; the whole sphere lies within radius of it.
            const double centreDepth = -transformPoint(modelview, state.framing.centre)[2];
            ASSERT_GT(centreDepth, 0.0);
            // The far plane must lie past the back of the sphere.
            EXPECT_GE(projection.zFar, centreDepth + radius);
            // Only what lies right at the eye may be given up when the eye is inside the sphere.
            EXPECT_LE(projection.zNear, std::max(centreDepth - radius, 0.01 * radius));
            for (const Vec3& p : positions) {
                const double depth = -transformPoint(modelview, p)[2];
                // Points within 0.01 radius of the eye are exempt, the same allowance the
                // near-plane bound just gave.
                if (depth > 0.01 * radius) {
                    EXPECT_GE(depth, projection.zNear);
                    EXPECT_LE(depth, projection.zFar);
                }
            }
        }
        // The sweep reached the zoom limit, just outside the sphere, and far out.
        EXPECT_LE(closest, radius * viewerZoomMargin * 1.0001f);
        EXPECT_GT(farthest, 10.0f * radius);
    }
}

}  // namespace

namespace {

TEST(ViewerFraming, RadiusReachesTheFarthestVertexOfTheFramedKeyframesOnly)
{
    // Six points on the unit sphere: the box's half diagonal is sqrt(3), the farthest vertex 1 away.
    const std::vector<Vec3> octahedron = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    // Stretched by 10 on x and moved by 5: x runs −5..15 around 5, so the farthest vertex lies 10
    // from the centre.
    std::vector<Vec3> wide = octahedron;
    for (Vec3& p : wide) {
        p.x = p.x * 10.0f + 5.0f;
    }
    // Keyframes 0 and 1 are the octahedron and keyframe 2 is the wide one.
    ModelPtr model = manualModel({octahedron, octahedron, wide});
    ASSERT_NE(model, nullptr);
    struct Case {
        const char* name;
        int32_t first, last;
        float centreX, radius;
    };
    // Radii follow the farthest vertex, not the half diagonal: the octahedron's box has half
    // diagonal √3, yet its radius is 1. Over every keyframe the box is x −5..15, centred at 5, and
    // the wide keyframe's ends at 10 away exceed the octahedron's farthest point (√26 ≈ 5.1).
    // INT32_MAX and a range past the end both clamp to the last keyframe.
    const Case cases[] = {
        {"first run", 0, 1, 0.0f, 1.0f},
        {"the wide keyframe alone", 2, 2, 5.0f, 10.0f},
        {"every keyframe: the wide one holds the others", 0, INT32_MAX, 5.0f, 10.0f},
        {"a range past the end clamps", 5, 9, 5.0f, 10.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ModelFraming framing = frameModels(model.get(), nullptr, c.first, c.last);
        EXPECT_NEAR(framing.centre.x, c.centreX, 1e-4f);
        EXPECT_NEAR(framing.radius, c.radius, 1e-4f);
    }
    const ModelFraming first = frameModels(model.get(), nullptr, 0, 1);
    // The reach of keyframe 2 is measured from the first run's centre at the origin, so its end at
    // x 15 gives 15.
    EXPECT_NEAR(keyframeReach(model.get(), nullptr, 2, first), 15.0f, 1e-4f);
    // With reach 1 and radius 1, the zoom limit comes out at exactly viewerZoomMargin.
    EXPECT_NEAR(zoomLimit(1.0f, first), viewerZoomMargin, 1e-6f);
    // A reach of 0 makes zoomLimit fall back to minViewerDistance.
    EXPECT_NEAR(zoomLimit(0.0f, first), minViewerDistance(first), 1e-6f) << "no vertices: the old floor";
}

TEST(ViewerFraming, ATallThinModelFillsMostOfTheHeight)
{
    // 1 wide, 10 tall: the sphere framed with the margin leaves the figure over 60 % of the height.
    ModelPtr model = manualModel({{{0, 0, 0}, {1, 0, 0}, {0, 10, 0}, {1, 10, 0}}});
    ViewerState state;
    initViewerState(state, 640, 480, model.get(), nullptr);
    // Half the vertical field of view in radians.
    const double halfAngle = 0.5 * viewerFieldOfViewY * 3.14159265358979 / 180.0;
    // The window shows a height of 2 · d · tan(half angle) at the framed distance d.
    const double shownHeight = 2.0 * state.camera.distance * std::tan(halfAngle);
    EXPECT_GT(10.0 / shownHeight, 0.6);
}

// A picture's model keeps its file and frames its run from the packed bytes of keyframes it has not decoded; the
// window's has every keyframe decoded. Both must frame alike to the last bit, whatever the scale and translate.
TEST(ViewerFraming, KeyframesReadFromTheirBytesFrameExactlyAsDecodedOnes)
{
    // Non-finite scales and translates, so the comparison also covers keyframes that frame to NaN
    // or infinity.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Per case: each keyframe's scale and translate are drawn from these, the bytes at random.
    struct Case {
        const char* name;
        std::vector<float> scales;
        std::vector<float> translates;
        int vertices;
    };
    const Case cases[] = {
        {"ordinary", {0.01f, 0.5f, 2.0f}, {-30.0f, 0.0f, 12.5f}, 37},
        {"negative scales flip the extreme bytes", {-0.5f, 0.25f, -3.0f}, {-1.0f, 4.0f}, 16},
        {"zero scales of either sign", {0.0f, -0.0f, 1.0f}, {0.0f, -0.0f, 2.0f}, 5},
        {"far from the origin", {1.0e-3f, 2.0e-3f}, {1.0e7f, -3.0e6f}, 64},
        {"some keyframes not finite", {1.0f, nan, inf, 3.0e38f}, {0.0f, 1.0f, -inf}, 13},
        {"a single vertex", {0.7f, -0.7f}, {3.0f}, 1},
    };
    // A fixed seed, so every run builds the same bytes.
    std::mt19937 random(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Md2Description d;
        d.texCoords = {{0, 0}};
        d.triangles = {{{0, 0, 0}, {0, 0, 0}}};
        // Twelve keyframes, indices 0..11, which the ranges below use.
        for (int f = 0; f < 12; ++f) {
            Md2BuildFrame frame;
            frame.name = "k" + std::to_string(f);
            for (int a = 0; a < 3; ++a) {
                // Each axis of each keyframe draws its scale and its translate from the case's
                // lists.
                frame.scale[a] = c.scales[random() % c.scales.size()];
                frame.translate[a] = c.translates[random() % c.translates.size()];
            }
            for (int v = 0; v < c.vertices; ++v) {
                // Converting to uint8_t keeps the low byte of each 32-bit draw.
                frame.vertices.push_back({uint8_t(random()), uint8_t(random()), uint8_t(random()), 0});
            }
            d.frames.push_back(frame);
        }
        const std::vector<uint8_t> bytes = buildMd2(d);
        // Fully decoded on one side; on the other, the keyframes left as their bytes, to be read
        // on demand.
        const ModelPtr decoded(parseMd2Model(bytes.data(), bytes.size()));
        const ModelPtr packed(parseMd2ModelOnDemand(fileBytesOf(bytes.data(), bytes.size())));
        ASSERT_NE(decoded, nullptr);
        ASSERT_NE(packed, nullptr);
        // The whole run, a single keyframe, and a range in the middle.
        for (const auto& [first, last] : {std::pair{0, 11}, std::pair{3, 3}, std::pair{5, 9}}) {
            const ModelFraming want = frameModels(decoded.get(), nullptr, first, last);
            const ModelFraming got = frameModels(packed.get(), nullptr, first, last);
            // memcmp compares the bits, so NaN results and the sign of zero must match too, where
            // a float comparison would reject NaN against NaN.
            EXPECT_EQ(std::memcmp(&want.centre, &got.centre, sizeof want.centre), 0) << first << "-" << last;
            EXPECT_EQ(std::memcmp(&want.radius, &got.radius, sizeof want.radius), 0) << first << "-" << last;
            for (int32_t k = first; k <= last; ++k) {
                const float wantReach = keyframeReach(decoded.get(), nullptr, k, want);
                // Both reaches are taken against the same framing, want, so only the way each
                // keyframe is read can differ.
                const float gotReach = keyframeReach(packed.get(), nullptr, k, want);
                EXPECT_EQ(std::memcmp(&wantReach, &gotReach, sizeof wantReach), 0) << "keyframe " << k;
            }
        }
    }
}

}  // namespace

// The opening view's rule on boxes in the program's axes (x the front's axis, y up, z across).
TEST(ViewerOpeningView, LongThinBoxesOpenFromTheSideTheRestAtThreeQuarters)
{
    // The expected views: the three-quarter opening, side-on when the long side runs along the
    // front's axis, and yaw 0 when it runs across.
    const ViewerOpening threeQuarter{viewerOpeningYaw, viewerOpeningPitch};
    const ViewerOpening alongFront{90.0f, viewerOpeningPitch};
    const ViewerOpening across{0.0f, viewerOpeningPitch};
    // The cases place the threshold at 2.5 between the horizontal sides, inclusive (2.5 against 1
    // turns, 2.4 does not). A box taller than its long side, such as the door, stays at three
    // quarters. A zero-size point falls back to three quarters as well.
    const struct {
        const char* what;
        Vec3 extent;
        ViewerOpening expected;
    } cases[] = {
        {"a standing figure", {16.0f, 56.0f, 32.0f}, threeQuarter},
        {"a horse, three times as long as wide", {24.0f, 18.0f, 8.0f}, alongFront},
        {"a rod along the front", {10.0f, 0.5f, 0.5f}, alongFront},
        {"a rod lying across", {0.5f, 0.5f, 10.0f}, across},
        {"a pole standing up", {0.5f, 10.0f, 0.5f}, threeQuarter},
        {"a door: long and thin, but taller than long", {10.0f, 12.0f, 1.0f}, threeQuarter},
        {"at the ratio", {2.5f, 0.1f, 1.0f}, alongFront},
        {"just under it", {2.4f, 0.1f, 1.0f}, threeQuarter},
        {"a cube", {1.0f, 1.0f, 1.0f}, threeQuarter},
        {"a point", {0.0f, 0.0f, 0.0f}, threeQuarter},
    };
    for (const auto& c : cases) {
        const ViewerOpening view = openingViewFor(c.extent);
        EXPECT_EQ(view.yaw, c.expected.yaw) << c.what;
        EXPECT_EQ(view.pitch, c.expected.pitch) << c.what;
    }
}

// From a model: the file's axes mapped (its y across, its z up), and only the first keyframe's box counts.
TEST(ViewerOpeningView, ModelsAreJudgedByTheirFirstKeyframeInTheFilesAxes)
{
    // Boxes in the file's axes: the rod along x points at the front, the one along y lies across,
    // the one along z stands up.
    const float low[3] = {0.0f, 0.0f, 0.0f};
    const float figure[3] = {16.0f, 32.0f, 56.0f};
    const float rodX[3] = {10.0f, 0.5f, 0.5f};
    const float rodY[3] = {0.5f, 10.0f, 0.5f};
    const float rodZ[3] = {0.5f, 0.5f, 10.0f};
    const struct {
        const char* what;
        std::vector<Md2BuildFrame> frames;
        float yaw;
    } cases[] = {
        {"a figure", {boxFrame(low, figure)}, viewerOpeningYaw},
        {"a rod along the file's x, the front", {boxFrame(low, rodX)}, 90.0f},
        {"a rod along the file's y, across", {boxFrame(low, rodY)}, 0.0f},
        {"a rod along the file's z, up", {boxFrame(low, rodZ)}, viewerOpeningYaw},
        {"a figure that falls into a rod later", {boxFrame(low, figure), boxFrame(low, rodX)}, viewerOpeningYaw},
    };
    // Only the first keyframe counts, so the figure that becomes a rod later still opens at three
    // quarters.
    for (const auto& c : cases) {
        const ModelPtr model = boxModel(c.frames);
        const ViewerOpening view = modelOpeningView(model.get());
        EXPECT_EQ(view.yaw, c.yaw) << c.what;
        EXPECT_EQ(view.pitch, viewerOpeningPitch) << c.what;
    }
    // Without a model the opening yaw is the default three-quarter one.
    EXPECT_EQ(modelOpeningView(nullptr).yaw, viewerOpeningYaw);
}
