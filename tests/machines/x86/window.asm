; Waits for three timer ticks behind an interrupt window (real mode, every
; model), then prints "T3". IRQ 0 comes every 1,193 clocks; the handler
; counts ticks at 0000:0500h.
;   STI / NOP / CLI in every pass, the usual way code lets pending
;   interrupts in from a section run with IF clear: a processor takes the
;   tick after the NOP, the one instruction STI holds it back for;
;   with SP_WRITES, IF set all along and SP written in every pass: the write
;   holds an interrupt back for the instruction after it alone.
; A translator that held a tick back for a whole block of code would never
; deliver it (the CLI in the same block closes the window, or the next pass
; writes SP again), and the loop would wait for ever.
;
; Instructions that hold an interrupt back themselves, right after the STI:
; only the first of such a chain holds anything back, so the tick comes
; after the instruction STI shields, before the CLI. A translator that let
; each one hold it back again would never deliver it.
;   SS_LOAD    STI / MOV SS,AX / CLI
;   POP_SS     STI / POP SS / CLI
;   SP_IMM     STI / MOV SP,7000h / CLI
;   POP_SP     STI / POP SP / CLI
;   XCHG_SP    STI / XCHG AX,SP / XCHG AX,SP / CLI
;   SS_SP      STI / MOV SS,AX / MOV SP,7000h / CLI (the classic stack switch)
;   LSS_SP     STI / LSS SP,[600h] / CLI (386 on)
;   BSWAP_ESP  STI / BSWAP ESP / BSWAP ESP / CLI (486 on; an ESP whose bytes
;              read the same both ways)
; IRET_LOOP: IF set all along, and a loop of MOV SP / IRET that returns to
; itself: IRET holds nothing back, so the tick comes after it (the handler
; ends the program after three).
%ifdef BSWAP_ESP
        cpu     486
%elifdef LSS_SP
        cpu     386
%else
        cpu     8086
%endif
        bits    16
        org     0

%include "timer.inc"
TICKS           equ     0500h

start:  START_TICKS tick, 1193
%ifdef SP_WRITES
        sti
idle:   mov     sp, 7000h
        cmp     word [TICKS], 3
        jb      idle
        cli
%elifdef IRET_LOOP
        mov     word [6FFAh], idle      ; IP, CS and FLAGS (IF set) for the IRET
        mov     word [6FFCh], 0F000h
        mov     word [6FFEh], 0202h
        sti
idle:   mov     sp, 6FFAh
        iret
%else
 %ifdef XCHG_SP
        mov     ax, 7000h               ; AX = SP: the two exchanges leave both
 %elifdef LSS_SP
        mov     word [600h], 7000h      ; SS:SP = 0000:7000h
        mov     word [602h], 0
 %elifdef BSWAP_ESP
        mov     esp, 6F0F0F6Fh
 %else
        xor     ax, ax                  ; SS = 0 for MOV SS
 %endif
idle:
 %ifdef POP_SS
        push    ss
 %elifdef POP_SP
        mov     bp, sp
        push    bp
 %endif
        sti
 %ifdef SS_LOAD
        mov     ss, ax
 %elifdef POP_SS
        pop     ss
 %elifdef SP_IMM
        mov     sp, 7000h
 %elifdef POP_SP
        pop     sp
 %elifdef XCHG_SP
        xchg    ax, sp
        xchg    ax, sp
 %elifdef SS_SP
        mov     ss, ax
        mov     sp, 7000h
 %elifdef LSS_SP
        lss     sp, [600h]
 %elifdef BSWAP_ESP
        bswap   esp
        bswap   esp
 %else
        nop
 %endif
        cli
        cmp     word [TICKS], 3
        jb      idle
%endif
done:   cli
        mov     al, 'T'
        out     0E9h, al
        mov     ax, [TICKS]
        add     al, '0'
        out     0E9h, al
        END_TEST

tick:   COUNT_TICK
%ifdef IRET_LOOP
        cmp     word [TICKS], 3
        jae     done
%endif
        iret

        ROM_END
