// Script devices: emulated hardware written wholly in a machine's scripts. A
// device is an object value whose member scope defines DEV_INIT, DEV_DONE,
// DEV_LOAD and DEV_SAVE; a device list keeps their call nodes checked and
// ready, and the run loop starts and stops every device of the bus's list
// through them. tScriptDevices is a list's script side ("EMUDEVICES"),
// tVelmoranDevices the "pc." view of the bus's own list.
#pragma once

#include "base/EmuMethod.h"
#include "emu/ScriptObject.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velmoran {

class tScriptStream;

// One registered device: its routines' call nodes, each with its arguments
// attached once (the stream object and, for DEV_INIT, the frequency).
struct tDevice {
    std::string Name; // the registered object's name, as the console lists it
    // The object's member scope, held as the object holds it (a used
    // module's scope belongs to its script, which outlives the list).
    std::shared_ptr<tNoxScriptState> State;
    std::unique_ptr<tNoxScriptFunction> DevInit;
    std::unique_ptr<tNoxScriptFunction> DevDone;
    // Verified and kept; machine states are not saved or loaded.
    std::unique_ptr<tNoxScriptFunction> DevLoad;
    std::unique_ptr<tNoxScriptFunction> DevSave;
};

class tDevices {
public:
    static constexpr int32_t kCapacity = 256;

    void Clear() { devices_.clear(); }
    int32_t Count() const { return static_cast<int32_t>(devices_.size()); }

    // Registers the object value Item, checking its four routines in State
    // (the state running the registration). Answers the new index, or -1
    // when the list is full or the object is refused. A script error met
    // while attaching the arguments (a routine with too few parameters)
    // propagates; nothing is registered then.
    int32_t AddDevice(tNoxScriptState* state, tNoxScriptItem* item);
    // Null outside 0..Count-1.
    const tDevice* GetDevice(int32_t index) const;
    tNoxScriptState* GetDeviceState(uint16_t index) const;
    // The devices after Index move down one place, in order.
    bool RemoveDevice(uint16_t index);

    // Runs DEV_INIT of device Index with the stream and the frequency; a
    // device may raise SyncHz (the BYREF value comes back even when it
    // answers false). A script error in the routine is shown, OnError runs
    // (the computer stops) and the answer is false with SyncHz unchanged.
    bool InitDevice(int32_t index, const std::shared_ptr<tScriptStream>& stream, int32_t& syncHz,
                    tMethod<void()> onError = {});
    // Runs DEV_DONE of device Index; script errors are handled as above.
    void DoneDevice(int32_t index, const std::shared_ptr<tScriptStream>& stream,
                    tMethod<void()> onError = {});

private:
    // Shared, so that a device removed while one of its routines runs lives
    // until the routine returns.
    std::vector<std::shared_ptr<tDevice>> devices_;
};

// A device list for scripts: the aliases DEVS_ADD and DEVS_GET, the members
// DEVS_COUNT and DEVS_REMOVE, each after the name prefix.
class tScriptDevices : public tScriptObject {
public:
    NOX_SCRIPT_ITEM_CLASS(tScriptDevices)

    // With a list of its own.
    tScriptDevices();
    explicit tScriptDevices(std::string prefix);

    tDevices* List() const { return static_cast<tDevices*>(Native()); }
    void ShareListFrom(const tScriptDevices& source) { ShareNativeFrom(source); }

    void RegisterMembers(tNoxScriptState& state, int32_t reserved) override;

    bool Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) override;
    tNoxScriptItem* Evaluate(tNoxScriptState& state) override;
    int32_t NameCount() const override { return tScriptObject::NameCount() + 2; }
    std::string GetName(int32_t index) const override;
    void GetParamRange(int32_t index, int32_t& min, int32_t& max) const override;
    tNoxScriptAccessFlags GetAccessFlags(int32_t index) const override;

    // ---- members ----
    int32_t func_Count();
    void proc_Remove(int32_t index);

protected:
    // Over a list someone else keeps.
    tScriptDevices(std::string prefix, tDevices& borrowed);

    int32_t AddAlias() const { return tScriptObject::NameCount(); }
    int32_t GetAlias() const { return tScriptObject::NameCount() + 1; }
    // DEVS_ADD and the aliases that behave as it.
    void CheckAdd(tNoxScriptState& state);
    tNoxScriptItem* EvaluateAdd(tNoxScriptState& state);
    tDevices& NeedList() const;
};

// The "pc." object of EMULIB over the bus's device list, adding AddDevice,
// DeviceCount, RemoveDevice and RemoveAll.
class tVelmoranDevices : public tScriptDevices {
public:
    NOX_SCRIPT_ITEM_CLASS(tVelmoranDevices)

    // Over SystemBus's list.
    tVelmoranDevices();
    tVelmoranDevices(std::string prefix, tDevices& list);

    void RegisterMembers(tNoxScriptState& state, int32_t reserved) override;

    bool Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) override;
    tNoxScriptItem* Evaluate(tNoxScriptState& state) override;
    int32_t NameCount() const override { return tScriptDevices::NameCount() + 1; }
    std::string GetName(int32_t index) const override;
    void GetParamRange(int32_t index, int32_t& min, int32_t& max) const override;
    tNoxScriptAccessFlags GetAccessFlags(int32_t index) const override;

    // ---- members ----
    void RemoveAll();

private:
    int32_t AddDeviceAlias() const { return tScriptDevices::NameCount(); }
};

// The EMUDEVICES module's object: a list of its own, no prefix.
std::unique_ptr<tScriptObject> NewEmuDevicesModule();
// EMULIB's "pc." device object over SystemBus's list.
std::unique_ptr<tScriptObject> NewVelmoranDevices();

} // namespace velmoran
