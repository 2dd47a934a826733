; LOCK among the prefixes, in real mode on every model.  LOCK is a prefix like the others: a
; segment override before or after it applies to the instruction, the last override deciding.
; From the 286 on it also counts toward the length limit (LIMIT bytes: 10 on the 286, 15 from
; the 386 on); a longer instruction raises #GP(0) at its first byte and does nothing.
; DS = SS = 0, ES = 1000h, BX = 800h, AL = 5.  Each order prints the segment its ADD [BX],AL
; went through ("E" for ES, "D" for base 0):
;   ES: LOCK  /  LOCK ES:  /  ES: LOCK DS:  /  DS: LOCK ES: LOCK  /  LOCK LOCK ES: DS: ES:  /  ES: LOCK SS:
; With LIMIT defined, three ADDs follow, each printing "G=" (#GP at its first byte), "G!" (#GP
; elsewhere) or "-" (it ran): LOCK and DS: prefixes one byte over the limit, the same with the
; LOCK in the middle, and LOCK and DS: prefixes exactly at the limit.
; Expected: "EEDEED" on the 8086; "EEDEED G= G= -" from the 286 on.
        cpu     386
        bits    16
        org     0
start:  cli
        xor     ax, ax
        mov     ds, ax
        mov     ss, ax
        mov     sp, 7000h
        mov     word [13*4], gp
        mov     word [13*4+2], cs
        mov     ax, 1000h
        mov     es, ax
        mov     bx, 800h
        mov     al, 5

%macro ORDER 1+
        mov     byte [bx], 0
        mov     byte [es:bx], 0
        db      %1, 00h, 07h            ; the prefixes, add [bx], al
        call    which
%endmacro
        ORDER   26h, 0F0h
        ORDER   0F0h, 26h
        ORDER   26h, 0F0h, 3Eh
        ORDER   3Eh, 0F0h, 26h, 0F0h
        ORDER   0F0h, 0F0h, 26h, 3Eh, 26h
        ORDER   26h, 0F0h, 36h

%ifdef LIMIT
%macro LONG 2                           ; DS: prefixes before the LOCK, after it
        mov     byte [bx], 0
        mov     word [600h], %%case
        mov     word [602h], %%next
        mov     al, ' '
        out     0E9h, al
        mov     al, 5
%%case: times   %1 db 3Eh
        db      0F0h
        times   %2 db 3Eh
        add     [bx], al
        mov     al, '-'
        cmp     byte [bx], 5
        je      %%ran
        mov     al, '?'
%%ran:  out     0E9h, al
%%next: mov     al, 5
%endmacro
        LONG    0, LIMIT-2
        LONG    (LIMIT-2)/2, LIMIT-2-(LIMIT-2)/2
        LONG    0, LIMIT-3
%endif
        mov     al, 10
        out     0E9h, al
        mov     al, 0
        out     0F0h, al
        hlt

; Prints which of ES:BX and DS:BX the ADD changed; AL = 5 again.
which:  mov     al, '?'
        cmp     byte [es:bx], 5
        jne     .notE
        cmp     byte [bx], 0
        jne     .out
        mov     al, 'E'
        jmp     .out
.notE:  cmp     byte [es:bx], 0
        jne     .out
        cmp     byte [bx], 5
        jne     .out
        mov     al, 'D'
.out:   out     0E9h, al
        mov     al, 5
        ret

; #GP: "G" and whether the pushed IP is the instruction's first byte; resumes after the case.
gp:     push    bp
        mov     bp, sp
        mov     al, 'G'
        out     0E9h, al
        mov     ax, [bp+2]
        cmp     ax, [600h]
        mov     al, '='
        je      .o
        mov     al, '!'
.o:     out     0E9h, al
        mov     ax, [602h]
        mov     [bp+2], ax
        pop     bp
        iret

        times   0FFF0h - ($ - $$) db 0F4h
        jmp     0F000h:start
        times   10000h - ($ - $$) db 0F4h
