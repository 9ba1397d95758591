// A GUI program with one section whose flags a binary analyser rejects, chosen by
// PAIRSCOPE_SAMPLE_SECTION_FLAGS (GNU as's PE section flags: "x" executable, "w"
// writable, "s" shared): the security check is expected to name that section.
#include <windows.h>

#define PAIRSCOPE_STRINGIFY(x) #x
#define PAIRSCOPE_SECTION(flags) ".section .sample,\"d" PAIRSCOPE_STRINGIFY(flags) "\"\n"
asm(PAIRSCOPE_SECTION(PAIRSCOPE_SAMPLE_SECTION_FLAGS) ".long 0\n.text\n");

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return static_cast<int>(GetCurrentThreadId() == 0); }
