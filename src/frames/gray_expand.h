// The paths behind frames::ExpandGrayToBgr24, exposed one by one so that tests can
// compare every path with the portable loop and benchmarks can time each of them.
// The program itself calls only frames::ExpandGrayToBgr24, which picks a path once.
//
// Every path writes exactly dst[3i] = dst[3i+1] = dst[3i+2] = src[i] for i < count:
// nothing before dst, nothing from dst + 3 * count on, and it allocates nothing. The
// source and destination must not overlap.
#pragma once

#include <cstddef>
#include <cstdint>

namespace frames {

// Writes `count` gray pixels: dst[3i] = dst[3i+1] = dst[3i+2] = src[i]. Chooses the
// fastest path the processor supports; every path writes exactly the same bytes.
void ExpandGrayToBgr24(const uint8_t* src, uint8_t* dst, std::size_t count);

namespace gray {

using ExpandFn = void (*)(const uint8_t* src, uint8_t* dst, std::size_t count);

// One pixel at a time; runs everywhere and is the reference for the others.
void ExpandPortable(const uint8_t* src, uint8_t* dst, std::size_t count);
// 16 pixels per step with three byte shuffles. Call only when Ssse3Supported().
void ExpandSsse3(const uint8_t* src, uint8_t* dst, std::size_t count);
// 32 pixels per step with three 256-bit byte shuffles. Call only when Avx2Supported().
void ExpandAvx2(const uint8_t* src, uint8_t* dst, std::size_t count);

// True when the path was compiled into this build and the processor (and, for AVX2,
// the operating system's saving of the wide registers) supports it.
bool Ssse3Supported();
bool Avx2Supported();

// The path frames::ExpandGrayToBgr24 uses on this machine, and its name ("avx2",
// "ssse3" or "portable") for reports.
ExpandFn SelectedPath();
const char* SelectedPathName();

// Whether each processor-specific path was compiled for this target at all (false on
// a processor family other than x86 or a compiler without the instruction sets).
bool Ssse3PathCompiled();
bool Avx2PathCompiled();

}  // namespace gray
}  // namespace frames
