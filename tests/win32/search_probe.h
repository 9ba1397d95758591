// The exit codes of the search probe (search_probe_dll.cpp), shared with the tests that
// read them.
#pragma once

namespace searchprobe {

constexpr unsigned long kBase = 0x5000;
constexpr unsigned long kLoadedBesideProgram = 1;
constexpr unsigned long kLoadedFromCurrent = 2;
constexpr unsigned long kPlantedRefused = 4;
constexpr unsigned long kDirectoryIsProgram = 8;
constexpr unsigned long kThemeFromSystem = 16;

// The file names of the DLLs that a test plants beside the program: one that nothing
// loads but the probe, and the theme library, which Windows' own components load by
// plain name once the common controls or the first window come up.
constexpr const wchar_t* kPlanted = L"pairscope_planted.dll";
constexpr const wchar_t* kTheme = L"uxtheme.dll";

}  // namespace searchprobe
