# The 32-bit stack-checked call into a library's entry point (platform_win32_calls.cpp).
#
#   intptr_t plat_call_entry_x86(void* entry, const intptr_t* args, uint32_t count,
#                                plat::win32::CallState* state)     (cdecl)
#
# The stack pointer at the call is kept in ebx, which both conventions preserve, and put
# back after it: a caller-pops entry leaves it `4 * count` bytes below, a callee-pops one
# where it was. The difference is what the entry popped (state->poppedBytes).
#
# Around the call an exception registration of our own sits on the thread's chain
# (fs:[0]): { next, handler, state }. Its handler (plat_call_entry_handler) decides which
# exceptions end the call; for those it unwinds the frames above the registration
# (RtlUnwind, which runs their handlers and leaves fs:[0] at this registration) and comes
# back through plat_call_entry_x86_resume, which lands after the call with the answer 0.
# This file is the only code in the image that writes fs:[0].

    .intel_syntax noprefix
    .text

    .globl _plat_call_entry_x86
    .def _plat_call_entry_x86; .scl 2; .type 32; .endef
_plat_call_entry_x86:
    push ebp
    mov ebp, esp
    push ebx
    push esi
    push edi
    push DWORD PTR [ebp+20]                 # registration.state      [ebp-16]
    push OFFSET _plat_call_entry_handler    # registration.handler    [ebp-20]
    push DWORD PTR fs:[0]                   # registration.next       [ebp-24]
    mov DWORD PTR fs:[0], esp
    mov ebx, esp
    mov ecx, [ebp+16]
    mov esi, [ebp+12]
1:  test ecx, ecx
    jz 2f
    push DWORD PTR [esi+ecx*4-4]
    dec ecx
    jmp 1b
2:  call DWORD PTR [ebp+8]
    mov ecx, [ebp+16]
    lea edx, [esp+ecx*4]
    sub edx, ebx                            # bytes the entry popped itself
    mov ecx, [ebp+20]
    mov [ecx], edx
.Lback:
    mov esp, ebx
    pop ecx
    mov DWORD PTR fs:[0], ecx               # the chain as it was before the call
    add esp, 8
    pop edi
    pop esi
    pop ebx
    pop ebp
    ret

# void plat_call_entry_x86_resume(void* registration): called by the handler once the
# frames above the registration are unwound; never returns. The frame of the call is
# found from its registration: ebx held it, and ebp lies 24 bytes above.
    .globl _plat_call_entry_x86_resume
    .def _plat_call_entry_x86_resume; .scl 2; .type 32; .endef
_plat_call_entry_x86_resume:
    mov ebx, [esp+4]
    lea ebp, [ebx+24]
    xor eax, eax
    jmp .Lback
