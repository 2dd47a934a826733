// INS and OUTS: the per-element routines translated code calls, one element
// between ES:(E)DI or the data segment's (E)SI and the port in DX. The rows
// are a family of the one-byte map (CPU86_Rows.h).
#pragma once

namespace velmoran::x86 {

// One INS element of N bytes with 32-bit (or 16-bit) addresses. The
// destination is checked (rights, limit, alignment, paging) before the port
// is read, so a faulting write never swallows a value the device has already
// handed over; then the port routine, the write and the DI step by DF. A
// fault or break leaves the registers as they were.
template <unsigned N, bool Address32>
void CPU86_Ins() noexcept;

// One OUTS element: the read from CPU86_OperandSeg:(E)SI, the port routine,
// and the SI step. A faulting read never reaches the port.
template <unsigned N, bool Address32>
void CPU86_Outs() noexcept;

} // namespace velmoran::x86
