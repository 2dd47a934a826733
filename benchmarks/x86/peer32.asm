; The x86 peer benchmark's 32-bit guests, run by the x86 core and by a peer
; emulator alike: a register-only loop and a sieve over 1 MB. Loaded at
; 0000:1000h. The core starts at real_start in real mode, which enters flat
; protected mode and jumps to the routine the word at routine names; a peer
; that starts in flat 32-bit mode jumps to the routine's entry itself. Each
; routine runs its loop [loops] times and ends by storing its checksum at
; result and writing it to port E0h.
        bits 16
        cpu 386
        org 0x1000

loops:   dd 1                   ; set by the benchmark
routine: dd 0                   ; which entry real_start takes
result:  dd 0
entries: dd register_loop, sieve

sieve_at   equ 0x200000         ; 1 MB of flags, clear of the A20 line
sieve_size equ 0x100000
stack_top  equ 0x9000

real_start:
        cli
        xor ax, ax
        mov ds, ax
        lgdt [gdt_descriptor]
        mov eax, cr0
        or al, 1
        mov cr0, eax
        jmp dword 0x08:protected

        bits 32
protected:
        mov ax, 0x10
        mov ds, ax
        mov es, ax
        mov ss, ax
        mov fs, ax
        mov gs, ax
        mov esp, stack_top
        mov eax, [routine]
        jmp [entries + eax * 4]

finish:
        mov [result], eax
        out 0xE0, al
        hlt
        jmp finish

; Xorshift, ADD, IMUL, ROR and a branch on the state's low bit; both ways
; of the branch run two instructions, so every pass runs 18.
register_loop:
        mov ecx, [loops]
        mov eax, 0x12345678
        xor ebx, ebx
        xor edx, edx
        mov esi, 1
.pass:  mov edi, eax
        shl edi, 13
        xor eax, edi
        mov edi, eax
        shr edi, 17
        xor eax, edi
        mov edi, eax
        shl edi, 5
        xor eax, edi
        add ebx, eax
        imul esi, esi, 0x01000193
        ror ebx, 7
        test al, 1
        jz .even
        add edx, ebx
        jmp .join
.even:  sub edx, esi
        ror edx, 3
.join:  dec ecx
        jnz .pass
        add eax, ebx
        add eax, edx
        add eax, esi
        jmp finish

; The primes below 1 M by Eratosthenes' sieve over a byte per number: the
; flags filled a dword at a time, the multiples struck out, the primes
; counted (82025, the primes below 2^20).
sieve:
        mov ebp, [loops]
.again: mov edi, sieve_at
        mov ecx, sieve_size / 4
        mov eax, 0x01010101
.fill:  mov [edi], eax
        add edi, 4
        dec ecx
        jnz .fill
        mov ebx, 2
.outer: cmp byte [sieve_at + ebx], 0
        je .next
        mov edx, ebx
        imul edx, ebx
.strike:
        mov byte [sieve_at + edx], 0
        add edx, ebx
        cmp edx, sieve_size
        jb .strike
.next:  inc ebx
        cmp ebx, 1024
        jb .outer
        xor eax, eax
        mov esi, 2
.count: movzx edx, byte [sieve_at + esi]
        add eax, edx
        inc esi
        cmp esi, sieve_size
        jb .count
        dec ebp
        jnz .again
        jmp finish

        align 8
gdt:    dq 0
        dq 0x00CF9A000000FFFF   ; flat 32-bit code
        dq 0x00CF92000000FFFF   ; flat data
gdt_descriptor:
        dw 3 * 8 - 1
        dd gdt
