// Keyframes into bytes: the box around a keyframe, the byte nearest each coordinate as readers decode it, and a
// keyframe at a time with SSE2 four vertices at once. See md2Writer.h.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "model/md2Writer.h"

namespace {

// The SSE2 path has a scalar twin every build compiles and the unit tests compare with it byte for byte;
// BREVANT_MD2_SCALAR leaves the SSE2 path out, for measuring it.
#if defined(__SSE2__) && !defined(BREVANT_MD2_SCALAR)
#define BREVANT_MD2_SIMD 1
#include <emmintrin.h>

inline __m128 selectLanes(__m128 mask, __m128 a, __m128 b)
{
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

inline __m128i selectLanes(__m128i mask, __m128i a, __m128i b)
{
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}
#endif

inline float axis(const Vec3& v, int a)
{
    return a == 0 ? v.x : (a == 1 ? v.y : v.z);
}

Md2Box boxFrom(const float* low, const float* high, size_t count)
{
    Md2Box box;
    for (int a = 0; a < 3; ++a) {
        box.translate[a] = count == 0 ? 0.0f : low[a];
        box.scale[a] = count == 0 ? 0.0f : (high[a] - low[a]) / 255.0f;
    }
    return box;
}

#if defined(BREVANT_MD2_SIMD)
// What a box quantises one axis with, the same value in every lane.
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

}  // namespace

Md2Box md2BoxAround(const Vec3* positions, size_t count)
{
    float low[3] = {INFINITY, INFINITY, INFINITY};
    float high[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (size_t i = 0; i < count; ++i) {
        for (int a = 0; a < 3; ++a) {
            low[a] = std::min(low[a], axis(positions[i], a));
            high[a] = std::max(high[a], axis(positions[i], a));
        }
    }
    return boxFrom(low, high, count);
}

bool md2AllFinite(const Vec3* positions, size_t count)
{
    bool finite = true;
    for (size_t i = 0; i < count; ++i) {
        finite =
            finite && std::isfinite(positions[i].x) && std::isfinite(positions[i].y) && std::isfinite(positions[i].z);
    }
    return finite;
}

// The byte a reader turns back into the nearest value to coordinate, as readers decode it: float(byte) * scale +
// translate in single precision. Rounding the quotient lands on it or next to it, so the neighbours are tried,
// lowest first, a later one taken only when strictly nearer. error is where the byte lands less coordinate.
uint8_t md2Quantise(float coordinate, float scale, float translate, float& error)
{
    if (!(scale > 0.0f)) {
        error = md2DecodedCoordinate(0, scale, translate) - coordinate;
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
    const float d0 = md2DecodedCoordinate(uint8_t(low), scale, translate) - coordinate;
    const float d1 = md2DecodedCoordinate(uint8_t(low + 1), scale, translate) - coordinate;
    const float d2 = md2DecodedCoordinate(uint8_t(std::min(low + 2, 255)), scale, translate) - coordinate;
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

void md2QuantiseFrameScalar(const Vec3* pose, size_t count, const Md2Box& box, uint8_t* frameBytes, float* vertexError,
                            uint64_t* hash)
{
    for (size_t v = 0; v < count; ++v) {
        float error[3];
        uint8_t* to = frameBytes + 3 * v;
        to[0] = md2Quantise(pose[v].x, box.scale[0], box.translate[0], error[0]);
        to[1] = md2Quantise(pose[v].y, box.scale[1], box.translate[1], error[1]);
        to[2] = md2Quantise(pose[v].z, box.scale[2], box.translate[2], error[2]);
        hash[v] = md2HashNext(hash[v], uint32_t(to[0]) | (uint32_t(to[1]) << 8) | (uint32_t(to[2]) << 16));
        float squared = 0.0f;
        squared += error[0] * error[0];
        squared += error[1] * error[1];
        squared += error[2] * error[2];
        vertexError[v] = std::max(vertexError[v], squared);
    }
}

#if defined(BREVANT_MD2_SIMD)
// Four vertices (twelve floats at at) into their twelve bytes, with their errors and hashes, their x, y and z each in
// a register.
__attribute__((always_inline)) inline void quantiseFourVertices(const float* at, const QuantiseLanes (&axes)[3],
                                                                uint8_t* frameBytes, float* vertexError, uint64_t* hash)
{
    // Twelve floats as x, y and z of four vertices: [x0 y0 z0 x1] [y1 z1 x2 y2] [z2 x3 y3 z3].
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
    _mm_storeu_ps(vertexError, _mm_max_ps(squared, _mm_loadu_ps(vertexError)));
    // Each vertex's three bytes as one word (every byte is 0-255), then the four words' twelve bytes in two
    // stores, since single bytes written and read back as wider words wait on one another.
    alignas(16) uint32_t words[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(words),
                    _mm_or_si128(_mm_or_si128(bytesX, _mm_slli_epi32(bytesY, 8)), _mm_slli_epi32(bytesZ, 16)));
    const uint64_t first8 = uint64_t(words[0]) | (uint64_t(words[1]) << 24) | (uint64_t(words[2]) << 48);
    const uint32_t last4 = (words[2] >> 16) | (words[3] << 8);
    std::memcpy(frameBytes, &first8, 8);
    std::memcpy(frameBytes + 8, &last4, 4);
    for (size_t k = 0; k < 4; ++k) {
        hash[k] = md2HashNext(hash[k], words[k]);
    }
}
#endif

// One keyframe's positions into their bytes, each vertex's three at frameBytes + 3 * v, written in order. With SSE2
// four vertices go at once; the few left over go through the scalar twin, which gives the same bytes.
void md2QuantiseFrame(const Vec3* pose, size_t count, const Md2Box& box, uint8_t* frameBytes, float* vertexError,
                      uint64_t* hash)
{
    size_t v = 0;
#if defined(BREVANT_MD2_SIMD)
    const QuantiseLanes axes[3] = {
        quantiseLanes(_mm_set1_ps(box.scale[0]), _mm_set1_ps(box.translate[0])),
        quantiseLanes(_mm_set1_ps(box.scale[1]), _mm_set1_ps(box.translate[1])),
        quantiseLanes(_mm_set1_ps(box.scale[2]), _mm_set1_ps(box.translate[2])),
    };
    for (; v + 4 <= count; v += 4) {
        quantiseFourVertices(&pose[v].x, axes, frameBytes + 3 * v, vertexError + v, hash + v);
    }
#endif
    md2QuantiseFrameScalar(pose + v, count - v, box, frameBytes + 3 * v, vertexError + v, hash + v);
}
