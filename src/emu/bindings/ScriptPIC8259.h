// Script objects of the 8259A interrupt controller ("PIC8259") and of the
// PC/AT master/slave pair ("PICS8259AT"). Their members have the shapes the
// system bus takes as handlers: the ports as port read and write handlers,
// SetIRQ as the interrupt line, GetIRQ as the interrupt query.
#pragma once

#include "chips/PIC_I8259.h"
#include "emu/ScriptObject.h"

#include <memory>
#include <string>

namespace velmoran {

class tScriptObject_PIC_i8259 : public tScriptObject {
public:
    NOX_SCRIPT_ITEM_CLASS(tScriptObject_PIC_i8259)

    // Starts with a chip of its own in the reset state.
    tScriptObject_PIC_i8259();
    explicit tScriptObject_PIC_i8259(std::string prefix);

    tPIC_i8259* Chip() const { return static_cast<tPIC_i8259*>(Native()); }
    void RegisterMembers(tNoxScriptState& state, int32_t reserved) override;
};

class tScriptObject_PICs_i8259AT : public tScriptObject {
public:
    NOX_SCRIPT_ITEM_CLASS(tScriptObject_PICs_i8259AT)

    // The pair lives in the native, so every call-site copy, sharing it,
    // sees what "SetPICs" named on any of them.
    tScriptObject_PICs_i8259AT();
    explicit tScriptObject_PICs_i8259AT(std::string prefix);

    tPICs_i8259AT* Pair() const { return static_cast<tPICs_i8259AT*>(Native()); }
    void RegisterMembers(tNoxScriptState& state, int32_t reserved) override;

    // ---- members ----
    // Both arguments must be references to "PIC8259" objects (their
    // "Object"); error 12 otherwise, with neither stored.
    void SetPICs(tNoxScriptItem& master, tNoxScriptItem& slave);
};

// The chip behind a reference to a "PIC8259" object, or null.
tPIC_i8259* PICFromScriptItem(tNoxScriptItem& item);

// What the emulator's module table creates for "PIC8259" and "PICS8259AT".
std::unique_ptr<tScriptObject> NewPIC8259Module();
std::unique_ptr<tScriptObject> NewPICs8259ATModule();

} // namespace velmoran
