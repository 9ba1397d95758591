// The AVX2 path of the gray expansion: 32 source bytes become 96 destination bytes
// through three 256-bit byte shuffles and three unaligned 32-byte stores.
// A 256-bit byte shuffle works within each 128-bit lane, so the 32 source bytes are
// loaded three ways: the low 16 in both lanes, the high 16 in both lanes, and as they
// are; each of the three 32-byte output blocks is one shuffle of one of these.
// This file is compiled with AVX2 enabled, so it holds only this path: nothing here may
// run before Avx2Supported() has said yes, and it uses no inline function that the
// linker could share with code compiled for the baseline processor. Every load and
// store is unaligned and nothing 256 bits wide lives on the stack, so the 32-bit
// Windows build, whose stack is only 4-byte aligned, needs no stack realignment here.
#include "frames/gray_expand.h"

// MSVC offers these intrinsics without any flag; GCC and Clang (clang-cl too) only with
// the instruction set enabled for this file.
#if defined(__AVX2__) || \
    (defined(_MSC_VER) && !defined(__clang__) && (defined(_M_IX86) || defined(_M_X64)))
#define PAIRSCOPE_GRAY_HAVE_AVX2 1
#include <immintrin.h>
#endif

namespace frames {
namespace gray {

#if defined(PAIRSCOPE_GRAY_HAVE_AVX2)

bool Avx2PathCompiled() { return true; }

namespace {
// How far ahead of the stores the destination is prefetched, and the pixels whose
// output lies within that distance (plus the two lines one step asks for) of the end.
constexpr std::size_t kPrefetchBytes = 4096;
constexpr std::size_t kPrefetchPixels = (kPrefetchBytes + 128) / 3 + 32;
}  // namespace

void ExpandAvx2(const uint8_t* src, uint8_t* dst, std::size_t count) {
    // Destination byte k of a 48-byte group repeats source byte k / 3 of its 16.
    // Output bytes 0..31 come from source bytes 0..15 (groups' first and second thirds),
    // 32..63 from 0..15 (third) and 16..31 (first), 64..95 from 16..31 (second, third).
    const __m256i lowLow = _mm256_setr_epi8(                            //
        0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5,                 //
        5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);              //
    const __m256i lowHigh = _mm256_setr_epi8(                           //
        10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15,  //
        0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);                //
    const __m256i highHigh = _mm256_setr_epi8(                          //
        5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10,               //
        10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
    // A store that straddles two cache lines costs about twice as much, and frame
    // pixels start 40 bytes into their buffer, so the first few pixels are written one
    // at a time until the destination sits on a 32-byte boundary: 3 * head is then
    // -dst modulo 32 (11 is the inverse of 3 modulo 32).
    const std::size_t misalignment = reinterpret_cast<std::uintptr_t>(dst) & 31u;
    std::size_t i = (11u * (32u - misalignment)) & 31u;
    if (i > count) i = count;
    ExpandPortable(src, dst, i);
    // The destination's lines are asked for 4 KB ahead of the stores. In the worker
    // they are cold (a whole camera picture was fetched since the last frame), and
    // every store must first bring its line in; the hardware's own prefetching starts
    // too few of those reads at a time. The last 4 KB get no such hint, so nothing past
    // the destination is touched even speculatively.
    const std::size_t prefetchEnd = count > kPrefetchPixels ? count - kPrefetchPixels : 0;
    for (; i + 32 <= count; i += 32) {
        uint8_t* d = dst + 3 * i;
        if (i < prefetchEnd) {
            _mm_prefetch(reinterpret_cast<const char*>(d + kPrefetchBytes), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(d + kPrefetchBytes + 64), _MM_HINT_T0);
        }
        const uint8_t* s = src + i;
        const __m256i low =
            _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
        const __m256i high = _mm256_broadcastsi128_si256(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16)));
        const __m256i both = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm256_shuffle_epi8(low, lowLow));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 32),
                            _mm256_shuffle_epi8(both, lowHigh));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 64),
                            _mm256_shuffle_epi8(high, highHigh));
    }
    if (i + 16 <= count) {
        // One 16-pixel step with the 128-bit halves of the same shuffle masks.
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        uint8_t* d = dst + 3 * i;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d),
                         _mm_shuffle_epi8(v, _mm256_castsi256_si128(lowLow)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16),
                         _mm_shuffle_epi8(v, _mm256_castsi256_si128(highHigh)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 32),
                         _mm_shuffle_epi8(v, _mm256_castsi256_si128(lowHigh)));
        i += 16;
    }
    ExpandPortable(src + i, dst + 3 * i, count - i);
}

#else

bool Avx2PathCompiled() { return false; }

// Not built for this target; Avx2Supported() is false, so only a caller that ignored
// it gets here, and it still gets the right bytes.
void ExpandAvx2(const uint8_t* src, uint8_t* dst, std::size_t count) {
    ExpandPortable(src, dst, count);
}

#endif

}  // namespace gray
}  // namespace frames
