// x86_enter(code): the one door from C++ into emitted code. Saves the
// registers C++ expects kept (emitted code may change every register but
// RSP), sets x86_inside_run for the call and puts back the caller's value
// after it, so a nested entry (a run-one-instruction step from inside a
// handler) leaves the outer run's flag as it was. Inside the code RSP is
// 8 mod 16, as at the entry of any function, so stubs reached by CALL or by
// JMP RAX see the alignment they expect. Answers the code's EAX.
//
// The flag is reached through the GOT: where the core is a shared library,
// the program that reads the flag may hold its one copy. Where the core is
// linked into the program, the linker puts the flag's address in place of
// each load (a LEA, or a MOV of the address itself).

    .text
    .globl  x86_enter
    .type   x86_enter, @function
    .p2align 4
x86_enter:
    .cfi_startproc
    pushq   %rbp
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset %rbp, 0
    pushq   %rbx
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset %rbx, 0
    pushq   %r12
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset %r12, 0
    pushq   %r13
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset %r13, 0
    pushq   %r14
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset %r14, 0
    pushq   %r15
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset %r15, 0
    movq    x86_inside_run@GOTPCREL(%rip), %rbx
    movzbl  (%rbx), %ecx
    pushq   %rcx
    .cfi_adjust_cfa_offset 8
    movb    $0xFF, (%rbx)
    callq   *%rdi
    popq    %rcx
    .cfi_adjust_cfa_offset -8
    movq    x86_inside_run@GOTPCREL(%rip), %rdx
    movb    %cl, (%rdx)
    popq    %r15
    .cfi_adjust_cfa_offset -8
    .cfi_restore %r15
    popq    %r14
    .cfi_adjust_cfa_offset -8
    .cfi_restore %r14
    popq    %r13
    .cfi_adjust_cfa_offset -8
    .cfi_restore %r13
    popq    %r12
    .cfi_adjust_cfa_offset -8
    .cfi_restore %r12
    popq    %rbx
    .cfi_adjust_cfa_offset -8
    .cfi_restore %rbx
    popq    %rbp
    .cfi_adjust_cfa_offset -8
    .cfi_restore %rbp
    retq
    .cfi_endproc
    .size   x86_enter, .-x86_enter

    .bss
    .globl  x86_inside_run
    .type   x86_inside_run, @object
x86_inside_run:
    .byte   0
    .size   x86_inside_run, 1

    .section .note.GNU-stack,"",@progbits
