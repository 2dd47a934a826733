; FPU routines for the core's tests, on the 386 and later: arithmetic whose
; results the test compares with the host's x87, FLDCW and FLDENV with the
; exception masks clear, FNSTSW AX, and FSAVE/FRSTOR round trips in both
; operand sizes. Built for real mode (16-bit code) and, with PROTECTED, for
; a flat 32-bit code segment. Loaded at 0100h, ends on the HLT at 07F0h;
; results from 0800h.
%ifdef PROTECTED
        bits 32
%define OTHER o16
%else
        bits 16
%define OTHER o32
%endif
        org 0x100

r_add     equ 0x800     ; tword results
r_div     equ 0x80A
r_sqrt    equ 0x814
r_one     equ 0x81E
r_tan     equ 0x828
r_mul     equ 0x832     ; dword
r_cw      equ 0x836     ; FNSTCW after FLDCW of cw_in
cw_in     equ 0x838     ; the word FLDCW loaded
r_eax     equ 0x83C     ; EAX after FNSTSW AX
r_sw      equ 0x840     ; FNSTSW to memory at the same point
r_cw_env  equ 0x842     ; FNSTCW after FLDENV
r_cw_aft  equ 0x844     ; FNSTCW and FNSTSW right after FSAVE
r_sw_aft  equ 0x846
r_cw_rt   equ 0x848     ; FNSTCW after the round trip
r_top     equ 0x850     ; tword: ST0 after the round trip
env_in    equ 0x860     ; 28 bytes
img1      equ 0x880     ; 108 bytes each
img2      equ 0x900
img3      equ 0x980

start:
        finit
        fld qword [a]
        fadd qword [b]
        fstp tword [r_add]
        fld qword [a]
        fdiv qword [c]
        fstp tword [r_div]
        fld qword [b]
        fsqrt
        fstp tword [r_sqrt]
        fld qword [angle]
        fptan
        fstp tword [r_one]
        fstp tword [r_tan]
        fild word [i16]
        fild dword [i32]
        fmulp st1, st0
        fistp dword [r_mul]

        ; FLDCW with every exception unmasked.
        mov word [cw_in], 0x0340
        fldcw [cw_in]
        fnstcw [r_cw]

        ; FNSTSW AX: the status word with TOP = 6, the upper half of EAX kept.
        finit
        fld1
        fldz
        mov eax, 0x12345678
        fnstsw ax
        mov [r_eax], eax
        fnstsw [r_sw]

        ; FLDENV of an environment with the masks clear and rounding to zero.
        fnstenv [env_in]
        mov word [env_in], 0x0C40
        fldenv [env_in]
        fnstcw [r_cw_env]

        ; Seven registers, one empty, a masked zero divide in the status word.
        finit
        fldcw [cw_rt]
        fld1
        fldpi
        fldz
        fld qword [a]
        fldl2t
        fld1
        fdiv qword [zero]
        fsave [img1]
        fnstcw [r_cw_aft]
        fnstsw [r_sw_aft]
        frstor [img1]
        OTHER fnsave [img2]
        OTHER frstor [img2]
        fsave [img3]
        frstor [img3]
        fstp tword [r_top]
        fnstcw [r_cw_rt]
        jmp done

        align 8
a:      dq 1.1
b:      dq 2.7
c:      dq 3.3
angle:  dq 0.7
zero:   dq 0.0
i32:    dd 100000
i16:    dw 7
cw_rt:  dw 0x0F7F

        times 0x7F0 - 0x100 - ($ - $$) db 0
done:   hlt                     ; at 07F0h
