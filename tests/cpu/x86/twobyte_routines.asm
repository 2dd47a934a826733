; Real-mode routines for the two-byte map's tests on the 386: MOVZX/MOVSX,
; SETcc, near Jcc, BT/BTS/BTR/BTC on memory, BSF/BSR, SHLD/SHRD and
; IMUL reg, r/m. Loaded at 0:0100h with DS = SS = 0 and SP = 8000h; the
; results sit at 0800h, the inputs at 0830h.
        bits 16
        org 0x100

start:
        ; MOVZX and MOVSX; a 16-bit destination keeps its upper half.
        mov eax, 0xAAAAAAAA
        mov bl, 0x80
        movzx ax, bl
        mov [r_movzx], eax
        mov ecx, 0x55555555
        movsx cx, byte [b80]
        mov [r_movsx], ecx
        movsx edx, word [w8001]
        mov [r_movsxd], edx
        movzx esi, word [w8001]
        mov [r_movzxd], esi

        ; SETcc in a loop closed by a near Jcc: the negative words.
        xor dx, dx
        mov si, vals
        mov cx, 6
next:   mov ax, [si]
        test ax, ax
        setl al
        add dl, al
        inc si
        inc si
        dec cx
        jnz near next
        mov [r_negs], dl
        sete [r_sete]
        jz near over                    ; forward over a stretch never run
        mov byte [r_negs], 0xEE
over:

        ; Bit tests on memory with a register offset reach other words: -1
        ; is bit 15 of the word below, 17 bit 1 of the word above.
        mov ax, -1
        bt [bitw+2], ax
        setc [r_bt]
        mov ax, 17
        bts [bitw], ax
        mov eax, 33
        btr dword [bitsd], eax
        btc dword [bitsd], 31
        setnc [r_btc]

        ; BSF and BSR; a zero source leaves the destination and sets ZF.
        mov cx, 0x1234
        bsf cx, [zero]
        setz [r_bsfz]
        mov [r_bsf0], cx
        mov ebx, 0x00F00000
        bsf edx, ebx
        bsr esi, ebx
        mov [r_bsf], dl
        mov [r_bsr], si

        ; SHLD by an immediate, SHRD on memory by CL.
        mov ax, 0x1234
        mov bx, 0xABCD
        shld ax, bx, 4
        mov [r_shld], ax
        mov cl, 8
        mov edx, 0xEF
        shrd [dd1], edx, cl

        ; IMUL reg, r/m: a word product and a dword one that overflows.
        mov cx, -3
        imul cx, [w7]
        mov [r_imul], cx
        mov eax, 0x10000
        imul eax, eax
        setc [r_imulc]
        mov [r_imuld], eax
        hlt

        times 0x700-($-$$) db 0
r_movzx:    dd 0                        ; 0800h
r_movsx:    dd 0                        ; 0804h
r_movsxd:   dd 0                        ; 0808h
r_movzxd:   dd 0                        ; 080Ch
r_negs:     db 0                        ; 0810h
r_sete:     db 0                        ; 0811h
r_bt:       db 0                        ; 0812h
r_btc:      db 0                        ; 0813h
r_bsfz:     db 0                        ; 0814h
r_bsf:      db 0                        ; 0815h
r_bsf0:     dw 0                        ; 0816h
r_bsr:      dw 0                        ; 0818h
r_shld:     dw 0                        ; 081Ah
r_imul:     dw 0                        ; 081Ch
r_imulc:    db 0                        ; 081Eh
            db 0
r_imuld:    dd 0                        ; 0820h
            times 0x730-($-$$) db 0
bitw:       dw 0x8000, 0                ; 0830h
bitsd:      dd 0, 0xFFFFFFFF            ; 0834h
dd1:        dd 0x12345678               ; 083Ch
b80:        db 0x80, 0                  ; 0840h
w8001:      dw 0x8001                   ; 0842h
zero:       dw 0                        ; 0844h
w7:         dw 7                        ; 0846h
vals:       dw 5, -1, 0, -32768, 7, -2  ; 0848h
