; FSTP to a page that is not present (flat protected mode, paging on, 386+): the #PF handler maps the
; page and returns; the restarted FSTP must store ST0 and pop once.
;   fld1 / fldz / fstp dword [300000h] / fstp dword [300004h]
; Expected "00000000 3F800000 P" (0.0 stored first, then 1.0; one #PF).
%include "chaining_pm_head.inc"
%include "restart_pf.inc"
IDT     equ 90000h
IDTR    equ 90800h
pfn     equ 90810h
main:   call mkpaging
        mov dword [81000h + 300h*4], 0          ; 300000h not present
        PF_IDT_AND_PAGING
        mov dword [pfn], 0
        fninit
        fld1
        fldz
        fstp dword [300000h]
        fstp dword [300004h]
        mov edx, [300000h]
        call hex32
        mov edx, [300004h]
        call hex32
        PF_END_AND_HANDLER
%include "chaining_pm_tail.inc"
