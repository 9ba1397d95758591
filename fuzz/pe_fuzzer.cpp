// libFuzzer target for the PE reader, which PairscopeCheck.exe runs on every DLL it
// finds where the camera library's imports are looked for (files anyone may have put
// on the PATH): the input is one file. It is read as an image, and then walked as a
// camera library on a made-up system in which every DLL it imports is the input again,
// so the walk's own bookkeeping (each DLL once, the depth and count caps) is fuzzed
// with the reader.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "inspect/dependencies.h"
#include "inspect/pe_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const inspect::MemoryReader file(data, size);
    const inspect::PeImage image = inspect::ReadPeImage(file);
    if (!image.isPe) return 0;
    inspect::DependencySystem system;
    system.systemFolder = L"C:\\windows\\system32\\";
    system.windowsFolder = L"C:\\windows\\";
    system.searchFolders = [](const std::wstring& folder) { return std::vector<std::wstring>{folder}; };
    system.isKnownDll = [](const std::string& name) { return name.size() % 3 == 0; };
    system.apiSetPresent = [](const std::string& name) { return name.size() % 2 == 0; };
    system.open = [data, size](const std::wstring&) {
        return std::unique_ptr<inspect::ByteReader>(new inspect::MemoryReader(data, size));
    };
    const inspect::DependencyReport report = inspect::FindDependencies(system, L"C:\\cam\\quelt_CAM.dll", image);
    for (const inspect::Dependency& d : report.dlls) (void)inspect::RuntimeProvider(d.name, image.machine);
    return 0;
}
