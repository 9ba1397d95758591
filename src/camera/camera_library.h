// The camera library's contract (the eight plain C entry points of "quelt_CAM.dll",
// their argument order and the image kinds) and the process-wide run-time binding to
// it: one module handle and eight entry slots, loaded once by the main dialog and
// unloaded once in its teardown.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/platform.h"

// The library's functions use the C calling convention of the platform's default
// (cdecl on 32-bit Windows). They are called through plat::CallEntry (the Call* members
// of CameraLibrary), which copes with a 32-bit library whose entries pop their own
// arguments (__stdcall under plain names) as well.
extern "C" {
typedef int32_t (*PFN_InitQueltCam)(int32_t, int32_t, int32_t cameraCode, int32_t rate,
                                    void* bufferA, void* bufferB, void* bufferC, int32_t);
typedef void (*PFN_ExitQueltCam)(void);
typedef void (*PFN_QUELT_StartCam)(int32_t device);
typedef void (*PFN_QUELT_StopCam)(int32_t device);
typedef void (*PFN_QUELT_SwitchDevice)(int32_t device);
typedef void (*PFN_QUELT_GetImage)(void* buffer, int32_t kind, int32_t, int32_t, int32_t,
                                   int32_t, int32_t, int32_t);
typedef void (*PFN_QUELT_SetResolution)(int32_t device, int32_t width, int32_t height);
typedef int32_t (*PFN_QUELT_IsNewFrame)(int32_t device);
}

namespace camera {

constexpr const wchar_t* kLibraryFileName = L"quelt_CAM.dll";

// Image kinds of QUELT_GetImage.
constexpr int32_t IMG_CAMERA = 7;
constexpr int32_t IMG_DEPTH = 8;

// The two cameras, by index: 0 shows in the left pane, 1 in the right one.
constexpr int kCameraCount = 2;

// Camera codes passed to InitQueltCam, by camera index.
constexpr int32_t kCameraCode[kCameraCount] = {-1, 11};
constexpr int32_t kFrameRate = 30;

// Where a camera stands with the library: not initialised, initialised but not
// streaming, or streaming with a worker started. Tests of "past uninitialised" compare
// the value as a signed integer (> CAM_UNINIT).
enum CamState : int32_t {
    CAM_UNINIT = 0,
    CAM_STOPPED = 1,
    CAM_RUNNING = 2,
};

// Shown when the library or one of the entries a task needs is missing.
extern const wchar_t* const kLoadDllError;

// The eight entries, in the order they are looked up.
enum class Entry : int {
    kInitQueltCam,
    kExitQueltCam,
    kStartCam,
    kStopCam,
    kSwitchDevice,
    kGetImage,
    kSetResolution,
    kIsNewFrame,
};
constexpr int kEntryCount = 8;
// The exported name of each entry, by Entry.
extern const char* const kEntryNames[kEntryCount];

// What one call of an entry came to.
struct CallResult {
    int32_t value = 0;     // the entry's answer (0 for an entry without one, and for a failed call)
    uint32_t failure = 0;  // 0, or the delay-load failure that ended the call
                           // (plat::kDelayLoadModuleNotFound or plat::kDelayLoadProcedureNotFound)
    bool Failed() const { return failure != 0; }
};

struct CameraLibrary {
    plat::ModuleHandle hModule = nullptr;
    PFN_InitQueltCam InitQueltCam = nullptr;
    PFN_ExitQueltCam ExitQueltCam = nullptr;
    PFN_QUELT_StartCam QUELT_StartCam = nullptr;
    PFN_QUELT_StopCam QUELT_StopCam = nullptr;
    PFN_QUELT_SwitchDevice QUELT_SwitchDevice = nullptr;
    PFN_QUELT_GetImage QUELT_GetImage = nullptr;
    PFN_QUELT_SetResolution QUELT_SetResolution = nullptr;
    PFN_QUELT_IsNewFrame QUELT_IsNewFrame = nullptr;

    // Held by a worker around its select-and-fetch sequence (SwitchDevice and the two
    // GetImage calls) so that two workers never fetch each other's images. A worker
    // takes it with try_lock for a bounded time, so that one whose twin is stuck inside
    // the library gives up waiting and stays answerable to its running flag.
    std::mutex fetchLock;

    // Bound: the load found the library with InitQueltCam, and no teardown has let the
    // binding go since. A module kept loaded after that (LeaveCameraLibraryLoaded, or a
    // library without ExitQueltCam) no longer counts: nothing calls into it again.
    bool IsBound() const { return hModule != nullptr; }
    // True when every entry a streaming camera needs (start, stop, resolution, polling
    // and fetching) is present, so no call goes through a null slot.
    bool CanStream() const;

    // ---- The calls ------------------------------------------------------------------
    // Every call into the library goes through one of these, never through a slot
    // directly: each calls its entry (whose slot must not be null) through
    // plat::CallEntry, so that
    // - an entry that pops its own arguments (the callee-pops, __stdcall, convention)
    //   returns to a sound stack on 32-bit Windows, and is recorded (PoppedBytes);
    // - a delay-load failure raised out of the call (a DLL the library loads on first use
    //   is missing, or lacks an entry) ends the call with CallResult::failure set and
    //   value 0, instead of the process; it is recorded too (LastFailure).
    // Any thread may call them; the records are atomic.
    CallResult CallInitQueltCam(int32_t a, int32_t b, int32_t cameraCode, int32_t rate, void* bufferA,
                                void* bufferB, void* bufferC, int32_t d);
    CallResult CallExitQueltCam();
    CallResult CallStartCam(int32_t device);
    CallResult CallStopCam(int32_t device);
    CallResult CallSwitchDevice(int32_t device);
    // The remaining six arguments are passed as 0.
    CallResult CallGetImage(void* buffer, int32_t kind);
    CallResult CallSetResolution(int32_t device, int32_t width, int32_t height);
    CallResult CallIsNewFrame(int32_t device);

    // The bytes of arguments `entry` removed from the stack itself in a call since the
    // binding was made: 0 while every call of it was caller-pops (cdecl), and always 0 on
    // 64-bit Windows (one convention) and for ExitQueltCam (no arguments to tell by).
    uint32_t PoppedBytes(Entry entry) const;
    // Whether any entry called since the binding was made popped its own arguments: the
    // library uses the callee-pops (__stdcall) convention.
    bool AnyEntryPoppedItsArguments() const;
    // The delay-load failure of the latest call that ended in one since the binding was
    // made (0 if none), and the entry whose call it ended.
    uint32_t LastFailure() const { return lastFailure_.load(); }
    Entry LastFailedEntry() const { return static_cast<Entry>(lastFailedEntry_.load()); }
    // The DLL that failure named (empty when it named none).
    std::string LastFailedDll() const;
    // Forgets what the calls recorded (a new binding's calls start afresh).
    void ForgetCallRecords();

private:
    CallResult Call(Entry entry, void* slot, const intptr_t* arguments, int count);
    // The same for an entry that returns nothing: whatever its return register held is
    // not an answer.
    CallResult CallWithoutAnswer(Entry entry, void* slot, const intptr_t* arguments, int count);

    std::atomic<uint32_t> popped_[kEntryCount] = {};
    std::atomic<uint32_t> lastFailure_{0};
    std::atomic<int> lastFailedEntry_{0};
    // Written by whichever thread's call failed, read by another: under its own lock.
    mutable std::mutex failedDllLock_;
    std::string lastFailedDll_;
};

// One entry point of the library: which it is, its name, and its slot in the binding
// (set from an address the module gave, or null; present when not null).
struct CameraEntry {
    Entry entry;
    const char* name;
    void (*set)(CameraLibrary& lib, void* address);
    bool (*present)(const CameraLibrary& lib);
};
// The eight entry points in the fixed order they are looked up in.
extern const CameraEntry kEntries[kEntryCount];

// The process-wide binding. Never destroyed: a worker left inside a library call that
// never returned may still come back to it while the process ends.
CameraLibrary& TheCameraLibrary();

// Loads "quelt_CAM.dll" and resolves the eight names in order. Without the library or
// without InitQueltCam: releases it, leaves the binding unbound and returns false (the
// caller shows kLoadDllError). True when the binding is bound.
bool LoadCameraLibrary(CameraLibrary& lib);

// Fills the eight entry slots from a loaded module, looked up in the fixed order; a
// name the module lacks leaves its slot null. Load uses it; so can a test that binds a
// library loaded from a path of its own.
void ResolveCameraEntries(CameraLibrary& lib, plat::ModuleHandle module);

// What UnloadCameraLibrary did with the module.
enum class Unloaded {
    kReleased,       // released, or there was none: the library holds nothing of ours
    kKeptUntilExit,  // kept loaded until the process ends: the library may still use
                     // the buffers it was given, so the caller keeps them too
};

// Stops each camera whose state is running (camera 0 first), calls ExitQueltCam if
// present, releases the library; the binding ends unbound in every case. A library
// that was given buffers (a camera's state is past uninitialised) but has no
// ExitQueltCam cannot be told to stop using them: its module is kept loaded until the
// process ends instead of released (Unloaded::kKeptUntilExit).
Unloaded UnloadCameraLibrary(CameraLibrary& lib, const int32_t (&cameraState)[kCameraCount]);

// Teardown while a worker is still inside a library call: calls nothing in the
// library, keeps its module loaded until the process ends and leaves the binding
// unbound (the entry slots keep their values for the call still under way).
void LeaveCameraLibraryLoaded(CameraLibrary& lib);

// The library calls of one frame's select-and-fetch sequence, in order (FetchFrameHeld
// calls `beforeCall` once before each).
constexpr const char* kFetchSequence[] = {"QUELT_SwitchDevice", "QUELT_GetImage", "QUELT_GetImage"};

// One frame's select-and-fetch sequence under the fetch lock. False when one of its
// calls ended in a delay-load failure (the sequence stops there).
bool FetchFrame(CameraLibrary& lib, int32_t device, void* cameraBuffer, void* depthBuffer);
// The same sequence for a caller that already holds lib.fetchLock. `beforeCall`, when
// given, is called with `context` before each of the sequence's calls.
using BeforeLibraryCall = void (*)(void* context);
bool FetchFrameHeld(CameraLibrary& lib, int32_t device, void* cameraBuffer, void* depthBuffer,
                    BeforeLibraryCall beforeCall = nullptr, void* context = nullptr);

}  // namespace camera
