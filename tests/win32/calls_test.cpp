// The Win32 backend's call into a library's entry points (plat::CallEntry): both calling
// conventions of 32-bit Windows return to a sound stack and are told apart, a delay-load
// failure raised out of the entry ends the call and nothing else does, and the thread's
// exception chain is the same after a recovery as before it, so that the next exception
// finds its handlers.
#include "platform/win32/windows_lean.h"

#include <delayimp.h>
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/platform.h"
#include "win32_test_support.h"

namespace {

constexpr bool kX86 = sizeof(void*) == 4;

extern "C" int32_t CdeclNone() { return 7; }
extern "C" int32_t CdeclOne(int32_t a) { return a; }
extern "C" int32_t CdeclThree(int32_t a, int32_t b, int32_t c) { return a + 10 * b + 100 * c; }
extern "C" int32_t CdeclEight(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f, int32_t g,
                              int32_t h) {
    return a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f + 7 * g + 8 * h;
}
extern "C" int32_t __stdcall StdOne(int32_t a) { return a; }
extern "C" int32_t __stdcall StdThree(int32_t a, int32_t b, int32_t c) { return a + 10 * b + 100 * c; }
extern "C" int32_t __stdcall StdEight(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f, int32_t g,
                                      int32_t h) {
    return a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f + 7 * g + 8 * h;
}

TEST(LibraryCall, EitherConventionReturnsItsAnswerAndSaysWhoPoppedTheArguments) {
    struct Case {
        const char* name;
        void* entry;
        int count;
        int32_t answer;
        uint32_t poppedOnX86;
    } const cases[] = {
        {"cdecl, none", reinterpret_cast<void*>(&CdeclNone), 0, 7, 0},
        {"cdecl, one", reinterpret_cast<void*>(&CdeclOne), 1, -5, 0},
        {"cdecl, three", reinterpret_cast<void*>(&CdeclThree), 3, -5 + 10 * 2 + 100 * 3, 0},
        {"cdecl, eight", reinterpret_cast<void*>(&CdeclEight), 8, -5 + 4 + 9 + 16 + 25 + 36 + 49 + 64, 0},
        {"stdcall, one", reinterpret_cast<void*>(&StdOne), 1, -5, 4},
        {"stdcall, three", reinterpret_cast<void*>(&StdThree), 3, -5 + 10 * 2 + 100 * 3, 12},
        {"stdcall, eight", reinterpret_cast<void*>(&StdEight), 8, -5 + 4 + 9 + 16 + 25 + 36 + 49 + 64, 32},
    };
    const intptr_t args[plat::kMaxEntryArguments] = {-5, 2, 3, 4, 5, 6, 7, 8};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Twice: a stack left off by the first call would show in the second's answer.
        for (int round = 0; round < 2; ++round) {
            const plat::EntryCall call = plat::CallEntry(c.entry, args, c.count);
            EXPECT_EQ(static_cast<int32_t>(call.value), c.answer);
            EXPECT_EQ(call.poppedBytes, kX86 ? c.poppedOnX86 : 0u);
            EXPECT_EQ(call.failure, 0u);
        }
    }
}

// The exception an entry raises, and the answer it gives if RaiseException returns (an
// outer handler let execution go on).
// Raised as a delay-load helper raises it: its one parameter the helper's DelayLoadInfo,
// which names the DLL.
DWORD g_raise = 0;
DelayLoadInfo g_info = {sizeof(DelayLoadInfo), nullptr, nullptr, "vendor_transport.dll", {}, nullptr, nullptr, 0};
void RaiseAsTheHelperDoes() {
    const ULONG_PTR parameters[] = {reinterpret_cast<ULONG_PTR>(&g_info)};
    RaiseException(g_raise, 0, 1, parameters);
}
extern "C" int32_t RaiseFromEntry(int32_t answer) {
    RaiseAsTheHelperDoes();
    return answer;
}
extern "C" int32_t __stdcall RaiseFromStdEntry(int32_t a, int32_t b) {
    RaiseAsTheHelperDoes();
    return a + b;
}

// The process's last handler: takes the test's own exception, lets the raiser go on.
constexpr DWORD kOtherException = 0xE0C0FFEE;
DWORD g_lastSeen = 0;
LONG WINAPI TakeTheTestsException(EXCEPTION_POINTERS* info) {
    if (info->ExceptionRecord->ExceptionCode != kOtherException) return EXCEPTION_CONTINUE_SEARCH;
    g_lastSeen = kOtherException;
    return EXCEPTION_CONTINUE_EXECUTION;
}

// The head of the thread's structured-exception chain (fs:[0]); 64-bit Windows keeps no
// such chain.
void* ChainHead() {
#if defined(__i386__)
    void* head = nullptr;
    __asm__ volatile("movl %%fs:0, %0" : "=r"(head));
    return head;
#else
    return nullptr;
#endif
}

TEST(LibraryCall, OnlyADelayLoadFailureEndsTheCallAndTheChainIsAsItWas) {
    const LPTOP_LEVEL_EXCEPTION_FILTER previous = SetUnhandledExceptionFilter(&TakeTheTestsException);
    struct Case {
        const char* name;
        DWORD raised;
        bool stdcall;
        uint32_t failure;  // what the call says ended it
        bool reachesOuterHandler;
    } const cases[] = {
        {"module not found", plat::kDelayLoadModuleNotFound, false, plat::kDelayLoadModuleNotFound, false},
        {"procedure not found", plat::kDelayLoadProcedureNotFound, false, plat::kDelayLoadProcedureNotFound, false},
        {"module not found, callee-pops", plat::kDelayLoadModuleNotFound, true, plat::kDelayLoadModuleNotFound, false},
        // After each recovery above: the next exception walks the chain as it was.
        {"any other exception", kOtherException, false, 0, true},
        {"any other exception, callee-pops", kOtherException, true, 0, true},
        {"module not found again", plat::kDelayLoadModuleNotFound, false, plat::kDelayLoadModuleNotFound, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_raise = c.raised;
        g_lastSeen = 0;
        const intptr_t args[] = {40, 2};
        void* const head = ChainHead();
        const plat::EntryCall call =
            c.stdcall ? plat::CallEntry(reinterpret_cast<void*>(&RaiseFromStdEntry), args, 2)
                      : plat::CallEntry(reinterpret_cast<void*>(&RaiseFromEntry), args, 1);
        EXPECT_EQ(ChainHead(), head);
        EXPECT_EQ(call.failure, c.failure);
        EXPECT_STREQ(call.failedDll, c.failure != 0 ? "vendor_transport.dll" : "");
        EXPECT_EQ(g_lastSeen != 0, c.reachesOuterHandler);
        const int32_t answer = c.stdcall ? 42 : 40;
        EXPECT_EQ(static_cast<int32_t>(call.value), c.failure != 0 ? 0 : answer);
    }
    SetUnhandledExceptionFilter(previous);
}

}  // namespace
