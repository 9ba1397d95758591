// Library loading on the host: dlopen, searching the application folder first and then
// the system's search path, never the current directory, the same order Pairscope.exe
// gets on Windows.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <mutex>
#include <string>

#include "platform/host/host_state.h"
#include "platform/host/host_platform.h"
#include "platform/platform.h"

namespace plat {
namespace {

struct ModuleState {
    std::mutex mutex;
    std::string directory;  // the application folder set by a test; empty: the executable's
};

ModuleState& TheModules() {
    static ModuleState state;
    return state;
}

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

namespace host {

void SetModuleDirectory(std::string directory) {
    ModuleState& m = TheModules();
    std::lock_guard<std::mutex> lock(m.mutex);
    m.directory = std::move(directory);
}

std::string ApplicationDirectory() {
    {
        ModuleState& m = TheModules();
        std::lock_guard<std::mutex> lock(m.mutex);
        if (!m.directory.empty()) return m.directory;
    }
    return ExecutableDirectory();
}

namespace detail {
void ResetModules() { SetModuleDirectory(std::string()); }
}  // namespace detail

}  // namespace host
}  // namespace plat
