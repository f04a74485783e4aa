// A vertex's normal as the file stores it: smooth normals summed from the triangles' face vectors, and the nearest
// of the format's 162 found through a cube-map grid of candidates rather than a scan. See md2Writer.h.
#include <algorithm>
#include <cmath>
#include <vector>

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

struct NormalGrid {
    std::vector<uint16_t> start;  // per cell, where its candidates begin; one more closes the last
    std::vector<uint8_t> candidates;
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

// The table's normals as unit directions in double, and their lengths.
struct UnitNormals {
    double length[md2NormalCount];
    double unit[md2NormalCount][3];
};

UnitNormals unitNormals()
{
    UnitNormals u;
    for (int i = 0; i < md2NormalCount; ++i) {
        const float* n = md2VertexNormals[i];
        u.length[i] = std::sqrt(double(n[0]) * n[0] + double(n[1]) * n[1] + double(n[2]) * n[2]);
        for (int a = 0; a < 3; ++a) {
            u.unit[i][a] = n[a] / u.length[i];
        }
    }
    return u;
}

// The unit direction at (u, v) on a cube face.
void faceDirection(int face, double u, double v, double out[3])
{
    const int major = face / 2;
    out[major] = face % 2 != 0 ? -1.0 : 1.0;
    out[major == 0 ? 1 : 0] = u;
    out[major == 2 ? 1 : 2] = v;
    const double scale = 1.0 / std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
    for (int a = 0; a < 3; ++a) {
        out[a] *= scale;
    }
}

constexpr double cellWiden = 1.0e-4;
constexpr double scoreMargin = 1.0e-4;

// A cell's candidates: every direction d in it lies within angle r of the cell's centre c, so its score against
// normal N (length |N|, at angle t from c) lies between |N| cos(t + r) and |N| cos(max(0, t - r)). A normal whose
// highest possible score falls below some normal's lowest cannot win anywhere in the cell. The cell is taken a
// little wider than the lookup's arithmetic puts it, and the scores compared with a margin far above the float
// rounding of a score (a few parts in ten million of the direction's length), so the winner is never left out.
void addCellCandidates(const UnitNormals& normals, int face, int row, int column, std::vector<uint8_t>& candidates)
{
    const double step = 2.0 / gridSide;
    const double u0 = -1.0 + column * step - cellWiden;
    const double v0 = -1.0 + row * step - cellWiden;
    double centre[3];
    faceDirection(face, u0 + step / 2 + cellWiden, v0 + step / 2 + cellWiden, centre);
    // The cell's directions form a convex patch, so the farthest from the centre is a corner.
    double cosRadius = 1.0;
    for (int k = 0; k < 4; ++k) {
        double corner[3];
        faceDirection(face, u0 + (k & 1) * (step + 2 * cellWiden), v0 + (k >> 1) * (step + 2 * cellWiden), corner);
        cosRadius = std::min(cosRadius, centre[0] * corner[0] + centre[1] * corner[1] + centre[2] * corner[2]);
    }
    const double sinRadius = std::sqrt(std::max(0.0, 1.0 - cosRadius * cosRadius));
    // Only normals within twice the radius (and a hundredth of a radian, which keeps the rest over a thousand
    // times the rounding below the nearest one's lowest) of the normal nearest the centre can score highest in the
    // cell; the others are left out before the exact test.
    double c[md2NormalCount];
    double nearest = -1.0;
    for (int i = 0; i < md2NormalCount; ++i) {
        const double* unit = normals.unit[i];
        c[i] = std::clamp(centre[0] * unit[0] + centre[1] * unit[1] + centre[2] * unit[2], -1.0, 1.0);
        nearest = std::max(nearest, c[i]);
    }
    const double reach = std::acos(nearest) + 2.0 * std::acos(cosRadius) + 1.0e-2;
    const double cosReach = reach >= 3.14 ? -1.0 : std::cos(reach);
    double high[md2NormalCount];
    double bestLow = -INFINITY;
    for (int i = 0; i < md2NormalCount; ++i) {
        if (c[i] < cosReach) {
            continue;
        }
        const double sine = std::sqrt(std::max(0.0, 1.0 - c[i] * c[i]));
        high[i] = normals.length[i] * (c[i] >= cosRadius ? 1.0 : c[i] * cosRadius + sine * sinRadius);
        const double low = normals.length[i] * (c[i] <= -cosRadius ? -1.0 : c[i] * cosRadius - sine * sinRadius);
        bestLow = std::max(bestLow, low);
    }
    for (int i = 0; i < md2NormalCount; ++i) {
        if (c[i] >= cosReach && high[i] >= bestLow - scoreMargin) {
            candidates.push_back(uint8_t(i));
        }
    }
}

NormalGrid buildNormalGrid()
{
    const UnitNormals normals = unitNormals();
    NormalGrid grid;
    grid.start.reserve(6 * gridSide * gridSide + 1);
    for (int face = 0; face < 6; ++face) {
        for (int row = 0; row < gridSide; ++row) {
            for (int column = 0; column < gridSide; ++column) {
                grid.start.push_back(uint16_t(grid.candidates.size()));
                addCellCandidates(normals, face, row, column, grid.candidates);
            }
        }
    }
    grid.start.push_back(uint16_t(grid.candidates.size()));
    return grid;
}

const NormalGrid& normalGrid()
{
    static const NormalGrid grid = buildNormalGrid();
    return grid;
}

// Outside this range the products can overflow, or underflow into ties, which the cells' margin does not cover;
// such normals (zero and not-a-number among them) are scored against the whole table. A component that is not a
// number (an overflowing sum gives one) is not seen by the largest, so each is tested.
inline bool gridCovers(const Vec3& normal)
{
    const float largest = std::max(std::max(std::fabs(normal.x), std::fabs(normal.y)), std::fabs(normal.z));
    const bool numbers = (normal.x == normal.x) & (normal.y == normal.y) & (normal.z == normal.z);
    return numbers & (largest >= 1.0e-30f) & (largest <= 1.0e30f);
}

// The nearest normal: the cell's candidates scored one at a time.
uint8_t nearestNormalIn(const NormalGrid& grid, const Vec3& normal)
{
    if (!gridCovers(normal)) {
        return nearestNormalAmong(normal, allNormals, allNormals + md2NormalCount);
    }
    const int cell = normalCell(normal);
    return nearestNormalAmong(normal, grid.candidates.data() + grid.start[size_t(cell)],
                              grid.candidates.data() + grid.start[size_t(cell) + 1]);
}

}  // namespace

void nearestMd2NormalsInto(const float* vectors, size_t count, uint8_t* out)
{
    const NormalGrid& grid = normalGrid();
    for (size_t v = 0; v < count; ++v) {
        out[4 * v + 3] = nearestNormalIn(grid, {vectors[4 * v], vectors[4 * v + 1], vectors[4 * v + 2]});
    }
}

void warmMd2NormalLookup()
{
    normalGrid();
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

void md2FaceVectors(const std::vector<int32_t>& corners, const Vec3* pose, float* faces)
{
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

void md2SmoothNormals(const Md2Incidence& incidence, const float* faces, float* smooth)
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

void nearestMd2Normals(const Vec3* normals, size_t count, uint8_t* out)
{
    std::vector<float> vectors(4 * count);
    for (size_t v = 0; v < count; ++v) {
        vectors[4 * v] = normals[v].x;
        vectors[4 * v + 1] = normals[v].y;
        vectors[4 * v + 2] = normals[v].z;
    }
    std::vector<uint8_t> indices(4 * count);
    nearestMd2NormalsInto(vectors.data(), count, indices.data());
    for (size_t v = 0; v < count; ++v) {
        out[v] = indices[4 * v + 3];
    }
}

uint8_t nearestMd2Normal(const Vec3& normal)
{
    return nearestNormalIn(normalGrid(), normal);
}
