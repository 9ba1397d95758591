// The soak probe inside the test camera library (see soak_probe.h): stand-ins for the
// program's own imports that count what it holds, the shared block, and the probe
// thread that measures the process on request.
#include "soak_probe_lib.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "resource.h"
#include "soak_probe.h"

namespace soakprobe {
namespace {

TestCamSoakBlock* g_block = nullptr;

// Adds +1 or -1, so held is a balance of what was taken and not yet given back. The add is
// interlocked because several threads of the program may take and release at once.
void Held(int kind, LONG delta) {
    if (g_block != nullptr) InterlockedExchangeAdd(&g_block->held[kind], delta);
}

// ---- Stand-ins for the program's imports -------------------------------------------------
// Each keeps the address its import slot held before (the real call, or whatever was
// there) and counts a resource taken when the call succeeded and one given back when
// the release succeeded.

struct Swap {
    const char* dll;
    const char* function;
    void* standIn;
    void** real;
    int kind;  // TESTCAM_HELD_*, or -1: not a resource
};

// Whether a call succeeded: it answered a handle, a count or TRUE; GlobalFree answers
// NULL once it has freed the block.
struct AnsweredNonZero {
    template <typename R, typename... A>
    static bool Succeeded(R result, A...) {
        return result != R{};
    }
};
struct FreedTheBlock {
    static bool Succeeded(HGLOBAL failed, HGLOBAL block) { return block != nullptr && failed == nullptr; }
};

// One stand-in per import: Slot tells apart calls of the same type and kind (GetDC and
// GetWindowDC), Delta is +1 for a call that takes the resource and -1 for one that gives
// it back.
template <int Slot, int Kind, int Delta, typename Outcome, typename R, typename... A>
struct Counting {
    static inline R(WINAPI* real)(A...) = nullptr;
    static R WINAPI StandIn(A... args) {
        const R result = real(args...);
        if (Outcome::Succeeded(result, args...)) Held(Kind, Delta);
        return result;
    }
};

template <int Slot, int Kind, int Delta, typename Outcome = AnsweredNonZero, typename R, typename... A>
Swap Counted(const char* dll, const char* function, R(WINAPI*)(A...)) {
    using Call = Counting<Slot, Kind, Delta, Outcome, R, A...>;
    return Swap{dll, function, reinterpret_cast<void*>(&Call::StandIn), reinterpret_cast<void**>(&Call::real), Kind};
}

// The frames a worker draws: each StretchDIBits into a pane's device context.
decltype(&StretchDIBits) g_StretchDIBits;
int WINAPI CountStretchDIBits(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc,
                              int srcWidth, int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage,
                              DWORD rop) {
    const int lines = g_StretchDIBits(dc, xDest, yDest, destWidth, destHeight, xSrc, ySrc, srcWidth, srcHeight,
                                      bits, info, usage, rop);
    const int id = GetDlgCtrlID(WindowFromDC(dc));
    if (lines != 0 && (id == IDC_CAMERA1 || id == IDC_CAMERA2)) Count(TESTCAM_COUNT_DRAWN, id == IDC_CAMERA1 ? 0 : 1);
    return lines;
}

const Swap* Swaps(std::size_t* count) {
    static const Swap swaps[] = {
        Counted<0, TESTCAM_HELD_DC, +1>("user32.dll", "GetDC", &GetDC),
        Counted<1, TESTCAM_HELD_DC, +1>("user32.dll", "GetDCEx", &GetDCEx),
        Counted<2, TESTCAM_HELD_DC, +1>("user32.dll", "GetWindowDC", &GetWindowDC),
        Counted<3, TESTCAM_HELD_DC, -1>("user32.dll", "ReleaseDC", &ReleaseDC),
        Counted<4, TESTCAM_HELD_PAINT, +1>("user32.dll", "BeginPaint", &BeginPaint),
        Counted<5, TESTCAM_HELD_PAINT, -1>("user32.dll", "EndPaint", &EndPaint),
        Counted<6, TESTCAM_HELD_MEMDC, +1>("gdi32.dll", "CreateCompatibleDC", &CreateCompatibleDC),
        Counted<7, TESTCAM_HELD_MEMDC, -1>("gdi32.dll", "DeleteDC", &DeleteDC),
        Counted<8, TESTCAM_HELD_GDIOBJ, +1>("gdi32.dll", "CreateCompatibleBitmap", &CreateCompatibleBitmap),
        Counted<9, TESTCAM_HELD_GDIOBJ, +1>("gdi32.dll", "CreateDIBSection", &CreateDIBSection),
        Counted<10, TESTCAM_HELD_GDIOBJ, +1>("gdi32.dll", "CreateSolidBrush", &CreateSolidBrush),
        Counted<11, TESTCAM_HELD_GDIOBJ, +1>("gdi32.dll", "CreatePen", &CreatePen),
        Counted<12, TESTCAM_HELD_GDIOBJ, +1>("gdi32.dll", "CreateFontIndirectW", &CreateFontIndirectW),
        Counted<13, TESTCAM_HELD_GDIOBJ, -1>("gdi32.dll", "DeleteObject", &DeleteObject),
        Counted<14, TESTCAM_HELD_HOOK, +1>("user32.dll", "SetWindowsHookExW", &SetWindowsHookExW),
        Counted<15, TESTCAM_HELD_HOOK, -1>("user32.dll", "UnhookWindowsHookEx", &UnhookWindowsHookEx),
        Counted<16, TESTCAM_HELD_TIMER, +1>("user32.dll", "SetTimer", &SetTimer),
        Counted<17, TESTCAM_HELD_TIMER, -1>("user32.dll", "KillTimer", &KillTimer),
        Counted<18, TESTCAM_HELD_WINDOW, +1>("user32.dll", "CreateWindowExW", &CreateWindowExW),
        Counted<19, TESTCAM_HELD_WINDOW, -1>("user32.dll", "DestroyWindow", &DestroyWindow),
        Counted<20, TESTCAM_HELD_GLOBAL, +1>("kernel32.dll", "GlobalAlloc", &GlobalAlloc),
        Counted<21, TESTCAM_HELD_GLOBAL, -1, FreedTheBlock>("kernel32.dll", "GlobalFree", &GlobalFree),
        Swap{"gdi32.dll", "StretchDIBits", reinterpret_cast<void*>(&CountStretchDIBits),
             reinterpret_cast<void**>(&g_StretchDIBits), -1},
    };
    *count = sizeof swaps / sizeof swaps[0];
    return swaps;
}

// Points the program's (the process's main module's) import slots of the calls above at
// the stand-ins, each slot's old address kept as the call the stand-in makes.
void SwapImports() {
    // A null name gives the program's executable, not this library. Only its import table is
    // changed, so calls made by other modules, this library included, are not counted.
    auto* const base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    // A program without an import table has nothing to swap.
    if (imports.VirtualAddress == 0) return;
    std::size_t count = 0;
    const Swap* const swaps = Swaps(&count);
    // The descriptors, one per imported DLL, end with an entry whose Name is 0.
    for (auto* dll = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); dll->Name != 0;
         ++dll) {
        const char* const dllName = reinterpret_cast<const char*>(base + dll->Name);
        auto* slot = reinterpret_cast<IMAGE_THUNK_DATA*>(base + dll->FirstThunk);
        // Two parallel arrays: the loader has overwritten FirstThunk with addresses, while
        // OriginalFirstThunk still leads to the names. Both must advance together so that a name
        // matches its slot.
        const auto* name = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + dll->OriginalFirstThunk);
        for (; name->u1.AddressOfData != 0; ++name, ++slot) {
            // An import by ordinal has no name to compare.
            if (IMAGE_SNAP_BY_ORDINAL(name->u1.Ordinal)) continue;
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + name->u1.AddressOfData);
            for (std::size_t i = 0; i < count; ++i) {
                const Swap& swap = swaps[i];
                // DLL names in an import table vary in case, function names do not, hence the two
                // kinds of comparison.
                if (_stricmp(dllName, swap.dll) != 0 ||
                    std::strcmp(reinterpret_cast<const char*>(byName->Name), swap.function) != 0)
                    continue;
                DWORD was = 0;
                // The page holding the slot may be read-only. If it cannot be made writable the
                // slot is left alone and the program keeps calling the real function uncounted.
                if (!VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, PAGE_READWRITE, &was)) continue;
                *swap.real = reinterpret_cast<void*>(slot->u1.Function);
                slot->u1.Function = reinterpret_cast<ULONG_PTR>(swap.standIn);
                // Puts the old protection back. The call needs somewhere to write the previous
                // value, so the same variable serves again.
                VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, was, &was);
                // A kind of -1 would index before the array. The mark lets a reader tell a count
                // of 0 from a kind the program does not import.
                if (swap.kind >= 0) g_block->heldCounted[swap.kind] = 1;
            }
        }
    }
}

// ---- The workers ------------------------------------------------------------------------
// Threads that polled the library, by id, so that a probe can wait for their end; and
// the hold a probe of a streaming program keeps them in, between two passes.

std::mutex g_workerLock;
// Carries two signals under g_workerLock: a worker has entered the hold, and the hold is over.
// Waiters of both sorts share it, so each waits on its own condition and every notice goes to all.
std::condition_variable g_workerChange;
// Thread ids, each added by its own thread at its first poll and removed by SettleWorkers once
// that thread has ended.
std::vector<DWORD> g_workers;
bool g_holdWanted = false;
int g_workersHeld = 0;
// Makes each thread enter itself once without a search. A new thread that gets the id of an ended
// one starts with false and is noted afresh.
thread_local bool t_noted = false;

// Waits for each worker the probe has heard of to end (idle) or to be held (streaming),
// until `deadline`; forgets those that ended. Answers how many are still running.
LONG SettleWorkers(LONG mode, ULONGLONG deadline) {
    std::vector<DWORD> workers;
    {
        // Works on a copy, because the waits below can last until the deadline and AtPoll needs
        // this lock in the meantime.
        std::lock_guard<std::mutex> hold(g_workerLock);
        workers = g_workers;
    }
    std::vector<DWORD> running;
    for (DWORD id : workers) {
        const HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, id);
        if (thread == nullptr) continue;  // gone
        const ULONGLONG now = GetTickCount64();
        // All workers share one deadline. With 5000 ms left and a first worker that ends after
        // 3000, the second gets at most 2000. In streaming mode the wait is 0 and only asks
        // whether the thread has ended.
        const DWORD waitMs = mode == TESTCAM_SOAK_IDLE && now < deadline ? static_cast<DWORD>(deadline - now) : 0;
        if (WaitForSingleObject(thread, waitMs) != WAIT_OBJECT_0) running.push_back(id);
        CloseHandle(thread);
    }
    std::unique_lock<std::mutex> hold(g_workerLock);
    // Keep the running ones, and any that started meanwhile.
    std::vector<DWORD> kept;
    // An id stays if it is not in the copy, being newer, or if its thread is still running. With a
    // copy of 10 and 20, a list of 10, 20 and 30, and only 20 running, 20 and 30 remain.
    for (DWORD id : g_workers)
        if (std::find(workers.begin(), workers.end(), id) == workers.end() ||
            std::find(running.begin(), running.end(), id) != running.end())
            kept.push_back(id);
    g_workers.swap(kept);
    if (mode == TESTCAM_SOAK_IDLE) return static_cast<LONG>(running.size());
    // Streaming: every running worker waits in its next poll.
    const ULONGLONG now = GetTickCount64();
    const auto rest = std::chrono::milliseconds(now < deadline ? deadline - now : 0);
    // The wait gives up the lock, so workers can enter AtPoll and be counted. With no workers
    // listed the condition holds at once and the answer is 0.
    g_workerChange.wait_for(hold, rest, [] { return g_workersHeld >= static_cast<int>(g_workers.size()); });
    return g_workersHeld;
}

// ---- Measuring --------------------------------------------------------------------------

// SystemExtendedHandleInformation's layout, as documented for NtQuerySystemInformation.
struct HandleEntryEx {
    PVOID object;
    // The owner of the handle, by which CountKernelHandles picks out this process's entries.
    ULONG_PTR uniqueProcessId;
    ULONG_PTR handleValue;
    ULONG grantedAccess;
    USHORT creatorBackTraceIndex;
    USHORT objectTypeIndex;
    ULONG handleAttributes;
    ULONG reserved;
};
struct HandleInformationEx {
    ULONG_PTR numberOfHandles;
    ULONG_PTR reserved;
    // Declared with one element, but numberOfHandles entries follow in the buffer.
    HandleEntryEx handles[1];
};
constexpr ULONG kSystemExtendedHandleInformation = 64;
constexpr LONG kStatusInfoLengthMismatch = static_cast<LONG>(0xC0000004);
using NtQuerySystemInformationFn = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);

// The kernel handles this process holds; -1 when the system does not say. The buffer is
// kept from probe to probe, so that measuring does not itself grow the heap.
LONG CountKernelHandles() {
    static const auto query = reinterpret_cast<NtQuerySystemInformationFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    // Static, so it keeps the size it has grown to and a later probe seldom needs to allocate.
    static std::vector<BYTE> buffer(1 << 16);
    if (query == nullptr) return -1;
    for (;;) {
        ULONG needed = 0;
        const LONG status = query(kSystemExtendedHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()),
                                  &needed);
        if (status == kStatusInfoLengthMismatch) {
            // At least doubles, and leaves 4096 bytes over the reported need because handles may
            // be opened between two queries. From 65536 bytes with 200000 needed, the new size is
            // 204096.
            buffer.resize(std::max<std::size_t>(buffer.size() * 2, needed + 4096));
            continue;
        }
        // A negative status is an error; the one for a short buffer has been dealt with above.
        if (status < 0) return -1;
        break;
    }
    const auto* info = reinterpret_cast<const HandleInformationEx*>(buffer.data());
    const ULONG_PTR self = GetCurrentProcessId();
    LONG own = 0;
    // The table lists the handles of every process in the system, so only the matching entries
    // count.
    for (ULONG_PTR i = 0; i < info->numberOfHandles; ++i)
        if (info->handles[i].uniqueProcessId == self) ++own;
    return own;
}

LONG CountThreads() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    THREADENTRY32 entry{};
    // Thread32First fails unless the structure's size is set beforehand.
    entry.dwSize = sizeof entry;
    const DWORD self = GetCurrentProcessId();
    LONG threads = 0;
    // A thread snapshot covers the whole system whatever process id is passed, hence the filter.
    // The probe thread is itself among those counted.
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == self) ++threads;
    CloseHandle(snapshot);
    return threads;
}

// The working set now and at its most, in KB (-1 each if unknown).
void WorkingSetKb(LONG* now, LONG* peak) {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    const bool known = GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters) != FALSE;
    *now = known ? static_cast<LONG>(counters.WorkingSetSize / 1024) : -1;
    *peak = known ? static_cast<LONG>(counters.PeakWorkingSetSize / 1024) : -1;
}

// The blocks in use in every heap of the process, and their bytes. The probe thread
// allocates nothing while it walks.
void CountHeapBlocks(LONG* blocks, LONG* kb) {
    // On the stack, so that listing the heaps does not change them.
    HANDLE heaps[256];
    const DWORD count = GetProcessHeaps(256, heaps);
    // When the array is too small the call answers the number it would need, so a count above 256
    // means the list is incomplete and both figures become -1.
    if (count == 0 || count > 256) {
        *blocks = -1;
        *kb = -1;
        return;
    }
    LONGLONG busy = 0, bytes = 0;
    for (DWORD i = 0; i < count; ++i) {
        // Keeps other threads from changing the heap during the walk. They block on their next
        // allocation from it until the unlock.
        if (!HeapLock(heaps[i])) continue;
        // HeapWalk starts at the first block when the entry is zeroed, and then uses the same
        // entry to find its place.
        PROCESS_HEAP_ENTRY entry{};
        while (HeapWalk(heaps[i], &entry)) {
            // The walk also returns free blocks and region records; only allocated blocks count.
            if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) == 0) continue;
            ++busy;
            bytes += entry.cbData;
        }
        HeapUnlock(heaps[i]);
    }
    *blocks = static_cast<LONG>(busy);
    *kb = static_cast<LONG>(bytes / 1024);
}

// Runs on the probe thread. It settles the workers first, measures, and lifts the hold last, so
// that in streaming mode the held workers stay still while the figures are taken.
void Measure() {
    TestCamSoakBlock& block = *g_block;
    const LONG mode = block.askMode;
    // A wait of zero or less makes the deadline now, so the workers are checked without waiting
    // for them.
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(block.askWaitMs > 0 ? block.askWaitMs : 0);
    if (mode == TESTCAM_SOAK_STREAMING) {
        std::lock_guard<std::mutex> hold(g_workerLock);
        // Must be raised before SettleWorkers, which waits for workers to reach the hold. In idle
        // mode it stays down, since a held worker could not end.
        g_holdWanted = true;
    }
    block.workersLeft = SettleWorkers(mode, deadline);
    // Handles first: the snapshot below is one more while it lives.
    block.handles = CountKernelHandles();
    block.threads = CountThreads();
    WorkingSetKb(&block.workingSetKb, &block.peakWorkingSetKb);
    CountHeapBlocks(&block.heapBlocks, &block.heapKb);
    // Copied because held keeps changing as the program runs; the copy stays with this probe's
    // other figures.
    for (int kind = 0; kind < TESTCAM_HELD_KINDS; ++kind) block.heldAtProbe[kind] = block.held[kind];
    block.mode = mode;
    {
        std::lock_guard<std::mutex> hold(g_workerLock);
        // Cleared under the lock, or a worker could test the condition, miss the notice and then
        // go to sleep with nobody left to wake it.
        g_holdWanted = false;
    }
    g_workerChange.notify_all();
}

HANDLE g_ask = nullptr;

DWORD WINAPI ProbeThread(void*) {
    for (;;) {
        // The event resets itself when this wait returns, so one request gives one measurement.
        // Requests set again during a measurement merge into a single further one.
        if (WaitForSingleObject(g_ask, INFINITE) != WAIT_OBJECT_0) return 0;
        Measure();
        // Counted only after Measure has written everything, so an asker who sees the number rise
        // finds complete figures.
        InterlockedIncrement(&g_block->probes);
    }
}

}  // namespace

void Start() {
    static bool started = false;
    if (started) return;
    // Set before the work, so a start that fails is not tried again at the next init.
    started = true;
    const DWORD pid = GetCurrentProcessId();
    wchar_t name[64];
    std::swprintf(name, 64, TESTCAM_SOAK_BLOCK_NAME, static_cast<unsigned long>(pid));
    // Backed by the paging file and zeroed when new, so the counts start at 0. The process id in
    // the name lets the driver find the block of the process it started.
    const HANDLE mapping =
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(TestCamSoakBlock), name);
    if (mapping == nullptr) return;
    g_block = static_cast<TestCamSoakBlock*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(TestCamSoakBlock)));
    if (g_block == nullptr) return;
    std::swprintf(name, 64, TESTCAM_SOAK_ASK_NAME, static_cast<unsigned long>(pid));
    // Resets itself and starts unset, so the probe thread sleeps until the first request.
    g_ask = CreateEventW(nullptr, FALSE, FALSE, name);
    if (g_ask == nullptr) return;
    // The stand-ins live in this library: it stays loaded until the process ends.
    HMODULE self = nullptr;
    // Pinning must come before the swap. Afterwards the program's slots point into this library,
    // and unloading it would leave them aimed at freed memory.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&Start), &self);
    // Needs the block mapped already, since it marks the counted kinds there.
    SwapImports();
    const HANDLE thread = CreateThread(nullptr, 0, &ProbeThread, nullptr, 0, nullptr);
    // Closing the handle does not end the thread, and it keeps one more handle out of the figures
    // being measured.
    if (thread != nullptr) CloseHandle(thread);
}

void Count(int counter, int32_t device) {
    // The device number comes from the caller and is used as an index, so anything but 0 and 1 is
    // dropped.
    if (g_block == nullptr || (device != 0 && device != 1)) return;
    InterlockedIncrement(&g_block->counts[counter][device]);
}

void AtPoll() {
    if (g_block == nullptr) return;
    std::unique_lock<std::mutex> hold(g_workerLock);
    if (!t_noted) {
        t_noted = true;
        // Listed before the hold is looked at, so a probe that is waiting already expects this
        // worker to be held.
        g_workers.push_back(GetCurrentThreadId());
    }
    if (!g_holdWanted) return;
    ++g_workersHeld;
    // The probe cannot act on this until the wait below gives up the lock, so it sees the worker
    // only once it is really waiting.
    g_workerChange.notify_all();
    // Another worker entering the hold also wakes this one through the shared variable; the
    // condition sends it back to sleep until the probe is done.
    g_workerChange.wait(hold, [] { return !g_holdWanted; });
    --g_workersHeld;
}

}  // namespace soakprobe
