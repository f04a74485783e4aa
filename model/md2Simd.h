// The SSE2 helpers the MD2 writer's SIMD paths share. Each such path has a scalar twin that every build compiles
// (and the unit tests compare byte for byte); BREVANT_MD2_SCALAR builds the scalar ones alone, for measuring.
#pragma once

#if defined(__SSE2__) && !defined(BREVANT_MD2_SCALAR)
#define BREVANT_MD2_SIMD 1
#include <emmintrin.h>

#include "model/md2.h"

// A position's x, y and z in the first three lanes. Sixteen bytes are read where they lie within the array, so the
// array's last position is copied first.
inline __m128 md2LoadPosition(const Vec3* positions, size_t i, size_t count)
{
    if (i + 1 < count) {
        return _mm_loadu_ps(&positions[i].x);
    }
    return _mm_setr_ps(positions[i].x, positions[i].y, positions[i].z, 0.0f);
}

inline __m128 md2SelectLanes(__m128 mask, __m128 a, __m128 b)
{
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

inline __m128i md2SelectLanes(__m128i mask, __m128i a, __m128i b)
{
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}
#endif
