; The x86 test machine's self-test ROM: 64 KB whose last 16 bytes hold the
; reset vector. From there it jumps into the ROM and runs its stages; each
; prints its name on port E9h, posts its code on port 80h and runs its
; routine. A wrong result ends the run at once with the failing stage's code
; on port F0h; after the last stage F0h gets 00. Assembled with BREAK_IT
; defined, one expectation of the ALU stage is wrong on purpose.
;
; Before the stages the ROM prints its greeting through INT 10h, AH = 0Eh
; (teletype output), which the machine's script handles without entering
; the guest's vector; a greeting that does not come through ends the run
; with code FFh.
;
; A stage is one STAGE line naming its code, its title and the macro that is
; its routine. The routines run inline, one after the other, and may use
; every register; the stack lies below 7000h in the first segment. Every
; interrupt vector leads to the failure path unless a stage sets its own, so
; an unexpected exception ends the run with the stage's code instead of
; running off into zeroed memory.
;
; Immediates go through the accumulator forms (04h, 05h, 24h, 3Ch, 3Dh...)
; and registers are compared with registers: the routines test the one-byte
; rows, not the ALU groups (80h-83h), which a stage of their own covers.

        cpu     8086
        bits    16
        org     0

PORT_PRINT      equ     0E9h
PORT_POST       equ     80h
PORT_END        equ     0F0h
%include "teletype.inc"
%include "timer.inc"
GP_VECTOR       equ     0Dh             ; #GP, from the 286 on

STAGE_CODE      equ     0500h           ; RAM (DS = 0): the running stage's code
GENERATION      equ     0502h           ; RAM: GEN_8086 .. GEN_P5, as detected

; Protected mode: the tables in RAM, and what the fault handlers leave.
GDT_BASE        equ     1000h
IDT_BASE        equ     1800h
IDT_ENTRIES     equ     62h             ; the exceptions, and 40h-61h for the ROM
TSS16           equ     2000h
RING3_STACK     equ     3800h
RING0_STACK     equ     6800h           ; the TSS's SS0:SP0
FAULT_VECTOR    equ     0700h           ; the last exception the handlers saw
FAULT_CODE      equ     0702h           ; ... and its error code
FAULT_SKIP      equ     0704h           ; bytes the handlers step over
SAVED_SP        equ     0706h           ; ring 0's SP while ring 3 runs
RING3_RETURN    equ     0708h           ; where ring 0 goes on when ring 3 is done
FAULT_CR2       equ     070Ch           ; CR2 as the page-fault handler found it
TSS32           equ     2100h           ; with its I/O bitmap for ports 0-FFh
TSS32_REDIRECT  equ     68h             ; V86 interrupt redirection, 32 bytes
TSS32_IOMAP     equ     88h
TSS32_LIMIT     equ     TSS32_IOMAP + 32 ; the bitmap and its closing byte
PORT_ALLOWED    equ     21h             ; a port ring 3 may use
PORT_DENIED     equ     0A1h
V86_SEEN        equ     0710h           ; what the V86 stage's handlers saw
SAVED_ESP32     equ     0714h           ; ring 0's ESP while V86 code runs
V86_REDIRECTED  equ     60h             ; with VME, through the vector table
V86_MONITORED   equ     61h             ; with VME, still through the IDT
TASK_HOME       equ     0718h           ; far pointer: the ROM's own task
TASK_B_MARK     equ     071Ch           ; how far task B got
TASK_C_MARK     equ     071Dh           ; ... and task C
TSS16B          equ     2200h           ; task B, 16-bit
TSS32C          equ     2300h           ; task C, 32-bit with its own CR3
PAGE_DIR2       equ     0B000h          ; task C's address space: PAGE_REMAP
PAGE_TABLE2     equ     0A000h          ; shows PAGE_OTHER
FPU_IMAGE       equ     0800h           ; FNSAVE's 94 bytes

; Paging: a directory and one table mapping the first 4 MB onto themselves,
; and the pages the paging stage treats apart.
PAGE_DIR        equ     8000h
PAGE_TABLE      equ     9000h
PAGE_SUPER      equ     40000h          ; supervisor only
PAGE_RO         equ     41000h          ; read-only
PAGE_ABSENT     equ     42000h          ; not present
PAGE_REMAP      equ     43000h          ; mapped onto PAGE_OTHER for a while
PAGE_OTHER      equ     44000h
PAGE_READ       equ     45000h          ; only read
PAGE_WRITE      equ     46000h          ; written
%define PTE(page) (PAGE_TABLE + ((page) >> 12) * 4)

; Selectors of the ROM's GDT.
SEL_CODE0       equ     08h
SEL_DATA0       equ     10h
SEL_CODE3       equ     18h
SEL_DATA3       equ     20h
SEL_TSS16       equ     28h
SEL_GATE16      equ     30h
SEL_ABSENT      equ     38h
SEL_FLAT0       equ     40h             ; 4 GB data, from the 386 on
SEL_FLAT3       equ     48h
SEL_CODE32_0    equ     50h             ; the ROM as 32-bit code, ring 0
SEL_CODE32_3    equ     58h             ; ... ring 3
SEL_STACK32_0   equ     60h             ; the first 64 KB as 32-bit stacks
SEL_STACK32_3   equ     68h
SEL_TSS32       equ     70h
SEL_GATE32      equ     78h             ; to gate32, two dwords copied
SEL_TASK16      equ     80h
SEL_TASK32      equ     88h
SCRATCH         equ     0600h           ; RAM the routines work in
TICKS           equ     0680h           ; RAM: timer interrupts counted

; Leaves through the failure path unless the last comparison found Cond.
%macro  EXPECT 1
        j%1     %%ok
%if __BITS__ == 32
        jmp     fail32
%else
        jmp     fail
%endif
%%ok:
%endmacro

; TRY instruction: runs it where a fault is expected; the protected-mode
; handlers note the fault and step over it.
%macro  TRY 1+
        mov     byte [FAULT_VECTOR], 0
        mov     word [FAULT_SKIP], %%end - %%start
%%start:
        %1
%%end:
%endmacro

; EXPECT_FAULT vector, error code: what the last TRY met.
%macro  EXPECT_FAULT 2
        cmp     byte [FAULT_VECTOR], %1
        EXPECT  e
        cmp     word [FAULT_CODE], %2
        EXPECT  e
%endmacro

; Prints the zero-terminated text at CS:SI on the print port.
%macro  PRINT_CS_SI 0
%%next: cs mov  al, [si]
        or      al, al
        jz      %%done
        out     PORT_PRINT, al
        inc     si
        jmp     %%next
%%done:
%endmacro

; STAGE code, "title", routine: prints the title, posts the code, runs the
; routine.
%macro  STAGE 3
        mov     byte [STAGE_CODE], %1
        mov     si, %%title
        PRINT_CS_SI
        mov     al, %1
        out     PORT_POST, al
        %3
        jmp     %%after
%%title: db     %2, 10, 0
%%after:
%endmacro

; The processor generations, as the detection at the start tells them apart.
GEN_8086        equ     0
GEN_286         equ     1
GEN_386         equ     2
GEN_486         equ     3
GEN_P5          equ     4

; STAGE_FROM generation, code, "title", routine: the stage, run only on that
; generation and later ones (the others print nothing of it).
%macro  STAGE_FROM 4
        cmp     byte [GENERATION], %1
        jae     %%run
        jmp     %%skip
%%run:  STAGE   %2, %3, %4
%%skip:
%endmacro

; ---- Routines -------------------------------------------------------------------------------

; ADD, ADC, SUB, SBB, AND, OR, XOR, CMP, INC, DEC and the flags they leave,
; read back through LAHF (SF ZF AF PF CF) and JO.
%macro  ALU_AND_FLAGS 0
        mov     al, 7Fh
        add     al, 1                   ; 80h: SF AF, PF clear (one bit), OF
        EXPECT  o
        lahf
        mov     al, ah
        and     al, 0D5h
%ifdef BREAK_IT
        cmp     al, 91h
%else
        cmp     al, 90h
%endif
        EXPECT  e
        mov     ax, 0FFFFh
        add     ax, strict word 1       ; 0: ZF CF PF AF
        lahf
        mov     al, ah
        and     al, 0D5h
        cmp     al, 55h
        EXPECT  e
        mov     ax, 1234h
        stc
        adc     ax, strict word 0EDCBh  ; 1234h + EDCBh + 1 = 10000h
        EXPECT  c
        EXPECT  z
        mov     ax, 5
        mov     bx, 2
        stc
        sbb     ax, bx                  ; 5 - 2 - 1 = 2
        cmp     ax, bx
        EXPECT  e
        mov     ax, 0F0F0h
        and     ax, strict word 0FF00h
        or      ax, strict word 000Fh
        xor     ax, strict word 0F0FFh  ; F00Fh ^ F0FFh = 00F0h
        mov     cx, 00F0h
        cmp     cx, ax
        EXPECT  e
        mov     dx, 8000h
        dec     dx                      ; 7FFFh, OF from 8000h - 1
        EXPECT  o
        stc
        inc     dx                      ; 8000h, CF kept
        EXPECT  c
        mov     ax, dx
        sub     ax, strict word 1
        cmp     ax, strict word 7FFFh
        EXPECT  e
        mov     al, 5
        mov     ah, 6
        cmp     al, ah
        EXPECT  l
        EXPECT  b
        test    al, 4
        EXPECT  nz
        clc
        cmc
        EXPECT  c
%endmacro

; XLAT through a table in the ROM (CS override) and one copied to RAM.
%macro  XLAT_TABLES 0
        mov     bx, hex_digits
        mov     al, 0Ch
        cs xlatb
        cmp     al, 'C'
        EXPECT  e
        mov     byte [SCRATCH + 3], 5Ah
        mov     bx, SCRATCH
        mov     al, 3
        xlatb
        cmp     al, 5Ah
        EXPECT  e
%endmacro

; LOOP sums 10 + 9 + ... + 1; LOOPNZ stops at the zero; JCXZ with CX = 0.
%macro  LOOPS 0
        xor     ax, ax
        mov     cx, 10
%%sum:  add     ax, cx
        loop    %%sum
        cmp     ax, strict word 55
        EXPECT  e
        mov     bx, SCRATCH
        mov     word [bx], 0301h
        mov     byte [bx + 2], 0
        mov     byte [bx + 3], 7
        mov     cx, 4
        xor     si, si
%%find: mov     al, [bx + si]
        inc     si
        or      al, al
        loopnz  %%find
        mov     ax, 3
        cmp     si, ax                  ; stopped at the zero, the third byte
        EXPECT  e
        dec     ax
        dec     ax
        cmp     cx, ax                  ; with one count left
        EXPECT  e
        xor     cx, cx
        jcxz    %%empty
        jmp     fail
%%empty:
%endmacro

; Each 16-bit addressing form reads the word it should, and offsets wrap at
; 10000h.
%macro  ADDRESSING 0
        mov     word [SCRATCH + 10h], 1111h
        mov     word [SCRATCH + 12h], 2222h
        mov     word [SCRATCH + 14h], 3333h
        mov     bx, SCRATCH
        mov     si, 10h
        mov     di, 12h
        mov     bp, SCRATCH
        mov     ax, [bx + si]
        cmp     ax, strict word 1111h
        EXPECT  e
        mov     ax, [bx + di]
        cmp     ax, strict word 2222h
        EXPECT  e
        mov     ax, [bp + si + 4]       ; SS, which is 0 as DS is
        cmp     ax, strict word 3333h
        EXPECT  e
        mov     ax, [bp + di - 2]
        cmp     ax, strict word 1111h
        EXPECT  e
        mov     si, SCRATCH + 12h
        mov     ax, [si]
        cmp     ax, strict word 2222h
        EXPECT  e
        mov     di, SCRATCH + 14h
        mov     ax, [di - 4]
        cmp     ax, strict word 1111h
        EXPECT  e
        mov     ax, [bx + 14h]
        cmp     ax, strict word 3333h
        EXPECT  e
        mov     ax, [SCRATCH + 12h]
        cmp     ax, strict word 2222h
        EXPECT  e
        mov     ax, [bp + 1010h]        ; untouched RAM
        cmp     ax, strict word 0
        EXPECT  e
        mov     bx, SCRATCH + 12h + 8000h
        mov     si, 8000h               ; BX + SI wraps to SCRATCH + 12h
        mov     ax, [bx + si]
        cmp     ax, strict word 2222h
        EXPECT  e
        lea     ax, [bx + si + 2]
        cmp     ax, strict word SCRATCH + 14h
        EXPECT  e
%endmacro

; The 8259A's mask register written and read back through an immediate port
; and through DX, byte and word wide; then every line masked again.
%macro  PORT_IO 0
        mov     al, 0A5h
        out     PIC_DATA, al
        in      al, PIC_DATA
        cmp     al, 0A5h
        EXPECT  e
        mov     dx, PIC_DATA
        mov     al, 3Ch
        out     dx, al
        xor     al, al
        in      al, dx
        cmp     al, 3Ch
        EXPECT  e
        mov     al, 0FFh
        out     PIC_DATA, al
%endmacro


; PUSH and POP, a near CALL and RET, a far CALL and RETF.
%macro  STACK_CALLS 0
        mov     ax, 1234h
        mov     bx, 5678h
        push    ax
        push    bx
        pop     cx
        pop     dx
        cmp     cx, bx
        EXPECT  e
        cmp     dx, ax
        EXPECT  e
        mov     ax, 3
        call    triple
        cmp     ax, 9
        EXPECT  e
        call    0F000h:far_double
        cmp     ax, 18
        EXPECT  e
        cmp     sp, 7000h
        EXPECT  e
%endmacro

; INT and IRET through the ROM's own vector: the handler sees the caller's
; AX and the flags come back as they were.
%macro  INT_IRET 0
        mov     word [60h * 4], add_one
        mov     word [60h * 4 + 2], 0F000h
        mov     ax, 41h
        stc
        int     60h
        EXPECT  c
        cmp     ax, 42h
        EXPECT  e
        cmp     sp, 7000h
        EXPECT  e
%endmacro

; The groups: a shift by CL, MUL, DIV, and a DIV whose quotient overflows,
; which raises #DE; the handler steps over the DIV.
%macro  GROUPS 0
        mov     ax, 1
        mov     cl, 4
        shl     ax, cl
        cmp     ax, 16
        EXPECT  e
        mov     al, 100
        mov     bl, 7
        mul     bl
        cmp     ax, 700
        EXPECT  e
        div     bl
        cmp     ax, 100
        EXPECT  e
        mov     word [0], divide_error
        mov     word [2], 0F000h
        mov     byte [SCRATCH], 0
        mov     ax, 1000h
        mov     bl, 1
        div     bl                      ; 1000h / 1 does not fit AL
        cmp     byte [SCRATCH], 1
        EXPECT  e
        mov     word [0], unexpected
%endmacro

; String instructions: REP STOSB and STOSW, REP MOVSB and MOVSW forward
; and with DF set, an overlapping move, REPE CMPSB, REPNE SCASB, LODSB.
%macro  STRINGS 0
        mov     di, SCRATCH
        mov     cx, 16
        mov     al, 5Ah
        rep stosb
        mov     si, SCRATCH
        mov     di, SCRATCH + 32
        mov     cx, 16
        rep movsb
        mov     si, SCRATCH
        mov     di, SCRATCH + 32
        mov     cx, 16
        repe cmpsb
        EXPECT  e
        or      cx, cx
        EXPECT  z
        mov     di, SCRATCH + 32
        mov     cx, 16
        mov     al, 5Ah
        repne scasb
        EXPECT  e
        cmp     cx, 15
        EXPECT  e
        mov     si, SCRATCH + 40
        lodsb
        cmp     al, 5Ah
        EXPECT  e
        mov     di, SCRATCH + 64
        mov     cx, 4
        mov     ax, 1234h
        rep stosw
        mov     si, SCRATCH + 64
        mov     di, SCRATCH + 80
        mov     cx, 4
        rep movsw
        cmp     word [SCRATCH + 86], 1234h
        EXPECT  e
        mov     byte [SCRATCH + 96], 1  ; backwards: the last byte goes first
        mov     byte [SCRATCH + 97], 2
        mov     byte [SCRATCH + 98], 3
        std
        mov     si, SCRATCH + 98
        mov     di, SCRATCH + 102
        mov     cx, 3
        rep movsb
        cld
        cmp     byte [SCRATCH + 100], 1
        EXPECT  e
        cmp     di, SCRATCH + 99
        EXPECT  e
        mov     byte [SCRATCH + 112], 77h ; a forward move onto itself spreads
        mov     si, SCRATCH + 112       ; the first byte
        mov     di, SCRATCH + 113
        mov     cx, 8
        rep movsb
        cmp     byte [SCRATCH + 120], 77h
        EXPECT  e
%endmacro

; The 8259A and the 8253 programmed: counter 0 every millisecond on IRQ 0,
; three ticks counted while the CPU waits in HLT.
%macro  TIMER 0
        mov     word [TIMER_VECTOR * 4], timer_tick
        mov     word [TIMER_VECTOR * 4 + 2], 0F000h
        mov     word [TICKS], 0
        START_TIMER 1193                ; 1,193,182 Hz / 1193: about 1 ms
        sti
%%wait: hlt
        cmp     word [TICKS], 3
        jb      %%wait
        cli
        mov     al, 0FFh
        out     PIC_DATA, al
%endmacro

; INT 10h handled by the machine's script: nothing is pushed (SP stays and
; the words below it keep their marks) and the guest's vector, which would
; set a mark of its own, is not entered; AX and the flags come back as they
; were. INT 10h with another AH goes to the guest's vector. The text goes out
; one INT at a time, each checked.
%macro  VIDEO_HOOK 0
        mov     word [VIDEO_VECTOR * 4], video_vector
        mov     word [VIDEO_VECTOR * 4 + 2], 0F000h
        mov     si, hook_text
%%next: mov     byte [SCRATCH], 0
        mov     word [6FFAh], 0A55Ah    ; the three words an INT would push
        mov     word [6FFCh], 0A55Ah
        mov     word [6FFEh], 0A55Ah
        cs mov  al, [si]
        or      al, al
        jz      %%done
        mov     ah, TELETYPE
        mov     bx, ax
        stc
        int     VIDEO_VECTOR
        EXPECT  c
        cmp     sp, 7000h
        EXPECT  e
        cmp     ax, bx
        EXPECT  e
        cmp     byte [SCRATCH], 0
        EXPECT  e
        mov     ax, 0A55Ah
        cmp     [6FFAh], ax
        EXPECT  e
        cmp     [6FFCh], ax
        EXPECT  e
        cmp     [6FFEh], ax
        EXPECT  e
        inc     si
        jmp     %%next
%%done:
        xor     ah, ah                  ; not the teletype: the guest's vector
        int     VIDEO_VECTOR
        cmp     byte [SCRATCH], 1
        EXPECT  e
        cmp     sp, 7000h
        EXPECT  e
        mov     word [VIDEO_VECTOR * 4], unexpected
%endmacro

; A word read at offset FFFFh lies beyond the segment's limit from the 286
; on and raises #GP(0); the handler steps over the three-byte read, which
; has left AX as it was. The 8086 (FLAGS bits 12-15 read as ones) has no
; limit: the chip wraps round to offset 0, while the core's 8086 model
; raises #GP as the later models do, so the stage leaves the 8086 out.
%macro  SEGMENT_WRAP 0
        pushf
        pop     bx
        and     bx, 0F000h
        cmp     bx, 0F000h
        je      %%done
        mov     word [GP_VECTOR * 4], general_protection
        mov     word [GP_VECTOR * 4 + 2], 0F000h
        mov     byte [SCRATCH], 0
        mov     ax, 5A5Ah
        mov     ax, [0FFFFh]            ; #GP(0)
        cmp     byte [SCRATCH], 1
        EXPECT  e
        cmp     ax, strict word 5A5Ah
        EXPECT  e
        cmp     sp, 7000h
        EXPECT  e
        mov     word [GP_VECTOR * 4], unexpected
%%done:
%endmacro

; Prints the generation the detection found, as its name.
%macro  GENERATION_NAME 0
        mov     bl, [GENERATION]
        xor     bh, bh
        shl     bx, 1
        cs mov  si, [generation_names + bx]
        PRINT_CS_SI
%endmacro

; BSWAP, XADD and CMPXCHG (both outcomes), each checked after it ran.
%macro  I486_INSTRUCTIONS 0
        call    check_486
        or      al, al
        EXPECT  z
%endmacro

; CPUID's two leaves (family 5 in the signature, the time-stamp counter
; among the features) and RDTSC counting up.
%macro  P5_INSTRUCTIONS 0
        call    check_p5
        or      al, al
        EXPECT  z
%endmacro

; LMSW into protected mode through a GDT and an IDT built in RAM; #NP and
; #GP raised and their handlers' error codes checked; ring 3 entered by
; IRET, a call gate with two parameters called from there, and ring 0
; reached again through a DPL 3 interrupt gate.
%macro  PROTECTED_MODE 0
        call    protected_stage
%endmacro

; Identity page tables, paging on through CR0; page faults over read and
; write, supervisor and user, and WP from the 486 on, with CR2 and the error
; code checked; A and D in the tables; a remapped page seen after a CR3
; load, and from the 486 on after INVLPG. Paging goes off again at the end.
%macro  PAGING 0
        call    paging_stage
%endmacro

; A 32-bit TSS with an I/O bitmap; ring 3 of 32-bit code entered by IRETD
; calls a 32-bit gate that copies two dwords, whose RETF 8 back to the
; outer ring leaves DS null; one port allowed and one denied by the bitmap;
; from the 486 on, #AC for a misaligned read at ring 3 with AM and AC set.
%macro  PROTECTION32 0
        call    protection32_stage
%endmacro

; V86 code entered by IRETD: with IOPL 3 CLI and PUSHF run and INT n goes
; to the protected-mode handler; with IOPL 0 all three raise #GP(0); on the
; Pentium with VME, INT 60h goes through the vector table, and at IOPL 0 CLI
; and STI change VIF and INT 61h still reaches the IDT. A HLT leaves V86
; mode.
%macro  VIRTUAL8086 0
        call    v86_stage
%endmacro

; Task B in a 16-bit TSS, reached by CALL (nested: back link, NT, both
; busy) and left by IRET, then reached by JMP and left by JMP; from the 386
; on, task C in a 32-bit TSS with its own CR3 sees its own address space.
%macro  TASKS 0
        call    task_stage
%endmacro

; FINIT and arithmetic, FLDCW with the exception masks forced on, FNSTSW
; AX after a compare, FNSAVE and FRSTOR round trip, and CR0.TS giving #NM
; to a handler that runs CLTS.
%macro  FPU 0
        call    fpu_stage
%endmacro

; ---- The run ---------------------------------------------------------------------------------

start:
        cli
        cld
        xor     ax, ax
        mov     ds, ax
        mov     es, ax
        mov     ss, ax
        mov     sp, 7000h
        xor     di, di                  ; every vector: F000:unexpected
        mov     cx, 256
.vector:
        mov     word [di], unexpected
        mov     word [di + 2], 0F000h
        inc     di
        inc     di
        inc     di
        inc     di
        loop    .vector
        mov     byte [STAGE_CODE], 0FFh ; a greeting that fails ends with FFh
        mov     si, greeting
        TELETYPE_CS_SI
        call    detect_generation
        mov     [GENERATION], al
        STAGE   01h, "ALU and flags", ALU_AND_FLAGS
        STAGE   02h, "XLAT", XLAT_TABLES
        STAGE   03h, "LOOP", LOOPS
        STAGE   04h, "Addressing modes", ADDRESSING
        STAGE   05h, "Port I/O", PORT_IO
        STAGE   06h, "Stack and calls", STACK_CALLS
        STAGE   07h, "INT and IRET", INT_IRET
        STAGE   08h, "Groups", GROUPS
        STAGE   09h, "Strings", STRINGS
        STAGE   0Ah, "Timer interrupts", TIMER
        STAGE   0Bh, "Video hook", VIDEO_HOOK
        STAGE   0Ch, "Segment wrap", SEGMENT_WRAP
        STAGE   0Dh, "Generation", GENERATION_NAME
        STAGE_FROM GEN_486, 0Eh, "486 instructions", I486_INSTRUCTIONS
        STAGE_FROM GEN_P5, 0Fh, "Pentium instructions", P5_INSTRUCTIONS
        ; From here on the run stays in protected mode (the 286 cannot
        ; leave it): each stage leaves DS, ES and SS on flat 64 KB data.
        STAGE_FROM GEN_286, 10h, "Protected mode", PROTECTED_MODE
        STAGE_FROM GEN_386, 11h, "Paging", PAGING
        STAGE_FROM GEN_386, 12h, "32-bit protection", PROTECTION32
        STAGE_FROM GEN_386, 13h, "Virtual-8086 mode", VIRTUAL8086
        STAGE_FROM GEN_286, 14h, "Tasks", TASKS
        STAGE_FROM GEN_286, 15h, "FPU", FPU
        xor     al, al
        out     PORT_END, al
halt:   hlt
        jmp     halt

; An interrupt nobody asked for: the ROM's copy in the first megabyte
; (CS F000h) ends the run as a failed check does.
unexpected:
fail:   mov     ax, cs                  ; ring 3 must reach ring 0 to stop the run
        test    al, 3
        jz      .report
        int     41h
.report:
        mov     al, [STAGE_CODE]
        out     PORT_END, al
        jmp     halt

; The stages' subroutines and handlers.
triple: mov     bx, ax
        add     ax, bx
        add     ax, bx
        ret

far_double:
        add     ax, ax
        retf

add_one:
        inc     ax
        iret

divide_error:                           ; the return address is the DIV's
        push    bp
        mov     bp, sp
        add     word [bp + 2], 2
        pop     bp
        mov     byte [SCRATCH], 1
        iret

timer_tick:
        inc     word [TICKS]
        push    ax
        mov     al, 20h                 ; end of interrupt
        out     PIC_COMMAND, al
        pop     ax
        iret

general_protection:                     ; the return address is the read's
        push    bp
        mov     bp, sp
        add     word [bp + 2], 3
        pop     bp
        mov     byte [SCRATCH], 1
        iret

video_vector:
        mov     byte [SCRATCH], 1
        iret

greeting:
        db      "X86 SELF TEST", 13, 10, 0
hook_text:
        db      "teletype through INT 10h", 13, 10, 0

hex_digits:
        db      "0123456789ABCDEF"

generation_names:
        dw      name_8086, name_286, name_386, name_486, name_p5
name_8086:      db      "8086", 10, 0
name_286:       db      "80286", 10, 0
name_386:       db      "80386", 10, 0
name_486:       db      "80486", 10, 0
name_p5:        db      "Pentium", 10, 0

; AL := the generation, from the flags each one lets a program change: the
; 8086 keeps FLAGS bits 12-15 set, the 286 keeps bits 12-14 clear in real
; mode, the 386 cannot set AC, the 486 cannot change ID.
detect_generation:
        pushf
        pop     ax
        and     ax, 0FFFh
        push    ax
        popf
        pushf
        pop     ax
        and     ax, 0F000h
        cmp     ax, 0F000h
        mov     al, GEN_8086
        je      .done
        mov     ax, 7000h
        push    ax
        popf
        pushf
        pop     ax
        test    ax, 7000h
        mov     al, GEN_286
        jz      .done
        cpu     386
        pushfd
        pop     ecx                     ; the flags as they were
        mov     eax, ecx
        xor     eax, 40000h             ; AC
        push    eax
        popfd
        pushfd
        pop     eax
        xor     eax, ecx
        mov     dl, GEN_386
        test    eax, 40000h
        jz      .restore
        mov     eax, ecx
        xor     eax, 200000h            ; ID
        push    eax
        popfd
        pushfd
        pop     eax
        xor     eax, ecx
        mov     dl, GEN_486
        test    eax, 200000h
        jz      .restore
        mov     dl, GEN_P5
.restore:
        push    ecx
        popfd
        mov     al, dl
        cpu     8086
.done:  push    ax
        xor     ax, ax                  ; IOPL and NT back to 0
        push    ax
        popf
        pop     ax
        ret

        cpu     286
protected_stage:
        call    pm_tables
        cs lgdt [pm_gdtr]
        cs lidt [pm_idtr]
        smsw    ax
        or      al, 1
        lmsw    ax
        jmp     SEL_CODE0:.protected
.protected:
        mov     ax, SEL_DATA0
        mov     ds, ax
        mov     es, ax
        mov     ss, ax
        mov     ax, SEL_TSS16
        ltr     ax
        smsw    ax                      ; LMSW cannot clear PE
        and     al, 0FEh
        lmsw    ax
        smsw    ax
        test    al, 1
        EXPECT  nz
        mov     ax, SEL_ABSENT
        TRY     mov ds, ax
        EXPECT_FAULT 11, SEL_ABSENT
        mov     ax, 0F8h                ; beyond the GDT's limit
        TRY     mov es, ax
        EXPECT_FAULT 13, 0F8h
        mov     word [RING3_RETURN], .back
        mov     [SAVED_SP], sp
        push    word SEL_DATA3 | 3      ; SS:SP, FLAGS, CS:IP of ring 3
        push    word RING3_STACK
        push    word 0002h
        push    word SEL_CODE3 | 3
        push    word pm_ring3
        iret
.back:  str     ax                      ; home again from pm_ring3_done
        cmp     ax, SEL_TSS16
        EXPECT  e
        cmp     byte [GDT_BASE + SEL_TSS16 + 5], 83h ; LTR marked it busy
        EXPECT  e
        ret

; Ring 3: checks its level, calls the gate, meets #GP on CLI, leaves by INT.
pm_ring3:
        mov     ax, SEL_DATA3 | 3
        mov     ds, ax
        mov     es, ax
        mov     ax, cs
        cmp     ax, SEL_CODE3 | 3
        EXPECT  e
        push    word 1111h
        push    word 2222h
        call    SEL_GATE16 | 3:0
        cmp     ax, 3333h
        EXPECT  e
        cmp     sp, RING3_STACK         ; RETF 4 released the parameters
        EXPECT  e
        mov     ax, cs
        cmp     ax, SEL_CODE3 | 3
        EXPECT  e
        TRY     cli                     ; IOPL 0: #GP(0)
        EXPECT_FAULT 13, 0
        int     40h

; The call gate's routine at ring 0, on the TSS's stack: the caller's CS:IP,
; its two parameters as it pushed them, its SS:SP.
pm_gate:
        mov     bp, sp
        mov     bx, cs
        test    bl, 3
        EXPECT  z
        cmp     bp, RING0_STACK - 12
        EXPECT  e
        cmp     word [bp + 2], SEL_CODE3 | 3
        EXPECT  e
        cmp     word [bp + 8], RING3_STACK - 4
        EXPECT  e
        cmp     word [bp + 10], SEL_DATA3 | 3
        EXPECT  e
        mov     ax, [bp + 4]
        cmp     ax, 2222h
        EXPECT  e
        add     ax, [bp + 6]
        retf    4

; INT 40h from ring 3, on the TSS's stack: IP, CS, FLAGS, SP, SS of ring 3.
pm_ring3_done:
        mov     bp, sp
        cmp     bp, RING0_STACK - 10
        EXPECT  e
        test    byte [bp + 2], 3        ; ring 3's code, 16- or 32-bit
        EXPECT  nz
        cmp     word [bp + 6], RING3_STACK
        EXPECT  e
        test    byte [bp + 8], 3        ; ring 3's stack, whichever it was
        EXPECT  nz
        mov     ax, SEL_DATA0
        mov     ds, ax
        mov     es, ax
        mov     ss, ax
        mov     sp, [SAVED_SP]
        jmp     [RING3_RETURN]

; #NP and #GP: note the vector and the error code, step over the faulting
; instruction by FAULT_SKIP bytes.
pm_fault_pf:
        cpu     386
        push    eax
        mov     eax, cr2
        mov     [FAULT_CR2], eax
        pop     eax
        cpu     286
        push    ax
        mov     al, 14
        jmp     pm_fault
pm_fault_nm:                            ; no error code; the escape runs again
        clts
        mov     byte [FAULT_VECTOR], 7
        iret
pm_fault_ac:
        push    ax
        mov     al, 17
        jmp     pm_fault
pm_fault_np:
        push    ax
        mov     al, 11
        jmp     pm_fault
pm_fault_gp:
        push    ax
        mov     al, 13
pm_fault:
        push    bp
        mov     bp, sp
        mov     [FAULT_VECTOR], al
        mov     ax, [bp + 4]
        mov     [FAULT_CODE], ax
        mov     ax, [FAULT_SKIP]
        add     [bp + 6], ax
        pop     bp
        pop     ax
        add     sp, 2                   ; the error code
        iret

; Any other exception or interrupt in protected mode fails the stage.
pm_unexpected:
        mov     ax, SEL_DATA0
        mov     ds, ax
        jmp     fail

; The GDT copied to RAM, 32 gates to pm_unexpected with the handlers set in,
; and a 16-bit TSS whose SS0:SP0 is ring 0's stack for ring 3.
pm_tables:
        push    ds
        pop     es
        mov     si, gdt_table
        mov     di, GDT_BASE
        mov     cx, (gdt_end - gdt_table) / 2
.gdt:   cs lodsw
        stosw
        loop    .gdt
        mov     di, IDT_BASE
        mov     cx, IDT_ENTRIES
.idt:   mov     ax, pm_unexpected
        stosw
        mov     ax, SEL_CODE0
        stosw
        mov     ax, 8600h               ; a 16-bit interrupt gate, DPL 0
        stosw
        xor     ax, ax
        stosw
        loop    .idt
        mov     word [IDT_BASE + 11 * 8], pm_fault_np
        mov     word [IDT_BASE + 13 * 8], pm_fault_gp
        mov     word [IDT_BASE + 14 * 8], pm_fault_pf
        mov     word [IDT_BASE + 17 * 8], pm_fault_ac
        mov     word [IDT_BASE + 7 * 8], pm_fault_nm
        mov     word [IDT_BASE + 40h * 8], pm_ring3_done
        mov     byte [IDT_BASE + 40h * 8 + 5], 0E6h ; DPL 3: INT from ring 3
        mov     byte [IDT_BASE + 41h * 8 + 5], 0E6h ; ring 3's way to fail
        mov     di, TSS16
        mov     cx, 22
        xor     ax, ax
        rep stosw
        mov     word [TSS16 + 2], RING0_STACK
        mov     word [TSS16 + 4], SEL_DATA0
        ret

pm_gdtr:
        dw      gdt_end - gdt_table - 1
        dd      GDT_BASE
pm_idtr:
        dw      IDT_ENTRIES * 8 - 1
        dd      IDT_BASE

; Code segments are the ROM's copy at F0000h, data the first 64 KB.
gdt_table:
        dq      0
        dw      0FFFFh, 0000h, 9A0Fh, 0 ; 08h ring 0 code
        dw      0FFFFh, 0000h, 9200h, 0 ; 10h ring 0 data
        dw      0FFFFh, 0000h, 0FA0Fh, 0 ; 18h ring 3 code
        dw      0FFFFh, 0000h, 0F200h, 0 ; 20h ring 3 data
        dw      002Bh, TSS16, 8100h, 0  ; 28h 16-bit TSS, available
        dw      pm_gate, SEL_CODE0, 0E402h, 0 ; 30h call gate, DPL 3, 2 words
        dw      0FFFFh, 0000h, 1200h, 0 ; 38h data, not present
        dw      0FFFFh, 0000h, 9200h, 00CFh ; 40h 4 GB data, ring 0
        dw      0FFFFh, 0000h, 0F200h, 00CFh ; 48h 4 GB data, ring 3
        dw      0FFFFh, 0000h, 9A0Fh, 0040h ; 50h 32-bit code, ring 0
        dw      0FFFFh, 0000h, 0FA0Fh, 0040h ; 58h 32-bit code, ring 3
        dw      0FFFFh, 0000h, 9200h, 0040h ; 60h 32-bit stack, ring 0
        dw      0FFFFh, 0000h, 0F200h, 0040h ; 68h 32-bit stack, ring 3
        dw      TSS32_LIMIT, TSS32, 8900h, 0 ; 70h 32-bit TSS, available
        dw      gate32, SEL_CODE32_0, 0EC02h, 0 ; 78h 32-bit call gate, DPL 3
        dw      002Bh, TSS16B, 8100h, 0 ; 80h task B's 16-bit TSS
        dw      0067h, TSS32C, 8900h, 0 ; 88h task C's 32-bit TSS
gdt_end:

task_stage:
        str     ax
        mov     word [TASK_HOME], 0
        mov     [TASK_HOME + 2], ax
        mov     di, TSS16B
        mov     cx, 22
        xor     ax, ax
        rep stosw
        mov     word [TSS16B + 0Eh], task_b ; IP
        mov     word [TSS16B + 10h], 2  ; FLAGS
        mov     word [TSS16B + 1Ah], 5000h ; SP
        mov     word [TSS16B + 22h], SEL_DATA0 ; ES
        mov     word [TSS16B + 24h], SEL_CODE0 ; CS
        mov     word [TSS16B + 26h], SEL_DATA0 ; SS
        mov     word [TSS16B + 28h], SEL_DATA0 ; DS
        call    SEL_TASK16:0
        cmp     byte [TASK_B_MARK], 1
        EXPECT  e
        cmp     byte [GDT_BASE + SEL_TASK16 + 5], 81h ; IRET released B
        EXPECT  e
        test    word [TSS16B + 10h], 4000h ; and saved its FLAGS without NT
        EXPECT  z
        jmp     SEL_TASK16:0
        cmp     byte [TASK_B_MARK], 2
        EXPECT  e
        cmp     byte [GDT_BASE + SEL_TASK16 + 5], 81h ; JMP released B
        EXPECT  e
        cmp     byte [GENERATION], GEN_386
        jae     task_c_stage
        ret

; Task B: first entered by CALL, later by JMP after its IRET.
task_b:
        pushf
        pop     ax
        test    ax, 4000h               ; NT: nested
        EXPECT  nz
        mov     ax, [TSS16B]            ; the back link
        cmp     ax, [TASK_HOME + 2]
        EXPECT  e
        str     ax
        cmp     ax, SEL_TASK16
        EXPECT  e
        cmp     byte [GDT_BASE + SEL_TASK16 + 5], 83h
        EXPECT  e
        mov     byte [TASK_B_MARK], 1
        iret
        pushf
        pop     ax
        test    ax, 4000h               ; JMP does not nest
        EXPECT  z
        mov     byte [TASK_B_MARK], 2
        jmp     far [TASK_HOME]

        cpu     386
task_c_stage:
        mov     ax, SEL_FLAT0
        mov     fs, ax
        mov     dword [fs:dword PAGE_REMAP], 1111h
        mov     dword [fs:dword PAGE_OTHER], 2222h
        mov     dword [PTE(PAGE_REMAP)], PAGE_REMAP | 7
        mov     si, PAGE_TABLE          ; task C's table: PAGE_REMAP moved
        mov     di, PAGE_TABLE2
        mov     cx, 1024
        rep movsd
        mov     dword [PAGE_TABLE2 + (PAGE_REMAP >> 12) * 4], PAGE_OTHER | 7
        mov     di, PAGE_DIR2
        xor     eax, eax
        mov     cx, 1024
        rep stosd
        mov     dword [PAGE_DIR2], PAGE_TABLE2 | 7
        mov     di, TSS32C
        mov     cx, 34h
        rep stosw
        mov     dword [TSS32C + 1Ch], PAGE_DIR2 ; CR3
        mov     word [TSS32C + 20h], task_c ; EIP
        mov     word [TSS32C + 24h], 2  ; EFLAGS
        mov     word [TSS32C + 38h], 5000h ; ESP
        mov     word [TSS32C + 48h], SEL_DATA0 ; ES
        mov     word [TSS32C + 4Ch], SEL_CODE0 ; CS
        mov     word [TSS32C + 50h], SEL_DATA0 ; SS
        mov     word [TSS32C + 54h], SEL_DATA0 ; DS
        mov     word [TSS32C + 58h], SEL_FLAT0 ; FS
        mov     word [TSS32C + 66h], 68h ; no I/O bitmap
        mov     dword [TSS32 + 1Ch], PAGE_DIR ; the home task's CR3
        mov     eax, PAGE_DIR
        mov     cr3, eax
        mov     eax, cr0
        or      eax, 80000000h
        mov     cr0, eax
        jmp     SEL_TASK32:0
        cmp     byte [TASK_C_MARK], 1
        EXPECT  e
        cmp     dword [fs:dword PAGE_REMAP], 1111h ; home's own tables again
        EXPECT  e
        mov     eax, cr0
        and     eax, 7FFFFFFFh
        mov     cr0, eax
        ret

task_c:
        mov     eax, cr3
        cmp     eax, PAGE_DIR2
        EXPECT  e
        cmp     dword [fs:dword PAGE_REMAP], 2222h
        EXPECT  e
        mov     byte [TASK_C_MARK], 1
        jmp     far [TASK_HOME]

fpu_stage:
        clts                            ; the task switches set TS
        fninit
        mov     word [SCRATCH], 3
        fld1
        fld1
        faddp   st1, st0
        fild    word [SCRATCH]
        fmulp   st1, st0
        fistp   word [SCRATCH]
        cmp     word [SCRATCH], 6
        EXPECT  e
        mov     word [SCRATCH], 0300h   ; every exception unmasked
        fldcw   [SCRATCH]
        fnstcw  [SCRATCH + 2]
        mov     ax, [SCRATCH + 2]
        and     ax, 3Fh
        cmp     ax, 3Fh                 ; ... and masked again
        EXPECT  e
        fld1
        fldz
        fcompp                          ; 0 below 1: C0
        fnstsw  ax
        test    ah, 1
        EXPECT  nz
        fninit
        fld1
        fldpi
        fnsave  [FPU_IMAGE]
        fld1                            ; FNSAVE left an empty FPU
        fistp   word [SCRATCH]
        frstor  [FPU_IMAGE]
        fistp   word [SCRATCH]
        cmp     word [SCRATCH], 3       ; pi, rounded
        EXPECT  e
        fistp   word [SCRATCH]
        cmp     word [SCRATCH], 1
        EXPECT  e
        smsw    ax
        or      al, 8                   ; TS
        lmsw    ax
        mov     byte [FAULT_VECTOR], 0
        fld1                            ; #NM; the handler's CLTS lets it run
        cmp     byte [FAULT_VECTOR], 7
        EXPECT  e
        fistp   word [SCRATCH]
        cmp     word [SCRATCH], 1
        EXPECT  e
        ret
        cpu     286

        cpu     386
protection32_stage:
        mov     di, TSS32               ; the TSS: ring 0's stack, the bitmaps
        mov     cx, TSS32_REDIRECT / 2
        xor     ax, ax
        rep stosw
        mov     word [TSS32 + 4], RING0_STACK
        mov     word [TSS32 + 8], SEL_STACK32_0
        mov     word [TSS32 + 66h], TSS32_IOMAP
        mov     cx, TSS32_LIMIT + 1 - TSS32_REDIRECT
        mov     al, 0FFh
        rep stosb
        and     byte [TSS32 + TSS32_IOMAP + PORT_ALLOWED / 8], ~(1 << (PORT_ALLOWED % 8))
        and     byte [TSS32 + TSS32_IOMAP + PORT_END / 8], ~(1 << (PORT_END % 8))
        and     byte [TSS32 + TSS32_REDIRECT + V86_REDIRECTED / 8], ~(1 << (V86_REDIRECTED % 8))
        mov     ax, SEL_TSS32
        ltr     ax
        cmp     byte [GENERATION], GEN_486
        jb      .enter
        mov     eax, cr0
        or      eax, 40000h             ; AM
        mov     cr0, eax
.enter: mov     word [RING3_RETURN], .back
        mov     [SAVED_SP], sp
        jmp     SEL_CODE32_0:protection32_ring0
.back:  mov     eax, cr0
        and     eax, ~40000h
        mov     cr0, eax
        ret

        bits    32
protection32_ring0:
        push    dword SEL_STACK32_3 | 3
        push    dword RING3_STACK
        push    dword 2
        push    dword SEL_CODE32_3 | 3
        push    dword protection32_ring3
        iretd

protection32_ring3:
        mov     ax, SEL_DATA3 | 3
        mov     ds, ax
        mov     es, ax
        push    dword 11111111h
        push    dword 22222222h
        call    SEL_GATE32 | 3:0
        mov     bx, ds                  ; RETF nulled DS: its DPL was 0
        mov     cx, SEL_DATA3 | 3
        mov     ds, cx
        cmp     bx, 0
        EXPECT  e
        cmp     eax, 33333333h
        EXPECT  e
        cmp     esp, RING3_STACK        ; RETF 8 released the parameters
        EXPECT  e
        in      al, PORT_ALLOWED
        TRY     in al, PORT_DENIED
        EXPECT_FAULT 13, 0
        cmp     byte [GENERATION], GEN_486
        jb      .done
        pushfd
        or      dword [esp], 40000h     ; AC
        popfd
        TRY     mov eax, [1]
        EXPECT_FAULT 17, 0
        pushfd
        and     dword [esp], ~40000h
        popfd
        TRY     mov eax, [1]
        cmp     byte [FAULT_VECTOR], 0
        EXPECT  e
.done:  int     40h

; The 32-bit gate's routine at ring 0: the caller's CS:EIP, its two dwords,
; its SS:ESP, 24 bytes in all. DS goes to a ring-0 segment on the way.
gate32:
        cmp     esp, RING0_STACK - 24
        EXPECT  e
        cmp     dword [esp + 4], SEL_CODE32_3 | 3
        EXPECT  e
        cmp     dword [esp + 16], RING3_STACK - 8
        EXPECT  e
        cmp     dword [esp + 20], SEL_STACK32_3 | 3
        EXPECT  e
        mov     eax, [esp + 8]
        cmp     eax, 22222222h
        EXPECT  e
        add     eax, [esp + 12]
        mov     bx, SEL_DATA0
        mov     ds, bx
        retf    8
        bits    16

v86_stage:
        mov     word [IDT_BASE + 13 * 8], v86_gp ; 32-bit gates for V86 mode
        mov     word [IDT_BASE + 13 * 8 + 2], SEL_CODE32_0
        mov     byte [IDT_BASE + 13 * 8 + 5], 8Eh
        mov     di, IDT_BASE + V86_REDIRECTED * 8
        mov     cx, 2
.gate:  mov     word [di], v86_int_pm
        mov     word [di + 2], SEL_CODE32_0
        mov     word [di + 4], 0EE00h   ; 32-bit interrupt gate, DPL 3
        mov     word [di + 6], 0
        add     di, 8
        loop    .gate
        jmp     SEL_CODE32_0:v86_ring0
.back:  mov     ax, SEL_DATA0
        mov     ss, ax
        mov     word [IDT_BASE + 13 * 8], pm_fault_gp
        mov     word [IDT_BASE + 13 * 8 + 2], SEL_CODE0
        mov     byte [IDT_BASE + 13 * 8 + 5], 86h
        ret

        bits    32
v86_ring0:
        mov     esi, v86_iopl3
        mov     edi, 23002h             ; VM, IOPL 3
        call    v86_run
        mov     esi, v86_iopl0
        mov     edi, 20002h             ; VM, IOPL 0
        call    v86_run
        cmp     byte [GENERATION], GEN_P5
        jb      .done
        cpu     586
        mov     eax, cr4
        or      al, 1                   ; VME
        mov     cr4, eax
        mov     esi, v86_vme_redirect
        mov     edi, 23002h             ; IOPL 3: the handler's IRET runs
        call    v86_run
        mov     esi, v86_vme_vif
        mov     edi, 20002h
        call    v86_run
        mov     eax, cr4
        and     al, ~1
        mov     cr4, eax
        cpu     386
.done:  jmp     SEL_CODE0:v86_stage.back

; Enters V86 mode at F000:ESI with EFLAGS EDI, on the stack 0:RING3_STACK,
; and returns when that code runs HLT.
; The failure path from 32-bit code: on in the ROM's 16-bit code segment.
fail32: mov     ax, cs
        test    al, 3
        jz      .ring0
        int     41h
.ring0: jmp     SEL_CODE0:fail

v86_run:
        mov     [SAVED_ESP32], esp
        push    dword 0                 ; GS, FS, DS, ES
        push    dword 0
        push    dword 0
        push    dword 0
        push    dword 0                 ; SS:ESP
        push    dword RING3_STACK
        push    edi
        push    dword 0F000h
        push    esi
        iretd

; #GP from V86 mode: a HLT ends the V86 run; anything else is noted and
; stepped over as the protected-mode handlers do.
v86_gp:
        push    eax
        mov     ax, SEL_FLAT0
        mov     ds, ax
        movzx   eax, word [esp + 12]    ; CS
        shl     eax, 4
        add     eax, [esp + 8]          ; + EIP
        cmp     byte [eax], 0F4h
        je      .exit
        mov     byte [FAULT_VECTOR], 13
        mov     ax, [esp + 4]
        mov     [FAULT_CODE], ax
        movzx   eax, word [FAULT_SKIP]
        add     [esp + 8], eax
        pop     eax
        add     esp, 4                  ; the error code
        iretd
.exit:  mov     ax, SEL_DATA0
        mov     ds, ax
        mov     es, ax
        mov     ss, ax
        mov     esp, [SAVED_ESP32]
        ret

; INT 60h or 61h through the IDT from V86 mode: noted with its vector.
v86_int_pm:
        push    eax
        mov     ax, SEL_DATA0
        mov     ds, ax
        inc     byte [V86_SEEN]
        test    dword [esp + 12], 20000h ; the V86 frame's EFLAGS has VM
        EXPECT  nz
        pop     eax
        iretd
        bits    16

; The V86 runs: segment F000h, DS = SS = 0.
v86_iopl3:
        TRY     cli
        cmp     byte [FAULT_VECTOR], 0
        EXPECT  e
        pushf
        pop     ax
        test    ax, 3000h
        EXPECT  nz
        mov     byte [V86_SEEN], 0
        int     V86_REDIRECTED          ; VME clear: the IDT's handler
        cmp     byte [V86_SEEN], 1
        EXPECT  e
        hlt

v86_iopl0:
        TRY     cli
        EXPECT_FAULT 13, 0
        TRY     pushf
        EXPECT_FAULT 13, 0
        TRY     int V86_REDIRECTED
        EXPECT_FAULT 13, 0
        hlt

v86_vme_redirect:
        mov     byte [V86_SEEN], 0
        mov     ax, 41h
        int     V86_REDIRECTED          ; F000:add_one, set by the INT stage
        cmp     ax, 42h
        EXPECT  e
        cmp     byte [V86_SEEN], 0      ; the IDT's handler did not run
        EXPECT  e
        hlt

; With IOPL 0 an IRET in V86 mode traps even under VME, so this run leaves
; the vector table alone.
v86_vme_vif:
        TRY     sti
        cmp     byte [FAULT_VECTOR], 0
        EXPECT  e
        pushf                           ; IF shows VIF
        pop     ax
        test    ax, 200h
        EXPECT  nz
        cli
        pushf
        pop     ax
        test    ax, 200h
        EXPECT  z
        mov     byte [V86_SEEN], 0
        int     V86_MONITORED           ; its bit is set: through the IDT
        cmp     byte [V86_SEEN], 1
        EXPECT  e
        hlt
        cpu     286

        cpu     386
paging_stage:
        mov     ax, SEL_FLAT0
        mov     fs, ax
        mov     di, PAGE_TABLE
        mov     eax, 7                  ; present, writable, user
        mov     cx, 1024
.pte:   stosd
        add     eax, 1000h
        loop    .pte
        and     byte [PTE(PAGE_SUPER)], ~4
        and     byte [PTE(PAGE_RO)], ~2
        and     byte [PTE(PAGE_ABSENT)], ~1
        mov     di, PAGE_DIR
        xor     eax, eax
        mov     cx, 1024
        rep stosd
        mov     dword [PAGE_DIR], PAGE_TABLE | 7
        mov     eax, PAGE_DIR
        mov     cr3, eax
        mov     eax, cr0
        or      eax, 80000000h
        mov     cr0, eax
        ; supervisor: not present on read and write; a read-only page written
        TRY     mov eax, [fs:dword PAGE_ABSENT]
        EXPECT_FAULT 14, 0
        cmp     dword [FAULT_CR2], PAGE_ABSENT
        EXPECT  e
        TRY     mov [fs:dword PAGE_ABSENT + 4], eax
        EXPECT_FAULT 14, 2
        cmp     dword [FAULT_CR2], PAGE_ABSENT + 4
        EXPECT  e
        TRY     mov dword [fs:dword PAGE_RO], 5
        cmp     byte [FAULT_VECTOR], 0  ; allowed while CR0.WP is clear
        EXPECT  e
        cmp     byte [GENERATION], GEN_486
        jb      .accessed
        mov     eax, cr0
        or      eax, 10000h             ; WP
        mov     cr0, eax
        TRY     mov dword [fs:dword PAGE_RO], 6
        EXPECT_FAULT 14, 3
        mov     eax, cr0
        and     eax, ~10000h
        mov     cr0, eax
.accessed:
        mov     eax, [fs:dword PAGE_READ]
        mov     [fs:dword PAGE_WRITE], eax
        mov     al, [PTE(PAGE_READ)]
        and     al, 60h
        cmp     al, 20h                 ; accessed, not dirty
        EXPECT  e
        mov     al, [PTE(PAGE_WRITE)]
        and     al, 60h
        cmp     al, 60h                 ; accessed and dirty
        EXPECT  e
        test    byte [PAGE_DIR], 20h
        EXPECT  nz
        ; a remapped page: the old translation may stay until a flush
        mov     dword [fs:dword PAGE_OTHER], 2222h
        mov     dword [fs:dword PAGE_REMAP], 1111h
        mov     dword [PTE(PAGE_REMAP)], PAGE_OTHER | 7
        mov     eax, cr3
        mov     cr3, eax
        cmp     dword [fs:dword PAGE_REMAP], 2222h
        EXPECT  e
        cmp     byte [GENERATION], GEN_486
        jb      .user
        mov     dword [PTE(PAGE_REMAP)], PAGE_REMAP | 7
        cpu     486
        invlpg  [fs:dword PAGE_REMAP]
        cpu     386
        cmp     dword [fs:dword PAGE_REMAP], 1111h
        EXPECT  e
.user:  mov     word [RING3_RETURN], .back
        mov     [SAVED_SP], sp
        push    word SEL_DATA3 | 3
        push    word RING3_STACK
        push    word 0002h
        push    word SEL_CODE3 | 3
        push    word paging_ring3
        iret
.back:  mov     eax, cr0
        and     eax, 7FFFFFFFh
        mov     cr0, eax
        ret

; Ring 3 under paging: a supervisor page, a read-only page written, a page
; not present; a user page reads.
paging_ring3:
        mov     ax, SEL_DATA3 | 3
        mov     ds, ax
        mov     ax, SEL_FLAT3 | 3
        mov     fs, ax
        TRY     mov eax, [fs:dword PAGE_SUPER]
        EXPECT_FAULT 14, 5
        TRY     mov [fs:dword PAGE_RO], eax
        EXPECT_FAULT 14, 7
        TRY     mov eax, [fs:dword PAGE_ABSENT]
        EXPECT_FAULT 14, 4
        TRY     mov eax, [fs:dword PAGE_READ]
        cmp     byte [FAULT_VECTOR], 0
        EXPECT  e
        int     40h
        cpu     286

        cpu     586                     ; nasm files CMPXCHG under the Pentium
; AL := 0 when BSWAP, XADD and CMPXCHG gave what they should, else 1.
check_486:
        mov     eax, 12345678h
        bswap   eax
        cmp     eax, 78563412h
        jne     .bad
        mov     eax, 5
        mov     ebx, 7
        xadd    eax, ebx                ; EAX := 12, EBX := 5
        cmp     eax, 12
        jne     .bad
        cmp     ebx, 5
        jne     .bad
        mov     dword [SCRATCH], 100
        mov     eax, 100
        mov     ecx, 200
        cmpxchg [SCRATCH], ecx          ; equal: the store happens, ZF set
        jne     .bad
        cmp     dword [SCRATCH], 200
        jne     .bad
        mov     eax, 1
        cmpxchg [SCRATCH], ecx          ; unequal: EAX takes the value
        je      .bad
        cmp     eax, 200
        jne     .bad
        mov     al, 0
        ret
.bad:   mov     al, 1
        ret

; AL := 0 when CPUID and RDTSC answer as a Pentium's do, else 1.
check_p5:
        xor     eax, eax
        cpuid
        cmp     eax, 1                  ; leaf 1 exists
        jb      .bad
        mov     eax, 1
        cpuid
        shr     eax, 8
        and     al, 0Fh
        cmp     al, 5                   ; family 5
        jne     .bad
        test    dl, 10h                 ; TSC
        jz      .bad
        rdtsc
        mov     esi, eax
        mov     edi, edx
        mov     cx, 100
.spin:  loop    .spin
        rdtsc
        sub     eax, esi
        sbb     edx, edi
        jnz     .bad                    ; the 100 loops took far less than 4 G
        or      eax, eax
        jz      .bad                    ; but more than nothing
        mov     al, 0
        ret
.bad:   mov     al, 1
        ret
        cpu     8086

        times   0FFF0h - ($ - $$) db 0FFh
reset:  jmp     0F000h:start            ; CS:IP = F000:FFF0 after a reset
        times   10000h - ($ - $$) db 0FFh
