// The exit codes of the search probe (search_probe_dll.cpp), shared with the tests that
// read them.
#pragma once

namespace searchprobe {

constexpr unsigned long kBase = 0x5000;
constexpr unsigned long kLoadedBesideProgram = 1;
constexpr unsigned long kLoadedFromCurrent = 2;
constexpr unsigned long kPlantedRefused = 4;
constexpr unsigned long kDirectoryIsProgram = 8;
constexpr unsigned long kAll = 15;

// The file name of the DLL that a test plants beside the program.
constexpr const wchar_t* kPlanted = L"pairscope_planted.dll";

}  // namespace searchprobe
