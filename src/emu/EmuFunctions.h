// The machine function sets every emulator script gets from "EMULIB": "pc."
// connects a machine script to the system bus and the computer (handler
// installers, port access, interrupts, frames), "emu." fills the machine menu,
// "emuScripts." names the scripts the editor offers, and "dbg." lets console
// commands step, break and disassemble the running machine.
#pragma once

#include "emu/ScriptObject.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velmoran {

// The handler aliases ("pc.ReadPort(P) = Handler", "pc.SetIRQ = Handler")
// and the values and calls that share their names, plus published members.
// A handler name is looked up once when the script is compiled and checked
// against the handler's shape there; the bus keeps it until the next
// machine start.
class tPCScriptFunctions : public tScriptObject {
public:
    NOX_SCRIPT_ITEM_CLASS(tPCScriptFunctions)

    tPCScriptFunctions();
    explicit tPCScriptFunctions(std::string prefix);

    void RegisterMembers(tNoxScriptState& state, int32_t reserved) override;

    // ---- aliases (the first six are empty: "pc.Object" belongs to the
    // bus's device list) ----
    int32_t NameCount() const override;
    std::string GetName(int32_t index) const override;
    void GetParamRange(int32_t index, int32_t& min, int32_t& max) const override;
    tNoxScriptAccessFlags GetAccessFlags(int32_t index) const override;
    tNoxScriptAssignLookup GetAssignLookup() const override;
    void CheckAssignedValue(tNoxScriptState& state) override;
    bool Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) override;
    tNoxScriptItem* Evaluate(tNoxScriptState& state) override;

    // ---- published members ----
    uint8_t func_ReadPort(uint16_t port);
    void proc_WritePort(uint16_t port, uint8_t value);
    double get_EmuTime();
    // Reboots a running machine through the main window's start button.
    void proc_Restart();
    bool get_AutoCPUFreq();
    void set_AutoCPUFreq(bool automatic);
    uint16_t get_PortIndexMask();
    void set_PortIndexMask(uint16_t mask);
    void proc_SetNMI(bool raised);
    uint32_t get_ModelNumber();

private:
    tNoxScriptItem* evaluateValue(tNoxScriptState& state);
    void installHandler(tNoxScriptState& state);
    tNoxScriptItem* drawScreen(tNoxScriptState& state);
    int64_t numberArgument(tNoxScriptState& state, int32_t index, int64_t min, int64_t max);
    bool booleanArgument(tNoxScriptState& state, int32_t index);

    // GetIRQ's Address argument is a variable that receives the new address.
    bool addressIsVariable_ = false;
};

// "emu.Configs.Add", "emu.Configs.Separate", "emu.Configs.Leave": the
// configuration list script's statements building the machine menu.
class tEmuScriptFunctions : public tNoxScriptFunctionSet {
public:
    NOX_SCRIPT_ITEM_CLASS(tEmuScriptFunctions)

    bool Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) override;
    tNoxScriptItem* Evaluate(tNoxScriptState& state) override;

protected:
    const std::vector<tNoxScriptFunctionAlias>& Aliases() const override;
};

// "emuScripts.AddEditorFile"(FileName[, Caption]).
class tEmuScriptsFunctions : public tNoxScriptFunctionSet {
public:
    NOX_SCRIPT_ITEM_CLASS(tEmuScriptsFunctions)

    bool Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) override;
    tNoxScriptItem* Evaluate(tNoxScriptState& state) override;

protected:
    const std::vector<tNoxScriptFunctionAlias>& Aliases() const override;
};

// The debugger's statements and values. They run on the console's script
// thread while the run loop owns the machine: every access to the CPU and
// memory holds the machine lock, and a step waits for the loop to run it.
class tDbgScriptFunctions : public tNoxScriptFunctionSet {
public:
    NOX_SCRIPT_ITEM_CLASS(tDbgScriptFunctions)

    bool Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) override;
    tNoxScriptItem* Evaluate(tNoxScriptState& state) override;

protected:
    const std::vector<tNoxScriptFunctionAlias>& Aliases() const override;

private:
    tNoxScriptItem* step(tNoxScriptState& state, bool stepOver, bool stepOverOver);
    tNoxScriptItem* disAsmEx(tNoxScriptState& state);
};

// What "EMULIB" adds of the four sets to State: "emu.", "emuScripts." and
// "dbg." each owned by State, and "pc." owned and with its members.
void RegisterEmuFunctionSets(tNoxScriptState& state);

} // namespace velmoran
