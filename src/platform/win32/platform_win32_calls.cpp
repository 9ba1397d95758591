// Calls into a library's entry points (platform.h's CallEntry) on Win32: through the
// stack-checked thunk of library_call_x86.S on 32-bit Windows, directly through
// library_call_x64.S on 64-bit Windows, each with the structured-exception handler below
// around the call that ends it on a delay-load failure and passes on everything else.
#include "platform/win32/windows_lean.h"

#include <cstdint>

#include "platform/platform.h"

namespace plat {
namespace win32 {

// What the thunk and its handler write back; the layout is the assembly's.
struct CallState {
    uint32_t poppedBytes;
    uint32_t failure;
    char failedDll[kMaxFailedDllName];  // after the fields the assembly knows
};

}  // namespace win32
}  // namespace plat

extern "C" {

#if defined(_M_IX86) || defined(__i386__)
intptr_t plat_call_entry_x86(void* entry, const intptr_t* args, uint32_t count, plat::win32::CallState* state);
[[noreturn]] void plat_call_entry_x86_resume(void* registration);
#else
intptr_t plat_call_entry_x64(void* entry, const intptr_t* args, plat::win32::CallState* state);
void plat_call_entry_x64_landing();
#endif

EXCEPTION_DISPOSITION plat_call_entry_handler(EXCEPTION_RECORD* record, void* frame, CONTEXT* context,
                                              void* dispatcherContext);

}  // extern "C"

namespace {

// The unwinding passes (the system's EXCEPTION_UNWINDING and EXCEPTION_EXIT_UNWIND).
constexpr DWORD kUnwindingFlags = 0x2 | 0x4;

bool EndsTheCall(const EXCEPTION_RECORD& record) {
    if ((record.ExceptionFlags & kUnwindingFlags) != 0) return false;
    return record.ExceptionCode == plat::kDelayLoadModuleNotFound ||
           record.ExceptionCode == plat::kDelayLoadProcedureNotFound;
}

// The front of the delay-load helper's DelayLoadInfo, whose address the failure carries
// as its one parameter: its size, the descriptor, the import slot, the DLL's name.
struct DelayLoadInfoFront {
    DWORD cb;
    const void* descriptor;
    void* importSlot;
    const char* dllName;
};

// The DLL the failure names, copied while the helper's frame still exists.
void CopyFailedDll(const EXCEPTION_RECORD& record, plat::win32::CallState& state) {
    state.failedDll[0] = 0;
    if (record.NumberParameters < 1 || record.ExceptionInformation[0] == 0) return;
    const auto* info = reinterpret_cast<const DelayLoadInfoFront*>(record.ExceptionInformation[0]);
    if (info->cb < sizeof(DelayLoadInfoFront) || info->dllName == nullptr) return;
    int i = 0;
    for (; i < plat::kMaxFailedDllName - 1 && info->dllName[i] != 0; ++i) state.failedDll[i] = info->dllName[i];
    state.failedDll[i] = 0;
}

}  // namespace

// Called by the system's dispatcher for an exception raised out of an entry while its
// call is on the stack. Anything but a delay-load failure is left to the handlers
// further out (ExceptionContinueSearch), and so is every unwinding pass through the call.
EXCEPTION_DISPOSITION plat_call_entry_handler(EXCEPTION_RECORD* record, void* frame, CONTEXT* context,
                                              void* dispatcherContext) {
    if (!EndsTheCall(*record)) return ExceptionContinueSearch;
#if defined(_M_IX86) || defined(__i386__)
    (void)context;
    (void)dispatcherContext;
    // The registration is { next, handler, state }.
    plat::win32::CallState* state = static_cast<plat::win32::CallState**>(frame)[2];
    state->failure = record->ExceptionCode;
    CopyFailedDll(*record, *state);
    // Runs the unwind handlers of the frames registered above ours (the library's) and
    // takes them off the chain, which then starts at our registration again.
    RtlUnwind(frame, nullptr, record, nullptr);
    plat_call_entry_x86_resume(frame);
#else
    plat::win32::CallState* state = *reinterpret_cast<plat::win32::CallState**>(static_cast<char*>(frame) + 64);
    state->failure = record->ExceptionCode;
    CopyFailedDll(*record, *state);
    RtlUnwindEx(frame, reinterpret_cast<void*>(&plat_call_entry_x64_landing), record, nullptr, context,
                static_cast<DISPATCHER_CONTEXT*>(dispatcherContext)->HistoryTable);
    return ExceptionContinueSearch;  // not reached: the unwind lands after the call
#endif
}

namespace plat {

EntryCall CallEntry(void* entry, const intptr_t* arguments, int argumentCount) {
    if (argumentCount < 0) argumentCount = 0;
    if (argumentCount > kMaxEntryArguments) argumentCount = kMaxEntryArguments;
    // Always a full set: the 64-bit call passes all eight, the unused ones as 0.
    intptr_t args[kMaxEntryArguments] = {};
    for (int i = 0; i < argumentCount; ++i) args[i] = arguments[i];
    win32::CallState state{0, 0, {}};
    EntryCall call;
#if defined(_M_IX86) || defined(__i386__)
    call.value = plat_call_entry_x86(entry, args, static_cast<uint32_t>(argumentCount), &state);
#else
    call.value = plat_call_entry_x64(entry, args, &state);
#endif
    call.poppedBytes = state.poppedBytes;
    call.failure = state.failure;
    if (call.failure != 0) {
        call.value = 0;
        for (int i = 0; i < kMaxFailedDllName; ++i) call.failedDll[i] = state.failedDll[i];
    }
    return call;
}

}  // namespace plat
