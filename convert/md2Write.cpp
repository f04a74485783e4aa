// MD2 bytes from the neutral keyframed mesh; see md2Write.h.
#include "convert/md2Write.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/unsetAllocator.h"
#include "base/workers.h"

namespace {

constexpr int32_t headerBytes = 68;
constexpr int32_t skinNameBytes = 64;
constexpr int32_t frameHeadBytes = 40;

// Keyframes are independent of one another, so the per-keyframe work runs on two workers, in chunks (taken in
// turn, so a busy processor takes fewer); body(chunk, first, end) gets keyframes first to end - 1.
template <typename Body>
void eachFrameChunk(size_t frames, int chunks, const Body& body)
{
    struct Context {
        const Body* body;
        size_t frames;
        int chunks;
    } context{&body, frames, chunks};
    runOnWorkers(
        2, chunks,
        [](int chunk, void* pointer) {
            const Context& c = *static_cast<const Context*>(pointer);
            (*c.body)(chunk, c.frames * size_t(chunk) / size_t(c.chunks),
                      c.frames * size_t(chunk + 1) / size_t(c.chunks));
        },
        &context);
}

bool refuse(std::string& reason, const char* format, long long a, long long b = 0)
{
    char text[200];
    std::snprintf(text, sizeof text, format, a, b);
    reason = text;
    return false;
}

void putU32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        out.push_back(uint8_t(value >> (8 * i)));
    }
}

void putS32(std::vector<uint8_t>& out, int32_t value)
{
    putU32(out, uint32_t(value));
}

void putS16(std::vector<uint8_t>& out, int32_t value)
{
    out.push_back(uint8_t(uint32_t(value)));
    out.push_back(uint8_t(uint32_t(value) >> 8));
}

void putF32At(uint8_t* at, float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 4; ++i) {
        at[i] = uint8_t(bits >> (8 * i));
    }
}

inline float axis(const Vec3& v, int a)
{
    return a == 0 ? v.x : (a == 1 ? v.y : v.z);
}

struct Box {
    float scale[3] = {};
    float translate[3] = {};
};

#if defined(__SSE2__)
// A position's x, y and z in the first three lanes. Sixteen bytes are read where they lie within the array, so the
// array's last position is copied first.
inline __m128 loadPosition(const Vec3* positions, size_t i, size_t count)
{
    if (i + 1 < count) {
        return _mm_loadu_ps(&positions[i].x);
    }
    return _mm_setr_ps(positions[i].x, positions[i].y, positions[i].z, 0.0f);
}
#endif

Box boxAround(const Vec3* positions, size_t count)
{
    float low[3] = {INFINITY, INFINITY, INFINITY};
    float high[3] = {-INFINITY, -INFINITY, -INFINITY};
#if defined(__SSE2__)
    // minps(a, b) is a < b ? a : b, as std::min(low, a) is, so equal values of either sign keep the same one.
    __m128 lows = _mm_set1_ps(INFINITY);
    __m128 highs = _mm_set1_ps(-INFINITY);
    for (size_t i = 0; i < count; ++i) {
        const __m128 p = loadPosition(positions, i, count);
        lows = _mm_min_ps(p, lows);
        highs = _mm_max_ps(p, highs);
    }
    float lanes[4];
    _mm_storeu_ps(lanes, lows);
    std::copy(lanes, lanes + 3, low);
    _mm_storeu_ps(lanes, highs);
    std::copy(lanes, lanes + 3, high);
#else
    for (size_t i = 0; i < count; ++i) {
        for (int a = 0; a < 3; ++a) {
            low[a] = std::min(low[a], axis(positions[i], a));
            high[a] = std::max(high[a], axis(positions[i], a));
        }
    }
#endif
    Box box;
    for (int a = 0; a < 3; ++a) {
        if (count == 0) {
            low[a] = high[a] = 0.0f;
        }
        box.translate[a] = low[a];
        box.scale[a] = (high[a] - low[a]) / 255.0f;
    }
    return box;
}

// Whether every coordinate is a finite number: a float is not when all its exponent bits are set. Tested four
// coordinates at a time without a branch, a keyframe at a time, so a refusal names the first keyframe that fails.
bool allFinite(const Vec3* positions, size_t count)
{
    const float* values = reinterpret_cast<const float*>(positions);
    const size_t total = 3 * count;
    size_t i = 0;
    bool finite = true;
#if defined(__SSE2__)
    const __m128i exponent = _mm_set1_epi32(0x7f800000);
    __m128i infinite = _mm_setzero_si128();
    for (; i + 4 <= total; i += 4) {
        const __m128i bits = _mm_castps_si128(_mm_loadu_ps(values + i));
        infinite = _mm_or_si128(infinite, _mm_cmpeq_epi32(_mm_and_si128(bits, exponent), exponent));
    }
    finite = _mm_movemask_epi8(infinite) == 0;
#endif
    for (; i < total; ++i) {
        finite = finite && std::isfinite(values[i]);
    }
    return finite;
}

// The byte a reader turns back into the nearest value to coordinate, as readers decode it: float(byte) * scale +
// translate in single precision. Rounding the quotient lands on it or next to it, so the neighbours are tried,
// lowest first, a later one taken only when strictly nearer. error is where the byte lands less coordinate.
inline uint8_t quantise(float coordinate, float scale, float translate, float& error)
{
    if (!(scale > 0.0f)) {
        error = 0.0f * scale + translate - coordinate;
        return 0;
    }
    // floor(quotient + 0.5) clamped to 0-255, as whole-number truncation of the clamped value (not-a-number,
    // from an overflowing box, comes out 0).
    const double half = double(coordinate - translate) / double(scale) + 0.5;
    const int centre = half >= 255.0 ? 255 : (half >= 1.0 ? int(half) : 0);
    // The window is centre and its neighbours within 0-255: two or three bytes from low. Scored all at once and
    // chosen without branches, which the data would mispredict.
    const int low = std::max(0, centre - 1);
    const bool three = centre > 0 && centre < 255;
    const float d0 = float(low) * scale + translate - coordinate;
    const float d1 = float(low + 1) * scale + translate - coordinate;
    const float d2 = float(low + 2) * scale + translate - coordinate;
    const float e0 = std::fabs(d0);
    const float e1 = std::fabs(d1);
    const float e2 = std::fabs(d2);
    // Where no score beats infinity (not-a-number), the centre stays: low or the one after it.
    int best = e0 < INFINITY ? low : centre;
    float bestError = e0 < INFINITY ? e0 : INFINITY;
    error = best == low ? d0 : d1;
    const bool second = e1 < bestError;
    best = second ? low + 1 : best;
    error = second ? d1 : error;
    bestError = second ? e1 : bestError;
    const bool third = three && e2 < bestError;
    best = third ? low + 2 : best;
    error = third ? d2 : error;
    return uint8_t(best);
}

#if defined(__SSE2__)
// What a box quantises with, one value a lane: an axis's own in every lane, or x, y and z in lanes 0-2.
struct QuantiseLanes {
    __m128 scale;
    __m128 translate;
    __m128d scaleLow;  // lanes 0-1 and 2-3 of scale, in double
    __m128d scaleHigh;
    __m128 positive;  // all ones where scale is above 0
};

QuantiseLanes quantiseLanes(__m128 scale, __m128 translate)
{
    return {scale, translate, _mm_cvtps_pd(scale), _mm_cvtps_pd(_mm_movehl_ps(scale, scale)),
            _mm_cmpgt_ps(scale, _mm_setzero_ps())};
}

inline __m128 selectLanes(__m128 mask, __m128 a, __m128 b)
{
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

inline __m128i selectLanes(__m128i mask, __m128i a, __m128i b)
{
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// quantise for four coordinates at once, with the same operations in the same order, so the bytes are the same:
// their bytes (as 32-bit lanes) and errors.
__attribute__((always_inline)) inline void quantiseFour(__m128 c, const QuantiseLanes& box, __m128i& best,
                                                        __m128& error)
{
    const __m128i one = _mm_set1_epi32(1);
    const __m128 offset = _mm_sub_ps(c, box.translate);
    // The centre byte: floor(quotient + 0.5) in double, clamped to 0-255 (maxpd gives its second operand, 0,
    // for not-a-number), then truncated.
    const __m128d half = _mm_set1_pd(0.5);
    __m128d qLow = _mm_add_pd(_mm_div_pd(_mm_cvtps_pd(offset), box.scaleLow), half);
    __m128d qHigh = _mm_add_pd(_mm_div_pd(_mm_cvtps_pd(_mm_movehl_ps(offset, offset)), box.scaleHigh), half);
    qLow = _mm_min_pd(_mm_max_pd(qLow, _mm_setzero_pd()), _mm_set1_pd(255.0));
    qHigh = _mm_min_pd(_mm_max_pd(qHigh, _mm_setzero_pd()), _mm_set1_pd(255.0));
    const __m128i centre = _mm_unpacklo_epi64(_mm_cvttpd_epi32(qLow), _mm_cvttpd_epi32(qHigh));
    const __m128i aboveZero = _mm_cmpgt_epi32(centre, _mm_setzero_si128());
    const __m128i low = _mm_and_si128(_mm_sub_epi32(centre, one), aboveZero);
    const __m128 three = _mm_castsi128_ps(_mm_and_si128(aboveZero, _mm_cmplt_epi32(centre, _mm_set1_epi32(255))));
    const __m128 f0 = _mm_cvtepi32_ps(low);
    const __m128 d0 = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(f0, box.scale), box.translate), c);
    const __m128 d1 =
        _mm_sub_ps(_mm_add_ps(_mm_mul_ps(_mm_add_ps(f0, _mm_set1_ps(1.0f)), box.scale), box.translate), c);
    const __m128 d2 =
        _mm_sub_ps(_mm_add_ps(_mm_mul_ps(_mm_add_ps(f0, _mm_set1_ps(2.0f)), box.scale), box.translate), c);
    const __m128 signBit = _mm_set1_ps(-0.0f);
    const __m128 e0 = _mm_andnot_ps(signBit, d0);
    const __m128 e1 = _mm_andnot_ps(signBit, d1);
    const __m128 e2 = _mm_andnot_ps(signBit, d2);
    const __m128 infinity = _mm_set1_ps(INFINITY);
    const __m128 first = _mm_cmplt_ps(e0, infinity);
    best = selectLanes(_mm_castps_si128(first), low, centre);
    __m128 bestError = selectLanes(first, e0, infinity);
    error = selectLanes(_mm_castsi128_ps(_mm_cmpeq_epi32(best, low)), d0, d1);
    const __m128 second = _mm_cmplt_ps(e1, bestError);
    best = selectLanes(_mm_castps_si128(second), _mm_add_epi32(low, one), best);
    error = selectLanes(second, d1, error);
    bestError = selectLanes(second, e1, bestError);
    const __m128 third = _mm_and_ps(three, _mm_cmplt_ps(e2, bestError));
    best = selectLanes(_mm_castps_si128(third), _mm_add_epi32(low, _mm_set1_epi32(2)), best);
    error = selectLanes(third, d2, error);
    // An axis without extent lands every coordinate on byte 0.
    best = _mm_and_si128(best, _mm_castps_si128(box.positive));
    error = selectLanes(box.positive, error,
                        _mm_sub_ps(_mm_add_ps(_mm_mul_ps(_mm_setzero_ps(), box.scale), box.translate), c));
}
#endif

// A vertex's bytes in one more keyframe (or one more run of keyframes' hash of them) folded into what its bytes so
// far hash to. Welding compares vertices keyframe by keyframe only where these match, so it only has to spread them.
inline uint64_t hashNext(uint64_t hash, uint64_t bytes)
{
    hash = (hash ^ bytes) * 0x9e3779b97f4a7c15ull;
    return hash ^ (hash >> 29);
}

// One keyframe's positions into their bytes, each vertex's three at frameBytes + 3 * v, written in order; each
// vertex's bytes folded into its hash, and the largest squared distance it lands from its pose kept in
// vertexError. With SSE2 four vertices go at once, their x, y and z each in a register; what is left over goes a
// vertex at a time, its x, y and z in one.
void quantiseFrame(const Vec3* pose, size_t count, const Box& box, uint8_t* frameBytes, float* vertexError,
                   uint64_t* hash)
{
#if defined(__SSE2__)
    const QuantiseLanes axes[3] = {
        quantiseLanes(_mm_set1_ps(box.scale[0]), _mm_set1_ps(box.translate[0])),
        quantiseLanes(_mm_set1_ps(box.scale[1]), _mm_set1_ps(box.translate[1])),
        quantiseLanes(_mm_set1_ps(box.scale[2]), _mm_set1_ps(box.translate[2])),
    };
    size_t v = 0;
    for (; v + 4 <= count; v += 4) {
        // Twelve floats as x, y and z of four vertices: [x0 y0 z0 x1] [y1 z1 x2 y2] [z2 x3 y3 z3].
        const float* at = &pose[v].x;
        const __m128 a = _mm_loadu_ps(at);
        const __m128 b = _mm_loadu_ps(at + 4);
        const __m128 c = _mm_loadu_ps(at + 8);
        const __m128 x = _mm_shuffle_ps(a, _mm_shuffle_ps(b, c, _MM_SHUFFLE(1, 1, 2, 2)), _MM_SHUFFLE(2, 0, 3, 0));
        const __m128 y = _mm_shuffle_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 1, 1)),
                                        _mm_shuffle_ps(b, c, _MM_SHUFFLE(2, 2, 3, 3)), _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 z = _mm_shuffle_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 1, 2, 2)),
                                        _mm_shuffle_ps(c, c, _MM_SHUFFLE(3, 3, 0, 0)), _MM_SHUFFLE(2, 0, 2, 0));
        __m128i bytesX;
        __m128i bytesY;
        __m128i bytesZ;
        __m128 errorX;
        __m128 errorY;
        __m128 errorZ;
        quantiseFour(x, axes[0], bytesX, errorX);
        quantiseFour(y, axes[1], bytesY, errorY);
        quantiseFour(z, axes[2], bytesZ, errorZ);
        const __m128 squared =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(errorX, errorX), _mm_mul_ps(errorY, errorY)), _mm_mul_ps(errorZ, errorZ));
        // maxps(a, b) is a > b ? a : b, as std::max(old, a) is.
        _mm_storeu_ps(vertexError + v, _mm_max_ps(squared, _mm_loadu_ps(vertexError + v)));
        // Each vertex's three bytes as one word (every byte is 0-255), then the four words' twelve bytes in two
        // stores, since single bytes written and read back as wider words wait on one another.
        alignas(16) uint32_t words[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(words),
                        _mm_or_si128(_mm_or_si128(bytesX, _mm_slli_epi32(bytesY, 8)), _mm_slli_epi32(bytesZ, 16)));
        const uint64_t first8 = uint64_t(words[0]) | (uint64_t(words[1]) << 24) | (uint64_t(words[2]) << 48);
        const uint32_t last4 = (words[2] >> 16) | (words[3] << 8);
        std::memcpy(frameBytes + 3 * v, &first8, 8);
        std::memcpy(frameBytes + 3 * v + 8, &last4, 4);
        for (size_t k = 0; k < 4; ++k) {
            hash[v + k] = hashNext(hash[v + k], words[k]);
        }
    }
    const QuantiseLanes xyz = quantiseLanes(_mm_setr_ps(box.scale[0], box.scale[1], box.scale[2], 1.0f),
                                            _mm_setr_ps(box.translate[0], box.translate[1], box.translate[2], 0.0f));
    for (; v < count; ++v) {
        __m128i best;
        __m128 error;
        quantiseFour(loadPosition(pose, v, count), xyz, best, error);
        const uint32_t bytes = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(best, best), best)));
        uint8_t* to = frameBytes + 3 * v;
        to[0] = uint8_t(bytes);
        to[1] = uint8_t(bytes >> 8);
        to[2] = uint8_t(bytes >> 16);
        hash[v] = hashNext(hash[v], bytes & 0xffffffu);
        float errors[4];
        _mm_storeu_ps(errors, _mm_mul_ps(error, error));
        const float squared = errors[0] + errors[1] + errors[2];
        vertexError[v] = std::max(vertexError[v], squared);
    }
#else
    for (size_t v = 0; v < count; ++v) {
        float error[3];
        uint8_t* to = frameBytes + 3 * v;
        to[0] = quantise(pose[v].x, box.scale[0], box.translate[0], error[0]);
        to[1] = quantise(pose[v].y, box.scale[1], box.translate[1], error[1]);
        to[2] = quantise(pose[v].z, box.scale[2], box.translate[2], error[2]);
        hash[v] = hashNext(hash[v], uint32_t(to[0]) | (uint32_t(to[1]) << 8) | (uint32_t(to[2]) << 16));
        float squared = 0.0f;
        squared += error[0] * error[0];
        squared += error[1] * error[1];
        squared += error[2] * error[2];
        vertexError[v] = std::max(vertexError[v], squared);
    }
#endif
}

inline Vec3 minus(const Vec3& a, const Vec3& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

inline Vec3 cross(const Vec3& a, const Vec3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

struct Corner {
    int32_t vertex;
    int32_t texCoord;
};

// Strips and fans over triangles given as corner ids (a corner is one vertex with one texture coordinate), each
// triangle's corners in the order the file lists them. Greedy: each triangle not yet drawn starts the longest strip
// or fan found from any of its three corners; a neighbour joins when it shares the two corners of the edge.
struct Stripper {
    const std::vector<int32_t>& corners;  // three per triangle
    std::unordered_multimap<uint64_t, int32_t> edges;
    std::vector<uint8_t> used;
    std::vector<int32_t> mark;  // the attempt that took a triangle into its candidate run
    int32_t attempt = 0;

    explicit Stripper(const std::vector<int32_t>& triangleCorners) : corners(triangleCorners)
    {
        const size_t triangles = corners.size() / 3;
        used.assign(triangles, 0);
        mark.assign(triangles, -1);
        edges.reserve(corners.size());
        for (size_t t = 0; t < triangles; ++t) {
            for (int k = 0; k < 3; ++k) {
                edges.emplace(edgeKey(corners[3 * t + size_t(k)], corners[3 * t + size_t((k + 1) % 3)]), int32_t(t));
            }
        }
    }

    static uint64_t edgeKey(int32_t from, int32_t to) { return (uint64_t(uint32_t(from)) << 32) | uint32_t(to); }

    // A free triangle holding the edge from -> to in its order, and its third corner; -1 when there is none.
    int32_t neighbour(int32_t from, int32_t to, int32_t& third) const
    {
        const auto [begin, end] = edges.equal_range(edgeKey(from, to));
        int32_t best = -1;
        for (auto it = begin; it != end; ++it) {
            const int32_t t = it->second;
            if (used[size_t(t)] != 0 || mark[size_t(t)] == attempt || (best >= 0 && t > best)) {
                continue;
            }
            best = t;
        }
        if (best >= 0) {
            for (int k = 0; k < 3; ++k) {
                if (corners[3 * size_t(best) + size_t(k)] == from &&
                    corners[3 * size_t(best) + size_t((k + 1) % 3)] == to) {
                    third = corners[3 * size_t(best) + size_t((k + 2) % 3)];
                }
            }
        }
        return best;
    }

    // The run from triangle start turned by rotation: its corners and the triangles it covers.
    void grow(int32_t start, int rotation, bool fan, std::vector<int32_t>& run, std::vector<int32_t>& covered)
    {
        ++attempt;
        run.clear();
        covered.assign(1, start);
        mark[size_t(start)] = attempt;
        for (int k = 0; k < 3; ++k) {
            run.push_back(corners[3 * size_t(start) + size_t((rotation + k) % 3)]);
        }
        for (;;) {
            const size_t n = run.size();
            int32_t from = 0;
            int32_t to = 0;
            if (fan) {
                // The next fan triangle is (first, last, new).
                from = run[0];
                to = run[n - 1];
            } else if ((n - 2) % 2 == 0) {
                // Even strip triangles are (a, b, new), odd ones (b, a, new), so every one keeps the winding.
                from = run[n - 2];
                to = run[n - 1];
            } else {
                from = run[n - 1];
                to = run[n - 2];
            }
            int32_t third = 0;
            const int32_t next = neighbour(from, to, third);
            if (next < 0) {
                return;
            }
            mark[size_t(next)] = attempt;
            covered.push_back(next);
            run.push_back(third);
        }
    }
};

void buildGlCommands(const std::vector<int32_t>& triangleCorners, const std::vector<Corner>& cornerTable,
                     const std::vector<int16_t>& texS, const std::vector<int16_t>& texT, int32_t skinWidth,
                     int32_t skinHeight, std::vector<int32_t>& commands, Md2WriteStats& stats)
{
    Stripper stripper(triangleCorners);
    std::vector<int32_t> run;
    std::vector<int32_t> covered;
    std::vector<int32_t> bestRun;
    std::vector<int32_t> bestCovered;
    const size_t triangles = triangleCorners.size() / 3;
    for (size_t t = 0; t < triangles; ++t) {
        if (stripper.used[t] != 0) {
            continue;
        }
        bool bestFan = false;
        bestRun.clear();
        for (int fan = 0; fan < 2; ++fan) {
            for (int rotation = 0; rotation < 3; ++rotation) {
                stripper.grow(int32_t(t), rotation, fan != 0, run, covered);
                if (run.size() > bestRun.size()) {
                    bestRun = run;
                    bestCovered = covered;
                    bestFan = fan != 0;
                }
            }
        }
        for (const int32_t c : bestCovered) {
            stripper.used[size_t(c)] = 1;
        }
        const int32_t count = int32_t(bestRun.size());
        commands.push_back(bestFan ? -count : count);
        (bestFan ? stats.fans : stats.strips) += 1;
        for (const int32_t corner : bestRun) {
            const Corner& c = cornerTable[size_t(corner)];
            const float s = (float(texS[size_t(c.texCoord)]) + 0.5f) / float(skinWidth);
            const float tt = (float(texT[size_t(c.texCoord)]) + 0.5f) / float(skinHeight);
            int32_t bits = 0;
            std::memcpy(&bits, &s, sizeof bits);
            commands.push_back(bits);
            std::memcpy(&bits, &tt, sizeof bits);
            commands.push_back(bits);
            commands.push_back(c.vertex);
        }
    }
    commands.push_back(0);
}

// Per written vertex, the triangles it is a corner of, once per corner, in the order of the triangles and their
// corners: the order its area-weighted normal sums them in.
struct Incidence {
    std::vector<int32_t> start;  // per written vertex, where its triangles begin; one more closes the last
    std::vector<int32_t> triangle;
};

Incidence incidenceOf(const std::vector<int32_t>& weldedCorners, size_t written)
{
    Incidence incidence;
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

// Every triangle's face vector in one keyframe, four floats a triangle (the fourth unused), from its three source
// vertices in corners: clockwise seen from outside, so (c - a) x (b - a) points out; its length is twice the
// area, which weighs bigger faces more.
void faceVectors(const std::vector<int32_t>& corners, const Vec3* pose, size_t count, float* faces)
{
    for (size_t t = 0; 3 * t < corners.size(); ++t) {
        const int32_t* source = corners.data() + 3 * t;
#if defined(__SSE2__)
        const __m128 a = loadPosition(pose, size_t(source[0]), count);
        const __m128 u = _mm_sub_ps(loadPosition(pose, size_t(source[2]), count), a);
        const __m128 w = _mm_sub_ps(loadPosition(pose, size_t(source[1]), count), a);
        // Lanes (y, z, x) and (z, x, y) of each, so lane by lane it is u.y * w.z - u.z * w.y and its turns.
        const __m128 uYzx = _mm_shuffle_ps(u, u, _MM_SHUFFLE(3, 0, 2, 1));
        const __m128 uZxy = _mm_shuffle_ps(u, u, _MM_SHUFFLE(3, 1, 0, 2));
        const __m128 wYzx = _mm_shuffle_ps(w, w, _MM_SHUFFLE(3, 0, 2, 1));
        const __m128 wZxy = _mm_shuffle_ps(w, w, _MM_SHUFFLE(3, 1, 0, 2));
        _mm_storeu_ps(faces + 4 * t, _mm_sub_ps(_mm_mul_ps(uYzx, wZxy), _mm_mul_ps(uZxy, wYzx)));
#else
        const Vec3& a = pose[source[0]];
        const Vec3 face = cross(minus(pose[source[2]], a), minus(pose[source[1]], a));
        faces[4 * t] = face.x;
        faces[4 * t + 1] = face.y;
        faces[4 * t + 2] = face.z;
        faces[4 * t + 3] = 0.0f;
#endif
    }
}

// Every written vertex's area-weighted normal, four floats a vertex (the fourth unused): its triangles' face
// vectors summed from zero in its incidence order. Each vertex's sum is its own, so the sums of neighbours do not
// wait on one another.
void smoothNormals(const Incidence& incidence, const float* faces, float* smooth)
{
    const size_t written = incidence.start.size() - 1;
    const int32_t* triangle = incidence.triangle.data();
    for (size_t w = 0; w < written; ++w) {
#if defined(__SSE2__)
        __m128 sum = _mm_setzero_ps();
        for (int32_t i = incidence.start[w]; i < incidence.start[w + 1]; ++i) {
            sum = _mm_add_ps(sum, _mm_loadu_ps(faces + 4 * size_t(triangle[i])));
        }
        _mm_storeu_ps(smooth + 4 * w, sum);
#else
        float sum[3] = {0.0f, 0.0f, 0.0f};
        for (int32_t i = incidence.start[w]; i < incidence.start[w + 1]; ++i) {
            for (int a = 0; a < 3; ++a) {
                sum[a] += faces[4 * size_t(triangle[i]) + size_t(a)];
            }
        }
        std::copy(sum, sum + 3, smooth + 4 * w);
        smooth[4 * w + 3] = 0.0f;
#endif
    }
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

#if defined(__SSE2__)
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

__attribute__((always_inline)) inline uint8_t nearestNormalIn(const NormalGrid& grid, const Vec3& normal)
{
    // Outside this range the products can overflow, or underflow into ties, which the cells' margin does not
    // cover; such normals (zero and not-a-number among them) are scored against the whole table.
    // A component that is not a number (an overflowing sum gives one) is not seen by the largest, so each is
    // tested: the cell of such a normal would be no cell.
    const float largest = std::max(std::max(std::fabs(normal.x), std::fabs(normal.y)), std::fabs(normal.z));
    const bool numbers = (normal.x == normal.x) & (normal.y == normal.y) & (normal.z == normal.z);
    if (!(numbers & (largest >= 1.0e-30f) & (largest <= 1.0e30f))) {
        return nearestNormalAmong(normal, allNormals, allNormals + md2NormalCount);
    }
    const int cell = normalCell(normal);
#if defined(__SSE2__)
    if (!grid.four.empty()) {
        return nearestOfFour(grid.four[size_t(cell)], _mm_set1_ps(normal.x), _mm_set1_ps(normal.y),
                             _mm_set1_ps(normal.z));
    }
#endif
    return nearestNormalAmong(normal, grid.candidates.data() + grid.start[size_t(cell)],
                              grid.candidates.data() + grid.start[size_t(cell) + 1]);
}

// nearestNormalIn for count vectors of four floats each (the fourth ignored), each index written to
// out[4 * v + 3]. With SSE2 the cells of four vectors are found at once, each lane with the operations normalCell
// uses, so each lands in the same cell; a lane the cells do not cover is scored against the whole table.
void nearestNormals(const NormalGrid& grid, const float* vectors, size_t count, uint8_t* out)
{
    size_t v = 0;
#if defined(__SSE2__)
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
            const __m128 major = selectLanes(onX, ax, selectLanes(onY, ay, az));
            const __m128 along = selectLanes(onX, x, selectLanes(onY, y, z));
            const __m128i face =
                _mm_add_epi32(selectLanes(_mm_castps_si128(onX), _mm_setzero_si128(),
                                          selectLanes(_mm_castps_si128(onY), _mm_set1_epi32(2), _mm_set1_epi32(4))),
                              _mm_srli_epi32(_mm_castps_si128(_mm_cmplt_ps(along, zero)), 31));
            const __m128 u = _mm_div_ps(selectLanes(onX, y, x), major);
            const __m128 w = _mm_div_ps(selectLanes(onZ, y, z), major);
            __m128i column = _mm_cvttps_epi32(_mm_mul_ps(_mm_add_ps(u, one), half));
            __m128i row = _mm_cvttps_epi32(_mm_mul_ps(_mm_add_ps(w, one), half));
            column = selectLanes(_mm_cmpgt_epi32(column, last), last, column);
            row = selectLanes(_mm_cmpgt_epi32(row, last), last, row);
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

int32_t skinPixel(float coordinate, int32_t size)
{
    // A hair over the coordinate, so u = s / size, which may land a rounding step below s, still finds s.
    const double pixel = std::floor(double(coordinate) + 1.0 / 1024.0);
    if (coordinate >= 0.0f && coordinate <= float(size) && pixel >= double(size)) {
        return size - 1;
    }
    return int32_t(std::clamp(pixel, -1.0e9, 1.0e9));
}

bool writeMd2(const PosedMesh& mesh, const Md2WriteOptions& options, std::vector<uint8_t>& bytes, Md2WriteStats& stats,
              std::string& reason)
{
    bytes.clear();
    stats = Md2WriteStats{};
    const size_t frames = posedFrameCount(mesh);
    const size_t sourceVertices = size_t(std::max(mesh.vertexCount, 0));
    if (frames == 0) {
        reason = "the model has no keyframe";
        return false;
    }
    if (mesh.triangles.empty()) {
        reason = "the model has no triangles";
        return false;
    }
    if (mesh.positions.size() != frames * sourceVertices ||
        (!mesh.normals.empty() && mesh.normals.size() != mesh.positions.size())) {
        reason = "the keyframes do not all hold every vertex";
        return false;
    }
    if (!mesh.texCoordsInPixels || mesh.skinWidth <= 0 || mesh.skinHeight <= 0) {
        reason = "the texture coordinates are not yet in skin pixels";
        return false;
    }
    // A triangle past the vertices is refused after the keyframes are found finite, which is tested per keyframe
    // where the workers quantise it.
    int64_t badTriangle = -1;
    int32_t badVertex = 0;
    for (size_t t = 0; t < mesh.triangles.size() && badTriangle < 0; ++t) {
        for (int k = 0; k < 3; ++k) {
            const int32_t v = mesh.triangles[t].vertex[k];
            if (v < 0 || size_t(v) >= sourceVertices) {
                badTriangle = int64_t(t);
                badVertex = v;
                break;
            }
        }
    }

    // Each keyframe's box, or one around them all; a keyframe's own is found just before its positions are
    // quantised, while they are in the cache.
    std::vector<Box> boxes(frames);
    if (options.sharedBox) {
        const Box shared = boxAround(mesh.positions.data(), mesh.positions.size());
        std::fill(boxes.begin(), boxes.end(), shared);
    }

    // Every source vertex's bytes in every keyframe, keyframe after keyframe as the file holds them.
    const size_t frameStride = sourceVertices * 3;
    std::vector<uint8_t, UnsetAllocator<uint8_t>> packed(frames * frameStride);  // every byte quantised below
    // Per chunk of keyframes: the farthest each vertex lands from its poses, squared (the root of the largest is
    // the largest root), and what its bytes hash to; then over them all.
    const int chunks = workerJobs(frames, sourceVertices);
    std::vector<float> chunkError(size_t(chunks) * sourceVertices, 0.0f);
    std::vector<uint64_t> chunkHash(size_t(chunks) * sourceVertices, 0);
    std::vector<uint8_t> finite(frames, 1);
    eachFrameChunk(frames, chunks, [&](int chunk, size_t first, size_t end) {
        if (chunk == 0) {
            normalGrid();  // the normals' lookup table, built beside the other worker's keyframes rather than alone
        }
        float* vertexError = chunkError.data() + size_t(chunk) * sourceVertices;
        uint64_t* hash = chunkHash.data() + size_t(chunk) * sourceVertices;
        for (size_t f = first; f < end; ++f) {
            const Vec3* pose = mesh.positions.data() + f * sourceVertices;
            finite[f] = allFinite(pose, sourceVertices) ? 1 : 0;
            if (!options.sharedBox) {
                boxes[f] = boxAround(pose, sourceVertices);
            }
            quantiseFrame(pose, sourceVertices, boxes[f], packed.data() + f * frameStride, vertexError, hash);
        }
    });
    const auto notFinite = std::find(finite.begin(), finite.end(), 0);
    if (notFinite != finite.end()) {
        return refuse(reason, "keyframe %lld holds a position that is not a finite number",
                      (long long)(notFinite - finite.begin()));
    }
    if (badTriangle >= 0) {
        return refuse(reason, "triangle %lld uses vertex %lld, which the model lacks", (long long)badTriangle,
                      badVertex);
    }
    std::vector<float> vertexError(sourceVertices, 0.0f);
    std::vector<uint64_t> rowHash(sourceVertices, 1469598103934665603ull);
    for (int chunk = 0; chunk < chunks; ++chunk) {
        for (size_t v = 0; v < sourceVertices; ++v) {
            vertexError[v] = std::max(vertexError[v], chunkError[size_t(chunk) * sourceVertices + v]);
            rowHash[v] = hashNext(rowHash[v], chunkHash[size_t(chunk) * sourceVertices + v]);
        }
    }
    // Whether two source vertices have the same bytes in every keyframe.
    auto sameRows = [&](int32_t a, int32_t b) {
        const uint8_t* at = packed.data() + 3 * size_t(a);
        const uint8_t* bt = packed.data() + 3 * size_t(b);
        for (size_t f = 0; f < frames; ++f, at += frameStride, bt += frameStride) {
            if (at[0] != bt[0] || at[1] != bt[1] || at[2] != bt[2]) {
                return false;
            }
        }
        return true;
    };

    // Welding: source vertices whose bytes match in every keyframe become one, in the order triangles first use
    // them, so vertices no triangle uses are left out.
    std::vector<int32_t> welded(sourceVertices, -1);
    std::vector<int32_t> firstSource;  // per written vertex: the source vertex whose bytes it has
    std::unordered_multimap<uint64_t, int32_t> rows;
    for (const PosedTriangle& triangle : mesh.triangles) {
        for (const int32_t v : triangle.vertex) {
            if (welded[size_t(v)] >= 0) {
                continue;
            }
            const uint64_t hash = rowHash[size_t(v)];
            const auto [begin, end] = rows.equal_range(hash);
            for (auto it = begin; it != end; ++it) {
                if (sameRows(firstSource[size_t(it->second)], v)) {
                    welded[size_t(v)] = it->second;
                    break;
                }
            }
            if (welded[size_t(v)] < 0) {
                welded[size_t(v)] = int32_t(firstSource.size());
                rows.emplace(hash, int32_t(firstSource.size()));
                firstSource.push_back(v);
            }
        }
    }
    float largest = 0.0f;
    for (size_t v = 0; v < sourceVertices; ++v) {
        if (welded[v] >= 0) {
            largest = std::max(largest, vertexError[v]);
        }
    }
    largest = std::sqrt(largest);
    const int64_t vertexCount = int64_t(firstSource.size());
    if (vertexCount > md2MaxIndexedCount) {
        return refuse(reason, "%lld vertices, more than the %lld a file can index", vertexCount, md2MaxIndexedCount);
    }
    // A source vertex no triangle uses weighs on no normal and is not written; one left unwelded above is that.

    // Texture coordinates as whole skin pixels, each distinct pair once, in the order corners first use them.
    std::vector<int16_t> texS;
    std::vector<int16_t> texT;
    std::unordered_map<uint32_t, int32_t> texIndex;
    std::vector<int32_t> cornerTex(mesh.triangles.size() * 3);
    for (size_t t = 0; t < mesh.triangles.size(); ++t) {
        for (int k = 0; k < 3; ++k) {
            const int32_t s = skinPixel(mesh.triangles[t].texCoord[k][0], mesh.skinWidth);
            const int32_t tt = skinPixel(mesh.triangles[t].texCoord[k][1], mesh.skinHeight);
            if (s < INT16_MIN || s > INT16_MAX || tt < INT16_MIN || tt > INT16_MAX) {
                return refuse(reason,
                              "triangle %lld has a texture coordinate %lld pixels out, beyond what a file can hold",
                              (long long)t, std::max(std::abs(s), std::abs(tt)));
            }
            const uint32_t key = (uint32_t(uint16_t(int16_t(s))) << 16) | uint16_t(int16_t(tt));
            const auto [at, added] = texIndex.try_emplace(key, int32_t(texS.size()));
            if (added) {
                texS.push_back(int16_t(s));
                texT.push_back(int16_t(tt));
            }
            cornerTex[3 * t + size_t(k)] = at->second;
        }
    }
    // Q2PRO draws nothing with fewer than 3 texture coordinates, and an untextured model has a single one (every
    // corner on its colour): copies make up the three, each taken by a corner of the first triangle that shares
    // its coordinate with an earlier corner there (one always does while there are fewer than three), so every
    // coordinate stays on a triangle.
    for (size_t pad = texS.size(); pad < 3 && !mesh.triangles.empty(); ++pad) {
        for (int j = 1; j < 3; ++j) {
            const bool shared = cornerTex[size_t(j)] == cornerTex[0] || (j == 2 && cornerTex[2] == cornerTex[1]);
            if (shared) {
                texS.push_back(texS[size_t(cornerTex[size_t(j)])]);
                texT.push_back(texT[size_t(cornerTex[size_t(j)])]);
                cornerTex[size_t(j)] = int32_t(pad);
                break;
            }
        }
    }
    const int64_t texCount = int64_t(texS.size());
    if (texCount > md2MaxIndexedCount) {
        return refuse(reason, "%lld texture coordinates, more than the %lld a file can index", texCount,
                      md2MaxIndexedCount);
    }

    // Sizes, checked in 64 bits before anything is laid out.
    const int64_t triangleCount = int64_t(mesh.triangles.size());
    const int64_t frameSize = frameHeadBytes + 4 * vertexCount;
    const int64_t skins = options.skinName.empty() ? 0 : 1;
    const int64_t beforeCommands =
        headerBytes + skins * skinNameBytes + 4 * texCount + 12 * triangleCount + int64_t(frames) * frameSize;
    // The longest command list: every triangle its own run of three corners and a count.
    if (beforeCommands + 4 * (10 * triangleCount + 1) > int64_t(md2MaxFileSize)) {
        return refuse(reason, "the file would take %lld MB, over the %lld MB readers accept",
                      (beforeCommands + 4 * (10 * triangleCount + 1)) >> 20, int64_t(md2MaxFileSize) >> 20);
    }

    // Triangles, and the corners the command list shares between neighbours.
    std::vector<int32_t> triangleCorners(mesh.triangles.size() * 3);
    std::vector<Corner> cornerTable;
    std::unordered_map<uint64_t, int32_t> cornerIndex;
    for (size_t c = 0; c < triangleCorners.size(); ++c) {
        const Corner corner{welded[size_t(mesh.triangles[c / 3].vertex[c % 3])], cornerTex[c]};
        const uint64_t key = (uint64_t(uint32_t(corner.vertex)) << 32) | uint32_t(corner.texCoord);
        const auto [at, added] = cornerIndex.try_emplace(key, int32_t(cornerTable.size()));
        if (added) {
            cornerTable.push_back(corner);
        }
        triangleCorners[c] = at->second;
    }
    std::vector<int32_t> commands;
    buildGlCommands(triangleCorners, cornerTable, texS, texT, mesh.skinWidth, mesh.skinHeight, commands, stats);

    // Layout: header, skin names, texture coordinates, triangles, keyframes, commands.
    const int32_t offsetSkins = headerBytes;
    const int32_t offsetTexCoords = offsetSkins + int32_t(skins) * skinNameBytes;
    const int32_t offsetTriangles = offsetTexCoords + int32_t(4 * texCount);
    const int32_t offsetFrames = offsetTriangles + int32_t(12 * triangleCount);
    const int32_t offsetCommands = offsetFrames + int32_t(int64_t(frames) * frameSize);
    const int32_t offsetEnd = offsetCommands + int32_t(4 * commands.size());
    bytes.reserve(size_t(offsetEnd));
    const int32_t header[17] = {
        0x32504449,  // "IDP2"
        8,
        mesh.skinWidth,
        mesh.skinHeight,
        int32_t(frameSize),
        int32_t(skins),
        int32_t(vertexCount),
        int32_t(texCount),
        int32_t(triangleCount),
        int32_t(commands.size()),
        int32_t(frames),
        offsetSkins,
        offsetTexCoords,
        offsetTriangles,
        offsetFrames,
        offsetCommands,
        offsetEnd,
    };
    for (const int32_t field : header) {
        putS32(bytes, field);
    }
    if (skins != 0) {
        char name[skinNameBytes] = {};
        std::memcpy(name, options.skinName.data(), std::min(options.skinName.size(), size_t(skinNameBytes - 1)));
        bytes.insert(bytes.end(), name, name + skinNameBytes);
    }
    for (size_t i = 0; i < texS.size(); ++i) {
        putS16(bytes, texS[i]);
        putS16(bytes, texT[i]);
    }
    for (size_t t = 0; t < mesh.triangles.size(); ++t) {
        for (int k = 0; k < 3; ++k) {
            putS16(bytes, welded[size_t(mesh.triangles[t].vertex[k])]);
        }
        for (int k = 0; k < 3; ++k) {
            putS16(bytes, cornerTex[3 * t + size_t(k)]);
        }
    }
    bytes.resize(size_t(offsetCommands));

    // Every keyframe, written in place by the worker that finds its normals: per written vertex the poses' own
    // normals summed over the vertices welded into it, or where there are none (or they cancel out) the
    // area-weighted normal of the triangles around it.
    const size_t written = size_t(vertexCount);
    std::vector<int32_t> weldedCorners(mesh.triangles.size() * 3);
    for (size_t c = 0; c < weldedCorners.size(); ++c) {
        weldedCorners[c] = welded[size_t(mesh.triangles[c / 3].vertex[c % 3])];
    }
    const Incidence incidence = incidenceOf(weldedCorners, written);
    std::vector<int32_t> sourceCorners(mesh.triangles.size() * 3);  // the triangles' corners alone, read per keyframe
    for (size_t c = 0; c < sourceCorners.size(); ++c) {
        sourceCorners[c] = mesh.triangles[c / 3].vertex[c % 3];
    }
    const NormalGrid& grid = normalGrid();
    const bool given = !mesh.normals.empty();
    eachFrameChunk(frames, workerJobs(frames, sourceVertices), [&](int, size_t first, size_t end) {
        std::vector<float> faces(4 * mesh.triangles.size());
        std::vector<float> smooth(4 * written);
        std::vector<Vec3> sum(given ? written : 0);
        std::vector<float> chosen(given ? 4 * written : 0);
        for (size_t f = first; f < end; ++f) {
            uint8_t* out = bytes.data() + offsetFrames + int64_t(f) * frameSize;
            const Box& box = boxes[f];
            for (int a = 0; a < 3; ++a) {
                putF32At(out + 4 * a, box.scale[a]);
                putF32At(out + 12 + 4 * a, box.translate[a]);
            }
            std::memset(out + 24, 0, 16);
            std::memcpy(out + 24, mesh.frameNames[f].data(), std::min<size_t>(mesh.frameNames[f].size(), 15));
            out += frameHeadBytes;

            const Vec3* pose = mesh.positions.data() + f * sourceVertices;
            const float* vectors = smooth.data();
            if (given) {
                std::fill(sum.begin(), sum.end(), Vec3{0.0f, 0.0f, 0.0f});
                const Vec3* normals = mesh.normals.data() + f * sourceVertices;
                for (size_t v = 0; v < sourceVertices; ++v) {
                    if (welded[v] >= 0) {
                        Vec3& to = sum[size_t(welded[v])];
                        to = {to.x + normals[v].x, to.y + normals[v].y, to.z + normals[v].z};
                    }
                }
                bool smoothDone = false;
                for (size_t v = 0; v < written; ++v) {
                    Vec3 n = sum[v];
                    if (n.x == 0.0f && n.y == 0.0f && n.z == 0.0f) {
                        if (!smoothDone) {
                            smoothDone = true;
                            faceVectors(sourceCorners, pose, sourceVertices, faces.data());
                            smoothNormals(incidence, faces.data(), smooth.data());
                        }
                        n = {smooth[4 * v], smooth[4 * v + 1], smooth[4 * v + 2]};
                    }
                    chosen[4 * v] = n.x;
                    chosen[4 * v + 1] = n.y;
                    chosen[4 * v + 2] = n.z;
                    chosen[4 * v + 3] = 0.0f;
                }
                vectors = chosen.data();
            } else {
                faceVectors(sourceCorners, pose, sourceVertices, faces.data());
                smoothNormals(incidence, faces.data(), smooth.data());
            }
            const uint8_t* frameBytes = packed.data() + f * frameStride;
            for (size_t v = 0; v < written; ++v) {
                const uint8_t* from = frameBytes + 3 * size_t(firstSource[v]);
                out[4 * v] = from[0];
                out[4 * v + 1] = from[1];
                out[4 * v + 2] = from[2];
            }
            nearestNormals(grid, vectors, written, out);
        }
    });
    for (const int32_t word : commands) {
        putS32(bytes, word);
    }

    stats.keyframes = int32_t(frames);
    stats.vertices = int32_t(vertexCount);
    stats.texCoords = int32_t(texCount);
    stats.triangles = int32_t(triangleCount);
    stats.glCommands = int32_t(commands.size());
    stats.largestError = largest;
    return true;
}
