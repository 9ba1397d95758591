// The host backend of the OS layer (platform.h), the counterpart of platform_win32.cpp:
//   - Modules: dlopen, searching the application folder first and then the system's
//     search path, never the current directory, the same order Pairscope.exe gets on
//     Windows.
//   - Memory: calloc of exactly the size asked for, so that the address sanitizer sees
//     any access past a block, plus injectable failures and a count of live blocks.
//   - Message boxes: nobody is there to press OK, so a box is logged and returns at
//     once; a test may hook in to act when one appears.
//   - What is kept until the process ends (modules and fixed blocks that must not be
//     released under a camera library that may still use them), and the end at once.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>

#include "platform/host/host_platform.h"
#include "platform/host/host_state.h"
#include "platform/platform.h"

namespace plat {
namespace {

using hostimpl::TheHostState;

// Wide file names become UTF-8 for dlopen; false for a code point UTF-8 cannot carry.
bool WideToUtf8(const wchar_t* text, std::string* out) {
    for (const wchar_t* p = text; *p != L'\0'; ++p) {
        uint32_t c = static_cast<uint32_t>(*p);
        if (sizeof(wchar_t) == 2 && c >= 0xD800 && c <= 0xDBFF) {
            const uint32_t low = static_cast<uint32_t>(p[1]);
            if (low < 0xDC00 || low > 0xDFFF) return false;
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            ++p;
        }
        if (c >= 0xD800 && c <= 0xDFFF) return false;
        if (c < 0x80) {
            out->push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out->push_back(static_cast<char>(0xC0 | (c >> 6)));
            out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out->push_back(static_cast<char>(0xE0 | (c >> 12)));
            out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c <= 0x10FFFF) {
            out->push_back(static_cast<char>(0xF0 | (c >> 18)));
            out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            return false;
        }
    }
    return true;
}

std::string ExecutableDirectory() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0) return std::string();
    const std::string full(path, static_cast<std::size_t>(length));
    const std::size_t slash = full.rfind('/');
    if (slash == std::string::npos) return std::string();
    return slash == 0 ? std::string("/") : full.substr(0, slash);
}

}  // namespace

// ---- Modules --------------------------------------------------------------------

ModuleHandle LoadModule(const wchar_t* fileName) {
    if (fileName == nullptr || *fileName == L'\0') return nullptr;
    std::string name;
    if (!WideToUtf8(fileName, &name)) return nullptr;
    constexpr int kFlags = RTLD_NOW | RTLD_LOCAL;
    if (name[0] == '/') return dlopen(name.c_str(), kFlags);

    const std::string directory = host::ApplicationDirectory();
    if (!directory.empty()) {
        const std::string inAppFolder =
            directory.back() == '/' ? directory + name : directory + "/" + name;
        if (void* module = dlopen(inAppFolder.c_str(), kFlags)) return module;
    }
    // A name without a slash makes dlopen search LD_LIBRARY_PATH, the cache and the
    // system folders, but not the current directory. A relative path with a slash would
    // be taken from the current directory, so it is only ever tried in the app folder.
    if (name.find('/') != std::string::npos) return nullptr;
    return dlopen(name.c_str(), kFlags);
}

void* GetModuleSymbol(ModuleHandle module, const char* exportName) {
    if (module == nullptr || exportName == nullptr) return nullptr;
    return dlsym(module, exportName);
}

void UnloadModule(ModuleHandle module) {
    if (module != nullptr) dlclose(module);
}

// ---- Memory ---------------------------------------------------------------------

void* AllocFixedZeroed(std::size_t bytes) {
    hostimpl::MemoryPart& m = TheHostState().memory;
    std::lock_guard<std::mutex> lock(m.mutex);
    if (m.failuresLeft > 0) {
        if (m.succeedBeforeFailing > 0) {
            --m.succeedBeforeFailing;
        } else {
            --m.failuresLeft;
            return nullptr;
        }
    }
    void* block = std::calloc(1, bytes == 0 ? 1 : bytes);
    if (block != nullptr) ++m.liveBlocks;
    return block;
}

void FreeFixed(void* block) {
    if (block == nullptr) return;
    std::free(block);
    hostimpl::MemoryPart& m = TheHostState().memory;
    std::lock_guard<std::mutex> lock(m.mutex);
    --m.liveBlocks;
}

// ---- Message boxes --------------------------------------------------------------

void ShowMessageBox(const wchar_t* text, WindowHandle owner) {
    hostimpl::MessageBoxesPart& b = TheHostState().messageBoxes;
    b.lastOwner.store(owner);
    b.boxes.Add(text != nullptr ? std::wstring(text) : std::wstring());
}

// ---- Kept until the process ends, and the end at once ---------------------------

void KeepModuleUntilExit(ModuleHandle module) {
    if (module == nullptr) return;
    hostimpl::KeptPart& k = TheHostState().kept;
    std::lock_guard<std::mutex> lock(k.mutex);
    k.modules.push_back(module);
}

void KeepBlockUntilExit(void* block) {
    if (block == nullptr) return;
    hostimpl::KeptPart& k = TheHostState().kept;
    std::lock_guard<std::mutex> lock(k.mutex);
    k.blocks.push_back(block);
}

// The host's process goes on (it runs the tests): the request is only logged.
void EndProcessAtOnce(uint32_t exitCode) { TheHostState().system.processEnds.push_back(exitCode); }

// ---- The test controls of the above -----------------------------------------------

namespace host {

void SetModuleDirectory(std::string directory) {
    hostimpl::ModulesPart& m = TheHostState().modules;
    std::lock_guard<std::mutex> lock(m.mutex);
    m.directory = std::move(directory);
}

std::string ApplicationDirectory() {
    {
        hostimpl::ModulesPart& m = TheHostState().modules;
        std::lock_guard<std::mutex> lock(m.mutex);
        if (!m.directory.empty()) return m.directory;
    }
    return ExecutableDirectory();
}

void FailAllocations(int skip, int count) {
    hostimpl::MemoryPart& m = TheHostState().memory;
    std::lock_guard<std::mutex> lock(m.mutex);
    m.succeedBeforeFailing = skip > 0 ? skip : 0;
    m.failuresLeft = count > 0 ? count : 0;
}

void ResetAllocationFailures() { FailAllocations(0, 0); }

long LiveAllocationCount() {
    hostimpl::MemoryPart& m = TheHostState().memory;
    std::lock_guard<std::mutex> lock(m.mutex);
    return m.liveBlocks;
}

std::vector<void*> TakeKeptBlocks() {
    hostimpl::KeptPart& k = TheHostState().kept;
    std::lock_guard<std::mutex> lock(k.mutex);
    return std::exchange(k.blocks, {});
}

std::vector<ModuleHandle> TakeKeptModules() {
    hostimpl::KeptPart& k = TheHostState().kept;
    std::lock_guard<std::mutex> lock(k.mutex);
    return std::exchange(k.modules, {});
}

std::vector<std::wstring> TakeMessageBoxes() { return TheHostState().messageBoxes.boxes.Take(); }

std::vector<std::wstring> PeekMessageBoxes() { return TheHostState().messageBoxes.boxes.Peek(); }

WindowHandle LastMessageBoxOwner() { return TheHostState().messageBoxes.lastOwner.load(); }

void SetMessageBoxHook(std::function<void(const std::wstring&)> hook) {
    TheHostState().messageBoxes.boxes.SetHook(std::move(hook));
}

std::vector<uint32_t> ProcessEndRequests() { return TheHostState().system.processEnds; }

}  // namespace host
}  // namespace plat
