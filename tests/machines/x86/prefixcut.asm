; Instructions of 32,754 bytes on the 8086, which has no length limit and keeps every prefix of
; an instruction however many come: a first prefix, then 32,752 more, then LODSB.  The program
; writes each into RAM at 2000:0000 with a RETF after it and calls it.
;   REP, 32,752 DS:, LODSB with CX = 5: REP LODSB, so CX ends 0 and SI 5 ("R"; "1" when one
;   element was loaded);
;   ES:, 32,752 LOCK, LODSB: the byte at ES:SI ("S"; "D" when it was read through DS).
; DS = 1000h holds "D" bytes, ES = 3000h an "S".
; Expected on the 8086: "RS".
        cpu     8086
        bits    16
        org     0
PREFIXES equ    7FF0h
start:  cli
        mov     ax, 9000h
        mov     ss, ax
        mov     sp, 0FFF0h
        cld
        mov     ax, 1000h
        mov     es, ax
        xor     di, di
        mov     al, 'D'
        mov     cx, 8
        rep     stosb
        mov     ax, 3000h
        mov     es, ax
        mov     byte [es:0], 'S'

        mov     ax, 0F33Eh              ; REP, then DS:
        call    build
        mov     ax, 1000h
        mov     ds, ax
        xor     si, si
        mov     cx, 5
        call    2000h:0
        mov     al, '1'
        cmp     cx, 0
        jne     .rep
        cmp     si, 5
        jne     .rep
        mov     al, 'R'
.rep:   out     0E9h, al

        mov     ax, 26F0h               ; ES:, then LOCK
        call    build
        mov     ax, 1000h
        mov     ds, ax
        mov     ax, 3000h
        mov     es, ax
        xor     si, si
        call    2000h:0
        out     0E9h, al

        mov     al, 10
        out     0E9h, al
        mov     al, 0
        out     0F0h, al
        hlt

; Writes AH, PREFIXES bytes of AL, LODSB and RETF at 2000:0000.
build:  mov     bx, 2000h
        mov     es, bx
        xor     di, di
        xchg    al, ah
        stosb
        xchg    al, ah
        mov     cx, PREFIXES
        rep     stosb
        mov     ax, 0CBACh              ; lodsb, retf
        stosw
        ret

        times   0FFF0h - ($ - $$) db 0F4h
        jmp     0F000h:start
        times   10000h - ($ - $$) db 0F4h
