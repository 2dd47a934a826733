// Operator nodes: every operator of the script language is a node class
// derived from tNoxScriptOp. The expression parser appends the operands; the
// check chooses one evaluator routine from the families of
// NoxScriptOpFamilies.h and installs it as the node's evaluation pointer, so
// that at run time the parent calls straight into a routine that tests
// nothing. The binary and unary node bases here carry the storage cells the
// direct routines read and run the common check scheme for their classes.
#pragma once

#include "script/core/NoxScriptItem.h"
#include "script/core/NoxScriptVariable.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace velmoran {

class tNoxScriptState;

// One operand: the expression, and its owner when the node owns it. Borrowed
// operands (a selector lent by SELECT CASE, a caller's arguments) stay with
// whoever lent them.
struct tNoxScriptOpParam {
    tNoxScriptItem* Item = nullptr;
    std::unique_ptr<tNoxScriptItem> Holding;

    bool Owned() const { return Holding != nullptr; }
};
using tNoxScriptOpParams = std::vector<tNoxScriptOpParam>;

class tNoxScriptOp : public tNoxScriptExpressionItem {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptOp)

    // ---- item operations ----

    // Drops the result item and every owned operand; not checked afterwards.
    void Clear() override;
    // The common first step of every operator class: the out result is the
    // current result item, the generic evaluator is put back and the operand
    // count is tested (9 too few, 10 too many). Answers false.
    bool Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) override;
    // Operands cloned and owned; the result item cloned when Source has one.
    void CopyFrom(const tNoxScriptItem& source) override;

    // ---- operator operations ----

    // Whether an expression statement may run this node's evaluator as its
    // own (only the assignment answers true).
    virtual bool CanServeAsStatement() const { return false; }
    // A new, empty node of this class at At (or here when At has no place):
    // each call site of an operator function gets its own node.
    virtual std::unique_ptr<tNoxScriptOp> CloneAt(tNoxScriptLocator at) const;
    virtual void GetOperandRange(int32_t& min, int32_t& max) const {
        min = 0;
        max = 255;
    }

    // Appends an operand the node owns, or one it only borrows. A node at
    // its maximum raises 10 "Too many parameters", a null operand 12
    // "Incorrect parameter"; an owned operand refused is freed.
    void AddOperand(std::unique_ptr<tNoxScriptItem> item);
    void AddBorrowedOperand(tNoxScriptItem* item);
    int32_t OperandCount() const { return static_cast<int32_t>(operands_.size()); }
    // Null outside 0..OperandCount()-1.
    tNoxScriptItem* GetOperand(int32_t index) const;
    void ClearOperands();
    // Appends Other's operands in order. With TakeOwnership the owned ones
    // move here; without, all are borrowed. Nothing for a null Other or this
    // node itself.
    bool TakeOperands(tNoxScriptOp* other, bool takeOwnership);

    tNoxScriptItem* ResultItem() const { return resultItem_.get(); }
    void SetResultItem(std::unique_ptr<tNoxScriptItem> item);

protected:
    // The opening of a subclass's check: false (the out result the current
    // result item) when the node is checked already and not forced;
    // otherwise the common first step runs and the node counts as checked.
    bool BeginCheck(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force);

    tNoxScriptOpParams operands_;

private:
    void CheckRoomForOperand(const tNoxScriptItem* item) const;

    std::unique_ptr<tNoxScriptItem> resultItem_;
};

class tNoxScriptBinaryOp;
class tNoxScriptOpArrayITEM;

// When a float, text or variant routine reads its left operand's value,
// beside running the right one. (Integer routines always read it first.)
enum class tNoxScriptLeftRead : uint8_t {
    // Code: read before the right side runs, which may run this very code
    // again and overwrite what it answered.
    First,
    // A variable: read once the right side has run, so a call there that
    // changes it is seen.
    Last,
    // An array element beside a right side that may change variables:
    // selected first, read once the right side has run, at the element
    // selected (tNoxScriptOpArrayITEM::Select, Reaim).
    Element,
};

// A comparison answering its truth to the condition that runs it, instead
// of writing its result byte for the condition to read back.
using tNoxScriptTestRoutine = bool (*)(void* data, tNoxScriptState& state);
// Float arithmetic answering its extended outcome to the store that runs
// it, instead of writing it for the store to read back.
using tNoxScriptFloatRoutine = long double (*)(void* data, tNoxScriptState& state);

// What a binary operator class adds to the common check: the kinds it takes,
// how its result is made, and its evaluator families (a null kind routine:
// that kind stays with the generic evaluator).
struct tNoxScriptBinaryScheme {
    uint8_t AcceptedKinds = 0;
    // The result item for the two check results (either may be missing).
    std::unique_ptr<tNoxScriptVariable> (*MakeResult)(const tNoxScriptState& state,
                                                      const tNoxScriptItem& node, const tNoxScriptItem* left,
                                                      const tNoxScriptItem* right) = nullptr;
    // Arithmetic: the result is a generic number whose representation the
    // check fixes and whose direct storage is a signed 8-byte integer, of
    // static type only once both operands qualify. Otherwise a boolean of
    // static type from the start, stored in one byte.
    bool Arithmetic = false;
    // The kind routines by when the left operand is read; for texts also
    // whether the left operand is a join whose text may be taken over (see
    // IsJoin).
    tNoxScriptEvalRoutine (*NumberKind)(tNoxScriptLeftRead leftRead) = nullptr;
    tNoxScriptEvalRoutine (*StringKind)(tNoxScriptLeftRead leftRead, bool leftJoined) = nullptr;
    tNoxScriptEvalRoutine BooleanKind = nullptr;
    // Whether a routine is a join of texts of this class (null: none).
    bool (*IsJoin)(tNoxScriptEvalRoutine routine) = nullptr;
    // Booleans: a class with faster boolean routines installs them here, once
    // its boolean kind routine is in place (the two operand results given).
    void (*PrepareBooleans)(tNoxScriptBinaryOp& node, const tNoxScriptItem& left,
                            const tNoxScriptItem& right) = nullptr;
    tNoxScriptEvalRoutine BySetter = nullptr;
    tNoxScriptEvalRoutine (*Integers)(size_t leftWay, size_t rightWay) = nullptr;
    tNoxScriptEvalRoutine (*Direct)(int32_t leftStorage, int32_t rightStorage) = nullptr;
    // A float on either side (opread::FloatWayIndex of each side), writing
    // the extended result storage (arithmetic) or the boolean byte
    // (comparisons).
    tNoxScriptEvalRoutine (*Floats)(size_t leftWay, size_t rightWay) = nullptr;
    // Comparisons: the Integers and Floats routines answering the truth
    // (TestRoutine).
    tNoxScriptTestRoutine (*IntegerTests)(size_t leftWay, size_t rightWay) = nullptr;
    tNoxScriptTestRoutine (*FloatTests)(size_t leftWay, size_t rightWay) = nullptr;
    // Arithmetic: the Floats routines answering the outcome (FloatRoutine).
    tNoxScriptFloatRoutine (*FloatValues)(size_t leftWay, size_t rightWay) = nullptr;
    // Arithmetic: the Direct routines answering nothing, for an assignment
    // that runs one in place of itself (tNoxScriptBinaryOp::StoreRoutine).
    tNoxScriptEvalRoutine (*DirectStatement)(int32_t leftStorage, int32_t rightStorage) = nullptr;
    // Arithmetic: the Integers routines answering nothing, for the same use.
    tNoxScriptEvalRoutine (*IntegerStatements)(size_t leftWay, size_t rightWay) = nullptr;
};

// The same for a unary class; every routine pair is indexed by whether the
// operand needs evaluation.
struct tNoxScriptUnaryScheme {
    uint8_t AcceptedKinds = 0;
    std::unique_ptr<tNoxScriptVariable> (*MakeResult)(const tNoxScriptState& state,
                                                      const tNoxScriptItem& node,
                                                      const tNoxScriptItem* operand) = nullptr;
    tNoxScriptEvalRoutine (*NumberKind)(bool needsEval) = nullptr;
    tNoxScriptEvalRoutine (*BySetter)(bool needsEval) = nullptr;
    tNoxScriptEvalRoutine (*HeldInt64)(bool needsEval) = nullptr;
    tNoxScriptEvalRoutine (*DirectResult)(bool needsEval) = nullptr;
    tNoxScriptEvalRoutine (*Direct)(int32_t storage) = nullptr;
};

// The cells of a binary node that its routines read. An operand's holder is
// the cell its storage address is read from on every run: a reference's own
// value cell, so that an element reference aimed elsewhere after the check
// is followed, or this node's LeftData / RightData for fixed storage.
class tNoxScriptBinaryOp : public tNoxScriptOp {
public:
    NOX_SCRIPT_ABSTRACT_ITEM_CLASS(tNoxScriptBinaryOp)

    tNoxScriptItem* Left = nullptr;
    tNoxScriptItem* Right = nullptr;
    void* ResultData = nullptr;
    void* LeftData = nullptr;
    void* RightData = nullptr;
    void* const* LeftHolder = &LeftData;
    void* const* RightHolder = &RightData;
    // Set when the check chose a routine that writes ResultData once both
    // sides are read: the same routine answering nothing. An assignment
    // "x = a + b" to an integer x may aim ResultData at x and run it as its
    // own, so that the sum is stored once, straight into x; a side that runs
    // code (a call) still runs before x changes.
    tNoxScriptEvalRoutine StoreRoutine = nullptr;
    // The bytes StoreRoutine writes at ResultData: 8 into the operator's own
    // cell, or the width of the integer cell an assignment aimed it at (the
    // outcome's low bytes, as a store into that cell keeps them).
    uint8_t StoreWidth = 8;
    // The left operand is an array element that the generic routine reads
    // late (tNoxScriptLeftRead::Element). Beside StoreWidth, where the node
    // has room.
    bool LeftElementLate = false;
    // Set when the check chose an integer or float comparison: the same
    // comparison answering its truth, which a condition may run in place of
    // this node's routine.
    tNoxScriptTestRoutine TestRoutine = nullptr;
    // Set when the check chose a float arithmetic routine: the same routine
    // answering the outcome, which a store into a float cell may run in
    // place of this node's routine (nothing else then reads the result).
    tNoxScriptFloatRoutine FloatRoutine = nullptr;
    // With the Direct routine installed: the two integer storages it reads
    // (NoxScriptIntegerStorageIndex), else -1.
    int32_t LeftStorage = -1;
    int32_t RightStorage = -1;

    void GetOperandRange(int32_t& min, int32_t& max) const override {
        min = 2;
        max = 2;
    }
    void Clear() override;

protected:
    // The check of the binary classes: the operands are checked, their kinds
    // tested, the result made, and the fastest evaluator the operands allow
    // installed. Answers false.
    bool CheckBinary(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force,
                     const tNoxScriptBinaryScheme& scheme);
    // Takes the two operands as Left and Right and checks them; their check
    // results come out in LeftResult and RightResult.
    void CheckOperands(tNoxScriptState& state, bool force, tNoxScriptItem*& leftResult,
                       tNoxScriptItem*& rightResult);
    // Whether both check results are known, stable and of one kind: the
    // condition for any evaluator faster than the generic one.
    bool StableOperands(const tNoxScriptItem* leftResult, const tNoxScriptItem* rightResult) const;
    // Whether the left operand is a join of texts of this class, owned here,
    // whose result text this node may take over (both results keep their
    // text in a cell of their own); in a long chain also the link that
    // passes on such a join ending the segment before.
    bool TakesOverLeftText(const tNoxScriptBinaryScheme& scheme, const tNoxScriptItem& leftResult,
                           const tNoxScriptVariable& result) const;
    // When the routines read the left operand (the operands checked).
    tNoxScriptLeftRead ChooseLeftRead() const;
    // For a left element read late: every run of it notes its selection,
    // and the generic routine reads it late too.
    void ReadLeftElementLate();
    void ForgetCells();
};

class tNoxScriptUnaryOp : public tNoxScriptOp {
public:
    NOX_SCRIPT_ABSTRACT_ITEM_CLASS(tNoxScriptUnaryOp)

    tNoxScriptItem* Operand = nullptr;
    void* ResultData = nullptr;
    void* OperandData = nullptr;
    void* const* OperandHolder = &OperandData;

    void GetOperandRange(int32_t& min, int32_t& max) const override {
        min = 1;
        max = 1;
    }
    void Clear() override;

protected:
    bool CheckUnary(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force,
                    const tNoxScriptUnaryScheme& scheme);
    void ForgetCells();
};

// ---- check helpers shared by the operator classes ----------------------------------

// Bit of a value kind in a set of accepted kinds.
constexpr uint8_t NoxScriptKindBit(uint8_t kind) { return static_cast<uint8_t>(1u << kind); }

// Raises 16 for two known, different, non-variant kinds, then 15 for each
// known kind outside Accepted (the left one first). Missing results pass.
void CheckOperandKinds(const tNoxScriptItem& node, const tNoxScriptItem* left, const tNoxScriptItem* right,
                       uint8_t accepted);

// True when the result of an operand's check can be read in place of what
// its evaluation returns: a call node must deliver its value in the item its
// check answered, and the result must be a variable of static type.
bool IsStableOperandResult(const tNoxScriptItem& operand, const tNoxScriptItem* result);

// A value of the rules' class for Type Code (size 0), placed at the node.
std::unique_ptr<tNoxScriptVariable> NewOpResultValue(const tNoxScriptState& state, uint8_t typeCode,
                                                     const tNoxScriptItem& node);

// The item a generic evaluator writes for a value of Kind (number, string or
// Boolean): the node's result, or, when that is a variant, the value the
// variant holds (a new one of Kind put into it when it holds another kind).
tNoxScriptItem* OpResultTarget(const tNoxScriptItem& node, tNoxScriptItem& result, uint8_t kind);

// What the check learnt of one operand's storage.
struct tNoxScriptOperandStorage {
    bool Direct = false;       // a plain variable that described its storage
    int32_t Storage = -1;      // NoxScriptIntegerStorageIndex of that storage
    bool IsInt64 = false;      // direct, signed, 8 bytes
    bool NeedsEval = false;    // the operand node must be run to get its value
    uint8_t TypeCode = tcNone; // of the storage described
    int32_t Width = 0;
    bool Fixed = false; // NoxScriptFixedStorage
    // An array element its consumer may find itself (ElementInPlace of the
    // element node): the element stride, else 0.
    int32_t InPlaceElementStride = 0;
};

// Whether the storage at Address of Result, the check result of Operand,
// keeps its type while the script runs: a typed number, a constant, the
// result of a call that keeps its representation, or the storage an operator
// node writes itself. A generic number that a call or an
// assignment fills (a function's result variable, a host property) switches
// its representation with the value stored.
bool NoxScriptFixedStorage(const tNoxScriptItem& operand, const tNoxScriptVariable& result,
                           const void* address);

// The storage of an operator's result when it is a plain variable stored as
// TypeCode in Width bytes, else null.
void* NoxScriptResultStorage(const tNoxScriptItem& result, uint8_t typeCode, int32_t width);

// Describes Result (the operand's check result) and aims Data / Holder at its
// storage; Holder falls back to &Data when the storage has no holder cell.
tNoxScriptOperandStorage QueryOperandStorage(const tNoxScriptItem& operand, const tNoxScriptItem& result,
                                             void*& data, void* const*& holder);

} // namespace velmoran
