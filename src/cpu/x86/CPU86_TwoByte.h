// The two-byte opcode map: the second byte after 0Fh picks its row from a
// table built, as the one-byte map's, from families of rows.
#pragma once

namespace velmoran::x86 {

// Fetches the second byte and translates the instruction; an opcode the
// model lacks raises #UD.
void Xlat86_Translate0F();

} // namespace velmoran::x86
