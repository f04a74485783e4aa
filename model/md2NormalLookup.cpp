// A vertex's normal as the file stores it: smooth normals summed from the triangles' face vectors, and the nearest
// of the format's 162 found through a cube-map grid of candidates rather than a scan. See md2Writer.h.
#include <algorithm>
#include <cmath>
#include <vector>

#include "model/md2Simd.h"
#include "model/md2Writer.h"

namespace {

inline Vec3 minus(const Vec3& a, const Vec3& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

inline Vec3 cross(const Vec3& a, const Vec3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// ---- nearest of the 162 normals ----

// The score a normal gets against md2VertexNormals[i]; the one expression every lookup uses, so a lookup over
// candidates picks exactly what a scan of the whole table picks.
inline float normalScore(const Vec3& n, int i)
{
    return n.x * md2VertexNormals[i][0] + n.y * md2VertexNormals[i][1] + n.z * md2VertexNormals[i][2];
}

// The highest-scoring index among candidates, which are in increasing order; the first of equal scores wins.
uint8_t nearestNormalAmong(const Vec3& n, const uint8_t* begin, const uint8_t* end)
{
    uint8_t best = 0;
    float bestScore = -INFINITY;
    for (const uint8_t* at = begin; at != end; ++at) {
        const float score = normalScore(n, *at);
        if (score > bestScore) {
            bestScore = score;
            best = *at;
        }
    }
    return best;
}

struct NormalIndices {
    uint8_t index[md2NormalCount] = {};
    constexpr NormalIndices()
    {
        for (int i = 0; i < md2NormalCount; ++i) {
            index[i] = uint8_t(i);
        }
    }
};
constexpr NormalIndices allNormalIndices;
const uint8_t* const allNormals = allNormalIndices.index;

// Directions as a cube map: the face of the largest component (+X, -X, +Y, -Y, +Z, -Z), and on it the other two
// components over the largest, each from -1 to 1 across gridSide cells. Every cell lists the normals that can
// score highest for some direction in it, so a lookup scores a handful rather than 162.
constexpr int gridSide = 16;

// Cells with up to four candidates (every cell has, on this grid) also keep them as four lanes: their indices and
// their x, y and z, the last candidate repeated, which changes no winner since a repeat never scores higher.
struct FourCandidates {
    float x[4];
    float y[4];
    float z[4];
    uint8_t index[4];
};

struct NormalGrid {
    std::vector<uint16_t> start;  // per cell, where its candidates begin; one more closes the last
    std::vector<uint8_t> candidates;
    std::vector<FourCandidates> four;  // per cell; empty when some cell has more than four
};

// The face and the two quotients are chosen rather than branched to, since neighbouring normals of a model turn
// from face to face unpredictably; the divisions are the same either way.
inline int normalCell(const Vec3& n)
{
    const float ax = std::fabs(n.x);
    const float ay = std::fabs(n.y);
    const float az = std::fabs(n.z);
    const bool onX = ax >= ay && ax >= az;
    const bool onY = !onX && ay >= az;
    const bool onZ = !onX && !onY;
    const float major = onX ? ax : (onY ? ay : az);
    const float along = onX ? n.x : (onY ? n.y : n.z);
    const int face = (onX ? 0 : (onY ? 2 : 4)) + (along < 0.0f ? 1 : 0);
    const float u = (onX ? n.y : n.x) / major;
    const float v = (onZ ? n.y : n.z) / major;
    const int column = std::min(gridSide - 1, int((u + 1.0f) * (0.5f * gridSide)));
    const int row = std::min(gridSide - 1, int((v + 1.0f) * (0.5f * gridSide)));
    return (face * gridSide + row) * gridSide + column;
}

// A cell's candidates: every direction d in it lies within angle r of the cell's centre c, so its score against
// normal N (length |N|, at angle t from c) lies between |N| cos(t + r) and |N| cos(max(0, t - r)). A normal whose
// highest possible score falls below some normal's lowest cannot win anywhere in the cell. The cell is taken a
// little wider than the lookup's arithmetic puts it, and the scores compared with a margin far above the float
// rounding of a score (a few parts in ten million of the direction's length), so the winner is never left out.
NormalGrid buildNormalGrid()
{
    constexpr double widen = 1.0e-4;
    constexpr double margin = 1.0e-4;
    NormalGrid grid;
    grid.start.reserve(6 * gridSide * gridSide + 1);
    double length[md2NormalCount];
    double unit[md2NormalCount][3];
    for (int i = 0; i < md2NormalCount; ++i) {
        const float* n = md2VertexNormals[i];
        length[i] = std::sqrt(double(n[0]) * n[0] + double(n[1]) * n[1] + double(n[2]) * n[2]);
        for (int a = 0; a < 3; ++a) {
            unit[i][a] = n[a] / length[i];
        }
    }
    auto direction = [](int face, double u, double v, double out[3]) {
        const int major = face / 2;
        out[major] = face % 2 != 0 ? -1.0 : 1.0;
        out[major == 0 ? 1 : 0] = u;
        out[major == 2 ? 1 : 2] = v;
        const double scale = 1.0 / std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
        for (int a = 0; a < 3; ++a) {
            out[a] *= scale;
        }
    };
    const double step = 2.0 / gridSide;
    for (int face = 0; face < 6; ++face) {
        for (int row = 0; row < gridSide; ++row) {
            for (int column = 0; column < gridSide; ++column) {
                const double u0 = -1.0 + column * step - widen;
                const double v0 = -1.0 + row * step - widen;
                double centre[3];
                direction(face, u0 + step / 2 + widen, v0 + step / 2 + widen, centre);
                // The cell's directions form a convex patch, so the farthest from the centre is a corner.
                double cosRadius = 1.0;
                for (int k = 0; k < 4; ++k) {
                    double corner[3];
                    direction(face, u0 + (k & 1) * (step + 2 * widen), v0 + (k >> 1) * (step + 2 * widen), corner);
                    cosRadius =
                        std::min(cosRadius, centre[0] * corner[0] + centre[1] * corner[1] + centre[2] * corner[2]);
                }
                const double sinRadius = std::sqrt(std::max(0.0, 1.0 - cosRadius * cosRadius));
                // Only normals within twice the radius (and a hundredth of a radian, which keeps the rest over
                // a thousand times the rounding below the nearest one's lowest) of the normal nearest the centre
                // can score highest in the cell; the others are left out before the exact test.
                double c[md2NormalCount];
                double nearest = -1.0;
                for (int i = 0; i < md2NormalCount; ++i) {
                    c[i] =
                        std::clamp(centre[0] * unit[i][0] + centre[1] * unit[i][1] + centre[2] * unit[i][2], -1.0, 1.0);
                    nearest = std::max(nearest, c[i]);
                }
                const double reach = std::acos(nearest) + 2.0 * std::acos(cosRadius) + 1.0e-2;
                const double cosReach = reach >= 3.14 ? -1.0 : std::cos(reach);
                double low[md2NormalCount];
                double high[md2NormalCount];
                double bestLow = -INFINITY;
                for (int i = 0; i < md2NormalCount; ++i) {
                    if (c[i] < cosReach) {
                        continue;
                    }
                    const double sine = std::sqrt(std::max(0.0, 1.0 - c[i] * c[i]));
                    high[i] = length[i] * (c[i] >= cosRadius ? 1.0 : c[i] * cosRadius + sine * sinRadius);
                    low[i] = length[i] * (c[i] <= -cosRadius ? -1.0 : c[i] * cosRadius - sine * sinRadius);
                    bestLow = std::max(bestLow, low[i]);
                }
                grid.start.push_back(uint16_t(grid.candidates.size()));
                for (int i = 0; i < md2NormalCount; ++i) {
                    if (c[i] >= cosReach && high[i] >= bestLow - margin) {
                        grid.candidates.push_back(uint8_t(i));
                    }
                }
            }
        }
    }
    grid.start.push_back(uint16_t(grid.candidates.size()));
    const size_t cells = grid.start.size() - 1;
    grid.four.resize(cells);
    for (size_t cell = 0; cell < cells; ++cell) {
        const int begin = grid.start[cell];
        const int count = grid.start[cell + 1] - begin;
        if (count > 4) {
            grid.four.clear();
            break;
        }
        for (int k = 0; k < 4; ++k) {
            const uint8_t index = grid.candidates[size_t(begin + std::min(k, count - 1))];
            FourCandidates& four = grid.four[cell];
            four.index[k] = index;
            four.x[k] = md2VertexNormals[index][0];
            four.y[k] = md2VertexNormals[index][1];
            four.z[k] = md2VertexNormals[index][2];
        }
    }
    return grid;
}

const NormalGrid& normalGrid()
{
    static const NormalGrid grid = buildNormalGrid();
    return grid;
}

#if defined(BREVANT_MD2_SIMD)
// A cell's four candidates scored at once, each as normalScore does, against the normal's x, y and z (each in
// every lane); then the first lane holding the highest, which is the first candidate in order to reach it, as the
// scan keeps it.
__attribute__((always_inline)) inline uint8_t nearestOfFour(const FourCandidates& four, __m128 x, __m128 y, __m128 z)
{
    const __m128 scores =
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, _mm_loadu_ps(four.x)), _mm_mul_ps(y, _mm_loadu_ps(four.y))),
                   _mm_mul_ps(z, _mm_loadu_ps(four.z)));
    __m128 highest = _mm_max_ps(scores, _mm_shuffle_ps(scores, scores, _MM_SHUFFLE(1, 0, 3, 2)));
    highest = _mm_max_ps(highest, _mm_shuffle_ps(highest, highest, _MM_SHUFFLE(2, 3, 0, 1)));
    const int lanes = _mm_movemask_ps(_mm_cmpeq_ps(scores, highest));
    return four.index[lanes != 0 ? __builtin_ctz(unsigned(lanes)) : 0];
}
#endif

// Outside this range the products can overflow, or underflow into ties, which the cells' margin does not cover;
// such normals (zero and not-a-number among them) are scored against the whole table. A component that is not a
// number (an overflowing sum gives one) is not seen by the largest, so each is tested.
inline bool gridCovers(const Vec3& normal)
{
    const float largest = std::max(std::max(std::fabs(normal.x), std::fabs(normal.y)), std::fabs(normal.z));
    const bool numbers = (normal.x == normal.x) & (normal.y == normal.y) & (normal.z == normal.z);
    return numbers & (largest >= 1.0e-30f) & (largest <= 1.0e30f);
}

// The nearest normal scored one candidate at a time: the reference the four-lane scoring must match.
uint8_t nearestNormalInScalar(const NormalGrid& grid, const Vec3& normal)
{
    if (!gridCovers(normal)) {
        return nearestNormalAmong(normal, allNormals, allNormals + md2NormalCount);
    }
    const int cell = normalCell(normal);
    return nearestNormalAmong(normal, grid.candidates.data() + grid.start[size_t(cell)],
                              grid.candidates.data() + grid.start[size_t(cell) + 1]);
}

__attribute__((always_inline)) inline uint8_t nearestNormalIn(const NormalGrid& grid, const Vec3& normal)
{
#if defined(BREVANT_MD2_SIMD)
    if (!grid.four.empty() && gridCovers(normal)) {
        return nearestOfFour(grid.four[size_t(normalCell(normal))], _mm_set1_ps(normal.x), _mm_set1_ps(normal.y),
                             _mm_set1_ps(normal.z));
    }
#endif
    return nearestNormalInScalar(grid, normal);
}

// nearestNormalIn for count vectors of four floats each (the fourth ignored), each index written to
// out[4 * v + 3]. With SSE2 the cells of four vectors are found at once, each lane with the operations normalCell
// uses, so each lands in the same cell; a lane the cells do not cover is scored against the whole table.
void nearestNormals(const NormalGrid& grid, const float* vectors, size_t count, uint8_t* out)
{
    size_t v = 0;
#if defined(BREVANT_MD2_SIMD)
    static_assert(gridSide == 16, "a cell's number is put together by shifts of four bits");
    if (!grid.four.empty()) {
        const __m128 signBit = _mm_set1_ps(-0.0f);
        const __m128 zero = _mm_setzero_ps();
        const __m128 one = _mm_set1_ps(1.0f);
        const __m128 half = _mm_set1_ps(0.5f * gridSide);
        const __m128i last = _mm_set1_epi32(gridSide - 1);
        for (; v + 4 <= count; v += 4) {
            const __m128 lanes[4] = {_mm_loadu_ps(vectors + 4 * v), _mm_loadu_ps(vectors + 4 * v + 4),
                                     _mm_loadu_ps(vectors + 4 * v + 8), _mm_loadu_ps(vectors + 4 * v + 12)};
            __m128 x = lanes[0];
            __m128 y = lanes[1];
            __m128 z = lanes[2];
            __m128 unused = lanes[3];
            _MM_TRANSPOSE4_PS(x, y, z, unused);
            const __m128 ax = _mm_andnot_ps(signBit, x);
            const __m128 ay = _mm_andnot_ps(signBit, y);
            const __m128 az = _mm_andnot_ps(signBit, z);
            const __m128 largest = _mm_max_ps(_mm_max_ps(ax, ay), az);
            const __m128 numbers = _mm_and_ps(_mm_and_ps(_mm_cmpeq_ps(x, x), _mm_cmpeq_ps(y, y)), _mm_cmpeq_ps(z, z));
            const __m128 inRange =
                _mm_and_ps(_mm_cmpge_ps(largest, _mm_set1_ps(1.0e-30f)), _mm_cmple_ps(largest, _mm_set1_ps(1.0e30f)));
            const int covered = _mm_movemask_ps(_mm_and_ps(numbers, inRange));
            const __m128 onX = _mm_and_ps(_mm_cmpge_ps(ax, ay), _mm_cmpge_ps(ax, az));
            const __m128 onY = _mm_andnot_ps(onX, _mm_cmpge_ps(ay, az));
            const __m128 onZ = _mm_andnot_ps(_mm_or_ps(onX, onY), _mm_castsi128_ps(_mm_set1_epi32(-1)));
            const __m128 major = md2SelectLanes(onX, ax, md2SelectLanes(onY, ay, az));
            const __m128 along = md2SelectLanes(onX, x, md2SelectLanes(onY, y, z));
            const __m128i face = _mm_add_epi32(
                md2SelectLanes(_mm_castps_si128(onX), _mm_setzero_si128(),
                               md2SelectLanes(_mm_castps_si128(onY), _mm_set1_epi32(2), _mm_set1_epi32(4))),
                _mm_srli_epi32(_mm_castps_si128(_mm_cmplt_ps(along, zero)), 31));
            const __m128 u = _mm_div_ps(md2SelectLanes(onX, y, x), major);
            const __m128 w = _mm_div_ps(md2SelectLanes(onZ, y, z), major);
            __m128i column = _mm_cvttps_epi32(_mm_mul_ps(_mm_add_ps(u, one), half));
            __m128i row = _mm_cvttps_epi32(_mm_mul_ps(_mm_add_ps(w, one), half));
            column = md2SelectLanes(_mm_cmpgt_epi32(column, last), last, column);
            row = md2SelectLanes(_mm_cmpgt_epi32(row, last), last, row);
            alignas(16) int32_t cells[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(cells),
                            _mm_add_epi32(_mm_slli_epi32(_mm_add_epi32(_mm_slli_epi32(face, 4), row), 4), column));
            for (int k = 0; k < 4; ++k) {
                const __m128 n = lanes[k];
                out[4 * (v + size_t(k)) + 3] =
                    (covered >> k & 1) != 0
                        ? nearestOfFour(grid.four[size_t(cells[k])], _mm_shuffle_ps(n, n, _MM_SHUFFLE(0, 0, 0, 0)),
                                        _mm_shuffle_ps(n, n, _MM_SHUFFLE(1, 1, 1, 1)),
                                        _mm_shuffle_ps(n, n, _MM_SHUFFLE(2, 2, 2, 2)))
                        : nearestNormalIn(grid, {vectors[4 * (v + size_t(k))], vectors[4 * (v + size_t(k)) + 1],
                                                 vectors[4 * (v + size_t(k)) + 2]});
            }
        }
    }
#endif
    for (; v < count; ++v) {
        out[4 * v + 3] = nearestNormalIn(grid, {vectors[4 * v], vectors[4 * v + 1], vectors[4 * v + 2]});
    }
}

}  // namespace

void nearestMd2NormalsIntoScalar(const float* vectors, size_t count, uint8_t* out)
{
    const NormalGrid& grid = normalGrid();
    for (size_t v = 0; v < count; ++v) {
        out[4 * v + 3] = nearestNormalInScalar(grid, {vectors[4 * v], vectors[4 * v + 1], vectors[4 * v + 2]});
    }
}

void warmMd2NormalLookup()
{
    normalGrid();
}

void nearestMd2NormalsInto(const float* vectors, size_t count, uint8_t* out)
{
    nearestNormals(normalGrid(), vectors, count, out);
}

Md2Incidence md2IncidenceOf(const std::vector<int32_t>& weldedCorners, size_t written)
{
    Md2Incidence incidence;
    incidence.start.assign(written + 1, 0);
    for (const int32_t w : weldedCorners) {
        ++incidence.start[size_t(w) + 1];
    }
    for (size_t w = 0; w < written; ++w) {
        incidence.start[w + 1] += incidence.start[w];
    }
    std::vector<int32_t> next(incidence.start.begin(), incidence.start.end() - 1);
    incidence.triangle.resize(weldedCorners.size());
    for (size_t c = 0; c < weldedCorners.size(); ++c) {
        incidence.triangle[size_t(next[size_t(weldedCorners[c])]++)] = int32_t(c / 3);
    }
    return incidence;
}

void md2FaceVectorsScalar(const std::vector<int32_t>& corners, const Vec3* pose, size_t count, float* faces)
{
    (void)count;
    for (size_t t = 0; 3 * t < corners.size(); ++t) {
        const int32_t* source = corners.data() + 3 * t;
        const Vec3& a = pose[source[0]];
        const Vec3 face = cross(minus(pose[source[2]], a), minus(pose[source[1]], a));
        faces[4 * t] = face.x;
        faces[4 * t + 1] = face.y;
        faces[4 * t + 2] = face.z;
        faces[4 * t + 3] = 0.0f;
    }
}

void md2FaceVectors(const std::vector<int32_t>& corners, const Vec3* pose, size_t count, float* faces)
{
#if defined(BREVANT_MD2_SIMD)
    for (size_t t = 0; 3 * t < corners.size(); ++t) {
        const int32_t* source = corners.data() + 3 * t;
        const __m128 a = md2LoadPosition(pose, size_t(source[0]), count);
        const __m128 u = _mm_sub_ps(md2LoadPosition(pose, size_t(source[2]), count), a);
        const __m128 w = _mm_sub_ps(md2LoadPosition(pose, size_t(source[1]), count), a);
        // Lanes (y, z, x) and (z, x, y) of each, so lane by lane it is u.y * w.z - u.z * w.y and its turns.
        const __m128 uYzx = _mm_shuffle_ps(u, u, _MM_SHUFFLE(3, 0, 2, 1));
        const __m128 uZxy = _mm_shuffle_ps(u, u, _MM_SHUFFLE(3, 1, 0, 2));
        const __m128 wYzx = _mm_shuffle_ps(w, w, _MM_SHUFFLE(3, 0, 2, 1));
        const __m128 wZxy = _mm_shuffle_ps(w, w, _MM_SHUFFLE(3, 1, 0, 2));
        _mm_storeu_ps(faces + 4 * t, _mm_sub_ps(_mm_mul_ps(uYzx, wZxy), _mm_mul_ps(uZxy, wYzx)));
    }
#else
    md2FaceVectorsScalar(corners, pose, count, faces);
#endif
}

void md2SmoothNormalsScalar(const Md2Incidence& incidence, const float* faces, float* smooth)
{
    const size_t written = incidence.start.size() - 1;
    const int32_t* triangle = incidence.triangle.data();
    for (size_t w = 0; w < written; ++w) {
        float sum[3] = {0.0f, 0.0f, 0.0f};
        for (int32_t i = incidence.start[w]; i < incidence.start[w + 1]; ++i) {
            for (int a = 0; a < 3; ++a) {
                sum[a] += faces[4 * size_t(triangle[i]) + size_t(a)];
            }
        }
        std::copy(sum, sum + 3, smooth + 4 * w);
        smooth[4 * w + 3] = 0.0f;
    }
}

// Each vertex's sum is its own, so the sums of neighbours do not wait on one another.
void md2SmoothNormals(const Md2Incidence& incidence, const float* faces, float* smooth)
{
#if defined(BREVANT_MD2_SIMD)
    const size_t written = incidence.start.size() - 1;
    const int32_t* triangle = incidence.triangle.data();
    for (size_t w = 0; w < written; ++w) {
        __m128 sum = _mm_setzero_ps();
        for (int32_t i = incidence.start[w]; i < incidence.start[w + 1]; ++i) {
            sum = _mm_add_ps(sum, _mm_loadu_ps(faces + 4 * size_t(triangle[i])));
        }
        _mm_storeu_ps(smooth + 4 * w, sum);
    }
#else
    md2SmoothNormalsScalar(incidence, faces, smooth);
#endif
}

void nearestMd2Normals(const Vec3* normals, size_t count, uint8_t* out)
{
    std::vector<float> vectors(4 * count);
    for (size_t v = 0; v < count; ++v) {
        vectors[4 * v] = normals[v].x;
        vectors[4 * v + 1] = normals[v].y;
        vectors[4 * v + 2] = normals[v].z;
    }
    std::vector<uint8_t> indices(4 * count);
    nearestNormals(normalGrid(), vectors.data(), count, indices.data());
    for (size_t v = 0; v < count; ++v) {
        out[v] = indices[4 * v + 3];
    }
}

uint8_t nearestMd2Normal(const Vec3& normal)
{
    return nearestNormalIn(normalGrid(), normal);
}
