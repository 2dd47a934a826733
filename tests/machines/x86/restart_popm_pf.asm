; POP m32 into a page that is not present (flat protected mode, paging on): the #PF handler maps
; the page and returns; the restarted POP must store the value that was on top of the stack and
; leave ESP one dword up.  Pushes 11111111h, 22222222h; pop dword [300000h]; pop eax.
; Expected: "22222222 11111111 0009EFFC P": the value stored, EAX (the first push), ESP right after the POP.
%include "chaining_pm_head.inc"
%include "restart_pf.inc"
main:   call mkpaging
        mov dword [81000h + 300h*4], 0          ; 300000h not present (table 0 covers 0-4 MB)
        PF_IDT_AND_PAGING
        mov dword [pfn], 0
        push 11111111h
        push 22222222h
        pop dword [300000h]
        mov ebx, esp
        pop eax
        mov edx, [300000h]
        call hex32
        mov edx, eax
        call hex32
        mov edx, ebx
        call hex32
        PF_END_AND_HANDLER
IDT     equ 90000h
IDTR    equ 90800h
pfn     equ 90810h
%include "chaining_pm_tail.inc"
