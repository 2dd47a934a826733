; Real-mode routines for the block translator's tests, using only MOV, the
; ALU rows, TEST, INC/DEC, XCHG, LEA, CBW/CWD, XLAT, LAHF/SAHF, Jcc, JMP,
; LOOP, JCXZ, the flag instructions, NOP, LOCK and HLT. Loaded at 0:0100h
; with DS = ES = SS = 0 and SP = 8000h; the data sits at 0800h.
        bits 16
        org 0x100

start:
        ; Checksum of the 16 table bytes into AX (AL the sum, AH the carries).
        xor ax, ax
        xor bh, bh
        mov si, table
        mov cx, 16
sum:    add al, [si]
        adc ah, bh
        inc si
        loop sum
        mov [checksum], ax

        ; Insertion sort of eight signed words.
        mov dx, 16
        mov bx, 2
outer:  cmp bx, dx
        jae sorted
        mov ax, [words+bx]
        mov di, bx
inner:  test di, di
        jz place
        mov cx, [words+di-2]
        cmp cx, ax
        jle place
        mov [words+di], cx
        dec di
        dec di
        jmp inner
place:  mov [words+di], ax
        inc bx
        inc bx
        jmp outer
sorted:

        ; XLAT, LEA, CBW/CWD, XCHG.
        mov bx, table
        mov al, 3
        xlat
        mov [xlated], al
        mov si, 0x10
        lea di, [bx+si+5]
        mov [leaed], di
        mov al, 0x80
        cbw
        cwd
        mov [widened], ax
        mov [widened+2], dx
        mov cx, 0x1111
        mov dx, 0x2222
        xchg cx, dx
        xchg [swapped], cx
        mov [swapped+2], cx

        ; Flags: STC, CMC, LAHF/SAHF, a segment override, LOCK as its own
        ; instruction, JCXZ and LOOP falling through.
        stc
        cmc
        lahf
        mov [flagsA], ah
        mov ah, 0xD5
        sahf
        lahf
        mov [flagsB], ah
        mov bp, checksum
        mov ax, [es:bp+0]
        mov [viaES], ax
        db 0xF0                         ; LOCK
        nop
        mov cx, 1
        jcxz never
        loop never
        mov byte [tail], 0x5A
never:
        hlt

        times 0x700-($-$$) db 0
table:      db 0x12, 0xF0, 0x34, 0xC5, 0x56, 0x78, 0x9A, 0xBC
            db 0xDE, 0xFF, 0x01, 0x80, 0x7F, 0x33, 0x44, 0x55
words:      dw 300, -5, 7, 0x7FFF, -32768, 0, 12, 7
checksum:   dw 0
xlated:     db 0
leaed:      dw 0
widened:    dw 0, 0
swapped:    dw 0x3333, 0
flagsA:     db 0
flagsB:     db 0
viaES:      dw 0
tail:       db 0
