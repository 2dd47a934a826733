; Real-mode routines for the segment rows: MOV Sreg from a register and from
; memory, POP ES/DS/SS, LDS and LES, using besides them only MOV, JMP and
; HLT. Loaded at 0:0100h with DS = ES = SS = 0; the data sits at 0800h and
; the results at 0860h, read back through SS (which stays 0).
        bits 16
        org 0x100

%macro place 1
        times (%1 - 0x100) - ($ - $$) db 0
%endmacro

start:
        ; MOV DS, AX: offset 0 of paragraph 0080h is linear 0800h.
        mov ax, 0x0080
        mov ds, ax
        mov ax, [0x0000]
        mov [ss:viaDS], ax
        ; MOV ES, [DS:2]: the paragraph number read from 0802h.
        mov es, [0x0002]
        mov ax, [es:0x0000]
        mov [ss:viaES], ax
        ; POP ES: the word at SS:SP, and SP moves on.
        mov sp, popES
        pop es
        mov [ss:spAfterPopES], sp
        mov ax, [es:0x0000]
        mov [ss:viaPopES], ax
        ; LDS SI, m16:16 and LES DI, m16:16.
        lds si, [ss:farDS]
        mov ax, [si]
        mov [ss:viaLDS], ax
        les di, [ss:farES]
        mov word [es:di], 0x5A5A
        ; POP DS and POP SS back to 0; MOV SS, AX with AX = 0.
        mov sp, popDS
        pop ds
        pop ss
        mov [spAfterPopSS], sp
        xor ax, ax
        mov ss, ax
        jmp finish

        place 0x01F0
finish: hlt

        place 0x0800
        dw 0x1111               ; 0800h: through DS = 0080h
        dw 0x0081               ; 0802h: MOV ES, [2]
        place 0x0810
        dw 0x2222               ; through ES = 0081h
        place 0x0820
        dw 0x3333               ; through ES = 0082h
        place 0x0834
        dw 0x4444               ; through DS:SI = 0083h:0004h
        place 0x0840
farDS:  dw 0x0004, 0x0083
farES:  dw viaLES, 0x0000
popES:  dw 0x0082
popDS:  dw 0x0000, 0x0000       ; DS, then SS

        place 0x0860
viaDS:          dw 0
viaES:          dw 0
viaPopES:       dw 0
spAfterPopES:   dw 0
viaLDS:         dw 0
viaLES:         dw 0
spAfterPopSS:   dw 0
