; Stores that fault leave their instruction restartable (real mode, 286+; with -DI386 also the
; 386's 32-bit forms).  Each case sets known registers, flags, FPU registers and stack, then runs
; one instruction that stores through DS:DI or ES:DI, DS = ES = 2000h.  It runs twice: once with DI
; where the store fits below offset FFFFh (the reference), once with DI = FFFFh, where the store
; passes the segment's end: #GP (vector 13).  The handler takes a snapshot of what it sees, moves DI
; to the reference's value and returns, so that the instruction runs again.  A processor shows the
; handler exactly the state from before the instruction (registers, SP, FLAGS, the FPU's control,
; status and tag words and registers) with IP on the instruction, and after the retry exactly what
; the reference run ends with (registers, flags, FPU, the segment's last 32 bytes, the stack).
; Prints one character a case: "." when all holds, else N (not exactly one fault, or one in the
; reference run), I (the handler's IP), B (the handler saw a changed state), A (the end differs).
; Expected: "." for every case.
        cpu 386
        bits 16
        org 0
DATA    equ 2000h
CSTK    equ 7000h                       ; SS = 0; the cases' stack: four words below it
pfn     equ 500h
mainsp  equ 502h
fixdi   equ 504h
faulting equ 506h
; Snapshots (segment 0): AX CX DX BX SP BP SI DI, FLAGS, the FPU (16-bit FNSAVE image), memory.
S_FL    equ 16
S_FPU   equ 18
S_MEM   equ S_FPU + 94
S_STK   equ S_MEM + 32
S_SIZE  equ S_STK + 16
SB      equ 1000h
SF      equ 1200h
SA      equ 1400h
REF     equ 1600h
SF_IP   equ 1800h
FLAGS0  equ 0883h                       ; OF SF CF set, IF and DF clear

; The registers but SP into a snapshot at %1 in segment 0 (SP's place, %1 + 8, is the caller's).
%macro SAVE_REGS 1
        mov [ss:%1], ax
        mov [ss:%1 + 2], cx
        mov [ss:%1 + 4], dx
        mov [ss:%1 + 6], bx
        mov [ss:%1 + 10], bp
        mov [ss:%1 + 12], si
        mov [ss:%1 + 14], di
%endmacro

%macro SETUP 0
        mov sp, CSTK - 8
        push word FLAGS0
        popf
        mov ax, 1111h
        mov cx, 2205h
        mov dx, 3333h
        mov bx, 4444h
        mov bp, 5555h
        xor si, si
        fninit
        fld tword [cs:k80]
        fld qword [cs:k64]
        fldpi
%endmacro

; CASE name: the case's code up to its instruction, which follows at name.i; then RUN.
%macro CASE 1
%1:     SETUP
%endmacro
%macro RUN 0
        call snapbefore
%endmacro

start:  cli
        cld
        xor ax, ax
        mov ds, ax
        mov es, ax
        mov ss, ax
        mov sp, 7800h
        mov word [13*4], fault
        mov [13*4+2], cs
        mov word [12*4], fault
        mov [12*4+2], cs
        mov si, cases
.next:  cmp word [cs:si], 0
        je .done
        push si
        mov word [faulting], 0
        call runcase
        mov si, SA
        mov di, REF
        mov cx, S_SIZE
        rep movsb
        mov al, 'N'
        cmp word [pfn], 0
        jne .put
        pop si
        push si
        mov word [faulting], 1
        call runcase
        mov al, 'N'
        cmp word [pfn], 1
        jne .put
        pop si
        push si
        mov al, 'I'
        mov dx, [cs:si + 2]
        cmp [SF_IP], dx
        jne .put
        mov al, 'B'
        mov si, SB
        mov di, SF
        mov dx, 80
        call same
        jne .put
        mov al, 'A'
        mov si, SA
        mov di, REF
        mov dx, 80 + 32 + 16
        call same
        jne .put
        mov al, '.'
.put:   out 0E9h, al
        pop si
        add si, 6
        jmp .next
.done:  mov al, 10
        out 0E9h, al
        mov al, 0
        out 0F0h, al
        hlt
        jmp .done

; Runs the case at CS:SI: DI at the reference's offset, or with [faulting] at FFFFh; the
; segment's end and the stack filled with a pattern first.
runcase:
        push es
        mov ax, DATA
        mov es, ax
        mov di, 0FFE0h
        mov cx, 32
        mov al, 0A5h
.f:     stosb
        add al, 3Bh
        loop .f
        pop es
        mov word [CSTK - 8], 0C001h
        mov word [CSTK - 6], 0C002h
        mov word [CSTK - 4], 0C003h
        mov word [CSTK - 2], 0C004h
        mov word [CSTK], 0C005h
        mov word [CSTK + 2], 0C006h
        mov word [pfn], 0
        mov [mainsp], sp
        mov ax, [cs:si + 4]
        mov [fixdi], ax                 ; the handler's DI
        mov ax, DATA
        mov ds, ax
        mov es, ax
        mov di, 0FFFFh
        cmp word [ss:faulting], 0
        jne .go
        mov di, [ss:fixdi]
.go:    jmp [cs:si]

; ZF set when the snapshots at SI and DI (segment 0) agree: registers, flags, the FPU's words, then
; DX bytes from its registers on (the FPU registers, and for the ends memory and stack).
same:   push si
        push di
        mov cx, 9
        repe cmpsw
        jne .o
        mov cx, 3
        repe cmpsw
        jne .o
        add si, 8
        add di, 8
        mov cx, dx
        repe cmpsb
.o:     pop di
        pop si
        ret

snapbefore:
        SAVE_REGS SB
        mov bp, sp
        lea ax, [bp + 2]
        mov [ss:SB + 8], ax
        pushf
        pop ax
        mov [ss:SB + S_FL], ax
        fnsave [ss:SB + S_FPU]
        frstor [ss:SB + S_FPU]
        mov ax, [ss:SB]
        mov bp, [ss:SB + 10]
        ret

record: SAVE_REGS SA
        mov [ss:SA + 8], sp
        pushf
        pop ax
        mov [ss:SA + S_FL], ax
        fnsave [ss:SA + S_FPU]
        cld
        xor ax, ax
        mov es, ax
        mov ax, DATA
        mov ds, ax
        mov si, 0FFE0h
        mov di, SA + S_MEM
        mov cx, 32
        rep movsb
        xor ax, ax
        mov ds, ax
        mov si, CSTK - 8
        mov cx, 16
        rep movsb
        mov sp, [mainsp]
        ret

; #GP and #SS: the state the handler sees (only at the first fault), then DI moved and back.
fault:  cmp word [ss:pfn], 0
        jne .fix
        SAVE_REGS SF
        mov bp, sp
        lea ax, [bp + 6]
        mov [ss:SF + 8], ax
        mov ax, [bp + 4]
        mov [ss:SF + S_FL], ax
        mov ax, [bp]
        mov [ss:SF_IP], ax
        fnsave [ss:SF + S_FPU]
        frstor [ss:SF + S_FPU]
        mov ax, [ss:SF]
        mov bp, [ss:SF + 10]
.fix:   inc word [ss:pfn]
        mov di, [ss:fixdi]
        iret

        align 16
k80:    dt 1.0e300
k64:    dq -2.5

CASE c_pop
        RUN
.i:     pop word [di]
        jmp record
CASE c_mov
        RUN
.i:     mov [di], bx
        jmp record
CASE c_add
        RUN
.i:     add [di], cx
        jmp record
CASE c_inc
        RUN
.i:     inc word [di]
        jmp record
CASE c_shl
        RUN
.i:     shl word [di], cl
        jmp record
CASE c_neg
        RUN
.i:     neg word [di]
        jmp record
CASE c_xchg
        RUN
.i:     xchg [di], ax
        jmp record
CASE c_stosw
        RUN
.i:     stosw
        jmp record
CASE c_movsw
        RUN
.i:     movsw
        jmp record
CASE c_fstp32
        RUN
.i:     fstp dword [di]
        jmp record
CASE c_fstp64
        RUN
.i:     fstp qword [di]
        jmp record
CASE c_fstp80
        RUN
.i:     fstp tword [di]
        jmp record
CASE c_fistp16
        RUN
.i:     fistp word [di]
        jmp record
CASE c_fistp32
        RUN
.i:     fistp dword [di]
        jmp record
CASE c_fistp64
        RUN
.i:     fistp qword [di]
        jmp record
CASE c_fbstp
        RUN
.i:     fbstp [di]
        jmp record
CASE c_fst32
        RUN
.i:     fst dword [di]
        jmp record
CASE c_fnstsw
        RUN
.i:     fnstsw [di]
        jmp record
%ifdef I386
CASE c_pop32
        RUN
.i:     pop dword [di]
        jmp record
CASE c_add32
        RUN
.i:     add [di], ecx
        jmp record
CASE c_stosd
        RUN
.i:     stosd
        jmp record
%endif

; Each case: its entry, its instruction and the offset its store fits at.
        align 2
cases:  dw c_pop, c_pop.i, 0FFFEh, c_mov, c_mov.i, 0FFFEh, c_add, c_add.i, 0FFFEh
        dw c_inc, c_inc.i, 0FFFEh, c_shl, c_shl.i, 0FFFEh, c_neg, c_neg.i, 0FFFEh
        dw c_xchg, c_xchg.i, 0FFFEh, c_stosw, c_stosw.i, 0FFFEh, c_movsw, c_movsw.i, 0FFFEh
        dw c_fstp32, c_fstp32.i, 0FFFCh, c_fstp64, c_fstp64.i, 0FFF8h, c_fstp80, c_fstp80.i, 0FFF6h
        dw c_fistp16, c_fistp16.i, 0FFFEh, c_fistp32, c_fistp32.i, 0FFFCh
        dw c_fistp64, c_fistp64.i, 0FFF8h, c_fbstp, c_fbstp.i, 0FFF6h
        dw c_fst32, c_fst32.i, 0FFFCh, c_fnstsw, c_fnstsw.i, 0FFFEh
%ifdef I386
        dw c_pop32, c_pop32.i, 0FFFCh, c_add32, c_add32.i, 0FFFCh, c_stosd, c_stosd.i, 0FFFCh
%endif
        dw 0
        times 0FFF0h - ($ - $$) db 0F4h
        jmp 0F000h:start
        times 10000h - ($ - $$) db 0F4h
