// The recording test camera library (see test_camlib.h): the eight camera entry points,
// each of which logs its call, and the test controls. One source builds every variant;
// the TESTCAM_OMIT_* and TESTCAM_FAIL_INIT definitions pick what a variant lacks, and
// TESTCAM_BLOCK_THREAD_DETACH and TESTCAM_SELF_POSTING_WINDOW how it misbehaves;
// TESTCAM_SOAK_PROBE (Windows) adds the soak probe (soak_probe.h); TESTCAM_IMPORTS_RUNTIME,
// TESTCAM_PLUGIN_AT_INIT, TESTCAM_PLUGIN_AT_FETCH and TESTCAM_PLUGIN_IN_OWN_FOLDER
// (Windows) make a library that needs a DLL of its own (testcam_helper.cpp);
// TESTCAM_IMPORT_* and TESTCAM_STDCALL_NAMES (Windows) shape it as libraries that do not
// load or bind; TESTCAM_CALLEE_POPS_PLAIN, TESTCAM_FETCH_WINDOW and TESTCAM_DELAY_LOAD
// (Windows) as libraries that a plain program fails with: entries that pop their own
// arguments, a window on the fetching thread that needs its messages dispatched, and a
// delay-loaded DLL that may be missing.
#include "test_camlib.h"

#if defined(TESTCAM_SOAK_PROBE)
#include "soak_probe.h"
#include "soak_probe_lib.h"
#define TESTCAM_SOAK(call) soakprobe::call
#else
#define TESTCAM_SOAK(call) ((void)0)
#endif

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#define TESTCAM_EXPORT extern "C" __declspec(dllexport)
#else
#define TESTCAM_EXPORT extern "C" __attribute__((visibility("default")))
#endif
// The eight camera entry points. TESTCAM_STDCALL_NAMES (Windows) exports them only under
// the names the callee-pops convention gives them (_InitQueltCam@32...), as a library
// built for __stdcall does; see the end of this file.
#if defined(TESTCAM_STDCALL_NAMES) || defined(TESTCAM_CALLEE_POPS_PLAIN)
#define TESTCAM_ENTRY extern "C"
#else
#define TESTCAM_ENTRY TESTCAM_EXPORT
#endif

// TESTCAM_IMPORT_VC90 (Windows) imports the Visual C++ 2008 runtime, which the variant's
// manifest binds to a side-by-side assembly.
// TESTCAM_IMPORT_ABSENT and TESTCAM_IMPORT_VC (Windows) make the library import DLLs
// through import libraries made for the test (tests/camlib/imports): a vendor runtime
// that exists nowhere, and Visual C++ runtime names, one that Wine has and one it lacks.
#if defined(TESTCAM_IMPORT_ABSENT)
extern "C" __declspec(dllimport) int testcam_absent_runtime_version(void);
#endif
#if defined(TESTCAM_IMPORT_VC90)
extern "C" __declspec(dllimport) void* testcam_msvcr90_memset(void*, int, std::size_t);
#endif
#if defined(TESTCAM_IMPORT_VC)
extern "C" __declspec(dllimport) void* testcam_vcruntime_memset(void*, int, std::size_t);
extern "C" __declspec(dllimport) int testcam_codecvt_ids(void);
#endif

// TESTCAM_DELAY_LOAD (Windows): InitQueltCam calls into testcam_delayed.dll, which the
// library imports through a delay-load import library: the DLL is loaded at that first
// call, and where it is missing the delay-load helper raises its "module not found"
// exception out of InitQueltCam.
#if defined(TESTCAM_DELAY_LOAD)
// Declared without dllimport: the call goes through the delay-load import library's stub
// (with dllimport, GNU ld links the delay-load IAT slot empty).
extern "C" int TestCamHelper_Ready(void);
#endif

namespace {

constexpr int32_t kMaxWidth = 640;
constexpr int32_t kMaxHeight = 480;
constexpr int32_t kImgCamera = 7;
constexpr int32_t kImgDepth = 8;
// Beyond this many entries calls are still counted by nothing: a runaway test must not
// eat the machine's memory.
constexpr std::size_t kLogCapacity = 1u << 20;

struct Entry {
    TestCamCall call;
    uint32_t pointerMask;  // bit i set: args[i] is a pointer
};

struct Resolution {
    int32_t width;
    int32_t height;
};

struct State {
    std::mutex lock;
    std::vector<Entry> log;
    int32_t newFrameMode[2] = {TESTCAM_FRAMES_ALWAYS, TESTCAM_FRAMES_ALWAYS};
    Resolution resolution[2] = {{kMaxWidth, kMaxHeight}, {kMaxWidth, kMaxHeight}};
};

// The device the last QUELT_SwitchDevice selected; shared by every caller on purpose,
// as a real camera library's selection is.
std::atomic<int32_t> g_selectedDevice{0};
// TESTCAM_GETIMAGE_DELAY_MS sets it for a program run from outside (a slow camera).
std::atomic<int32_t> g_getImageDelayMs{[] {
    const char* const value = std::getenv("TESTCAM_GETIMAGE_DELAY_MS");
    return value != nullptr ? std::atoi(value) : 0;
}()};
std::atomic<uint64_t> g_chaosSeed{0};
std::atomic<uint64_t> g_chaosCounter{0};
std::atomic<int32_t> g_chaosMaxDelayMs{0};
std::atomic<int32_t> g_headerMode{TESTCAM_HEADERS_TRUE};
std::atomic<uint64_t> g_nextThreadId{1};
// Initial-exec TLS where the toolchain has it: the library is loaded and unloaded again
// and again by the tests, and dynamic TLS in such a module trips up ThreadSanitizer's
// bookkeeping of TLS blocks (it resets bogus shadow ranges and dies).
#if defined(__GNUC__) && !defined(_WIN32)
__attribute__((tls_model("initial-exec"))) thread_local uint64_t t_threadId = 0;
#else
thread_local uint64_t t_threadId = 0;
#endif

State& TheState() {
    static State state;
    return state;
}

struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    bool armed = false;
    int32_t device = TESTCAM_ANY_DEVICE;
    int32_t heldCount = 0;
    uint64_t releases = 0;
    // Calls held so far, and how many there were when the last hold was armed: a wait
    // for the armed hold is over only once a call has been held since, not while a call
    // released a moment ago has yet to wake and leave.
    uint64_t holdsTaken = 0;
    uint64_t holdsAtArming = 0;
};

Gate& TheGate() {
    static Gate gate;
    return gate;
}

// Runs the test's callback when the library image goes away (dlclose / FreeLibrary of
// the last handle run the destructors of the library's static objects).
struct UnloadNotifier {
    std::atomic<void (*)(void*)> callback{nullptr};
    std::atomic<void*> context{nullptr};
    ~UnloadNotifier() {
        if (auto fn = callback.load()) fn(context.load());
    }
} g_unloadNotifier;

uint64_t ThreadId() {
    if (t_threadId == 0) t_threadId = g_nextThreadId.fetch_add(1);
    return t_threadId;
}

int64_t AsArg(const void* p) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(p)); }

void TraceLine(const std::string& line);

void Record(const char* name, std::initializer_list<int64_t> args, uint32_t pointerMask = 0) {
    {
        std::string line = name;
        char number[32];
        int i = 0;
        for (int64_t a : args) {
            if (pointerMask & (1u << i++))
                std::snprintf(number, sizeof number, " 0x%llx", static_cast<unsigned long long>(a));
            else
                std::snprintf(number, sizeof number, " %lld", static_cast<long long>(a));
            line += number;
        }
        TraceLine(line);
    }
    Entry e{};
    std::snprintf(e.call.entry, sizeof e.call.entry, "%s", name);
    e.call.argCount = static_cast<int32_t>(args.size());
    int i = 0;
    for (int64_t a : args) e.call.args[i++] = a;
    e.call.thread = ThreadId();
    e.pointerMask = pointerMask;
#if defined(TESTCAM_SOAK_PROBE)
    // Nobody in a soaked program reads the log, and hours of calls would fill it.
    return;
#endif
    State& s = TheState();
    std::lock_guard<std::mutex> hold(s.lock);
    if (s.log.size() < kLogCapacity) s.log.push_back(e);
}

bool ValidDevice(int32_t device) { return device == 0 || device == 1; }

Resolution ResolutionOf(int32_t device) {
    State& s = TheState();
    std::lock_guard<std::mutex> hold(s.lock);
    return ValidDevice(device) ? s.resolution[device] : Resolution{kMaxWidth, kMaxHeight};
}

void PutLe32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

void WriteHeader(uint8_t* buffer, Resolution r) {
    std::memset(buffer, 0, 40);
    PutLe32(buffer + 0, 40);
    PutLe32(buffer + 4, static_cast<uint32_t>(r.width));
    PutLe32(buffer + 8, static_cast<uint32_t>(r.height));
    buffer[12] = 1;   // biPlanes
    buffer[14] = 24;  // biBitCount
    PutLe32(buffer + 20, static_cast<uint32_t>(r.width * r.height * 3));
}

// The camera picture as 16-bit 5-5-5 pixels (BI_RGB), each channel's top five bits.
void WriteCameraPicture555(uint8_t* buffer, int32_t device, Resolution r) {
    WriteHeader(buffer, r);
    buffer[14] = 16;  // biBitCount
    PutLe32(buffer + 20, static_cast<uint32_t>(r.width * r.height * 2));
    uint8_t* px = buffer + 40;
    for (int32_t y = 0; y < r.height; ++y) {
        for (int32_t x = 0; x < r.width; ++x) {
            const uint32_t blue = static_cast<uint32_t>(x * 128 / r.width) >> 3;
            const uint32_t green = static_cast<uint32_t>(y * 128 / r.height) >> 3;
            const uint32_t red = static_cast<uint32_t>(TESTCAM_CAMERA_RED(device)) >> 3;
            const uint32_t value = (red << 10) | (green << 5) | blue;
            *px++ = static_cast<uint8_t>(value);
            *px++ = static_cast<uint8_t>(value >> 8);
        }
    }
}

void WriteCameraPicture(uint8_t* buffer, int32_t device, Resolution r) {
    WriteHeader(buffer, r);
    uint8_t* px = buffer + 40;
    for (int32_t y = 0; y < r.height; ++y) {
        for (int32_t x = 0; x < r.width; ++x) {
            *px++ = static_cast<uint8_t>(x * 128 / r.width);
            *px++ = static_cast<uint8_t>(y * 128 / r.height);
            *px++ = static_cast<uint8_t>(TESTCAM_CAMERA_RED(device));
        }
    }
}

// TESTCAM_DEPTH_BITS_<device>=N and TESTCAM_DEPTH_ROWS_<device>=N (for a test that runs
// a program of its own against this library) make that device's depth map header say N
// bits per pixel or N rows, while the map written stays one byte per pixel of the set
// resolution.
int32_t DepthHeaderSetting(const char* name, int32_t device) {
    const std::string variable = std::string(name) + "_" + std::to_string(device);
    const char* const value = std::getenv(variable.c_str());
    return value != nullptr && *value != '\0' ? std::atoi(value) : 0;
}

void WriteDepthMap(uint8_t* buffer, int32_t device, Resolution r) {
    WriteHeader(buffer, r);
    if (ValidDevice(device)) {
        static const int32_t bits[2] = {DepthHeaderSetting("TESTCAM_DEPTH_BITS", 0),
                                        DepthHeaderSetting("TESTCAM_DEPTH_BITS", 1)};
        static const int32_t rows[2] = {DepthHeaderSetting("TESTCAM_DEPTH_ROWS", 0),
                                        DepthHeaderSetting("TESTCAM_DEPTH_ROWS", 1)};
        if (bits[device] > 0) buffer[14] = static_cast<uint8_t>(bits[device]);
        if (rows[device] > 0) PutLe32(buffer + 8, static_cast<uint32_t>(rows[device]));
    }
    uint8_t* px = buffer + 40;
    for (int32_t y = 0; y < r.height; ++y)
        for (int32_t x = 0; x < r.width; ++x)
            *px++ = static_cast<uint8_t>(TESTCAM_DEPTH_BASE(device) + x * 128 / r.width);
}

// A random number from the chaos seed and the next value of the call counter
// (splitmix64), safe from any thread.
uint64_t ChaosRandom() {
    uint64_t z = g_chaosSeed.load() + 0x9E3779B97F4A7C15ull * (g_chaosCounter.fetch_add(1) + 1);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

void ChaosDelay() {
    const int32_t most = g_chaosMaxDelayMs.load();
    if (most > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ChaosRandom() % static_cast<uint64_t>(most + 1)));
}

// Any 40 bytes, shaped now and then like a plausible header so that the checks behind
// the first ones are reached too.
void WriteHostileHeader(uint8_t* buffer) {
    for (int i = 0; i < 40; i += 8) {
        const uint64_t r = ChaosRandom();
        std::memcpy(buffer + i, &r, 8);
    }
    const uint64_t shape = ChaosRandom();
    if (shape % 4 != 0) {
        static const int32_t kSizes[] = {0, 1, -1, 240, 320, 480, 640, 4800, 307201, INT32_MAX, INT32_MIN, -480};
        PutLe32(buffer + 0, 40);
        PutLe32(buffer + 4, static_cast<uint32_t>(kSizes[(shape >> 8) % 12]));
        PutLe32(buffer + 8, static_cast<uint32_t>(kSizes[(shape >> 16) % 12]));
        buffer[12] = 1;
        buffer[13] = 0;
        buffer[14] = (shape >> 24) % 2 == 0 ? 24 : 32;
        buffer[15] = 0;
        PutLe32(buffer + 16, (shape >> 32) % 8 == 0 ? 1 : 0);
    }
}

// The header a CHANGING library writes at this call.
void WriteChangingHeader(uint8_t* buffer) {
    struct Shape {
        int32_t width;
        int32_t height;
        uint8_t bits;
    };
    static const Shape kShapes[] = {{640, 480, 24}, {320, 240, 24}, {640, 4800, 24},
                                    {0, 0, 24},     {640, -480, 24}, {640, 480, 32}};
    const Shape s = kShapes[ChaosRandom() % 6];
    WriteHeader(buffer, Resolution{s.width, s.height});
    buffer[14] = s.bits;
}

// Habits of vendors' libraries, for the end-to-end tests (environment, read once; see
// test_camlib.h): a fetch that takes its time, a box of the library's own shown from a
// fetch, a camera picture of 16-bit pixels, and (Windows) a hook on the initialising
// thread that passes nothing on.
int32_t EnvironmentNumber(const char* name) {
    const char* const value = std::getenv(name);
    return value != nullptr ? std::atoi(value) : 0;
}

// For a test that runs a program of its own against this library (the end-to-end
// tests): TESTCAM_HANG_GETIMAGE_AFTER=N makes every QUELT_GetImage after the first N
// block for good, and TESTCAM_HANG_MARK names a file created when the first one blocks.
// TESTCAM_TRACE names a file that gets one line per call and one "# ..." line when a
// call or a thread's start or end blocks for good, each written through at once.
std::atomic<int64_t> g_getImageCalls{0};

#if defined(_WIN32)
// Written with the system's own file calls, which load nothing: a line may be written
// inside DllMain, under the loader lock.
class TraceFile {
public:
    ~TraceFile() {
        if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    }
    void Write(const std::string& line) {
        std::lock_guard<std::mutex> hold(lock_);
        if (!opened_) {
            opened_ = true;
            const wchar_t* path = _wgetenv(L"TESTCAM_TRACE");
            if (path != nullptr && *path != L'\0')
                file_ = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        }
        if (file_ == INVALID_HANDLE_VALUE) return;
        const std::string text = line + "\n";
        DWORD written = 0;
        WriteFile(file_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }

private:
    std::mutex lock_;
    bool opened_ = false;
    HANDLE file_ = INVALID_HANDLE_VALUE;
};
#else
class TraceFile {
public:
    ~TraceFile() {
        if (file_ != nullptr) std::fclose(file_);
    }
    void Write(const std::string& line) {
        std::lock_guard<std::mutex> hold(lock_);
        if (!opened_) {
            opened_ = true;
            const char* path = std::getenv("TESTCAM_TRACE");
            if (path != nullptr && *path != '\0') file_ = std::fopen(path, "a");
        }
        if (file_ == nullptr) return;
        std::fprintf(file_, "%s\n", line.c_str());
        std::fflush(file_);
    }

private:
    std::mutex lock_;
    bool opened_ = false;
    std::FILE* file_ = nullptr;
};
#endif

TraceFile& TheTraceFile() {
    static TraceFile file;
    return file;
}

void TraceLine(const std::string& line) { TheTraceFile().Write(line); }

bool EnvironmentSays(const char* name) {
    const char* const value = std::getenv(name);
    return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

// Blocks the calling thread for good, as a library that waits for something that never
// comes.
[[noreturn]] void BlockForGood() {
    std::mutex never;
    std::unique_lock<std::mutex> hold(never);
    for (;;) std::condition_variable().wait(hold);
}

bool HangsNow() {
    static const char* const after = std::getenv("TESTCAM_HANG_GETIMAGE_AFTER");
    if (after == nullptr || *after == '\0') return false;
    return g_getImageCalls.fetch_add(1) >= std::atoll(after);
}

// Says where a call or a thread blocks for good: a line in the trace, and the mark file
// the first time.
void MarkHang(const char* where) {
    TraceLine(std::string("# blocked for good in ") + where);
    static std::atomic<bool> marked{false};
    const char* const mark = std::getenv("TESTCAM_HANG_MARK");
    if (mark == nullptr || marked.exchange(true)) return;
#if defined(_WIN32)
    // No C runtime file here either: this may run under the loader lock.
    const HANDLE file = CreateFileA(mark, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
#else
    if (FILE* file = std::fopen(mark, "w")) std::fclose(file);
#endif
}

// Blocks the calling GetImage if a hold is armed for the selected device.
void PassGate(int32_t device) {
    Gate& g = TheGate();
    std::unique_lock<std::mutex> hold(g.lock);
    if (!g.armed || (g.device != TESTCAM_ANY_DEVICE && g.device != device)) return;
    g.armed = false;
    ++g.heldCount;
    ++g.holdsTaken;
    const uint64_t seen = g.releases;
    g.changed.notify_all();
    g.changed.wait(hold, [&] { return g.releases != seen; });
    --g.heldCount;
}

void ReleaseGate() {
    Gate& g = TheGate();
    std::lock_guard<std::mutex> hold(g.lock);
    g.armed = false;
    ++g.releases;
    g.changed.notify_all();
}

// ---- Thread exit -------------------------------------------------------------------------
// A thread that has polled (a worker) blocks at its exit, in the library's thread-detach
// notification, until TestCam_ReleaseThreadDetach, or for kMisbehaviourLimitMs at most
// so that no test program hangs for good.
constexpr int64_t kMisbehaviourLimitMs = 25000;
std::atomic<bool> g_detachReleased{false};
std::atomic<int32_t> g_threadsInDetach{0};

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void PauseOneMs() {
#if defined(_WIN32)
    Sleep(1);
#else
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
#endif
}

[[maybe_unused]] void BlockThreadDetach() {
    // TESTCAM_HANG_THREAD_DETACH: for good, as a library that joins a thread of its own
    // there that never ends.
    static const bool forGood = EnvironmentSays("TESTCAM_HANG_THREAD_DETACH");
    if (forGood) {
        MarkHang("a thread's detach notification");
        BlockForGood();
    }
    ++g_threadsInDetach;
    const int64_t end = NowMs() + kMisbehaviourLimitMs;
    while (!g_detachReleased.load() && NowMs() < end) PauseOneMs();
    --g_threadsInDetach;
}

#if defined(TESTCAM_BLOCK_THREAD_DETACH)
#if defined(_WIN32)
// Which threads polled, kept where DllMain can read it at any thread's detach.
DWORD g_pollerSlot = TLS_OUT_OF_INDEXES;
void MarkPoller() {
    if (g_pollerSlot != TLS_OUT_OF_INDEXES) TlsSetValue(g_pollerSlot, reinterpret_cast<void*>(1));
}
#else
// On the host a thread-local object's destructor is the library's part of a thread's
// exit: it runs before the thread counts as ended.
struct DetachNotice {
    bool polled = false;
    ~DetachNotice() {
        if (polled) BlockThreadDetach();
    }
};
__attribute__((tls_model("initial-exec"))) thread_local DetachNotice t_detachNotice;
void MarkPoller() { t_detachNotice.polled = true; }
#endif
#else
void MarkPoller() {}
#endif

#if defined(_WIN32)
HINSTANCE g_instance = nullptr;
#endif

// ---- A window that posts to itself -----------------------------------------------------
// InitQueltCam creates a message-only window on the calling thread that, whenever it
// handles its message, posts the next one (for kMisbehaviourLimitMs at most), so that
// thread's queue never runs dry. ExitQueltCam destroys it.
#if defined(_WIN32) && defined(TESTCAM_SELF_POSTING_WINDOW)
constexpr UINT kSelfPost = WM_APP + 7;
constexpr const wchar_t* kSelfPostingClass = L"TestCamSelfPosting";
HWND g_selfPosting = nullptr;
int64_t g_selfPostingEnd = 0;

LRESULT CALLBACK SelfPostingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kSelfPost) {
        if (NowMs() < g_selfPostingEnd) PostMessageW(window, kSelfPost, 0, 0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

[[maybe_unused]] void OpenSelfPostingWindow() {
    if (g_selfPosting != nullptr) return;
    WNDCLASSW cls{};
    cls.lpfnWndProc = &SelfPostingProc;
    cls.hInstance = g_instance;
    cls.lpszClassName = kSelfPostingClass;
    RegisterClassW(&cls);
    g_selfPosting = CreateWindowExW(0, kSelfPostingClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, g_instance, nullptr);
    g_selfPostingEnd = NowMs() + kMisbehaviourLimitMs;
    if (g_selfPosting != nullptr) PostMessageW(g_selfPosting, kSelfPost, 0, 0);
}

[[maybe_unused]] void CloseSelfPostingWindow() {
    if (g_selfPosting == nullptr) return;
    DestroyWindow(g_selfPosting);
    g_selfPosting = nullptr;
    UnregisterClassW(kSelfPostingClass, g_instance);
}
#else
[[maybe_unused]] void OpenSelfPostingWindow() {}
[[maybe_unused]] void CloseSelfPostingWindow() {}
#endif

// ---- A window on the fetching thread --------------------------------------------------
// TESTCAM_FETCH_WINDOW (Windows): the first poll of a device on a thread (the display
// worker's) makes a message-only window there, and a thread of the library's own,
// started with the first camera, sends each device's window a message every 33 ms
// (SendMessageTimeout, 100 ms) as a frame arrives. A frame is new only once its message
// has been handled, on the polling thread: a thread that never dispatches its messages
// gets no frame, and every send times out ("# frame message timed out").
#if defined(_WIN32) && defined(TESTCAM_FETCH_WINDOW)
constexpr UINT kFrameArrived = WM_APP + 9;
constexpr const wchar_t* kFetchWindowClass = L"TestCamFetchWindow";
std::atomic<HWND> g_fetchWindow[2] = {};
std::atomic<int64_t> g_delivered[2] = {};
int64_t g_seen[2] = {};
std::atomic<bool> g_producing{false};
std::thread g_producer;
std::mutex g_producerLock;

LRESULT CALLBACK FetchWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kFrameArrived) {
        const int device = static_cast<int>(wParam);
        if (device == 0 || device == 1) g_delivered[device].store(static_cast<int64_t>(lParam));
        return 1;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void ProduceFrames() {
    int64_t frame = 0;
    int64_t timeouts = 0;
    while (g_producing.load()) {
        ++frame;
        for (int device = 0; device < 2; ++device) {
            const HWND window = g_fetchWindow[device].load();
            if (window == nullptr) continue;
            DWORD_PTR answer = 0;
            if (SendMessageTimeoutW(window, kFrameArrived, static_cast<WPARAM>(device), static_cast<LPARAM>(frame),
                                    SMTO_NORMAL, 100, &answer) == 0 &&
                IsWindow(window) && ++timeouts <= 3)
                TraceLine("# frame message timed out");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(33));
    }
}

void StartProducing() {
    std::lock_guard<std::mutex> hold(g_producerLock);
    if (g_producing.exchange(true)) return;
    g_producer = std::thread(&ProduceFrames);
}

void StopProducing() {
    std::lock_guard<std::mutex> hold(g_producerLock);
    g_producing.store(false);
    if (g_producer.joinable()) g_producer.join();
}

// True when a frame has arrived for `device` since its last new frame.
bool FrameArrived(int32_t device) {
    if (device != 0 && device != 1) return false;
    thread_local HWND t_window[2] = {};
    if (t_window[device] == nullptr) {
        static const ATOM registered = [] {
            WNDCLASSW cls{};
            cls.lpfnWndProc = &FetchWindowProc;
            cls.hInstance = g_instance;
            cls.lpszClassName = kFetchWindowClass;
            return RegisterClassW(&cls);
        }();
        (void)registered;
        t_window[device] =
            CreateWindowExW(0, kFetchWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, g_instance, nullptr);
        g_fetchWindow[device].store(t_window[device]);
        TraceLine("# fetch window made");
    }
    const int64_t delivered = g_delivered[device].load();
    if (delivered <= g_seen[device]) return false;
    g_seen[device] = delivered;
    return true;
}
#endif

// ---- DLLs of the library's own ---------------------------------------------------------
// Each variant that needs one traces where it came from: "# runtime <full path>" or
// "# plugin <full path>", and "# plugin not loaded, error <GetLastError>" when a load by
// plain name fails.
#if defined(_WIN32) && (defined(TESTCAM_IMPORTS_RUNTIME) || defined(TESTCAM_PLUGIN_AT_INIT) || \
                        defined(TESTCAM_PLUGIN_AT_FETCH) || defined(TESTCAM_PLUGIN_IN_OWN_FOLDER))
std::string ModuleFile(HMODULE module) {
    char path[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameA(module, path, MAX_PATH + 1);
    return std::string(path, length <= MAX_PATH ? length : 0);
}
#endif

#if defined(TESTCAM_IMPORTS_RUNTIME)
extern "C" __declspec(dllimport) int TestCamHelper_Ready(void);

bool RuntimeReady() {
    const bool ready = TestCamHelper_Ready() == 1;
    TraceLine("# runtime " + ModuleFile(GetModuleHandleW(L"testcam_runtime.dll")));
    return ready;
}
#endif

#if defined(_WIN32) && (defined(TESTCAM_PLUGIN_AT_INIT) || defined(TESTCAM_PLUGIN_AT_FETCH) || \
                        defined(TESTCAM_PLUGIN_IN_OWN_FOLDER))
// Loads the plug-in by plain name, as a vendor's library loads its transport modules;
// true when it loaded and answers. Kept loaded for the process's life.
bool LoadPlugin() {
    const HMODULE plugin = LoadLibraryW(L"testcam_plugin.dll");
    if (plugin == nullptr) {
        TraceLine("# plugin not loaded, error " + std::to_string(GetLastError()));
        return false;
    }
    TraceLine("# plugin " + ModuleFile(plugin));
    using Ready = int (*)(void);
    const Ready ready =
        reinterpret_cast<Ready>(reinterpret_cast<void (*)()>(GetProcAddress(plugin, "TestCamHelper_Ready")));
    return ready != nullptr && ready() == 1;
}
#endif

#if defined(TESTCAM_PLUGIN_IN_OWN_FOLDER)
// Makes <this library's folder>\plugins the current folder first, as a library that
// keeps its plug-ins in a folder of its own and counts on the current folder's place in
// the standard search.
bool LoadPluginFromOwnFolder() {
    wchar_t path[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameW(g_instance, path, MAX_PATH + 1);
    std::wstring folder(path, length <= MAX_PATH ? length : 0);
    folder.resize(folder.find_last_of(L"\\/") == std::wstring::npos ? 0 : folder.find_last_of(L"\\/"));
    SetCurrentDirectoryW((folder + L"\\plugins").c_str());
    return LoadPlugin();
}
#endif

#if defined(TESTCAM_PLUGIN_AT_FETCH)
// The first poll, on whichever thread it comes (the display worker's), loads the
// plug-in; without it no frame is ever ready.
bool PluginReadyForFetch() {
    static const bool ready = LoadPlugin();
    return ready;
}
#endif

// TESTCAM_HANG_THREAD_ATTACH (Windows): the first thread that starts once a camera has
// been started (a display worker) blocks for good in its attach notification, under the
// loader lock, as a library that waits there for a thread of its own.
std::atomic<bool> g_cameraStarted{false};
std::atomic<bool> g_attachHung{false};

[[maybe_unused]] void OnThreadAttach() {
    static const bool hang = EnvironmentSays("TESTCAM_HANG_THREAD_ATTACH");
    if (!hang || !g_cameraStarted.load() || g_attachHung.exchange(true)) return;
    MarkHang("a thread's attach notification");
    BlockForGood();
}

// TESTCAM_BOX_FROM_GETIMAGE=N: the Nth QUELT_GetImage shows a box of the library's own
// (no owner, as a library that knows no window of the program) and returns once it is
// answered, as a library that warns of an overheating camera.
std::atomic<int64_t> g_getImagesSeen{0};

void ShowBoxIfDue() {
    static const int32_t due = EnvironmentNumber("TESTCAM_BOX_FROM_GETIMAGE");
    if (due <= 0 || g_getImagesSeen.fetch_add(1) + 1 != due) return;
    TraceLine("# box shown");
#if defined(_WIN32)
    MessageBoxW(nullptr, L"The camera is overheating.", L"quelt_CAM", MB_OK | MB_ICONWARNING);
#endif
    TraceLine("# box answered");
}

// TESTCAM_CBT_HOOK=1 (Windows): InitQueltCam sets a WH_CBT hook on its calling thread
// (the program's dialog thread) that never calls CallNextHookEx, as a careless vendor or
// an overlay inside an SDK does; ExitQueltCam removes it.
#if defined(_WIN32)
HHOOK g_cbtHook = nullptr;

LRESULT CALLBACK PassesNothingOn(int, WPARAM, LPARAM) { return 0; }

void SetCbtHookIfAsked() {
    if (g_cbtHook != nullptr || !EnvironmentSays("TESTCAM_CBT_HOOK")) return;
    g_cbtHook = SetWindowsHookExW(WH_CBT, PassesNothingOn, nullptr, GetCurrentThreadId());
    if (g_cbtHook != nullptr) TraceLine("# hook set");
}

void RemoveCbtHook() {
    if (g_cbtHook == nullptr) return;
    UnhookWindowsHookEx(g_cbtHook);
    g_cbtHook = nullptr;
}
#else
void SetCbtHookIfAsked() {}
void RemoveCbtHook() {}
#endif

}  // namespace

#if defined(_WIN32)
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) g_instance = instance;
    if (reason == DLL_THREAD_ATTACH) OnThreadAttach();
#if defined(TESTCAM_BLOCK_THREAD_DETACH)
    if (reason == DLL_PROCESS_ATTACH) g_pollerSlot = TlsAlloc();
    if (reason == DLL_THREAD_DETACH && g_pollerSlot != TLS_OUT_OF_INDEXES && TlsGetValue(g_pollerSlot) != nullptr)
        BlockThreadDetach();
#endif
    return TRUE;
}
#endif

// ---- The camera entry points ----------------------------------------------------------

#if !defined(TESTCAM_OMIT_INIT)
TESTCAM_ENTRY int32_t InitQueltCam(int32_t a, int32_t b, int32_t cameraCode, int32_t rate,
                                    void* bufferA, void* bufferB, void* bufferC, int32_t h) {
    Record("InitQueltCam", {a, b, cameraCode, rate, AsArg(bufferA), AsArg(bufferB), AsArg(bufferC), h},
           (1u << 4) | (1u << 5) | (1u << 6));
    // Never true: the calls only keep the imports (a library that lacks them never loads).
#if defined(TESTCAM_IMPORT_ABSENT)
    if (cameraCode == 12345) testcam_absent_runtime_version();
#endif
#if defined(TESTCAM_IMPORT_VC)
    if (cameraCode == 12345) testcam_vcruntime_memset(bufferB, testcam_codecvt_ids(), 1);
#endif
#if defined(TESTCAM_IMPORT_VC90)
    if (cameraCode == 12345) testcam_msvcr90_memset(bufferB, 0, 1);
#endif
    TESTCAM_SOAK(Start());
    OpenSelfPostingWindow();
    SetCbtHookIfAsked();
#if defined(TESTCAM_FAIL_INIT)
    return 0;
#elif defined(TESTCAM_IMPORTS_RUNTIME)
    return RuntimeReady() ? 1 : 0;
#elif defined(TESTCAM_PLUGIN_AT_INIT)
    return LoadPlugin() ? 1 : 0;
#elif defined(TESTCAM_PLUGIN_IN_OWN_FOLDER)
    return LoadPluginFromOwnFolder() ? 1 : 0;
#elif defined(TESTCAM_DELAY_LOAD)
    const int ready = TestCamHelper_Ready();
    TraceLine("# delayed DLL answered");
    return ready == 1 ? 1 : 0;
#else
    return 1;
#endif
}
#endif

#if !defined(TESTCAM_OMIT_EXIT)
TESTCAM_ENTRY void ExitQueltCam(void) {
    Record("ExitQueltCam", {});
#if defined(_WIN32) && defined(TESTCAM_FETCH_WINDOW)
    StopProducing();
#endif
    CloseSelfPostingWindow();
    RemoveCbtHook();
}
#endif

#if !defined(TESTCAM_OMIT_START)
TESTCAM_ENTRY void QUELT_StartCam(int32_t device) {
    Record("QUELT_StartCam", {device});
    TESTCAM_SOAK(Count(TESTCAM_COUNT_START, device));
    g_cameraStarted.store(true);
#if defined(_WIN32) && defined(TESTCAM_FETCH_WINDOW)
    StartProducing();
#endif
}
#endif

TESTCAM_ENTRY void QUELT_StopCam(int32_t device) {
    Record("QUELT_StopCam", {device});
    TESTCAM_SOAK(Count(TESTCAM_COUNT_STOP, device));
}

TESTCAM_ENTRY void QUELT_SwitchDevice(int32_t device) {
    Record("QUELT_SwitchDevice", {device});
    g_selectedDevice.store(device);
}

TESTCAM_ENTRY void QUELT_GetImage(void* buffer, int32_t kind, int32_t a, int32_t b, int32_t c,
                                   int32_t d, int32_t e, int32_t f) {
    Record("QUELT_GetImage", {AsArg(buffer), kind, a, b, c, d, e, f}, 1u);
    const int32_t device = g_selectedDevice.load();
    TESTCAM_SOAK(Count(TESTCAM_COUNT_IMAGE, device));
    if (HangsNow()) {
        MarkHang("QUELT_GetImage");
        BlockForGood();
    }
    PassGate(device);
    ShowBoxIfDue();
    if (const int32_t delay = g_getImageDelayMs.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    ChaosDelay();
    if (buffer == nullptr) return;
    uint8_t* const bytes = static_cast<uint8_t*>(buffer);
    const int32_t headers = g_headerMode.load();
    if (headers == TESTCAM_HEADERS_HOSTILE && (kind == kImgCamera || kind == kImgDepth)) {
        WriteHostileHeader(bytes);
        return;
    }
    const Resolution r = ResolutionOf(device);
    static const bool picture555 = EnvironmentSays("TESTCAM_PICTURE_RGB555");
    if (kind == kImgCamera && picture555) WriteCameraPicture555(bytes, device, r);
    if (kind == kImgCamera && !picture555) WriteCameraPicture(bytes, device, r);
    if (kind == kImgDepth) WriteDepthMap(bytes, device, r);
    if (headers == TESTCAM_HEADERS_CHANGING && (kind == kImgCamera || kind == kImgDepth)) WriteChangingHeader(bytes);
}

TESTCAM_ENTRY void QUELT_SetResolution(int32_t device, int32_t width, int32_t height) {
    Record("QUELT_SetResolution", {device, width, height});
    TESTCAM_SOAK(Count(TESTCAM_COUNT_RESOLUTION, device));
    if (!ValidDevice(device) || width <= 0 || width > kMaxWidth || height <= 0 || height > kMaxHeight)
        return;
    State& s = TheState();
    std::lock_guard<std::mutex> hold(s.lock);
    s.resolution[device] = {width, height};
}

TESTCAM_ENTRY int32_t QUELT_IsNewFrame(int32_t device) {
    TESTCAM_SOAK(AtPoll());
    Record("QUELT_IsNewFrame", {device});
    MarkPoller();
    ChaosDelay();
#if defined(TESTCAM_PLUGIN_AT_FETCH)
    if (!PluginReadyForFetch()) return 0;
#endif
#if defined(_WIN32) && defined(TESTCAM_FETCH_WINDOW)
    if (!FrameArrived(device)) return 0;
#endif
    if (!ValidDevice(device)) return 0;
    State& s = TheState();
    std::lock_guard<std::mutex> hold(s.lock);
    int32_t& mode = s.newFrameMode[device];
    if (mode == TESTCAM_FRAMES_ALWAYS) return 1;
    if (mode == TESTCAM_FRAMES_ONCE) {
        mode = TESTCAM_FRAMES_NEVER;
        return 1;
    }
    return 0;
}

// ---- Test controls ----------------------------------------------------------------------

TESTCAM_EXPORT void TestCam_Reset(void) {
    ReleaseGate();
    g_detachReleased.store(false);
    g_getImageDelayMs.store(0);
    g_chaosMaxDelayMs.store(0);
    g_headerMode.store(TESTCAM_HEADERS_TRUE);
    g_selectedDevice.store(0);
    g_unloadNotifier.callback.store(nullptr);
    g_unloadNotifier.context.store(nullptr);
    State& s = TheState();
    std::lock_guard<std::mutex> hold(s.lock);
    s.log.clear();
    for (int d = 0; d < 2; ++d) {
        s.newFrameMode[d] = TESTCAM_FRAMES_ALWAYS;
        s.resolution[d] = {kMaxWidth, kMaxHeight};
    }
}

TESTCAM_EXPORT int32_t TestCam_CallCount(void) {
    State& s = TheState();
    std::lock_guard<std::mutex> hold(s.lock);
    return static_cast<int32_t>(s.log.size());
}

TESTCAM_EXPORT int32_t TestCam_GetCall(int32_t index, TestCamCall* out) {
    State& s = TheState();
    std::lock_guard<std::mutex> hold(s.lock);
    if (out == nullptr || index < 0 || static_cast<std::size_t>(index) >= s.log.size()) return 0;
    *out = s.log[static_cast<std::size_t>(index)].call;
    return 1;
}

TESTCAM_EXPORT int32_t TestCam_LogText(char* out, int32_t capacity) {
    std::string text;
    {
        State& s = TheState();
        std::lock_guard<std::mutex> hold(s.lock);
        char number[32];
        for (const Entry& e : s.log) {
            text += e.call.entry;
            text += '(';
            for (int32_t i = 0; i < e.call.argCount; ++i) {
                if (i) text += ',';
                if (e.pointerMask & (1u << i))
                    std::snprintf(number, sizeof number, "0x%llx",
                                  static_cast<unsigned long long>(e.call.args[i]));
                else
                    std::snprintf(number, sizeof number, "%lld", static_cast<long long>(e.call.args[i]));
                text += number;
            }
            std::snprintf(number, sizeof number, ")@%llu\n", static_cast<unsigned long long>(e.call.thread));
            text += number;
        }
    }
    if (out != nullptr && capacity > 0) {
        const std::size_t n = std::min(text.size(), static_cast<std::size_t>(capacity - 1));
        std::memcpy(out, text.data(), n);
        out[n] = '\0';
    }
    return static_cast<int32_t>(text.size());
}

TESTCAM_EXPORT uint64_t TestCam_CurrentThreadId(void) { return ThreadId(); }

TESTCAM_EXPORT void TestCam_SetNewFrameMode(int32_t device, int32_t mode) {
    if (!ValidDevice(device)) return;
    State& s = TheState();
    std::lock_guard<std::mutex> hold(s.lock);
    s.newFrameMode[device] = mode;
}

TESTCAM_EXPORT void TestCam_HoldNextGetImage(int32_t device) {
    Gate& g = TheGate();
    std::lock_guard<std::mutex> hold(g.lock);
    g.armed = true;
    g.device = device;
    g.holdsAtArming = g.holdsTaken;
}

TESTCAM_EXPORT int32_t TestCam_WaitUntilHeld(int32_t timeoutMs) {
    Gate& g = TheGate();
    std::unique_lock<std::mutex> hold(g.lock);
    return g.changed.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                              [&] { return g.holdsTaken > g.holdsAtArming && g.heldCount > 0; })
               ? 1
               : 0;
}

TESTCAM_EXPORT void TestCam_ReleaseHeld(void) { ReleaseGate(); }

TESTCAM_EXPORT void TestCam_SetGetImageDelayMs(int32_t milliseconds) {
    g_getImageDelayMs.store(milliseconds > 0 ? milliseconds : 0);
}

TESTCAM_EXPORT void TestCam_SetUnloadCallback(void (*callback)(void*), void* context) {
    g_unloadNotifier.context.store(context);
    g_unloadNotifier.callback.store(callback);
}

TESTCAM_EXPORT void TestCam_SetChaos(uint64_t seed, int32_t maxDelayMs, int32_t headerMode) {
    g_chaosSeed.store(seed);
    g_chaosCounter.store(0);
    g_chaosMaxDelayMs.store(maxDelayMs > 0 ? maxDelayMs : 0);
    g_headerMode.store(headerMode);
}

TESTCAM_EXPORT void TestCam_ReleaseThreadDetach(void) { g_detachReleased.store(true); }

TESTCAM_EXPORT int32_t TestCam_ThreadsInDetach(void) { return g_threadsInDetach.load(); }

#if defined(TESTCAM_STDCALL_NAMES) || defined(TESTCAM_CALLEE_POPS_PLAIN)
// TESTCAM_CALLEE_POPS_PLAIN: the same __stdcall functions exported under the plain names
// (InitQueltCam...), as WINAPI with a .def file and --kill-at makes them: each entry
// removes its own arguments from the stack.
// The entry points under their callee-pops names only: __stdcall functions on 32-bit
// Windows, exported by the variant's .def file (tests/camlib/CMakeLists.txt) as MSVC
// names them, "_Name@N". The 64-bit build has one convention, but its .def names them
// the same, so that both builds' checks meet such a library.
#if defined(_WIN64)
#define TESTCAM_CALLEE_POPS
#else
#define TESTCAM_CALLEE_POPS __stdcall
#endif
extern "C" {
int32_t TESTCAM_CALLEE_POPS DecoratedInit(int32_t a, int32_t b, int32_t code, int32_t rate, void* bufferA, void* bufferB,
                                          void* bufferC, int32_t h) {
    return InitQueltCam(a, b, code, rate, bufferA, bufferB, bufferC, h);
}
void TESTCAM_CALLEE_POPS DecoratedExit(void) { ExitQueltCam(); }
void TESTCAM_CALLEE_POPS DecoratedStart(int32_t device) { QUELT_StartCam(device); }
void TESTCAM_CALLEE_POPS DecoratedStop(int32_t device) { QUELT_StopCam(device); }
void TESTCAM_CALLEE_POPS DecoratedSwitch(int32_t device) { QUELT_SwitchDevice(device); }
void TESTCAM_CALLEE_POPS DecoratedGetImage(void* buffer, int32_t kind, int32_t a, int32_t b, int32_t c, int32_t d,
                                           int32_t e, int32_t f) {
    QUELT_GetImage(buffer, kind, a, b, c, d, e, f);
}
void TESTCAM_CALLEE_POPS DecoratedResolution(int32_t device, int32_t width, int32_t height) {
    QUELT_SetResolution(device, width, height);
}
int32_t TESTCAM_CALLEE_POPS DecoratedIsNewFrame(int32_t device) { return QUELT_IsNewFrame(device); }
}
#endif
