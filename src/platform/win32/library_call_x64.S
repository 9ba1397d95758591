# The 64-bit call into a library's entry point (platform_win32_calls.cpp).
#
#   intptr_t plat_call_entry_x64(void* entry, const intptr_t args[8],
#                                plat::win32::CallState* state)     (Microsoft x64)
#
# One convention on x64, so the call is direct. The function's unwind information
# names plat_call_entry_handler as its exception handler: the system calls it for any
# exception raised out of the entry, and for those that end the call it unwinds to
# plat_call_entry_x64_landing (RtlUnwindEx, which runs the library's own unwind
# handlers) with the answer 0. Without a frame register the frame the handler is given
# is the stack pointer after the prologue: the state pointer lies 64 bytes above it.

    .intel_syntax noprefix
    .text

    .globl plat_call_entry_x64
    .globl plat_call_entry_x64_landing
    .def plat_call_entry_x64; .scl 2; .type 32; .endef
    .seh_proc plat_call_entry_x64
plat_call_entry_x64:
    sub rsp, 88                             # home area, arguments 5 to 8, state, alignment
    .seh_stackalloc 88
    .seh_endprologue
    mov [rsp+64], r8
    mov r10, rcx
    mov r11, rdx
    mov rax, [r11+32]
    mov [rsp+32], rax
    mov rax, [r11+40]
    mov [rsp+40], rax
    mov rax, [r11+48]
    mov [rsp+48], rax
    mov rax, [r11+56]
    mov [rsp+56], rax
    mov rcx, [r11]
    mov rdx, [r11+8]
    mov r8, [r11+16]
    mov r9, [r11+24]
    call r10
plat_call_entry_x64_landing:
    # Keeps the return address off the epilogue, which the unwinder would take for one.
    nop
    add rsp, 88
    ret
    .seh_handler plat_call_entry_handler, @except
    .seh_endproc
