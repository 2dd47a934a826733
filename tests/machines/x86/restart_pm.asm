; Stores that fault leave their instruction restartable (flat protected mode, paging on; 386+,
; with -DI486 also the 486's CMPXCHG and XADD).  Each case sets known registers, flags, FPU
; registers and stack, then runs one instruction whose store reaches linear page P.  It runs twice:
; once with P present (the reference), once with P not present, where the #PF handler takes a
; snapshot of what it sees, maps the page and returns, so that the instruction runs again.  A
; processor shows the handler exactly the state from before the instruction (registers, ESP,
; EFLAGS, the FPU's control, status and tag words and registers) with EIP on the instruction, and
; after the retry exactly what the reference run ends with (registers, flags, FPU, the bytes around
; P and the stack).  Some stores straddle into P from the page below.
; A REP string that stores some elements before the fault shows the handler those done instead.
; Prints one character a case: "." when all holds, else N (not exactly one #PF, or one in the
; reference run), I (the handler's EIP), B (the handler saw a changed state), A (the end differs).
; Expected: "." for every case.
%include "chaining_pm_head.inc"
%include "restart_pf.inc"

P       equ 300000h                     ; the page that faults
PTE     equ 81000h + (P >> 12) * 4
CSTK    equ 70000h                      ; the cases' stack: four dwords below it
SRC     equ 60000h                      ; a source for the string moves
IDT     equ 90000h
IDTR    equ 90800h
pfn     equ 90810h
mainesp equ 90814h
cur     equ 90818h                      ; the case's instruction address
faulting equ 9081Ch
atp     equ 90820h                      ; the dword at P before the case
; Snapshots: EAX ECX EDX EBX ESP EBP ESI EDI, EFLAGS, then the FPU (FNSAVE image), then memory.
S_FL    equ 32
S_FPU   equ 36
S_MEM   equ S_FPU + 108
S_STK   equ S_MEM + 128
S_SIZE  equ S_STK + 32
SB      equ 91000h                      ; before the instruction
SF      equ 91400h                      ; in the #PF handler
SA      equ 91800h                      ; after the instruction
REF     equ 91C00h                      ; after it in the reference run
SF_EIP  equ 92000h
FLAGS0  equ 0883h                       ; OF SF CF set, IF and DF clear

; The registers but ESP into a snapshot at %1 (ESP's place, %1 + 16, is the caller's to fill).
%macro SAVE_REGS 1
        mov [%1], eax
        mov [%1 + 4], ecx
        mov [%1 + 8], edx
        mov [%1 + 12], ebx
        mov [%1 + 20], ebp
        mov [%1 + 24], esi
        mov [%1 + 28], edi
%endmacro

; Every case starts from the same state: the stack holds four known dwords, the registers known
; values, the flags FLAGS0, the FPU three values (pi on top).
%macro SETUP 0
        mov esp, CSTK - 16
        push dword FLAGS0
        popfd
        mov eax, 11111111h
        mov ecx, 22222205h
        mov edx, 33333333h
        mov ebx, 44444444h
        mov ebp, 55555555h
        mov esi, SRC
        mov edi, P
        fninit
        fld tword [k80]
        fld qword [k64]
        fldpi
%endmacro

; CASE name: the case's code up to its instruction, which follows at name.i; then RUN.
%macro CASE 1
%1:     SETUP
%endmacro
%macro RUN 0
        call snapbefore
%endmacro

main:   call mkpaging
        PF_IDT_AND_PAGING
        mov esi, cases
.next:  cmp dword [esi], 0
        je .done
        push esi
        mov dword [faulting], 0
        call runcase
        mov esi, SA                     ; keep the reference end
        mov edi, REF
        mov ecx, S_SIZE / 4
        rep movsd
        mov al, 'N'
        cmp dword [pfn], 0
        jne .put
        pop esi
        push esi
        mov dword [faulting], 1
        call runcase
        mov al, 'N'
        cmp dword [pfn], 1
        jne .put
        pop esi
        push esi
        mov al, 'I'
        mov edx, [esi + 4]
        cmp [SF_EIP], edx
        jne .put
        cmp dword [esi + 8], 0
        jne .end
        mov al, 'B'
        mov esi, SB
        mov edi, SF
        mov edx, 80
        call same
        jne .put
.end:   mov al, 'A'
        mov esi, SA
        mov edi, REF
        mov edx, 80 + 128 + 32
        call same
        jne .put
        mov al, '.'
.put:   out 0E9h, al
        pop esi
        add esi, 12
        jmp .next
.done:  jmp finish

; Runs the case at [ESI]: P present or, with [faulting], not present; the bytes around P and the
; stack filled with a pattern first.
runcase:
        mov dword [PTE], P | 7
        mov eax, cr3
        mov cr3, eax
        push esi
        mov edi, P - 64
        mov ecx, 192
        mov eax, 0A5C3E1F0h
.f:     stosb
        rol eax, 8
        inc al
        loop .f
        mov edi, SRC
        mov ecx, 16
        mov eax, 87654321h
        rep stosd
        mov dword [CSTK - 16], 0C0DE0001h
        mov dword [CSTK - 12], 0C0DE0002h
        mov dword [CSTK - 8], 0C0DE0003h
        mov dword [CSTK - 4], 0C0DE0004h
        mov dword [CSTK], 0C0DE0005h
        mov dword [CSTK + 4], 0C0DE0006h
        mov eax, [P]
        mov [atp], eax
        pop esi
        cmp dword [faulting], 0
        je .go
        mov dword [PTE], 0
        mov eax, cr3
        mov cr3, eax
.go:    mov dword [pfn], 0
        mov [mainesp], esp
        jmp [esi]

; ZF set when the snapshots at ESI and EDI agree: registers, flags (the low word: above it RF
; and reserved bits, which images of the flags may show differently), the FPU's words,
; then EDX bytes from its registers on (its instruction and operand pointers aside): the FPU
; registers, and for the ends the memory around P and the stack.
same:   push eax
        push esi
        push edi
        mov ecx, 8
        repe cmpsd
        jne .o
        lodsd
        xor eax, [edi]
        add edi, 4
        and eax, 0FFFFh
        jnz .o
        mov ecx, 3                      ; control, status and tag word
.w:     lodsd
        xor eax, [edi]
        add edi, 4
        test ax, ax
        jnz .o
        loop .w
        add esi, 16
        add edi, 16
        mov ecx, edx
        repe cmpsb
.o:     pop edi
        pop esi
        pop eax
        ret

; The state at the instruction, taken without changing any of it (the call's return address lies
; below ESP).
snapbefore:
        SAVE_REGS SB
        lea eax, [esp + 4]
        mov [SB + 16], eax
        pushfd
        pop eax
        mov [SB + S_FL], eax
        fnsave [SB + S_FPU]
        frstor [SB + S_FPU]
        mov eax, [SB]
        ret

; After the instruction: the whole state, the bytes from P - 4 and the cases' stack.
record: SAVE_REGS SA
        mov [SA + 16], esp
        pushfd
        pop eax
        mov [SA + S_FL], eax
        fnsave [SA + S_FPU]
        cld
        mov esi, P - 4
        mov edi, SA + S_MEM
        mov ecx, 128 / 4
        rep movsd
        mov esi, CSTK - 16
        mov ecx, 32 / 4
        rep movsd
        mov esp, [mainesp]
        ret

; #PF: the state the handler sees (only at the first fault), then P mapped and back.
pf:     cmp dword [pfn], 0
        jne .map
        SAVE_REGS SF
        lea eax, [esp + 16]
        mov [SF + 16], eax
        mov eax, [esp + 12]
        mov [SF + S_FL], eax
        mov eax, [esp + 4]
        mov [SF_EIP], eax
        fnsave [SF + S_FPU]
        frstor [SF + S_FPU]
        mov eax, [SF]
.map:   inc dword [pfn]
        mov dword [PTE], P | 7
        push eax
        mov eax, cr3
        mov cr3, eax
        pop eax
        add esp, 4
        iretd

        align 16
k80:    dt 1.0e300
k64:    dq -2.5

; ---- The cases: each SETUP, its own changes, RUN, the instruction at .i, then record.
CASE c_mov
        RUN
.i:     mov [P], ebx
        jmp record
CASE c_movstraddle
        RUN
.i:     mov [P - 1], bx
        jmp record
CASE c_movimm
        RUN
.i:     mov dword [P + 4], 12345678h
        jmp record
CASE c_moffs
        RUN
.i:     mov [P], eax
        jmp record
CASE c_popd
        RUN
.i:     pop dword [P]
        jmp record
CASE c_popw
        RUN
.i:     pop word [P + 2]
        jmp record
CASE c_popesp                           ; the address is formed with ESP after the pop
        mov esp, P - 4
        RUN
.i:     pop dword [esp + 4]
        jmp record
CASE c_popad                            ; the fifth dword is on P: nothing may change first
        mov esp, P - 16
        RUN
.i:     popad
        jmp record
CASE c_add
        RUN
.i:     add [P], ecx
        jmp record
CASE c_adcstraddle
        RUN
.i:     adc [P - 1], cx
        jmp record
CASE c_subb
        RUN
.i:     sub byte [P], cl
        jmp record
CASE c_inc
        RUN
.i:     inc dword [P]
        jmp record
CASE c_neg
        RUN
.i:     neg word [P]
        jmp record
CASE c_not
        RUN
.i:     not dword [P]
        jmp record
CASE c_shlcl
        RUN
.i:     shl dword [P], cl
        jmp record
CASE c_rcr
        RUN
.i:     rcr dword [P], 1
        jmp record
CASE c_rolimm
        RUN
.i:     rol word [P], 3
        jmp record
CASE c_shld
        RUN
.i:     shld [P], ebx, cl
        jmp record
CASE c_shrd
        RUN
.i:     shrd [P], ebx, 7
        jmp record
CASE c_btsreg                           ; bit 35: the dword after the operand
        mov eax, 35
        RUN
.i:     bts [P], eax
        jmp record
CASE c_btcimm
        RUN
.i:     btc dword [P], 3
        jmp record
CASE c_btrimm
        RUN
.i:     btr word [P], 9
        jmp record
CASE c_xchg
        RUN
.i:     xchg [P], edx
        jmp record
CASE c_xchgstraddle
        RUN
.i:     xchg [P - 1], ax
        jmp record
CASE c_setc
        RUN
.i:     setc byte [P]
        jmp record
CASE c_movsreg
        RUN
.i:     mov [P], ds
        jmp record
CASE c_sgdt
        RUN
.i:     sgdt [P - 2]
        jmp record
CASE c_smsw
        RUN
.i:     smsw [P]
        jmp record
CASE c_stosd
        RUN
.i:     stosd
        jmp record
CASE c_movsd
        RUN
.i:     movsd
        jmp record
CASE c_repstosd                         ; one dword below P, then the fault
        mov edi, P - 4
        mov ecx, 3
        RUN
.i:     rep stosd
        jmp record
CASE c_repmovsb
        mov edi, P - 2
        mov ecx, 5
        RUN
.i:     rep movsb
        jmp record
CASE c_stdstosw
        std
        mov edi, P + 2
        mov ecx, 4
        RUN
.i:     rep stosw
        jmp record
CASE c_fstp32
        RUN
.i:     fstp dword [P]
        jmp record
CASE c_fstp64
        RUN
.i:     fstp qword [P]
        jmp record
CASE c_fstp80
        RUN
.i:     fstp tword [P]
        jmp record
CASE c_fstp80straddle
        RUN
.i:     fstp tword [P - 3]
        jmp record
CASE c_fistp16
        RUN
.i:     fistp word [P]
        jmp record
CASE c_fistp32
        RUN
.i:     fistp dword [P]
        jmp record
CASE c_fistp64
        RUN
.i:     fistp qword [P]
        jmp record
CASE c_fbstp
        RUN
.i:     fbstp [P]
        jmp record
CASE c_fst32                            ; pi does not fit: the precision flag must wait
        RUN
.i:     fst dword [P]
        jmp record
CASE c_fst64
        RUN
.i:     fst qword [P - 4]
        jmp record
CASE c_fist32
        RUN
.i:     fist dword [P]
        jmp record
CASE c_fstpbig                          ; 1e300 overflows a single: overflow and precision flags
        fstp st0
        fstp st0
        RUN
.i:     fstp dword [P]
        jmp record
CASE c_fnstsw
        RUN
.i:     fnstsw [P]
        jmp record
CASE c_fnstcw
        RUN
.i:     fnstcw [P]
        jmp record
CASE c_fnstenv
        RUN
.i:     fnstenv [P - 4]
        jmp record
CASE c_fnsave                           ; initialises the FPU only once stored
        RUN
.i:     fnsave [P - 4]
        jmp record
%ifdef I486
CASE c_cmpxchgeq
        mov eax, [atp]
        RUN
.i:     cmpxchg [P], ecx
        jmp record
CASE c_cmpxchgne
        RUN
.i:     cmpxchg [P], ecx
        jmp record
CASE c_xadd
        RUN
.i:     xadd [P], ecx
        jmp record
%endif

; Each case: its entry, its instruction, and 1 when the instruction does part of its work before
; the fault (a REP string: the handler sees the elements done, not the state from before).
        align 4
cases:
        dd c_mov, c_mov.i, 0, c_movstraddle, c_movstraddle.i, 0, c_movimm, c_movimm.i, 0
        dd c_moffs, c_moffs.i, 0, c_popd, c_popd.i, 0, c_popw, c_popw.i, 0
        dd c_popesp, c_popesp.i, 0, c_popad, c_popad.i, 0, c_add, c_add.i, 0
        dd c_adcstraddle, c_adcstraddle.i, 0, c_subb, c_subb.i, 0, c_inc, c_inc.i, 0
        dd c_neg, c_neg.i, 0, c_not, c_not.i, 0, c_shlcl, c_shlcl.i, 0
        dd c_rcr, c_rcr.i, 0, c_rolimm, c_rolimm.i, 0, c_shld, c_shld.i, 0
        dd c_shrd, c_shrd.i, 0, c_btsreg, c_btsreg.i, 0, c_btcimm, c_btcimm.i, 0
        dd c_btrimm, c_btrimm.i, 0, c_xchg, c_xchg.i, 0, c_xchgstraddle, c_xchgstraddle.i, 0
        dd c_setc, c_setc.i, 0, c_movsreg, c_movsreg.i, 0, c_sgdt, c_sgdt.i, 0
        dd c_smsw, c_smsw.i, 0, c_stosd, c_stosd.i, 0, c_movsd, c_movsd.i, 0
        dd c_repstosd, c_repstosd.i, 1, c_repmovsb, c_repmovsb.i, 1, c_stdstosw, c_stdstosw.i, 0
        dd c_fstp32, c_fstp32.i, 0, c_fstp64, c_fstp64.i, 0, c_fstp80, c_fstp80.i, 0
        dd c_fstp80straddle, c_fstp80straddle.i, 0, c_fistp16, c_fistp16.i, 0, c_fistp32, c_fistp32.i, 0
        dd c_fistp64, c_fistp64.i, 0, c_fbstp, c_fbstp.i, 0, c_fst32, c_fst32.i, 0
        dd c_fst64, c_fst64.i, 0, c_fist32, c_fist32.i, 0, c_fstpbig, c_fstpbig.i, 0
        dd c_fnstsw, c_fnstsw.i, 0, c_fnstcw, c_fnstcw.i, 0, c_fnstenv, c_fnstenv.i, 0
        dd c_fnsave, c_fnsave.i, 0
%ifdef I486
        dd c_cmpxchgeq, c_cmpxchgeq.i, 0, c_cmpxchgne, c_cmpxchgne.i, 0, c_xadd, c_xadd.i, 0
%endif
        dd 0
%include "chaining_pm_tail.inc"
