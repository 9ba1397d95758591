// Widening of one-byte gray pixels into 24-bit pixels whose three bytes are equal: the
// portable loop, the processor checks, and the one-time choice of the fastest path.
// The SSSE3 and AVX2 paths live in their own files, compiled with their instruction
// sets enabled; this file is compiled for the baseline processor, so everything that
// runs before the choice (the checks themselves) is safe on any processor.
#include "frames/gray_expand.h"

#if (defined(__GNUC__) || defined(__clang__)) && !defined(_MSC_VER) && \
    (defined(__i386__) || defined(__x86_64__))
#define PAIRSCOPE_GRAY_CPU_BUILTIN 1
#elif defined(_MSC_VER) && (defined(_M_IX86) || defined(_M_X64))
#define PAIRSCOPE_GRAY_CPU_CPUID 1
#include <intrin.h>
#endif

namespace frames {
namespace gray {

void ExpandPortable(const uint8_t* src, uint8_t* dst, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const uint8_t d = src[i];
        dst[3 * i] = d;
        dst[3 * i + 1] = d;
        dst[3 * i + 2] = d;
    }
}

namespace {

#if defined(PAIRSCOPE_GRAY_CPU_CPUID)
// Leaf 1 ECX: bit 9 SSSE3, bit 27 OSXSAVE, bit 28 AVX. Leaf 7 EBX: bit 5 AVX2.
// AVX2 also needs the operating system to save the YMM state (XCR0 bits 1 and 2).
bool CpuidSsse3() {
    int regs[4] = {0, 0, 0, 0};
    __cpuid(regs, 1);
    return (regs[2] & (1 << 9)) != 0;
}

#if defined(__clang__)
__attribute__((target("xsave")))  // clang-cl offers _xgetbv only to such functions
#endif
bool CpuidAvx2() {
    int regs[4] = {0, 0, 0, 0};
    __cpuid(regs, 0);
    if (regs[0] < 7) return false;
    __cpuid(regs, 1);
    const bool osxsave = (regs[2] & (1 << 27)) != 0;
    const bool avx = (regs[2] & (1 << 28)) != 0;
    if (!osxsave || !avx) return false;
    if ((_xgetbv(0) & 0x6) != 0x6) return false;
    __cpuidex(regs, 7, 0);
    return (regs[1] & (1 << 5)) != 0;
}
#endif

bool CpuHasSsse3() {
#if defined(PAIRSCOPE_GRAY_CPU_BUILTIN)
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
#elif defined(PAIRSCOPE_GRAY_CPU_CPUID)
    return CpuidSsse3();
#else
    return false;
#endif
}

// GCC's and Clang's check reports AVX2 only when the operating system saves the
// YMM registers too.
bool CpuHasAvx2() {
#if defined(PAIRSCOPE_GRAY_CPU_BUILTIN)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
#elif defined(PAIRSCOPE_GRAY_CPU_CPUID)
    return CpuidAvx2();
#else
    return false;
#endif
}

struct Choice {
    ExpandFn fn;
    const char* name;
};

Choice Choose() {
    if (Avx2Supported()) return {ExpandAvx2, "avx2"};
    if (Ssse3Supported()) return {ExpandSsse3, "ssse3"};
    return {ExpandPortable, "portable"};
}

// Made once, on first use; the language guarantees that concurrent first calls from
// the two display workers wait for one initialisation.
const Choice& TheChoice() {
    static const Choice choice = Choose();
    return choice;
}

}  // namespace

bool Ssse3Supported() { return Ssse3PathCompiled() && CpuHasSsse3(); }

bool Avx2Supported() { return Avx2PathCompiled() && CpuHasAvx2(); }

ExpandFn SelectedPath() { return TheChoice().fn; }

const char* SelectedPathName() { return TheChoice().name; }

}  // namespace gray

void ExpandGrayToBgr24(const uint8_t* src, uint8_t* dst, std::size_t count) {
    gray::SelectedPath()(src, dst, count);
}

}  // namespace frames
