/*
 * Builds the PDP-11's script object around the core's own record, which it borrows, and hands the
 * object to the script state that owns it.
 */
#include "cpu/CPU_PDP_Script.h"

#include "cpu/pdp11/CPU_PDP.h"

#include <memory>
#include <utility>

namespace velmoran {

tScriptObject_CPU_PDP::tScriptObject_CPU_PDP(std::string prefix) : tScriptObject_CPU(std::move(prefix)) {
    SetBorrowedNative(&PDP_Holder());
}

tScriptObject_CPU_PDP* AddPDPScriptSide(tNoxScriptState& state) {
    return static_cast<tScriptObject_CPU_PDP*>(
        InstallScriptObject(state, std::make_unique<tScriptObject_CPU_PDP>(std::string())));
}

} // namespace velmoran
