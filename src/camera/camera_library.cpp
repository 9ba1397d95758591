// The run-time binding to "quelt_CAM.dll": loading it and resolving its eight entry
// points by name, releasing it at teardown after stopping the streaming cameras, and
// the select-and-fetch sequence the display workers share.
#include "camera/camera_library.h"

namespace camera {

// Binds the camera DLL at run time and sends calls into it down a single path. LoadCameraLibrary
// opens the module and fills the slots through the kEntries table. Each Call wrapper packs its
// arguments into machine words and passes them with its slot to Call, which keeps popped byte
// counts and delay-load failures in the CameraLibrary that the threads share. No wrapper tests its
// slot, so binding and the null checks come first. Teardown takes one of two ways out, depending
// on whether a worker is still inside the library.
const wchar_t* const kLoadDllError = L"Load DLL Error!";
// Indexed by the value of Entry, so the order must follow the enum: a swapped pair would put one
// function's address into another's slot.
const char* const kEntryNames[kEntryCount] = {"InitQueltCam",   "ExitQueltCam",       "QUELT_StartCam",
                                              "QUELT_StopCam",  "QUELT_SwitchDevice", "QUELT_GetImage",
                                              "QUELT_SetResolution", "QUELT_IsNewFrame"};

namespace {

// The slot is a template argument, not a captured value, so both lambdas capture nothing and
// convert to the plain function pointers CameraEntry holds.
template <typename Fn, Fn CameraLibrary::*slot>
CameraEntry MakeEntry(Entry entry) {
    return {entry, kEntryNames[static_cast<int>(entry)],
            [](CameraLibrary& lib, void* address) { lib.*slot = reinterpret_cast<Fn>(address); },
            [](const CameraLibrary& lib) { return lib.*slot != nullptr; }};
}

template <typename Fn>
void* Raw(Fn slot) {
    return reinterpret_cast<void*>(slot);
}

// Widening keeps the sign: camera code -1 becomes a word of all one bits on 64-bit too, and its
// low 32 bits still read as -1.
intptr_t Word(int32_t value) { return static_cast<intptr_t>(value); }
intptr_t Word(void* pointer) { return reinterpret_cast<intptr_t>(pointer); }

// Clears the call records along with the slots, so PoppedBytes and LastFailure must be read before
// an unload.
void ClearEntries(CameraLibrary& lib) {
    lib.ForgetCallRecords();
    for (const CameraEntry& entry : kEntries) entry.set(lib, nullptr);
}

}  // namespace

// The compiler checks that each slot has the named function type, but not that it belongs to the
// Entry beside it. Start, stop and switch share one signature, so a mix-up among them would
// compile.
const CameraEntry kEntries[kEntryCount] = {
    MakeEntry<PFN_InitQueltCam, &CameraLibrary::InitQueltCam>(Entry::kInitQueltCam),
    MakeEntry<PFN_ExitQueltCam, &CameraLibrary::ExitQueltCam>(Entry::kExitQueltCam),
    MakeEntry<PFN_QUELT_StartCam, &CameraLibrary::QUELT_StartCam>(Entry::kStartCam),
    MakeEntry<PFN_QUELT_StopCam, &CameraLibrary::QUELT_StopCam>(Entry::kStopCam),
    MakeEntry<PFN_QUELT_SwitchDevice, &CameraLibrary::QUELT_SwitchDevice>(Entry::kSwitchDevice),
    MakeEntry<PFN_QUELT_GetImage, &CameraLibrary::QUELT_GetImage>(Entry::kGetImage),
    MakeEntry<PFN_QUELT_SetResolution, &CameraLibrary::QUELT_SetResolution>(Entry::kSetResolution),
    MakeEntry<PFN_QUELT_IsNewFrame, &CameraLibrary::QUELT_IsNewFrame>(Entry::kIsNewFrame),
};

// Goes on past a missing name and reports nothing. LoadCameraLibrary then tests InitQueltCam,
// CanStream the six streaming entries, and the unload ExitQueltCam.
void ResolveCameraEntries(CameraLibrary& lib, plat::ModuleHandle module) {
    lib.ForgetCallRecords();
    for (const CameraEntry& entry : kEntries) entry.set(lib, plat::GetModuleSymbol(module, entry.name));
}

CallResult CameraLibrary::Call(Entry entry, void* slot, const intptr_t* arguments, int count) {
    const plat::EntryCall call = plat::CallEntry(slot, arguments, count);
    const int index = static_cast<int>(entry);
    // Only a nonzero count is stored, so a later call that reports 0 does not erase what an
    // earlier one showed.
    if (call.poppedBytes != 0) popped_[index].store(call.poppedBytes);
    CallResult result;
    result.value = static_cast<int32_t>(call.value);
    result.failure = call.failure;
    if (call.failure != 0) {
        {
            std::lock_guard<std::mutex> hold(failedDllLock_);
            lastFailedDll_ = call.failedDll;
        }
        lastFailedEntry_.store(index);
        // Stored last, so a thread that sees a nonzero code finds the entry and DLL name already
        // written.
        lastFailure_.store(call.failure);
    }
    return result;
}

CallResult CameraLibrary::CallInitQueltCam(int32_t a, int32_t b, int32_t cameraCode, int32_t rate, void* bufferA,
                                           void* bufferB, void* bufferC, int32_t d) {
    // Raw has dropped the function's type, so nothing checks this list or its count against
    // PFN_InitQueltCam; change them together.
    const intptr_t args[] = {Word(a),       Word(b),       Word(cameraCode), Word(rate),
                             Word(bufferA), Word(bufferB), Word(bufferC),    Word(d)};
    return Call(Entry::kInitQueltCam, Raw(InitQueltCam), args, 8);
}

CallResult CameraLibrary::CallWithoutAnswer(Entry entry, void* slot, const intptr_t* arguments, int count) {
    CallResult result = Call(entry, slot, arguments, count);
    result.value = 0;
    return result;
}

CallResult CameraLibrary::CallExitQueltCam() { return CallWithoutAnswer(Entry::kExitQueltCam, Raw(ExitQueltCam), nullptr, 0); }

CallResult CameraLibrary::CallStartCam(int32_t device) {
    const intptr_t args[] = {Word(device)};
    return CallWithoutAnswer(Entry::kStartCam, Raw(QUELT_StartCam), args, 1);
}

CallResult CameraLibrary::CallStopCam(int32_t device) {
    const intptr_t args[] = {Word(device)};
    return CallWithoutAnswer(Entry::kStopCam, Raw(QUELT_StopCam), args, 1);
}

CallResult CameraLibrary::CallSwitchDevice(int32_t device) {
    const intptr_t args[] = {Word(device)};
    return CallWithoutAnswer(Entry::kSwitchDevice, Raw(QUELT_SwitchDevice), args, 1);
}

CallResult CameraLibrary::CallGetImage(void* buffer, int32_t kind) {
    // The six zeros must be passed: the entry takes eight parameters, and one that pops its own
    // arguments removes all eight.
    const intptr_t args[] = {Word(buffer), Word(kind), 0, 0, 0, 0, 0, 0};
    return CallWithoutAnswer(Entry::kGetImage, Raw(QUELT_GetImage), args, 8);
}

CallResult CameraLibrary::CallSetResolution(int32_t device, int32_t width, int32_t height) {
    const intptr_t args[] = {Word(device), Word(width), Word(height)};
    return CallWithoutAnswer(Entry::kSetResolution, Raw(QUELT_SetResolution), args, 3);
}

CallResult CameraLibrary::CallIsNewFrame(int32_t device) {
    const intptr_t args[] = {Word(device)};
    return Call(Entry::kIsNewFrame, Raw(QUELT_IsNewFrame), args, 1);
}

uint32_t CameraLibrary::PoppedBytes(Entry entry) const { return popped_[static_cast<int>(entry)].load(); }

bool CameraLibrary::AnyEntryPoppedItsArguments() const {
    for (const std::atomic<uint32_t>& popped : popped_) {
        if (popped.load() != 0) return true;
    }
    return false;
}

void CameraLibrary::ForgetCallRecords() {
    for (std::atomic<uint32_t>& popped : popped_) popped.store(0);
    lastFailure_.store(0);
    // 0 is also the value of kInitQueltCam, so LastFailedEntry means something only while
    // LastFailure is nonzero.
    lastFailedEntry_.store(0);
    std::lock_guard<std::mutex> hold(failedDllLock_);
    lastFailedDll_.clear();
}

std::string CameraLibrary::LastFailedDll() const {
    std::lock_guard<std::mutex> hold(failedDllLock_);
    return lastFailedDll_;
}

bool CameraLibrary::CanStream() const {
    // InitQueltCam is left out because loading already requires it, and ExitQueltCam because
    // teardown copes without it.
    return QUELT_StartCam != nullptr && QUELT_StopCam != nullptr && QUELT_SwitchDevice != nullptr &&
           QUELT_GetImage != nullptr && QUELT_SetResolution != nullptr && QUELT_IsNewFrame != nullptr;
}

CameraLibrary& TheCameraLibrary() {
    static CameraLibrary* const library = new CameraLibrary;
    return *library;
}

bool LoadCameraLibrary(CameraLibrary& lib) {
    // The binding is made once; a second load would leak the first module reference.
    if (lib.IsBound()) return true;
    lib.hModule = plat::LoadModule(kLibraryFileName);
    if (lib.hModule != nullptr) ResolveCameraEntries(lib, lib.hModule);
    if (lib.InitQueltCam == nullptr) {
        if (lib.hModule != nullptr) plat::UnloadModule(lib.hModule);
        lib.hModule = nullptr;
        // Slots must never point into a released module.
        ClearEntries(lib);
        return false;
    }
    // A module lacking, say, QUELT_GetImage still binds; CanStream then refuses to stream.
    return true;
}

// Workers must have left before this runs, because it clears the slots they call through. The
// states are only read, so the caller can still tell afterwards which cameras had buffers.
Unloaded UnloadCameraLibrary(CameraLibrary& lib, const int32_t (&cameraState)[kCameraCount]) {
    bool keepsBuffers = false;
    if (lib.hModule != nullptr) {
        for (int c = 0; c < kCameraCount; ++c) {
            // A stop that fails (its delay-load failed) is that call's end: the teardown
            // goes on to the next call.
            if (cameraState[c] == CAM_RUNNING && lib.QUELT_StopCam != nullptr) lib.CallStopCam(c);
        }
        if (lib.ExitQueltCam != nullptr) {
            lib.CallExitQueltCam();
        } else {
            // Without a shut-down call the library may go on writing into the buffers it
            // was given, or running code of its own, after the last call returned.
            for (int c = 0; c < kCameraCount; ++c) keepsBuffers = keepsBuffers || cameraState[c] > CAM_UNINIT;
        }
        // With states {2, 1} and no ExitQueltCam, camera 0 is stopped, keepsBuffers turns true and
        // the module stays mapped under any code it still runs.
        if (keepsBuffers)
            plat::KeepModuleUntilExit(lib.hModule);
        else
            plat::UnloadModule(lib.hModule);
    }
    lib.hModule = nullptr;
    ClearEntries(lib);
    return keepsBuffers ? Unloaded::kKeptUntilExit : Unloaded::kReleased;
}

void LeaveCameraLibraryLoaded(CameraLibrary& lib) {
    if (lib.hModule != nullptr) plat::KeepModuleUntilExit(lib.hModule);
    // A null handle makes IsBound false, which is what turns later commands away while the slots
    // still hold addresses.
    lib.hModule = nullptr;
    // The entry slots stay as they are: the worker that is still inside the library may
    // be between the calls of its fetch sequence and go on to the next entry.
}

bool FetchFrame(CameraLibrary& lib, int32_t device, void* cameraBuffer, void* depthBuffer) {
    // The mutex is not recursive: a thread already holding fetchLock must call FetchFrameHeld
    // instead.
    std::lock_guard<std::mutex> hold(lib.fetchLock);
    return FetchFrameHeld(lib, device, cameraBuffer, depthBuffer);
}

bool FetchFrameHeld(CameraLibrary& lib, int32_t device, void* cameraBuffer, void* depthBuffer,
                    BeforeLibraryCall beforeCall, void* context) {
    // The library fetches from whichever device was selected last, so the selection and
    // both fetches must not interleave with another worker's.
    if (beforeCall != nullptr) beforeCall(context);
    // Going on after a failed selection would fetch from the device selected before.
    if (lib.CallSwitchDevice(device).Failed()) return false;
    if (beforeCall != nullptr) beforeCall(context);
    if (lib.CallGetImage(cameraBuffer, IMG_CAMERA).Failed()) return false;
    if (beforeCall != nullptr) beforeCall(context);
    // False here does not mean both buffers are unchanged: the camera image was fetched before the
    // depth call failed.
    return !lib.CallGetImage(depthBuffer, IMG_DEPTH).Failed();
}

}  // namespace camera
