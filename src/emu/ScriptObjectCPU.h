// The script-visible face shared by the CPU cores that are script objects
// (i8080, 6502 and later cores): the own name "Name" and the members
// Frequency, CoreID, Cycles and HasFPU over the core's record, reached
// through the core's tCPU_Object. Each core's subclass adds its registers.
#pragma once

#include "emu/ScriptObject.h"
#include "machine/CPU_Common.h"

#include <cstdint>
#include <string>

namespace velmoran {

class tScriptObject_CPU : public tScriptObject {
public:
    NOX_SCRIPT_ITEM_CLASS(tScriptObject_CPU)

    using tScriptObject::tScriptObject;

    // The attached core's record, or null while no holder is attached.
    tCPUContext* Cpu() const;

    void RegisterMembers(tNoxScriptState& state, int32_t reserved) override;

    // ---- function node protocol: "Object" and the own name "Name" ----

    bool Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) override;
    tNoxScriptItem* Evaluate(tNoxScriptState& state) override;
    int32_t NameCount() const override { return tScriptObject::NameCount() + 1; }
    std::string GetName(int32_t index) const override;
    void GetParamRange(int32_t index, int32_t& min, int32_t& max) const override;
    tNoxScriptAccessFlags GetAccessFlags(int32_t index) const override;

    // ---- published members ----

    uint32_t get_Frequency();
    // Error 28 once the core has run: the run loop has scaled its time by then.
    void set_Frequency(uint32_t value);
    uint32_t get_CoreID();
    // The base core has no variants: anything but 0 is error 12.
    virtual void set_CoreID(uint32_t value);
    // The full count: a 32-bit one would wrap after half an hour of a 2.5 MHz core.
    int64_t get_Cycles();
    virtual bool get_HasFPU();

protected:
    // The alias index of "Name", right after the inherited ones.
    int32_t NameAlias() const { return tScriptObject::NameCount(); }
};

// True once the core has run any cycle, also inside its first slice.
bool CPUHasRun(const tCPUContext& cpu);

// The own-name member of a CPU's script side ("Name"): the record's name as a
// string result, or, when the node is assigned to, the first 15 characters of
// the assigned string stored as the name (null then). Error 16 at Node for a
// value that is not a string.
tNoxScriptItem* EvaluateCPUName(tNoxScriptFunction& node, tNoxScriptState& state, tCPUContext* cpu);

// The assigned value of Node as a value of Kind (a variant stands for its
// content), or null when the node is read. Error 16 at Node for another kind.
const tNoxScriptVariable* AssignedValueOfKind(tNoxScriptFunction& node, tNoxScriptState& state, uint8_t kind);

} // namespace velmoran
