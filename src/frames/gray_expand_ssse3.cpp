// The SSSE3 path of the gray expansion: 16 source bytes become 48 destination bytes
// through three byte shuffles and three unaligned 16-byte stores.
// This file is compiled with SSSE3 enabled, so it holds only this path: nothing here
// may run before Ssse3Supported() has said yes, and it uses no inline function that
// the linker could share with code compiled for the baseline processor.
#include "frames/gray_expand.h"

// MSVC offers these intrinsics without any flag; GCC and Clang (clang-cl too) only with
// the instruction set enabled for this file.
#if defined(__SSSE3__) || \
    (defined(_MSC_VER) && !defined(__clang__) && (defined(_M_IX86) || defined(_M_X64)))
#define PAIRSCOPE_GRAY_HAVE_SSSE3 1
#include <tmmintrin.h>
#endif

namespace frames {
namespace gray {

#if defined(PAIRSCOPE_GRAY_HAVE_SSSE3)

bool Ssse3PathCompiled() { return true; }

namespace {
constexpr std::size_t kPrefetchBytes = 4096;
constexpr std::size_t kPrefetchPixels = (kPrefetchBytes + 64) / 3 + 16;
}  // namespace

void ExpandSsse3(const uint8_t* src, uint8_t* dst, std::size_t count) {
    // Destination byte k of a 48-byte group repeats source byte k / 3.
    const __m128i first = _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
    const __m128i second = _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
    const __m128i third =
        _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
    // A store that straddles two cache lines costs about twice as much, so the first
    // few pixels are written one at a time until the destination sits on a 16-byte
    // boundary: 3 * head is then -dst modulo 16 (11 is the inverse of 3 modulo 16).
    const std::size_t misalignment = reinterpret_cast<std::uintptr_t>(dst) & 15u;
    std::size_t i = (11u * (16u - misalignment)) & 15u;
    if (i > count) i = count;
    ExpandPortable(src, dst, i);
    // The destination's lines are asked for 4 KB ahead of the stores, as in the AVX2
    // path (see there why); never within 4 KB of the end.
    const std::size_t prefetchEnd = count > kPrefetchPixels ? count - kPrefetchPixels : 0;
    for (; i + 16 <= count; i += 16) {
        uint8_t* d = dst + 3 * i;
        if (i < prefetchEnd) {
            _mm_prefetch(reinterpret_cast<const char*>(d + kPrefetchBytes), _MM_HINT_T0);
        }
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_shuffle_epi8(v, first));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), _mm_shuffle_epi8(v, second));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 32), _mm_shuffle_epi8(v, third));
    }
    ExpandPortable(src + i, dst + 3 * i, count - i);
}

#else

bool Ssse3PathCompiled() { return false; }

// Not built for this target; Ssse3Supported() is false, so only a caller that ignored
// it gets here, and it still gets the right bytes.
void ExpandSsse3(const uint8_t* src, uint8_t* dst, std::size_t count) {
    ExpandPortable(src, dst, count);
}

#endif

}  // namespace gray
}  // namespace frames
