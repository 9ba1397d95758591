// A test's handle on the built simulated camera library (quelt_CAM.dll from the sim
// folder of this build): loaded by full path through the OS layer and bound by the
// program's own camera::ResolveCameraEntries, so the tests call it through the same
// entry slots the program does. Loading it fresh gives fresh state only if nothing else
// holds it, so tests end with ExitQueltCam, which returns the library to its loaded
// state.
#pragma once

#include <cstdlib>
#include <string>

#include "camera/camera_library.h"
#include "platform/platform.h"

namespace simtest {

class SimLibrary : public camera::CameraLibrary {
public:
    SimLibrary() {
        std::string path = QUELT_SIM_LIBRARY;
#if defined(_WIN32)
        for (char& ch : path)
            if (ch == '/') ch = '\\';
#endif
        hModule = plat::LoadModule(std::wstring(path.begin(), path.end()).c_str());
        if (hModule != nullptr) camera::ResolveCameraEntries(*this, hModule);
    }
    SimLibrary(const SimLibrary&) = delete;
    SimLibrary& operator=(const SimLibrary&) = delete;
    ~SimLibrary() {
        if (hModule != nullptr) plat::UnloadModule(hModule);
    }

    bool Complete() const { return IsBound() && InitQueltCam && ExitQueltCam && CanStream(); }

    // Fetches the image of `kind` the way the program does, six zeros after the kind.
    void Fetch(void* buffer, int32_t kind) const { QUELT_GetImage(buffer, kind, 0, 0, 0, 0, 0, 0); }
};

inline void SetEnv(const char* name, const char* value) {
#if defined(_WIN32)
    _putenv_s(name, value);
#else
    setenv(name, value, 1);
#endif
}

inline void UnsetEnv(const char* name) {
#if defined(_WIN32)
    _putenv_s(name, "");
#else
    unsetenv(name);
#endif
}

}  // namespace simtest
