// A 32-bit GUI program that links a handler into the thread's SEH chain at fs:[0], as
// MSVC's __try does, and unlinks it again: the SEH check is expected to name the write.
#include <windows.h>

namespace {

struct Registration {
    Registration* next;
    void* handler;
};

EXCEPTION_DISPOSITION __cdecl Handler(EXCEPTION_RECORD*, void*, CONTEXT*, void*) {
    return ExceptionContinueSearch;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    Registration record{nullptr, reinterpret_cast<void*>(&Handler)};
    asm volatile("movl %%fs:0, %0\n\tmovl %1, %%fs:0" : "=&r"(record.next) : "r"(&record) : "memory");
    const int result = GetCurrentThreadId() == 0;
    asm volatile("movl %0, %%fs:0" : : "r"(record.next) : "memory");
    return result;
}
