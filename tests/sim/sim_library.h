// A test's handle on the built simulated camera library (quelt_CAM.dll from the sim
// folder of this build), loaded by full path and resolved through the same function
// types the program uses. Loading it fresh gives fresh state only if nothing else holds
// it, so tests end with ExitQueltCam, which returns the library to its loaded state.
#pragma once

#include <cstdlib>
#include <string>

#include "camera/camera_library.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace simtest {

class SimLibrary {
public:
    SimLibrary() {
#if defined(_WIN32)
        std::string path = QUELT_SIM_LIBRARY;
        for (char& ch : path)
            if (ch == '/') ch = '\\';
        module_ = LoadLibraryA(path.c_str());
#else
        module_ = dlopen(QUELT_SIM_LIBRARY, RTLD_NOW | RTLD_LOCAL);
#endif
        if (module_ == nullptr) return;
        InitQueltCam = reinterpret_cast<PFN_InitQueltCam>(Symbol("InitQueltCam"));
        ExitQueltCam = reinterpret_cast<PFN_ExitQueltCam>(Symbol("ExitQueltCam"));
        StartCam = reinterpret_cast<PFN_QUELT_StartCam>(Symbol("QUELT_StartCam"));
        StopCam = reinterpret_cast<PFN_QUELT_StopCam>(Symbol("QUELT_StopCam"));
        SwitchDevice = reinterpret_cast<PFN_QUELT_SwitchDevice>(Symbol("QUELT_SwitchDevice"));
        GetImage = reinterpret_cast<PFN_QUELT_GetImage>(Symbol("QUELT_GetImage"));
        SetResolution =
            reinterpret_cast<PFN_QUELT_SetResolution>(Symbol("QUELT_SetResolution"));
        IsNewFrame = reinterpret_cast<PFN_QUELT_IsNewFrame>(Symbol("QUELT_IsNewFrame"));
    }
    SimLibrary(const SimLibrary&) = delete;
    SimLibrary& operator=(const SimLibrary&) = delete;
    ~SimLibrary() {
        if (module_ == nullptr) return;
#if defined(_WIN32)
        FreeLibrary(static_cast<HMODULE>(module_));
#else
        dlclose(module_);
#endif
    }

    bool Complete() const {
        return InitQueltCam && ExitQueltCam && StartCam && StopCam && SwitchDevice &&
               GetImage && SetResolution && IsNewFrame;
    }

    void* Symbol(const char* name) const {
#if defined(_WIN32)
        return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module_), name));
#else
        return dlsym(module_, name);
#endif
    }

    // Fetches the image of `kind` the way the program does, six zeros after the kind.
    void Fetch(void* buffer, int32_t kind) const { GetImage(buffer, kind, 0, 0, 0, 0, 0, 0); }

    PFN_InitQueltCam InitQueltCam = nullptr;
    PFN_ExitQueltCam ExitQueltCam = nullptr;
    PFN_QUELT_StartCam StartCam = nullptr;
    PFN_QUELT_StopCam StopCam = nullptr;
    PFN_QUELT_SwitchDevice SwitchDevice = nullptr;
    PFN_QUELT_GetImage GetImage = nullptr;
    PFN_QUELT_SetResolution SetResolution = nullptr;
    PFN_QUELT_IsNewFrame IsNewFrame = nullptr;

private:
    void* module_ = nullptr;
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
