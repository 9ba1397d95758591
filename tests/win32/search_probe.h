// The exit codes of the search probe (search_probe_dll.cpp), shared with the tests that
// read them.
#pragma once

namespace searchprobe {

constexpr unsigned long kBase = 0x5000;
constexpr unsigned long kLoadedBesideProgram = 1;
constexpr unsigned long kLoadedFromCurrent = 2;
constexpr unsigned long kCurrentRefused = 4;
constexpr unsigned long kDirectoryIsProgram = 8;
constexpr unsigned long kBesideFound = 16;
constexpr unsigned long kOnPathFound = 32;

// The file names of the DLLs that a test plants, each in one folder only: the current
// folder, the program's folder and a folder on PATH. Nothing loads them but the probe.
constexpr const wchar_t* kPlanted = L"pairscope_planted.dll";
constexpr const wchar_t* kBeside = L"pairscope_beside.dll";
constexpr const wchar_t* kOnPath = L"pairscope_on_path.dll";

}  // namespace searchprobe
