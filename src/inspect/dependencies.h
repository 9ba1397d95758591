// What a DLL needs in order to load: every DLL it imports, directly or through the
// imports of its own dependencies (each DLL once, to a bounded depth), each resolved as
// the loader resolves it, and who provides the well-known runtimes among them. Files
// are only read (pe_image.h), never loaded. The system's side (which folders the loader
// searches, the known DLLs, the API sets, the files) comes in as DependencySystem, so
// the same walk runs on Windows and against a test's made-up system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "inspect/pe_image.h"

namespace inspect {

struct DependencySystem {
    // The folders the loader searches, in order, for the imports of a DLL that lies in
    // `dllFolder`. (Windows searches from the first library's folder for every DLL one
    // load brings in; a system that does so ignores the argument.)
    std::function<std::vector<std::wstring>(const std::wstring& dllFolder)> searchFolders;
    // True for a name the system maps to its own copy in the system folder (the known
    // DLLs), whatever the search order says.
    std::function<bool(const std::string& dllName)> isKnownDll;
    // True when the system resolves this API set name (IsApiSetName) by itself.
    std::function<bool(const std::string& dllName)> apiSetPresent;
    // Where a side-by-side assembly that the library's manifest names supplies this DLL
    // (the loader looks there before any folder); empty when none does. May be unset.
    std::function<std::wstring(const std::string& dllName)> fromAssembly;
    // The file at `path`, or null when there is no such file.
    std::function<std::unique_ptr<ByteReader>(const std::wstring& path)> open;
    // The system folder: known DLLs come from it, and the imports of a DLL found in it
    // or in the Windows folder are the system's own and are not followed.
    std::wstring systemFolder;
    std::wstring windowsFolder;
};

enum class DependencyState {
    kFound,          // a file for this processor, at `path`
    kApiSet,         // an API set the system resolves
    kMissing,        // no file for this processor anywhere the loader looks
    kApiSetMissing,  // an API set this system does not have
};

struct Dependency {
    std::string name;             // as the importing DLL spells it
    std::string neededBy;         // the importing DLL's file name
    int depth = 1;                // 1: imported by the library itself
    bool delayLoaded = false;     // loaded at its first call rather than with the importer
    DependencyState state = DependencyState::kMissing;
    std::wstring path;            // where it was found
    bool fromAssembly = false;    // found in a side-by-side assembly (DependencySystem::fromAssembly)
    std::wstring passedOver;      // a file of that name built for another processor, if any
};

struct DependencyReport {
    std::vector<Dependency> dlls;  // in the order they were met, breadth first
    bool capped = false;           // the depth or count cap stopped the walk
};

constexpr int kMaxDependencyDepth = 8;
constexpr std::size_t kMaxDependencies = 512;

// Walks the imports of `library`, the image read from `libraryPath`, built for `machine`.
DependencyReport FindDependencies(const DependencySystem& system, const std::wstring& libraryPath,
                                  const PeImage& library);

// Who provides a well-known runtime DLL, for a library built for `machine`: the Visual
// C++ Redistributable of its version and processor, or the Universal C Runtime. Empty
// for any other name.
std::string RuntimeProvider(const std::string& dllName, uint16_t machine);

// Who provides a side-by-side assembly that a manifest names ("Microsoft.VC90.CRT"), for
// a library built for `machine`: the Visual C++ 2005 or 2008 Redistributable with its
// processor. Empty for any other assembly.
std::string AssemblyProvider(const std::string& assemblyName, uint16_t machine);

// "C:\lib\" + "x.dll" -> "C:\lib\x.dll"; the folder of a path, with its separator.
std::wstring InFolder(const std::wstring& folder, const std::wstring& fileName);
std::wstring FolderOf(const std::wstring& path);
std::wstring FileNameOf(const std::wstring& path);
std::wstring Widen(const std::string& name);

}  // namespace inspect
