// The evaluator families of the operator nodes, generated from templates over
// how each operand is read (evaluated or not, through its storage or through
// its virtual accessors, at which width and sign) and how the outcome is
// written. An operator class supplies one operation functor and gets every
// family from it, so that all routines of a class compute the same thing:
//
//   struct tSomeOperation {
//       static constexpr uint8_t kKinds = ...;  // value kinds the check accepts
//       static Outcome Integers(int64_t, int64_t);  // int64_t, or bool for tests
//       static Outcome Floats(long double, long double);
//       // where the class takes them: Strings(view, view), Booleans(bool,
//       // bool); comparisons also Objects(scope, scope) and kEmpties
//   };
//
// (unary classes: Integer(int64_t) and Float(long double)). Another
// arithmetic operator is one functor used with tNoxScriptArithmeticOp,
// another comparison one used with tNoxScriptComparisonOp. The tables are
// indexed by the keys the check computes; every routine takes the node as
// its data pointer and answers the node's result item.
#pragma once

#include "script/core/NoxScriptError.h"
#include "script/ops/NoxScriptOp.h"
#include "script/ops/NoxScriptOpElement.h"
#include "script/values/NoxScriptBoolean.h"
#include "script/values/NoxScriptNumber.h"
#include "script/values/NoxScriptString.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

namespace velmoran {

// ---- exact arithmetic ------------------------------------------------------------------

// Sums, differences and negations wrap modulo 2^64: computed unsigned, where
// wrapping is defined, and read back as the signed 64-bit pattern.
inline int64_t WrapAdd(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
inline int64_t WrapSub(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
inline int64_t WrapNeg(int64_t a) { return static_cast<int64_t>(uint64_t{0} - static_cast<uint64_t>(a)); }

// A number read out of an operand before the next operand runs.
struct tNoxScriptNumberValue {
    int64_t Integer = 0;
    long double Float = 0;
    bool IsInteger = false;

    // Every 64-bit integer is exact in the extended format.
    long double AsFloat() const { return IsInteger ? static_cast<long double>(Integer) : Float; }
};

inline tNoxScriptNumberValue ReadNumberValue(const tNoxScriptItem& item) {
    const auto& number = static_cast<const tNoxScriptNumber&>(item);
    if (number.IsInteger()) return {number.GetInt64(), 0, true};
    return {0, number.GetFloat(), false};
}

// ---- operand readers -------------------------------------------------------------------
//
// Read(operand, holder, state) gives the operand's exact 64-bit value.

namespace opread {

// The operand runs; the item it answers is read through its accessor.
struct Evaluated {
    static int64_t Read(tNoxScriptItem* operand, void* const* /*holder*/, tNoxScriptState& state) {
        return static_cast<tNoxScriptNumber*>(operand->Eval(state))->GetInt64();
    }
};
// The operand runs and fills a signed 8-byte result whose cell was taken at
// check time.
struct EvaluatedInt64 {
    static int64_t Read(tNoxScriptItem* operand, void* const* holder, tNoxScriptState& state) {
        operand->Eval(state);
        return *HeldAddress<int64_t>(holder);
    }
};
// A variable read through its accessor.
struct Variable {
    static int64_t Read(tNoxScriptItem* operand, void* const* /*holder*/, tNoxScriptState& /*state*/) {
        return static_cast<tNoxScriptNumber*>(operand)->GetInt64();
    }
};
// A variable's storage of type T, read where its holder points now.
template <typename T>
struct Held {
    static int64_t Read(tNoxScriptItem* /*operand*/, void* const* holder, tNoxScriptState& /*state*/) {
        return static_cast<int64_t>(*HeldAddress<T>(holder));
    }
};

// The seven integer storages in the order of NoxScriptIntegerStorageIndex.
using Storages = std::tuple<Held<int8_t>, Held<int16_t>, Held<int32_t>, Held<int64_t>, Held<uint8_t>,
                            Held<uint16_t>, Held<uint32_t>>;
template <size_t I>
using Storage = std::tuple_element_t<I, Storages>;

// How an operand is read by the integer routines, by (needs evaluation,
// direct Int64): index (needsEval << 1) | isInt64; then, for a narrower
// integer storage that is read without running anything (a literal, a
// Byte variable beside an operand that runs), that storage in place of its
// accessor.
using Ways = std::tuple<Variable, Held<int64_t>, Evaluated, EvaluatedInt64, Held<int8_t>, Held<int16_t>,
                        Held<int32_t>, Held<uint8_t>, Held<uint16_t>, Held<uint32_t>>;
inline constexpr size_t kWayCount = std::tuple_size_v<Ways>;
template <size_t I>
using Way = std::tuple_element_t<I, Ways>;

inline size_t WayIndex(const tNoxScriptOperandStorage& side) {
    if (!side.NeedsEval && side.Direct && !side.IsInt64 && side.Storage >= 0 && side.Storage != 3)
        return 4u + static_cast<size_t>(side.Storage < 3 ? side.Storage : side.Storage - 1);
    return (side.NeedsEval ? 2u : 0u) | (side.IsInt64 ? 1u : 0u);
}

// Reading an operand as an extended float, for the float routines: through
// its accessors as the generic routine reads it, or, for a fixed storage
// of the kinds float work meets most (Double and extended variables and
// results, Int64 counters), where its holder points, run first when it must
// be. Fetch answers the value as stored, Widen makes it the extended float:
// a value fetched before the other side runs code is kept as stored, which
// is cheaper than keeping an extended float across that code.
template <bool Evaluate>
struct AccessedFloat {
    static constexpr bool kRuns = Evaluate;
    static long double Fetch(tNoxScriptItem* operand, void* const* /*holder*/, tNoxScriptState& state) {
        tNoxScriptItem* item = operand;
        if constexpr (Evaluate) item = operand->Eval(state);
        return ReadNumberValue(*item).AsFloat();
    }
    static long double Widen(long double value) { return value; }
    static long double Read(tNoxScriptItem* operand, void* const* holder, tNoxScriptState& state) {
        return Fetch(operand, holder, state);
    }
};
template <typename T, bool Evaluate>
struct HeldFloat {
    static constexpr bool kRuns = Evaluate;
    static T Fetch(tNoxScriptItem* operand, void* const* holder, tNoxScriptState& state) {
        if constexpr (Evaluate) operand->Eval(state);
        return *HeldAddress<T>(holder);
    }
    static long double Widen(T value) { return static_cast<long double>(value); }
    static long double Read(tNoxScriptItem* operand, void* const* holder, tNoxScriptState& state) {
        return Widen(Fetch(operand, holder, state));
    }
};

// An array element whose node lets its consumer find it
// (tNoxScriptOpArrayITEM::ElementInPlace): found without running the node,
// which runs only when the element is not simply there. It counts as an
// operand that runs: found before the other side runs.
template <typename T>
struct ElementFloat {
    static constexpr bool kRuns = true;
    [[gnu::always_inline]] static T Fetch(tNoxScriptItem* operand, void* const* holder,
                                          tNoxScriptState& state) {
        if (const T* element = static_cast<const tNoxScriptOpArrayITEM*>(operand)->ElementInPlace<T>())
            [[likely]]
            return *element;
        return Run(operand, holder, state);
    }
    [[gnu::noinline]] static T Run(tNoxScriptItem* operand, void* const* holder, tNoxScriptState& state) {
        operand->Eval(state);
        return *HeldAddress<T>(holder);
    }
    static long double Widen(T value) { return static_cast<long double>(value); }
    [[gnu::always_inline]] static long double Read(tNoxScriptItem* operand, void* const* holder,
                                                   tNoxScriptState& state) {
        return Widen(Fetch(operand, holder, state));
    }
};

// Index (storage << 1) | needsEval, storage 0 for any without a routine of
// its own; then the narrower integer storages of operands that run nothing
// (literals, typed variables), in the order of NoxScriptIntegerStorageIndex
// without Int64; then a Double element found in place.
using FloatWays =
    std::tuple<AccessedFloat<false>, AccessedFloat<true>, HeldFloat<double, false>, HeldFloat<double, true>,
               HeldFloat<long double, false>, HeldFloat<long double, true>, HeldFloat<int64_t, false>,
               HeldFloat<int64_t, true>, HeldFloat<int8_t, false>, HeldFloat<int16_t, false>,
               HeldFloat<int32_t, false>, HeldFloat<uint8_t, false>, HeldFloat<uint16_t, false>,
               HeldFloat<uint32_t, false>, ElementFloat<double>>;
inline constexpr size_t kFloatWayCount = std::tuple_size_v<FloatWays>;
template <size_t I>
using FloatWay = std::tuple_element_t<I, FloatWays>;
inline constexpr size_t kFirstNarrowFloatWay = 8;
inline constexpr size_t kElementDoubleWay = 14;

// Whether a way always reads an integer storage: a pair of two such ways
// never meets the float routines, which serve only pairs with a float side.
constexpr bool IsIntegerFloatWay(size_t way) { return way >= 6 && way < kElementDoubleWay; }

inline size_t FloatWayIndex(const tNoxScriptOperandStorage& side) {
    size_t storage = 0;
    if (side.InPlaceElementStride == 8 && side.TypeCode == tcFloat && side.Width == 8)
        return kElementDoubleWay;
    if (side.Direct && side.Fixed) {
        if (side.TypeCode == tcFloat && side.Width == 8) storage = 1;
        if (side.TypeCode == tcFloat && side.Width == 10) storage = 2;
        if (side.IsInt64) storage = 3;
        if (!side.NeedsEval && !side.IsInt64 && side.Storage >= 0)
            return kFirstNarrowFloatWay +
                   static_cast<size_t>(side.Storage < 3 ? side.Storage : side.Storage - 1);
    }
    return (storage << 1) | (side.NeedsEval ? 1u : 0u);
}

} // namespace opread

// ---- outcome writers -------------------------------------------------------------------

namespace opwrite {

// Through the result's setters.
inline void Store(tNoxScriptItem& target, int64_t value) {
    static_cast<tNoxScriptNumber&>(target).SetInt64(value);
}
inline void Store(tNoxScriptItem& target, long double value) {
    static_cast<tNoxScriptNumber&>(target).SetFloat(value);
}
inline void Store(tNoxScriptItem& target, bool value) {
    static_cast<tNoxScriptBoolean&>(target).SetValue(value ? -1 : 0);
}
inline void Store(tNoxScriptItem& target, const std::string& value) {
    static_cast<tNoxScriptString&>(target).SetText(value);
}

// Into the result's storage: a signed 8-byte integer, a one-byte boolean
// holding -1 or 0, or an extended float.
inline void Poke(void* data, int64_t value) { *static_cast<int64_t*>(data) = value; }
inline void Poke(void* data, bool value) { *static_cast<int8_t*>(data) = value ? -1 : 0; }
inline void Poke(void* data, long double value) { *static_cast<long double*>(data) = value; }

struct Setter {
    template <typename Node, typename Outcome>
    static void Write(Node& node, Outcome value) {
        Store(*node.ResultItem(), value);
    }
};
struct Direct {
    template <typename Node, typename Outcome>
    static void Write(Node& node, Outcome value) {
        Poke(node.ResultData, value);
    }
};
// An integer outcome into a cell of the node's StoreWidth, its low bytes.
struct Sized {
    template <typename Node>
    static void Write(Node& node, int64_t value) {
        switch (node.StoreWidth) {
        case 1: *static_cast<uint8_t*>(node.ResultData) = static_cast<uint8_t>(value); break;
        case 2: *static_cast<uint16_t*>(node.ResultData) = static_cast<uint16_t>(value); break;
        case 4: *static_cast<uint32_t*>(node.ResultData) = static_cast<uint32_t>(value); break;
        default: Poke(node.ResultData, value); break;
        }
    }
};

} // namespace opwrite

// Applies a number operation to two read values and stores the outcome into
// Target: integers when both are integers, else extended floats.
template <typename Operation>
void ApplyNumbers(tNoxScriptItem& target, const tNoxScriptNumberValue& a, const tNoxScriptNumberValue& b) {
    if (a.IsInteger && b.IsInteger)
        opwrite::Store(target, Operation::Integers(a.Integer, b.Integer));
    else
        opwrite::Store(target, Operation::Floats(a.AsFloat(), b.AsFloat()));
}
template <typename Operation>
void ApplyNumber(tNoxScriptItem& target, const tNoxScriptNumberValue& a) {
    if (a.IsInteger)
        opwrite::Store(target, Operation::Integer(a.Integer));
    else
        opwrite::Store(target, Operation::Float(a.Float));
}

// Make.operator()<L, R>() for every pair of Count ways, indexed
// L * Count + R: the routine tables of the families.
template <size_t Count, typename Make>
constexpr auto NoxScriptPairTable(Make make) {
    return [&make]<size_t... I>(std::index_sequence<I...>) {
        return std::array{make.template operator()<I / Count, I % Count>()...};
    }
    (std::make_index_sequence<Count * Count>());
}

// ---- binary families -----------------------------------------------------------------

template <typename Operation>
struct tNoxScriptBinaryFamilies {
    using Node = tNoxScriptBinaryOp;

    template <typename LeftWay, typename RightWay>
    static auto IntegerOutcome(Node& node, tNoxScriptState& state) {
        const int64_t left = LeftWay::Read(node.Left, node.LeftHolder, state);
        const int64_t right = RightWay::Read(node.Right, node.RightHolder, state);
        return Operation::Integers(left, right);
    }

    template <typename LeftWay, typename RightWay, typename Writer>
    static tNoxScriptItem* Integer(void* data, tNoxScriptState& state) {
        Node& node = *static_cast<Node*>(data);
        Writer::Write(node, IntegerOutcome<LeftWay, RightWay>(node, state));
        return node.ResultItem();
    }

    // A comparison's Integer answering its truth, nothing written.
    template <typename LeftWay, typename RightWay>
    static bool IntegerTest(void* data, tNoxScriptState& state) {
        return IntegerOutcome<LeftWay, RightWay>(*static_cast<Node*>(data), state);
    }

    // Integer as a statement: the outcome written, nothing answered.
    template <typename LeftWay, typename RightWay>
    static tNoxScriptItem* IntegerStatement(void* data, tNoxScriptState& state) {
        Integer<LeftWay, RightWay, opwrite::Sized>(data, state);
        return nullptr;
    }

    // Extended floats. A left side that runs nothing is read once the right
    // one has run, so a call on the right that changes the left variable is
    // seen.
    template <typename LeftWay, typename RightWay>
    static auto FloatOutcome(Node& node, tNoxScriptState& state) {
        if constexpr (LeftWay::kRuns) {
            const auto left = LeftWay::Fetch(node.Left, node.LeftHolder, state);
            const long double right = RightWay::Read(node.Right, node.RightHolder, state);
            return Operation::Floats(LeftWay::Widen(left), right);
        } else {
            const long double right = RightWay::Read(node.Right, node.RightHolder, state);
            return Operation::Floats(LeftWay::Read(node.Left, node.LeftHolder, state), right);
        }
    }

    // The outcome written into the result's storage.
    template <typename LeftWay, typename RightWay>
    static tNoxScriptItem* Float(void* data, tNoxScriptState& state) {
        Node& node = *static_cast<Node*>(data);
        opwrite::Poke(node.ResultData, FloatOutcome<LeftWay, RightWay>(node, state));
        return node.ResultItem();
    }

    // Float answering the outcome, nothing written.
    template <typename LeftWay, typename RightWay>
    static long double FloatValue(void* data, tNoxScriptState& state) {
        return FloatOutcome<LeftWay, RightWay>(*static_cast<Node*>(data), state);
    }

    // A comparison's Float answering its truth, nothing written.
    template <typename LeftWay, typename RightWay>
    static bool FloatTest(void* data, tNoxScriptState& state) {
        return FloatOutcome<LeftWay, RightWay>(*static_cast<Node*>(data), state);
    }

    // Both operands run; tests integer representation on every run. The
    // left side is read when Read says (tNoxScriptLeftRead).
    template <tNoxScriptLeftRead Read>
    static tNoxScriptItem* Numbers(void* data, tNoxScriptState& state) {
        Node& node = *static_cast<Node*>(data);
        tNoxScriptNumberValue left;
        if constexpr (Read == tNoxScriptLeftRead::Element) {
            auto& element = static_cast<tNoxScriptOpArrayITEM&>(*node.Left);
            const tNoxScriptOpArrayITEM::tSelection selection = element.Select(state);
            const tNoxScriptNumberValue right = ReadNumberValue(*node.Right->Eval(state));
            left = ReadNumberValue(*element.Reaim(selection));
            ApplyNumbers<Operation>(*node.ResultItem(), left, right);
            return node.ResultItem();
        }
        if constexpr (Read == tNoxScriptLeftRead::First) left = ReadNumberValue(*node.Left->Eval(state));
        const tNoxScriptNumberValue right = ReadNumberValue(*node.Right->Eval(state));
        if constexpr (Read == tNoxScriptLeftRead::Last) left = ReadNumberValue(*node.Left->Eval(state));
        ApplyNumbers<Operation>(*node.ResultItem(), left, right);
        return node.ResultItem();
    }

    // The same order for texts. A left side that runs code has its text
    // kept apart while a right side that runs code runs. With LeftJoined the
    // left side is a join of this family whose result nobody else reads: its
    // text is taken over rather than copied, so that a chain of joins costs
    // time and memory linear in its result.
    template <tNoxScriptLeftRead Read, bool LeftJoined>
    static tNoxScriptItem* Strings(void* data, tNoxScriptState& state) {
        Node& node = *static_cast<Node*>(data);
        if constexpr (LeftJoined) {
            std::string* taken = static_cast<tNoxScriptString*>(node.Left->Eval(state))->TextCell();
            std::string* into = static_cast<tNoxScriptString*>(node.ResultItem())->TextCell();
            if (node.Right->NeedsEvaluation()) {
                std::string kept = std::move(*taken);
                const std::string_view right =
                    static_cast<tNoxScriptString*>(node.Right->Eval(state))->ViewText();
                JoinInto(node, kept, right);
                *into = std::move(kept);
            } else {
                *into = std::move(*taken);
                JoinInto(node, *into, static_cast<tNoxScriptString*>(node.Right)->ViewText());
            }
            return node.ResultItem();
        }
        std::string_view left;
        std::string kept;
        tNoxScriptOpArrayITEM::tSelection selection;
        if constexpr (Read == tNoxScriptLeftRead::First) {
            left = static_cast<tNoxScriptString*>(node.Left->Eval(state))->ViewText();
            if (node.Right->NeedsEvaluation()) {
                kept.assign(left);
                left = kept;
            }
        }
        if constexpr (Read == tNoxScriptLeftRead::Element)
            selection = static_cast<tNoxScriptOpArrayITEM*>(node.Left)->Select(state);
        const std::string_view right = static_cast<tNoxScriptString*>(node.Right->Eval(state))->ViewText();
        if constexpr (Read == tNoxScriptLeftRead::Last)
            left = static_cast<tNoxScriptString*>(node.Left->Eval(state))->ViewText();
        if constexpr (Read == tNoxScriptLeftRead::Element)
            left = static_cast<tNoxScriptString*>(
                       static_cast<tNoxScriptOpArrayITEM*>(node.Left)->Reaim(selection))
                       ->ViewText();
        if constexpr (requires { Operation::kJoinsStrings; })
            if (left.size() + right.size() > kNoxScriptMaxValueBytes)
                RaiseRuntimeError(secIncorrectValue, &node);
        opwrite::Store(*node.ResultItem(), Operation::Strings(left, right));
        return node.ResultItem();
    }

    // Appends Right to Text, within the value cap.
    static void JoinInto(const Node& node, std::string& text, std::string_view right) {
        if (text.size() + right.size() > kNoxScriptMaxValueBytes) RaiseRuntimeError(secIncorrectValue, &node);
        text.append(right);
    }

    // The kind routines by when the left side is read; for texts also
    // whether it is a join whose text may be taken over.
    static tNoxScriptEvalRoutine NumberKind(tNoxScriptLeftRead leftRead) {
        switch (leftRead) {
        case tNoxScriptLeftRead::First: return &Numbers<tNoxScriptLeftRead::First>;
        case tNoxScriptLeftRead::Last: return &Numbers<tNoxScriptLeftRead::Last>;
        case tNoxScriptLeftRead::Element: break;
        }
        return &Numbers<tNoxScriptLeftRead::Element>;
    }
    static tNoxScriptEvalRoutine StringKind(tNoxScriptLeftRead leftRead, bool leftJoined) {
        if constexpr (requires { Operation::kJoinsStrings; })
            if (leftJoined) return &Strings<tNoxScriptLeftRead::First, true>;
        switch (leftRead) {
        case tNoxScriptLeftRead::First: return &Strings<tNoxScriptLeftRead::First, false>;
        case tNoxScriptLeftRead::Last: return &Strings<tNoxScriptLeftRead::Last, false>;
        case tNoxScriptLeftRead::Element: break;
        }
        return &Strings<tNoxScriptLeftRead::Element, false>;
    }
    // Whether Routine joins two texts: one of this family's string kind
    // routines, for an operation that joins.
    static bool IsJoin(tNoxScriptEvalRoutine routine) {
        if constexpr (requires { Operation::kJoinsStrings; })
            return routine == &Strings<tNoxScriptLeftRead::First, false> ||
                   routine == &Strings<tNoxScriptLeftRead::Last, false> ||
                   routine == &Strings<tNoxScriptLeftRead::Element, false> ||
                   routine == &Strings<tNoxScriptLeftRead::First, true>;
        return false;
    }

    static tNoxScriptItem* Booleans(void* data, tNoxScriptState& state) {
        Node& node = *static_cast<Node*>(data);
        const bool left = static_cast<tNoxScriptBoolean*>(node.Left->Eval(state))->GetValue() != 0;
        const bool right = static_cast<tNoxScriptBoolean*>(node.Right->Eval(state))->GetValue() != 0;
        opwrite::Store(*node.ResultItem(), Operation::Booleans(left, right));
        return node.ResultItem();
    }

    // Result through its setter, both operands run.
    static tNoxScriptEvalRoutine BySetter() {
        return &Integer<opread::Evaluated, opread::Evaluated, opwrite::Setter>;
    }
    // Result storage written; each side read by its way of opread::WayIndex.
    static tNoxScriptEvalRoutine Integers(size_t leftWay, size_t rightWay) {
        static constexpr auto table =
            NoxScriptPairTable<opread::kWayCount>([]<size_t L, size_t R>() -> tNoxScriptEvalRoutine {
                return &Integer<opread::Way<L>, opread::Way<R>, opwrite::Direct>;
            });
        return table[leftWay * opread::kWayCount + rightWay];
    }
    // Make.operator()<L, R>() for every pair of float ways, none for two
    // integer ways: those pairs never reach the float routines.
    template <typename Routine, typename Make>
    static constexpr auto FloatPairTable(Make make) {
        return NoxScriptPairTable<opread::kFloatWayCount>([&make]<size_t L, size_t R>() -> Routine {
            if constexpr (opread::IsIntegerFloatWay(L) && opread::IsIntegerFloatWay(R))
                return nullptr;
            else
                return make.template operator()<L, R>();
        });
    }
    // Each side read by its way of opread::FloatWayIndex.
    static tNoxScriptEvalRoutine Floats(size_t leftWay, size_t rightWay) {
        static constexpr auto table = FloatPairTable<tNoxScriptEvalRoutine>(
            []<size_t L, size_t R>() { return &Float<opread::FloatWay<L>, opread::FloatWay<R>>; });
        return table[leftWay * opread::kFloatWayCount + rightWay];
    }
    static tNoxScriptFloatRoutine FloatValues(size_t leftWay, size_t rightWay) {
        static constexpr auto table = FloatPairTable<tNoxScriptFloatRoutine>(
            []<size_t L, size_t R>() { return &FloatValue<opread::FloatWay<L>, opread::FloatWay<R>>; });
        return table[leftWay * opread::kFloatWayCount + rightWay];
    }
    static tNoxScriptTestRoutine FloatTests(size_t leftWay, size_t rightWay) {
        static constexpr auto table = FloatPairTable<tNoxScriptTestRoutine>(
            []<size_t L, size_t R>() { return &FloatTest<opread::FloatWay<L>, opread::FloatWay<R>>; });
        return table[leftWay * opread::kFloatWayCount + rightWay];
    }
    static tNoxScriptTestRoutine IntegerTests(size_t leftWay, size_t rightWay) {
        static constexpr auto table =
            NoxScriptPairTable<opread::kWayCount>([]<size_t L, size_t R>() -> tNoxScriptTestRoutine {
                return &IntegerTest<opread::Way<L>, opread::Way<R>>;
            });
        return table[leftWay * opread::kWayCount + rightWay];
    }
    // The same answering nothing: the outcome is written once both sides
    // are read, so an assignment may aim it at its own target even when the
    // sides run code.
    static tNoxScriptEvalRoutine IntegerStatements(size_t leftWay, size_t rightWay) {
        static constexpr auto table =
            NoxScriptPairTable<opread::kWayCount>([]<size_t L, size_t R>() -> tNoxScriptEvalRoutine {
                return &IntegerStatement<opread::Way<L>, opread::Way<R>>;
            });
        return table[leftWay * opread::kWayCount + rightWay];
    }
    // No calls at all: both storages read through their holders.
    static tNoxScriptEvalRoutine Direct(int32_t leftStorage, int32_t rightStorage) {
        static constexpr auto table =
            NoxScriptPairTable<7>([]<size_t L, size_t R>() -> tNoxScriptEvalRoutine {
                return &Integer<opread::Storage<L>, opread::Storage<R>, opwrite::Direct>;
            });
        return table[static_cast<size_t>(leftStorage * 7 + rightStorage)];
    }
    static tNoxScriptEvalRoutine DirectStatement(int32_t leftStorage, int32_t rightStorage) {
        static constexpr auto table =
            NoxScriptPairTable<7>([]<size_t L, size_t R>() -> tNoxScriptEvalRoutine {
                return &IntegerStatement<opread::Storage<L>, opread::Storage<R>>;
            });
        return table[static_cast<size_t>(leftStorage * 7 + rightStorage)];
    }
};

// ---- unary families ----------------------------------------------------------------

template <typename Operation>
struct tNoxScriptUnaryFamilies {
    using Node = tNoxScriptUnaryOp;

    template <typename Way, typename Writer>
    static tNoxScriptItem* Integer(void* data, tNoxScriptState& state) {
        Node& node = *static_cast<Node*>(data);
        Writer::Write(node, Operation::Integer(Way::Read(node.Operand, node.OperandHolder, state)));
        return node.ResultItem();
    }

    template <bool Evaluate>
    static tNoxScriptItem* Numbers(void* data, tNoxScriptState& state) {
        Node& node = *static_cast<Node*>(data);
        tNoxScriptItem* operand = node.Operand;
        if constexpr (Evaluate) operand = operand->Eval(state);
        ApplyNumber<Operation>(*node.ResultItem(), ReadNumberValue(*operand));
        return node.ResultItem();
    }

    // The pairs below are chosen by whether the operand needs evaluation.
    static tNoxScriptEvalRoutine NumberKind(bool needsEval) {
        return needsEval ? &Numbers<true> : &Numbers<false>;
    }
    static tNoxScriptEvalRoutine BySetter(bool needsEval) {
        return needsEval ? &Integer<opread::Evaluated, opwrite::Setter>
                         : &Integer<opread::Variable, opwrite::Setter>;
    }
    // Result storage written, the operand a signed 8-byte storage read
    // through its holder.
    static tNoxScriptEvalRoutine HeldInt64(bool needsEval) {
        return needsEval ? &Integer<opread::EvaluatedInt64, opwrite::Direct>
                         : &Integer<opread::Held<int64_t>, opwrite::Direct>;
    }
    static tNoxScriptEvalRoutine DirectResult(bool needsEval) {
        return needsEval ? &Integer<opread::Evaluated, opwrite::Direct>
                         : &Integer<opread::Variable, opwrite::Direct>;
    }
    static tNoxScriptEvalRoutine Direct(int32_t storage) {
        static constexpr auto table = []<size_t... I>(std::index_sequence<I...>) {
            return std::array<tNoxScriptEvalRoutine, sizeof...(I)>{
                &Integer<opread::Storage<I>, opwrite::Direct>...};
        }
        (std::make_index_sequence<7>());
        return table[static_cast<size_t>(storage)];
    }
};

// ---- what the generic routines read -------------------------------------------------

// One operand's value, read (and a text copied) before the next operand runs.
// Kind is vkNone for an empty variant.
struct tNoxScriptOperandValue {
    uint8_t Kind = vkNone;
    tNoxScriptNumberValue Number;
    bool Truth = false;
    const void* Object = nullptr; // the member scope objects compare by
    std::string_view Text;
    std::string KeptText;

    tNoxScriptOperandValue() = default;
    tNoxScriptOperandValue(const tNoxScriptOperandValue&) = delete;
    tNoxScriptOperandValue& operator=(const tNoxScriptOperandValue&) = delete;
};

// Runs Operand and reads its value, a variant standing for what it holds. A
// missing result raises run-time 16 at Node. With KeepText the text is
// copied, because more script code runs before it is used.
void ReadOperandValue(const tNoxScriptItem& node, tNoxScriptItem& operand, tNoxScriptState& state,
                      bool keepText, tNoxScriptOperandValue& value);
// The same for Item, what an operand answered.
void ReadItemValue(const tNoxScriptItem& node, tNoxScriptItem* item, bool keepText,
                   tNoxScriptOperandValue& value);

// Both operands of Node read in the order of the kind routines: a left side
// that runs code first, its text kept while a right side that runs code
// runs; a left variable once the right side has run; a left element
// (LeftElementLate) selected first and read once the right side has run.
void ReadOperandValues(const tNoxScriptBinaryOp& node, tNoxScriptState& state, tNoxScriptOperandValue& left,
                       tNoxScriptOperandValue& right);

} // namespace velmoran
