// Calls into a library's entry points on the host, the counterpart of
// platform_win32_calls.cpp. The host has one calling convention and no structured
// exceptions: the entry is called directly, popping nothing, and a library of the host's
// stands for one whose delay-load helper fails by calling
// host::RaiseDelayLoadFailure before it returns; the call then ends as a failed one.
#include <cstdint>

#include "platform/host/host_platform.h"
#include "platform/platform.h"

namespace plat {
namespace {

thread_local uint32_t t_raised = 0;
thread_local char t_raisedDll[kMaxFailedDllName] = {};

using Word = intptr_t;

// Every entry takes machine-word-sized arguments and returns in the return register, so
// the call passes each of its words and reads the answer back, whatever the entry's own
// declared type; the sanitizer's function-type check would take that for a mistake.
#if defined(__clang__)
__attribute__((no_sanitize("function")))
#endif
Word CallWithWords(void* entry, const Word* a, int count) {
    switch (count) {
    case 0: return reinterpret_cast<Word (*)()>(entry)();
    case 1: return reinterpret_cast<Word (*)(Word)>(entry)(a[0]);
    case 2: return reinterpret_cast<Word (*)(Word, Word)>(entry)(a[0], a[1]);
    case 3: return reinterpret_cast<Word (*)(Word, Word, Word)>(entry)(a[0], a[1], a[2]);
    default:
        return reinterpret_cast<Word (*)(Word, Word, Word, Word, Word, Word, Word, Word)>(entry)(
            a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
    }
}

}  // namespace

EntryCall CallEntry(void* entry, const intptr_t* arguments, int argumentCount) {
    if (argumentCount < 0) argumentCount = 0;
    if (argumentCount > kMaxEntryArguments) argumentCount = kMaxEntryArguments;
    Word args[kMaxEntryArguments] = {};
    for (int i = 0; i < argumentCount; ++i) args[i] = arguments[i];
    t_raised = 0;
    EntryCall call;
    call.value = CallWithWords(entry, args, argumentCount);
    call.failure = t_raised;
    t_raised = 0;
    if (call.failure != 0) {
        call.value = 0;
        for (int i = 0; i < kMaxFailedDllName; ++i) call.failedDll[i] = t_raisedDll[i];
        t_raisedDll[0] = 0;
    }
    return call;
}

namespace host {

void RaiseDelayLoadFailure(uint32_t code, const char* dll) {
    t_raised = code;
    int i = 0;
    for (; dll != nullptr && i < kMaxFailedDllName - 1 && dll[i] != 0; ++i) t_raisedDll[i] = dll[i];
    t_raisedDll[i] = 0;
}

}  // namespace host
}  // namespace plat
