; Real-mode routines for the group rows' tests: shifts and rotates by 1 and
; by CL with their flags, MUL/IMUL/DIV/IDIV, NEG/NOT, INC/DEC and the
; immediate groups on memory, JMP and PUSH through FFh. Every result goes
; into the record at 0A00h, one word each, in order; a flags record is
; LAHF's AH in the high byte and OF (0 or 1) in the low byte. The records
; themselves (MOV, LAHF, JNO, LEA) change no flags, so each case also
; shows which flags its instruction kept. Loaded at 0:0100h with DS = SS = 0.
        bits 16
        org 0x100

val     equ 0x9F0               ; the memory operand
save    equ 0x9F2
jvec    equ 0x9F4
results equ 0xA00
finish  equ 0x9E0               ; the closing HLT

%macro FL 0
        mov [save], ax
        lahf
        mov al, 0
        jno %%no
        mov al, 1
%%no:   mov [di], ax
        lea di, [di+2]
        mov ax, [save]
%endmacro

%macro REC 1
        mov word [di], %1
        lea di, [di+2]
%endmacro

%macro RECMEM 0                 ; the word at val
        mov ax, [val]
        REC ax
%endmacro

%macro RECBYTE 0                ; the byte at val
        mov al, [val]
        mov ah, 0
        REC ax
%endmacro

start:
        mov di, results
        xor bx, bx
        mov sp, 0x8000

        ; ---- Shifts and rotates ----
        mov ax, 0x8001
        shl ax, 1
        FL                      ; 0
        REC ax                  ; 1
        xor bx, bx
        mov bl, 0x81
        sar bl, 1
        FL                      ; 2
        REC bx                  ; 3
        mov cl, 4
        mov dx, 0x1234
        rol dx, cl              ; keeps SF ZF PF of the SAR
        FL                      ; 4
        REC dx                  ; 5
        mov cl, 3
        mov si, 1
        stc
        rcr si, cl
        FL                      ; 6
        REC si                  ; 7
        cmp al, al
        mov cl, 0
        mov bx, 0x8000
        shl bx, cl              ; a count of 0 changes nothing
        FL                      ; 8
        REC bx                  ; 9
        mov ax, 0x8003
        mov cl, 33
        shr ax, cl              ; 33 shifts on the 8086, 1 from the 286 on
        FL                      ; 10
        REC ax                  ; 11
        mov bl, 0x41
        db 0xD0, 0xF3           ; D0 /6 bl: shifts as SHL
        FL                      ; 12
        REC bx                  ; 13
        mov word [val], 0x4000
        stc
        rcl word [val], 1
        FL                      ; 14
        RECMEM                  ; 15
        mov byte [val], 0x96
        mov cl, 2
        ror byte [val], cl
        FL                      ; 16
        RECBYTE                 ; 17
        mov word [val], 0x8000
        mov cl, 4
        sar word [val], cl
        FL                      ; 18
        RECMEM                  ; 19

        ; ---- Multiply and divide ----
        mov ax, 300
        mov bx, 300
        mul bx
        FL                      ; 20
        REC ax                  ; 21
        REC dx                  ; 22
        mov al, -3
        mov cl, 5
        imul cl
        FL                      ; 23
        REC ax                  ; 24
        mov al, 100
        mov cl, 3
        mul cl
        FL                      ; 25
        REC ax                  ; 26
        mov ax, 1000
        xor dx, dx
        mov bx, 7
        div bx
        REC ax                  ; 27
        REC dx                  ; 28
        mov ax, -1000
        cwd
        idiv bx
        REC ax                  ; 29
        REC dx                  ; 30
        mov ax, 261
        mov cl, 10
        div cl
        REC ax                  ; 31
        mov ax, -261
        idiv cl
        REC ax                  ; 32
        mov word [val], 1000
        mov ax, 0x4240
        mov dx, 0x000F
        div word [val]
        REC ax                  ; 33
        REC dx                  ; 34
        mov word [val], -2
        mov ax, 0x4000
        imul word [val]
        FL                      ; 35
        REC ax                  ; 36
        REC dx                  ; 37

        ; ---- NEG, NOT, INC, DEC on memory ----
        mov word [val], 5
        neg word [val]
        FL                      ; 38
        RECMEM                  ; 39
        mov byte [val], 0x80
        neg byte [val]
        FL                      ; 40
        RECBYTE                 ; 41
        mov word [val], 0xFFFB
        not word [val]
        FL                      ; 42
        RECMEM                  ; 43
        mov byte [val], 0xFF
        stc
        inc byte [val]
        FL                      ; 44
        RECBYTE                 ; 45
        mov word [val], 0x8000
        clc
        dec word [val]
        FL                      ; 46
        RECMEM                  ; 47
        mov bx, val
        xor si, si
        inc word [bx+si]
        FL                      ; 48
        RECMEM                  ; 49

        ; ---- The immediate groups on memory ----
        mov word [val], 0x1234
        add word [val], 0x4321
        FL                      ; 50
        RECMEM                  ; 51
        stc
        adc word [val], byte -1
        FL                      ; 52
        RECMEM                  ; 53
        mov byte [val], 3
        db 0x82, 0x2E           ; 82 /5: sub byte [val], 5
        dw val
        db 5
        FL                      ; 54
        RECBYTE                 ; 55
        mov word [val], 0x0010
        cmp word [val], byte 0x11
        FL                      ; 56
        RECMEM                  ; 57
        and byte [val], 0x0F
        FL                      ; 58
        RECBYTE                 ; 59
        mov word [val], 0x8001
        test word [val], 0x8000
        FL                      ; 60
        test byte [val], 0x02
        FL                      ; 61

        ; ---- JMP and PUSH through FFh ----
        mov bx, jt1
        jmp bx
        REC 0xDEAD
jt1:    REC 0x1111              ; 62
        mov word [jvec], jt2
        jmp word [jvec]
        REC 0xDEAD
jt2:    REC 0x2222              ; 63
        mov bp, sp
        push word [val]
        mov ax, [bp-2]
        REC ax                  ; 64
        mov ax, bp
        sub ax, sp
        REC ax                  ; 65
        add sp, 2
        mov ax, sp
        REC ax                  ; 66
        jmp finish

        times (finish - 0x100) - ($ - $$) db 0
        hlt                     ; at finish
