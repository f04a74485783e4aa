// Viewer mode's camera and input state, GL-free: framing, event handling, held keys over time, and the matrices
// and clip planes the GL layer loads (see viewer/viewerState.h).
#include "viewer/viewerState.h"

#include <algorithm>
#include <cmath>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/workers.h"
#include "model/md2Partial.h"

namespace {

constexpr double degreesToRadians = 3.14159265358979323846 / 180.0;
// Past this the distances derived from the radius would overflow a float.
constexpr double largestRadius = 1.0e30;

struct Bounds {
    double low[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL};
    double high[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    bool any = false;
};

// A keyframe read from its packed bytes: the lowest and highest byte of each file axis over its vertices.
// A coordinate is one byte through md2PackedCoordinate, which rises, falls or stays as the byte rises, so the
// coordinate's extremes are its extreme bytes' and every byte between them gives a value between theirs.
struct PackedRange {
    Md2PackedFrame frame;
    int32_t count = 0;
    uint8_t low[3] = {255, 255, 255};
    uint8_t high[3] = {0, 0, 0};
};

// Keyframe f's bytes and their ranges; false where the model kept no bytes, or where some coordinate those bytes
// give is not a finite number, so that some vertex would be left out: such a keyframe is decoded instead.
bool packedRange(const Md2Model& model, int32_t f, PackedRange& range)
{
    if (!packedKeyframe(model, f, range.frame)) {
        return false;
    }
    range.count = model.numVertices;
    const uint8_t* packed = range.frame.vertices;
    int32_t v = 0;
#if defined(__SSE2__)
    // Four vertices a load: lane j holds file axis j % 4 (the fourth, the normal's index, is not used).
    __m128i lows = _mm_set1_epi8(char(255));
    __m128i highs = _mm_setzero_si128();
    for (; v + 4 <= range.count; v += 4) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(packed + 4 * size_t(v)));
        lows = _mm_min_epu8(lows, bytes);
        highs = _mm_max_epu8(highs, bytes);
    }
    alignas(16) uint8_t low[16];
    alignas(16) uint8_t high[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(low), lows);
    _mm_store_si128(reinterpret_cast<__m128i*>(high), highs);
    for (int j = 0; j < 16; ++j) {
        if (j % 4 < 3) {
            range.low[j % 4] = std::min(range.low[j % 4], low[j]);
            range.high[j % 4] = std::max(range.high[j % 4], high[j]);
        }
    }
#endif
    for (; v < range.count; ++v) {
        for (int a = 0; a < 3; ++a) {
            range.low[a] = std::min(range.low[a], packed[4 * size_t(v) + size_t(a)]);
            range.high[a] = std::max(range.high[a], packed[4 * size_t(v) + size_t(a)]);
        }
    }
    for (int a = 0; a < 3; ++a) {
        const int file = md2PackedByteOf(a);
        if (!std::isfinite(md2PackedCoordinate(range.frame, a, range.low[file])) ||
            !std::isfinite(md2PackedCoordinate(range.frame, a, range.high[file]))) {
            return false;
        }
    }
    return true;
}

// Calls visit(x, y, z) for every finite vertex of keyframes first..last (clamped to the model's own). A keyframe a
// model loaded on demand has not decoded yet is first offered to packed(range) with its bytes' ranges, which
// takes the whole keyframe from its bytes; one packed cannot take is decoded into a scratch array and not kept:
// framing a run of a thousand keyframes for one picture touches one keyframe's memory, not a thousand.
template <typename Packed, typename Visit>
void forEachVertex(const Md2Model* model, int32_t first, int32_t last, Packed packed, Visit visit)
{
    if (model == nullptr || model->frames == nullptr || model->numVertices <= 0 || model->numFrames <= 0) {
        return;
    }
    first = std::clamp(first, int32_t{0}, model->numFrames - 1);
    last = std::clamp(last, first, model->numFrames - 1);
    std::vector<ModelVertex> scratch;  // allocated only for a keyframe not decoded
    for (int32_t f = first; f <= last; ++f) {
        const ModelVertex* vertices = model->frames[f].vertices.get();
        if (vertices == nullptr && model->kept.bytes) {
            PackedRange range;
            if (packedRange(*model, f, range)) {
                packed(range);
                continue;
            }
            scratch.resize(size_t(model->numVertices));
            if (decodeKeyframeInto(*model, f, scratch.data())) {
                vertices = scratch.data();
            }
        }
        if (vertices == nullptr) {
            continue;
        }
        for (int32_t v = 0; v < model->numVertices; ++v) {
            const Vec3& p = vertices[v].position;
            // A file's scale or translate can be infinite or NaN; such a vertex cannot be framed and is left out.
            if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) {
                visit(double(p.x), double(p.y), double(p.z));
            }
        }
    }
}

void addModel(Bounds& bounds, const Md2Model* model, int32_t first, int32_t last)
{
    const auto add = [&bounds](double x, double y, double z) {
        const double xyz[3] = {x, y, z};
        for (int k = 0; k < 3; ++k) {
            bounds.low[k] = std::min(bounds.low[k], xyz[k]);
            bounds.high[k] = std::max(bounds.high[k], xyz[k]);
        }
        bounds.any = true;
    };
    // A keyframe's extremes are its extreme bytes' coordinates; vertices with equal coordinates have the same
    // bytes, so which of them a vertex-by-vertex pass would have met first makes no difference.
    const auto addPacked = [&add](const PackedRange& range) {
        double low[3];
        double high[3];
        for (int a = 0; a < 3; ++a) {
            const int file = md2PackedByteOf(a);
            const double first = md2PackedCoordinate(range.frame, a, range.low[file]);
            const double second = md2PackedCoordinate(range.frame, a, range.high[file]);
            low[a] = std::min(first, second);
            high[a] = std::max(first, second);
        }
        add(low[0], low[1], low[2]);
        add(high[0], high[1], high[2]);
    };
    forEachVertex(model, first, last, addPacked, add);
}

// The largest squared distance from centre to a vertex of keyframes first..last of the model.
double farthestSquared(const Md2Model* model, int32_t first, int32_t last, const Vec3& centre)
{
    double farthest = 0.0;
    const auto reach = [&](double x, double y, double z) {
        const double dx = x - centre.x, dy = y - centre.y, dz = z - centre.z;
        farthest = std::max(farthest, dx * dx + dy * dy + dz * dz);
    };
    // Each axis's squared distance computed once per byte its vertices use, then summed per vertex in the same
    // order as reach sums them.
    const auto reachPacked = [&](const PackedRange& range) {
        double squares[3][256];
        const double from[3] = {centre.x, centre.y, centre.z};
        for (int a = 0; a < 3; ++a) {
            const int file = md2PackedByteOf(a);
            for (int byte = range.low[file]; byte <= range.high[file]; ++byte) {
                const double d = double(md2PackedCoordinate(range.frame, a, uint8_t(byte))) - from[a];
                squares[a][byte] = d * d;
            }
        }
        const uint8_t* packed = range.frame.vertices;
        for (int32_t v = 0; v < range.count; ++v, packed += 4) {
            farthest =
                std::max(farthest, squares[0][packed[md2PackedByteOf(0)]] + squares[1][packed[md2PackedByteOf(1)]] +
                                       squares[2][packed[md2PackedByteOf(2)]]);
        }
    };
    forEachVertex(model, first, last, reachPacked, reach);
    return farthest;
}

// The largest distance from centre to a vertex of keyframes first..last of either model. A long run's keyframes
// are shared between two workers; the largest of their largest is the same number, whatever the order.
double farthestReach(const Md2Model* body, const Md2Model* weapon, int32_t first, int32_t last, const Vec3& centre)
{
    struct Share {
        const Md2Model* model;
        int32_t first;
        int32_t count;
        int jobs;
        const Vec3& centre;
        std::vector<double> farthest;
    };
    double farthest = 0.0;
    for (const Md2Model* model : {body, weapon}) {
        if (model == nullptr || model->numFrames <= 0) {
            continue;
        }
        const int32_t from = std::clamp(first, int32_t{0}, model->numFrames - 1);
        const int32_t to = std::clamp(last, from, model->numFrames - 1);
        const int32_t count = to - from + 1;
        const int jobs = workerJobs(size_t(count), size_t(std::max(model->numVertices, 0)));
        if (jobs <= 1) {
            farthest = std::max(farthest, farthestSquared(model, from, to, centre));
            continue;
        }
        Share share{model, from, count, jobs, centre, std::vector<double>(size_t(jobs), 0.0)};
        runOnWorkers(
            2, jobs,
            [](int job, void* context) {
                Share& s = *static_cast<Share*>(context);
                const int32_t begin = s.first + int32_t(int64_t(s.count) * job / s.jobs);
                const int32_t end = s.first + int32_t(int64_t(s.count) * (job + 1) / s.jobs);
                if (begin < end) {
                    s.farthest[size_t(job)] = farthestSquared(s.model, begin, end - 1, s.centre);
                }
            },
            &share);
        for (const double part : share.farthest) {
            farthest = std::max(farthest, part);
        }
    }
    return std::sqrt(farthest);
}

// Angles stay in (-180, 180] so that hours of turning lose no precision.
float wrapDegrees(float angle)
{
    float wrapped = std::fmod(angle, 360.0f);
    if (wrapped > 180.0f) {
        wrapped -= 360.0f;
    } else if (wrapped <= -180.0f) {
        wrapped += 360.0f;
    }
    return wrapped;
}

bool isHeld(const ViewerState& state, ViewerKey key)
{
    return state.held[static_cast<int>(key)];
}

void clampDistance(ViewerState& state)
{
    const float aspect = viewerAspect(state.width, state.height);
    state.camera.distance =
        std::clamp(state.camera.distance, minViewerDistance(state.framing), maxViewerDistance(state.framing, aspect));
}

void moveCamera(ViewerState& state, float newDistance)
{
    // Moving in stops at the shown keyframe's sphere; an eye already nearer (a window made smaller) stays.
    const float limit = std::min(state.camera.distance, zoomLimit(state.shownReach, state.framing));
    if (newDistance < state.camera.distance) {
        newDistance = std::max(newDistance, limit);
    }
    state.camera.distance = newDistance;
    state.camera.framed = false;
    clampDistance(state);
}

// Keys that act once per press; the held arrows and A/Z act in advanceViewer.
void pressKey(ViewerState& state, ViewerKey key)
{
    ViewerRequests& requests = state.requests;
    switch (key) {
    case ViewerKey::home:
    case ViewerKey::r:
        resetViewerCamera(state);
        requests.reframe = true;
        break;
    case ViewerKey::space:
        requests.togglePlay = !requests.togglePlay;
        break;
    case ViewerKey::comma:
        --requests.frameStep;
        break;
    case ViewerKey::period:
        ++requests.frameStep;
        break;
    case ViewerKey::pageUp:
        --requests.animationStep;
        break;
    case ViewerKey::pageDown:
        ++requests.animationStep;
        break;
    case ViewerKey::s:
        requests.toggleSkin = !requests.toggleSkin;
        break;
    case ViewerKey::w:
        requests.toggleWireframe = !requests.toggleWireframe;
        break;
    case ViewerKey::tab:
        ++requests.modelStep;
        break;
    case ViewerKey::backTab:
        --requests.modelStep;
        break;
    case ViewerKey::l:
        requests.toggleLighting = !requests.toggleLighting;
        break;
    case ViewerKey::leftBracket:
        --requests.skinStep;
        break;
    case ViewerKey::rightBracket:
        ++requests.skinStep;
        break;
    case ViewerKey::f12:
        requests.screenshot = true;
        break;
    case ViewerKey::escape:
        requests.quit = true;
        break;
    default:
        break;
    }
}

void releaseEverything(ViewerState& state)
{
    std::fill(std::begin(state.held), std::end(state.held), false);
    state.dragging = false;
}

}  // namespace

ModelFraming frameModels(const Md2Model* body, const Md2Model* weapon, int32_t firstFrame, int32_t lastFrame)
{
    Bounds bounds;
    addModel(bounds, body, firstFrame, lastFrame);
    addModel(bounds, weapon, firstFrame, lastFrame);
    ModelFraming framing;
    if (!bounds.any) {
        return framing;
    }
    double largestCoordinate = 1.0;
    double centre[3];
    for (int k = 0; k < 3; ++k) {
        centre[k] = 0.5 * (bounds.low[k] + bounds.high[k]);
        largestCoordinate = std::max(largestCoordinate, std::fabs(centre[k]));
    }
    framing.centre = {float(centre[0]), float(centre[1]), float(centre[2])};
    // A point-sized box still needs a radius; scaled to the coordinates so that the eye stays resolvable from
    // the centre in float arithmetic however far from the origin the point lies.
    const double smallestRadius = 1.0e-4 * largestCoordinate;
    const double reach = farthestReach(body, weapon, firstFrame, lastFrame, framing.centre);
    framing.radius = float(std::clamp(reach, smallestRadius, largestRadius));
    return framing;
}

// Characters stand taller than they are long and are seldom more than twice as deep as wide; a sword, a rocket
// or a rifle is many times longer than wide and longer than tall. 2.5 keeps a figure with its arms out (about
// 2 wide for 1 deep) at the three-quarter view, which shows its face, while a weapon turned toward the eye there
// would show little more than its tip; "longer than tall" keeps a tall thin pole, which the three-quarter view
// shows whole already, where it is. The box, not the shape, decides: a rod on the diagonal stays three-quarter.
ViewerOpening openingViewFor(const Vec3& extent)
{
    const float longest = std::max(extent.x, extent.z);
    const float other = std::min(extent.x, extent.z);
    if (!(longest >= viewerLongThinRatio * other && longest > extent.y)) {
        return {};
    }
    // Yaw turns the front away from the eye: a quarter turn lays the front's axis across the picture.
    return {extent.x >= extent.z ? 90.0f : 0.0f, viewerOpeningPitch};
}

ViewerOpening modelOpeningView(const Md2Model* model)
{
    Bounds bounds;
    addModel(bounds, model, 0, 0);
    if (!bounds.any) {
        return {};
    }
    return openingViewFor({float(bounds.high[0] - bounds.low[0]), float(bounds.high[1] - bounds.low[1]),
                           float(bounds.high[2] - bounds.low[2])});
}

float keyframeReach(const Md2Model* body, const Md2Model* weapon, int32_t keyframe, const ModelFraming& framing)
{
    const double reach = farthestReach(body, weapon, keyframe, keyframe, framing.centre);
    return float(std::min(reach, largestRadius));
}

float zoomLimit(float reach, const ModelFraming& framing)
{
    return std::max(reach * viewerZoomMargin, minViewerDistance(framing));
}

float viewerAspect(int32_t width, int32_t height)
{
    return float(std::max(width, 1)) / float(std::max(height, 1));
}

float framedDistance(const ModelFraming& framing, float aspect)
{
    const double halfY = 0.5 * viewerFieldOfViewY * degreesToRadians;
    const double halfX = std::atan(std::tan(halfY) * aspect);
    const double half = std::min(halfX, halfY);
    return float(framing.radius * viewerFramingMargin / std::sin(half));
}

float minViewerDistance(const ModelFraming& framing)
{
    return framing.radius * viewerMinDistanceShare;
}

float maxViewerDistance(const ModelFraming& framing, float aspect)
{
    return framedDistance(framing, aspect) * viewerMaxDistanceFactor;
}

ViewerCamera framedCamera(const ModelFraming& framing, float aspect, const ViewerOpening& opening)
{
    ViewerCamera camera;
    // The bounding sphere looks the same from every side, so the framed distance does not depend on the view.
    camera.angleX = wrapDegrees(opening.pitch);
    camera.angleY = wrapDegrees(viewerFrontAngleY + opening.yaw);
    camera.distance = framedDistance(framing, aspect);
    return camera;
}

ClipPlanes clipPlanes(const ViewerCamera& camera, const ModelFraming& framing)
{
    // A little slack each way so that a vertex exactly on the sphere is not lost to rounding.
    const float zFar = (camera.distance + framing.radius) * 1.01f;
    const float nearest = (camera.distance - framing.radius) * 0.99f;
    // With the eye inside or against the sphere only what lies almost at the eye is given up.
    return {std::max(nearest, zFar / viewerMaxDepthRatio), zFar};
}

void viewerModelview(const ViewerCamera& camera, const ModelFraming& framing, float out[16])
{
    const double ax = camera.angleX * degreesToRadians;
    const double ay = camera.angleY * degreesToRadians;
    const double cx = std::cos(ax), sx = std::sin(ax);
    const double cy = std::cos(ay), sy = std::sin(ay);
    // Rotation about X times rotation about Y, row by row.
    const double rotation[3][3] = {
        {cy, 0.0, sy},
        {sx * sy, cx, -sx * cy},
        {-cx * sy, sx, cx * cy},
    };
    const double centre[3] = {framing.centre.x, framing.centre.y, framing.centre.z};
    for (int row = 0; row < 3; ++row) {
        double moved = 0.0;
        for (int column = 0; column < 3; ++column) {
            out[column * 4 + row] = float(rotation[row][column]);
            moved -= rotation[row][column] * centre[column];
        }
        out[12 + row] = float(row == 2 ? moved - camera.distance : moved);
        out[row * 4 + 3] = 0.0f;
    }
    out[15] = 1.0f;
}

ViewerProjection viewerProjection(const ViewerState& state)
{
    const ClipPlanes planes = clipPlanes(state.camera, state.framing);
    ViewerProjection projection;
    projection.fovY = viewerFieldOfViewY;
    projection.aspect = double(std::max(state.width, 1)) / double(std::max(state.height, 1));
    projection.zNear = planes.zNear;
    projection.zFar = planes.zFar;
    return projection;
}

void setViewerModels(ViewerState& state, const Md2Model* body, const Md2Model* weapon, int32_t firstFrame,
                     int32_t lastFrame)
{
    state.framing = frameModels(body, weapon, firstFrame, lastFrame);
    state.shownReach = state.framing.radius;
    resetViewerCamera(state);
}

void resetViewerCamera(ViewerState& state)
{
    state.camera = framedCamera(state.framing, viewerAspect(state.width, state.height), state.opening);
}

void handleViewerEvent(ViewerState& state, const ViewerEvent& event)
{
    const int key = static_cast<int>(event.key);
    const bool knownKey = key > 0 && key < viewerKeyCount;
    switch (event.kind) {
    case ViewerEventKind::keyDown:
        // Auto-repeat arrives as more key-downs of a key already held: the first one alone counts.
        if (state.focused && knownKey && !state.held[key]) {
            state.held[key] = true;
            pressKey(state, event.key);
        }
        break;
    case ViewerEventKind::keyUp:
        if (knownKey) {
            state.held[key] = false;
        }
        break;
    case ViewerEventKind::buttonDown:
        if (event.button == 1) {
            state.dragging = true;
            state.dragX = event.x;
            state.dragY = event.y;
        }
        break;
    case ViewerEventKind::buttonUp:
        if (event.button == 1) {
            state.dragging = false;
        }
        break;
    case ViewerEventKind::mouseMove:
        if (state.dragging) {
            // Dragging right brings the model's near side to the right; dragging down brings it down.
            state.camera.angleY =
                wrapDegrees(state.camera.angleY + float(event.x - state.dragX) * viewerDragDegreesPerPixel);
            state.camera.angleX =
                wrapDegrees(state.camera.angleX + float(event.y - state.dragY) * viewerDragDegreesPerPixel);
            state.dragX = event.x;
            state.dragY = event.y;
        }
        break;
    case ViewerEventKind::wheel:
        if (std::isfinite(event.wheel) && event.wheel != 0.0f) {
            moveCamera(state, state.camera.distance * std::pow(viewerWheelFactor, event.wheel));
        }
        break;
    case ViewerEventKind::resized:
        state.width = std::max(event.width, 1);
        state.height = std::max(event.height, 1);
        if (state.camera.framed) {
            state.camera.distance = framedDistance(state.framing, viewerAspect(state.width, state.height));
        } else {
            clampDistance(state);
        }
        break;
    case ViewerEventKind::focusLost:
        state.focused = false;
        releaseEverything(state);
        break;
    case ViewerEventKind::focusGained:
        state.focused = true;
        break;
    case ViewerEventKind::fileDropped:
        if (!event.path.empty()) {
            state.requests.droppedPaths.push_back(event.path);
        }
        break;
    case ViewerEventKind::closeRequested:
        state.requests.quit = true;
        break;
    }
}

void advanceViewer(ViewerState& state, double seconds)
{
    if (!(seconds > 0.0)) {
        return;
    }
    const float step = float(std::min(seconds, viewerMaxTimeStep));
    const float turn = viewerTurnSpeed * step;
    float turnX = 0.0f;
    float turnY = 0.0f;
    // The same directions as the fixed program's keys: Up tips the top toward the eye, Right turns to the right.
    turnX += isHeld(state, ViewerKey::up) ? turn : 0.0f;
    turnX -= isHeld(state, ViewerKey::down) ? turn : 0.0f;
    turnY -= isHeld(state, ViewerKey::left) ? turn : 0.0f;
    turnY += isHeld(state, ViewerKey::right) ? turn : 0.0f;
    state.camera.angleX = wrapDegrees(state.camera.angleX + turnX);
    state.camera.angleY = wrapDegrees(state.camera.angleY + turnY);

    float move = 0.0f;
    move -= isHeld(state, ViewerKey::a) ? viewerMoveSpeed * state.framing.radius * step : 0.0f;
    move += isHeld(state, ViewerKey::z) ? viewerMoveSpeed * state.framing.radius * step : 0.0f;
    if (move != 0.0f) {
        moveCamera(state, state.camera.distance + move);
    }
}

void clearViewerRequests(ViewerState& state)
{
    state.requests = ViewerRequests{};
}
