; Real-mode interrupts and far transfers for the core's tests: the program
; fills its own vector table, then runs INT n, INT3, INTO (taken and not),
; a far CALL into another segment with RETF, a far JMP, and a HLT that a
; hardware interrupt (vector 8) ends. Loaded at 0:0100h with DS = SS = 0
; and SP = 8000h; results at 0900h.
        bits 16
        org 0x100

r_int21 equ 0x900
r_flags equ 0x902
r_int3  equ 0x904
r_into  equ 0x906
r_into2 equ 0x908
r_far   equ 0x90A
r_jmp   equ 0x90C
r_irq   equ 0x90E
r_after equ 0x910

start:
        mov word [0x21*4], int21
        mov word [0x21*4+2], 0
        mov word [3*4], int3h
        mov word [3*4+2], 0
        mov word [4*4], intoh
        mov word [4*4+2], 0
        mov word [8*4], irq8
        mov word [8*4+2], 0

        ; INT 21h: the handler clears CF, IRET gives it back.
        mov ax, 0x1111
        stc
        int 0x21
        mov [r_int21], ax
        lahf
        mov [r_flags], ah

        int3
        mov [r_int3], bx

        ; INTO with OF set enters vector 4; with OF clear it falls through.
        mov al, 0x7F
        add al, 1
        into
        mov [r_into], cx
        xor cx, cx
        xor al, al
        add al, 1
        into
        mov [r_into2], cx

        call 0x0060:0x0100
        mov [r_far], dx

        jmp 0x0000:jumped
        mov word [r_jmp], 0xDEAD
jumped: mov word [r_jmp], 0x600D

        ; A hardware interrupt taken while halted returns after the HLT.
        sti
        hlt
        mov word [r_after], 1
done:   hlt

        times 0x500 - ($ - $$) nop
int21:  add ax, 0x2222
        clc
        iret
int3h:  mov bx, 0x3333
        iret
intoh:  mov cx, 0x4444
        iret
irq8:   mov word [r_irq], 1
        iret

        ; 0060:0100h, linear 0700h.
        times 0x600 - ($ - $$) nop
farproc:
        mov dx, 0x5555
        retf
