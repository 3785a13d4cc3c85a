/*
 * Converts floats to half floats, clamping to ±HALF_LIMIT and counting the clamped samples. The
 * conversion form is picked once per process. An AVX and F16C form handles x86-64 processors that
 * report both features. A scalar form through Imath handles all other processors and the F16C
 * form's last few samples.
 */
#include "lib/plate/half_samples.h"

#include <Imath/half.h>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

size_t convert_plain(const float* in, uint16_t* out, size_t n) {
    size_t clamped = 0;
    for (size_t i = 0; i < n; ++i) {
        float v = in[i];
        // NaN fails both comparisons and is converted as it is. Infinities are clamped and
        // counted; for example, +inf becomes 65504.
        if (v > HALF_LIMIT) {
            v = HALF_LIMIT;
            ++clamped;
        } else if (v < -HALF_LIMIT) {
            v = -HALF_LIMIT;
            ++clamped;
        }
        out[i] = imath_float_to_half(v);
    }
    return clamped;
}

#if defined(__x86_64__)
__attribute__((target("avx,f16c"))) size_t convert_f16c(const float* in, uint16_t* out, size_t n) {
    const __m256 high = _mm256_set1_ps(HALF_LIMIT), low = _mm256_set1_ps(-HALF_LIMIT);
    size_t i = 0, clamped = 0;
    // Eight floats per step. For example, n = 20 converts 16 samples here and leaves 4 to
    // convert_plain.
    for (; i + 8 <= n; i += 8) {
        const __m256 v = _mm256_loadu_ps(in + i);
        const __m256 outside =
            _mm256_or_ps(_mm256_cmp_ps(v, high, _CMP_GT_OQ), _mm256_cmp_ps(v, low, _CMP_LT_OQ));
        // One bit per lane outside the range, so the popcount of the mask is the number of samples
        // to add to the count.
        const int mask = _mm256_movemask_ps(outside);
        __m256 c = v;
        // Blocks with every lane in range skip the min, max and blend.
        if (mask) {
            clamped += size_t(__builtin_popcount(unsigned(mask)));
            // NaN passes both comparisons untouched, as in the plain form.
            c = _mm256_blendv_ps(v, _mm256_max_ps(_mm256_min_ps(v, high), low), outside);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm256_cvtps_ph(c, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
    }
    return clamped + convert_plain(in + i, out + i, n - i);
}

// F16C from the processor's own report: clang 14 has no "f16c" for
// __builtin_cpu_supports, and the fuzz targets build with it.
bool has_f16c() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    // AVX is checked as well as F16C, because the 256-bit loads and compares need it.
    return __builtin_cpu_supports("avx") && __get_cpuid(1, &a, &b, &c, &d) && (c & bit_F16C);
}
// Evaluated once, at static initialisation, before any conversion.
const bool HAS_F16C = has_f16c();
#endif

}  // namespace

size_t floats_to_halves(const float* in, uint16_t* out, size_t n) {
#if defined(__x86_64__)
    if (HAS_F16C) return convert_f16c(in, out, n);
#endif
    return convert_plain(in, out, n);
}
