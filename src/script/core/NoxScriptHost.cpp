/*
 * Runs native routines as script functions, procedures and setters. A call moves its arguments
 * into the parameter variables of a signature that the registered node shares with its call-site
 * clones, runs the native code and answers the node's own result item. Check must come before a
 * checked run, because it picks the evaluator: Evaluate for calls with defaults or an assigned
 * value, RunChecked for complete calls, or the typed routine of a number entry. Evaluate,
 * RunChecked and RunHost fill passed_ and then meet in RunCode. The functions at the end build the
 * signature and the first node around it.
 */
#include "script/core/NoxScriptHost.h"

#include "script/core/NoxScriptError.h"
#include "script/core/NoxScriptNativeCall.h"
#include "script/core/NoxScriptState.h"
#include "script/core/NoxScriptVariable.h"

#include <cstring>
#include <stdexcept>

namespace velmoran {

// The signature is held by shared pointer, so copying a node copies neither the parameter
// variables nor the defaults; what a node keeps for itself is its passed items and its plans.
tNoxScriptHostFunction::tNoxScriptHostFunction(std::shared_ptr<tNoxScriptHostSignature> signature)
    : signature_(std::move(signature)) {}

// The count depends on the bound name alone; a node whose signature has no name counts as nameless
// even when its Text is set.
int32_t tNoxScriptHostFunction::NameCount() const { return signature_->Name.empty() ? 0 : 1; }

// A member renamed by ALIAS or END ... DIRECT answers to its new name, the
// node's own text; a fresh member to the name it was bound under.
std::string tNoxScriptHostFunction::GetName(int32_t index) const {
    // There is just the one alias, so another index goes to the base, which raises
    // std::invalid_argument.
    if (index != 0) return tNoxScriptFunction::GetName(index);
    return Text.empty() ? signature_->Name : Text;
}

// The last parameter of a setter receives the assigned value and is not written among the
// arguments. BuildParams refuses a setter without parameters, so the result cannot fall below 0.
int32_t tNoxScriptHostFunction::IndexParamCount() const {
    const auto count = static_cast<int32_t>(signature_->Params.size());
    return signature_->IsSetter ? count - 1 : count;
}

// The minimum is the number of parameters before the first default. With three parameters of which
// the last has a default, the loop stops at index 2 and the range is 2 to 3.
void tNoxScriptHostFunction::GetParamRange(int32_t /*index*/, int32_t& min, int32_t& max) const {
    max = IndexParamCount();
    min = 0;
    // Defaults are right-aligned: the required parameters come first.
    while (min < max && signature_->Params[min].Default == nullptr) ++min;
}

tNoxScriptAccessFlags tNoxScriptHostFunction::GetAccessFlags(int32_t /*index*/) const {
    return signature_->Access;
}

// Checks through the base, then chooses how this call site will run. Everything planned by an
// earlier check is dropped first, since the plans point into arguments that may have been replaced
// since.
bool tNoxScriptHostFunction::Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) {
    const bool answer = tNoxScriptFunction::Check(state, resultItem, force);
    CheckHostNativeFrame(*this);
    resultItem = ResultItem();
    // Every argument given and no assigned value: the checked run needs no
    // defaults and sizes nothing per call.
    const tNoxScriptHostSignature& signature = *signature_;
    numberArguments_.clear();
    resultData_ = nullptr;
    plannedCount_ = 0;
    typed_ = false;
    if (!signature.IsSetter && ParamCount() == static_cast<int32_t>(signature.Params.size())) {
        // Sized here because RunChecked stores into passed_ by index without sizing it.
        passed_.assign(signature.Params.size(), nullptr);
        PlanArguments();
        // Set before the number plan is tried, so that it stays in force when PlanNumberArguments
        // answers false.
        SetEvaluator<&tNoxScriptHostFunction::RunChecked>(this);
        typed_ = signature.Numbers != nullptr && PlanNumberArguments(state);
        if (typed_) {
            // One argument that has to be evaluated is enough to need the Typed routine; the
            // in-place one is chosen when none does.
            bool evaluates = false;
            for (const tNoxScriptNumberArgument& argument : numberArguments_) evaluates |= argument.Evaluate;
            SetEvaluator(evaluates ? signature.Numbers->Typed
                                   : signature.Numbers->TypedInPlace(numberArguments_.data()),
                         this);
        }
    } else {
        // A setter or a call relying on defaults falls back to the general path, so an evaluator
        // left by an earlier check must go as well.
        plan_.clear();
        ResetEvaluator();
    }
    return answer;
}

namespace {

// The storage a plain number reads from, when the bytes alone carry it.
bool NumberStorage(const tNoxScriptVariable& variable, tNoxScriptStorage& storage) {
    // Arrays, variants and variables without a static type are refused, because their bytes alone
    // do not tell the value.
    if (variable.ValueKind != vkNumber || variable.IsArray() || !variable.HasStaticType()) return false;
    if (!variable.GetStorage(storage)) return false;
    const bool numeric =
        storage.TypeCode == tcSigned || storage.TypeCode == tcUnsigned || storage.TypeCode == tcFloat;
    // Either a fixed address or a holder, a cell containing the address, will do; the caller must
    // handle both.
    return numeric && storage.Width > 0 && (storage.Address != nullptr || storage.Holder != nullptr);
}

} // namespace

// Decides per argument how RunChecked passes it: evaluate it, take the variable directly, or copy
// its bytes. Needs one argument for each parameter, which Check has established.
void tNoxScriptHostFunction::PlanArguments() {
    const tNoxScriptHostSignature& signature = *signature_;
    plan_.assign(signature.Params.size(), {});
    for (size_t index = 0; index < plan_.size(); ++index) {
        tArgumentPlan& plan = plan_[index];
        const tNoxScriptHostParam& param = signature.Params[index];
        tNoxScriptItem* argument = GetParamItem(static_cast<int32_t>(index));
        plan.ByValue = param.Mode == pmAuto || param.Mode == pmByValue;
        // A variable evaluates to itself: it is passed without the call.
        // (A variant evaluates to what it holds.)
        if (argument == nullptr || argument->NeedsEvaluation() || !argument->HasDefaultEvaluator() ||
            argument->ValueKind == vkVariant || AsVariable(*argument) == nullptr)
            continue;
        // A plan with Variable set makes RunChecked skip EvalParam for this argument.
        plan.Variable = const_cast<tNoxScriptVariable*>(AsVariable(*argument));
        tNoxScriptStorage from;
        tNoxScriptStorage to;
        // The same stored type on both sides: the value is its bytes.
        if (plan.ByValue && plan.Variable != param.Variable.get() && NumberStorage(*plan.Variable, from) &&
            NumberStorage(*param.Variable, to) && to.Holder == nullptr && to.Address != nullptr &&
            from.TypeCode == to.TypeCode && from.Width == to.Width) {
            // With a holder the address is read again at each run, since the storage it names may
            // change between calls; Source then stays null.
            plan.SourceHolder = from.Holder;
            plan.Source = from.Holder == nullptr ? from.Address : nullptr;
            // A Target that is not null is what marks the byte copy for RunChecked. For two 4-byte
            // signed integers Width is 4 and no conversion takes place; a 4-byte source for an
            // 8-byte parameter leaves Target null and goes through Assign.
            plan.Target = to.Address;
            plan.Width = to.Width;
        }
    }
}

namespace {

// A number entry's parameter: by value its variable, by address the number
// passed (a variant standing for its content); 16 at the call otherwise.
const tNoxScriptNumber& PassedOrParamNumber(const tNoxScriptHostFunction& call, int32_t index) {
    // at() raises std::out_of_range for an index outside the signature.
    const tNoxScriptHostParam& param = call.Signature().Params.at(static_cast<size_t>(index));
    const tNoxScriptItem* item = param.Variable.get();
    if (param.Mode != pmAuto && param.Mode != pmByValue) {
        item = call.PassedItem(index);
        if (item != nullptr && item->ValueKind == vkVariant)
            item = static_cast<const tNoxScriptVariable*>(item)->HeldVariable();
    }
    // Also catches a missing passed item and a variant that holds nothing; the cast below relies
    // on this kind check.
    if (item == nullptr || item->ValueKind != vkNumber) RaiseCallError(call, secIncompatibleTypes);
    return static_cast<const tNoxScriptNumber&>(*item);
}

// The storage type a parameter or result of a number entry must have for
// the typed routine: Double or Int64.
bool HasEntryType(const tNoxScriptVariable& variable, bool floating) {
    // Width and type code must both fit: a 4-byte float or an unsigned 8-byte integer is refused,
    // as its bytes could not be read as Double or Int64.
    void* address = nullptr;
    int32_t width = 0;
    uint8_t typeCode = tcNone;
    if (variable.ValueKind != vkNumber || !IsPlainVariable(variable) ||
        !GetVariableStorage(variable, address, width, typeCode) || width != 8)
        return false;
    return floating ? typeCode == tcFloat : typeCode == tcSigned;
}

} // namespace

// Prepares the typed call of a number entry. The arguments are gathered in a local vector, so each
// early false leaves numberArguments_ empty and the call on RunChecked.
bool tNoxScriptHostFunction::PlanNumberArguments(tNoxScriptState& state) {
    const tNoxScriptHostSignature& signature = *signature_;
    const tNoxScriptNumberEntry& entry = *signature.Numbers;
    const auto count = static_cast<int32_t>(signature.Params.size());
    tNoxScriptItem* result = ResultItem();
    if (entry.ParamCount != count || result == nullptr || result->ValueKind != vkNumber) return false;
    const tNoxScriptVariable* resultValue = AsVariable(*result);
    if (resultValue == nullptr) return false;
    std::vector<tNoxScriptNumberArgument> arguments(static_cast<size_t>(count));
    for (int32_t index = 0; index < count; ++index) {
        tNoxScriptNumberArgument& argument = arguments[static_cast<size_t>(index)];
        const tNoxScriptHostParam& param = signature.Params[static_cast<size_t>(index)];
        tNoxScriptItem* node = GetParamItem(index);
        if (node == nullptr) return false;
        argument.ByValue = param.Mode == pmAuto || param.Mode == pmByValue;
        // A by-value parameter of another type converts on the way in; a
        // by-reference one may be written back.
        if (param.Mode == pmByRef) return false;
        if (argument.ByValue && !HasEntryType(*param.Variable, entry.FloatParams[index])) return false;
        argument.Node = node;
        // The typed routine keeps this number pointer from the check on, so an argument without a
        // fixed number result rules the typed call out.
        argument.Number = NoxScriptFixedNumberResult(state, *node, argument.Evaluate);
        if (argument.Number == nullptr) return false;
    }
    // The cells point into the vector's final place.
    numberArguments_ = std::move(arguments);
    plannedCount_ = numberArguments_.size();
    for (tNoxScriptNumberArgument& argument : numberArguments_) argument.FindStorage();
    resultData_ = nullptr;
    void* address = nullptr;
    int32_t width = 0;
    uint8_t typeCode = tcNone;
    // A number result of another storage type does not spoil the plan: resultData_ just stays null
    // and the answer is still true.
    if (HasEntryType(*resultValue, entry.FloatResult) &&
        GetVariableStorage(*resultValue, address, width, typeCode))
        resultData_ = address;
    return true;
}

// A by-value argument was already converted when it was assigned to the parameter; one passed by
// address is converted here, from the caller's own number.
template <>
int64_t NoxScriptHostParamValue<int64_t>(const tNoxScriptHostFunction& call, int32_t index) {
    return PassedOrParamNumber(call, index).GetInt64();
}

template <>
double NoxScriptHostParamValue<double>(const tNoxScriptHostFunction& call, int32_t index) {
    const tNoxScriptNumber& number = PassedOrParamNumber(call, index);
    // Integers are read as Int64 first and then widened, so they do not pass through the
    // floating-point getter.
    return number.IsInteger() ? static_cast<double>(number.GetInt64())
                              : RoundToFloat<double>(number.GetFloat());
}

// The common end of each path that goes through passed_: that vector must be filled and the
// by-value parameters assigned before it is called. The native code leaves its answer in the
// result item, which is null for a procedure.
tNoxScriptItem* tNoxScriptHostFunction::RunCode(tNoxScriptState& state) {
    // The call node is recorded where RaiseCallError of the host looks, and
    // the previous one restored however the call ends (calls nest).
    struct tSlotGuard {
        tNoxScriptFunction** slot;
        tNoxScriptFunction* previous;
        ~tSlotGuard() { *slot = previous; }
    } guard{CallSlotRef, *CallSlotRef};
    *CallSlotRef = this;
    const tNoxScriptHostSignature& signature = *signature_;
    if (signature.Code != nullptr) signature.Code(signature.Instance, *this, state);
    return ResultItem();
}

// Follows the plan made by Check, left to right, without looking for defaults or an assigned
// value. The plan's pointers hold only as long as the checked arguments stay in place.
tNoxScriptItem* tNoxScriptHostFunction::RunChecked(tNoxScriptState& state) {
    const tNoxScriptHostSignature& signature = *signature_;
    const size_t count = signature.Params.size();
    // Arguments added after the check take the general path.
    if (static_cast<size_t>(ParamCount()) != count || plan_.size() != count) return Evaluate(state);
    for (size_t index = 0; index < count; ++index) {
        const tArgumentPlan& plan = plan_[index];
        const auto at = static_cast<int32_t>(index);
        if (plan.Target != nullptr) {
            // The holder is followed at the moment of the call. If it yields null, the argument is
            // not copied but takes the ordinary way below through Assign.
            const void* source = plan.SourceHolder != nullptr ? *plan.SourceHolder : plan.Source;
            if (source != nullptr) {
                // Recorded although the bytes are copied, so that PassedItem answers the caller's
                // variable on this path too.
                passed_[index] = plan.Variable;
                std::memcpy(plan.Target, source, static_cast<size_t>(plan.Width));
                continue;
            }
        }
        tNoxScriptItem* item = plan.Variable != nullptr ? plan.Variable : EvalParam(state, at);
        if (item == nullptr) RaiseError(secNotEnoughParameters, this);
        passed_[index] = item;
        tNoxScriptVariable* variable = signature.Params[index].Variable.get();
        // A parameter passed to itself needs no assignment. By-address and by-reference arguments
        // are left unconverted and reach the native code through passed_ alone.
        if (plan.ByValue && item != variable && !variable->Assign(*item))
            RaiseError(secIncompatibleTypes, GetParamItem(at));
    }
    return RunCode(state);
}

// The general path, which accepts missing arguments and setters. Each item is recorded in passed_,
// and by-value ones are also converted into their parameter variable.
tNoxScriptItem* tNoxScriptHostFunction::Evaluate(tNoxScriptState& state) {
    const tNoxScriptHostSignature& signature = *signature_;
    passed_.assign(signature.Params.size(), nullptr);
    const auto pass = [&](int32_t index, tNoxScriptItem* item) {
        const tNoxScriptHostParam& param = signature.Params[index];
        passed_[index] = item;
        const bool byValue = param.Mode == pmAuto || param.Mode == pmByValue;
        // The error points at the offending argument, or at the call itself when a default was
        // used and no argument node exists.
        if (byValue && item != param.Variable.get() && !param.Variable->Assign(*item))
            RaiseError(secIncompatibleTypes, GetParamItem(index) != nullptr ? GetParamItem(index) : this);
    };
    const int32_t indexCount = IndexParamCount();
    for (int32_t index = 0; index < indexCount; ++index) {
        // With three parameters and two arguments, index 2 takes Params[2].Default, which is used
        // as it stands without evaluation. A missing argument without a default gives null and
        // raises the error below.
        tNoxScriptItem* item =
            index < ParamCount() ? EvalParam(state, index) : signature.Params[index].Default.get();
        if (item == nullptr) RaiseError(secNotEnoughParameters, this);
        pass(index, item);
    }
    if (signature.IsSetter) {
        tNoxScriptItem* value = nullptr;
        // vkNone accepts a value of any kind; fitting it to the parameter is left to pass, which
        // stores it at indexCount, the last parameter.
        if (!GetAssignedValue(state, value, vkNone)) RaiseError(secIncorrectParameter, this);
        pass(indexCount, value);
    }

    return RunCode(state);
}

// Covers the value parameter of a setter as well. The variable belongs to the signature, so the
// caller must not free it.
tNoxScriptVariable* tNoxScriptHostFunction::DirectParam(int32_t index) const {
    const auto& params = signature_->Params;
    return index >= 0 && index < static_cast<int32_t>(params.size()) ? params[index].Variable.get() : nullptr;
}

// Runs a direct call: the caller has written the values through DirectParam beforehand. Attached
// arguments and defaults are ignored, so a parameter the caller does not write keeps its earlier
// value.
tNoxScriptItem* tNoxScriptHostFunction::RunHost(tNoxScriptState& state) {
    const tNoxScriptHostSignature& signature = *signature_;
    // The values stand in the parameter variables; an entry reading a
    // passed item gets the variable itself. No allocation once sized.
    const size_t count = signature.Params.size();
    if (passed_.size() != count) passed_.resize(count);
    for (size_t index = 0; index < count; ++index) passed_[index] = signature.Params[index].Variable.get();
    return RunCode(state);
}

// The plans are not copied, since they point at the source's own arguments. A source of another
// class leaves the signature unchanged.
void tNoxScriptHostFunction::CopyFrom(const tNoxScriptItem& source) {
    tNoxScriptFunction::CopyFrom(source);
    if (const auto* host = dynamic_cast<const tNoxScriptHostFunction*>(&source))
        signature_ = host->signature_;
}

// Gives a call-site clone the registered node's signature itself, not a copy of it.
void tNoxScriptHostFunction::CopyCallData(const tNoxScriptFunction& source) {
    if (const auto* host = dynamic_cast<const tNoxScriptHostFunction*>(&source))
        signature_ = host->signature_;
}

namespace {

// Moves the templates into parameters; the last one becomes the value of a
// setter with ValueMode and no default.
void BuildParams(tNoxScriptHostSignature& signature,
                 std::vector<std::unique_ptr<tNoxScriptVariable>> templates,
                 std::vector<std::unique_ptr<tNoxScriptVariable>> defaults,
                 const std::vector<tNoxScriptParamMode>& modes, tNoxScriptParamMode valueMode) {
    const auto count = static_cast<int32_t>(templates.size());
    if (signature.IsSetter && count == 0) throw std::invalid_argument("a setter needs a value template");
    const int32_t indexCount = signature.IsSetter ? count - 1 : count;
    const auto defaultCount = static_cast<int32_t>(defaults.size());
    for (int32_t index = 0; index < count; ++index) {
        tNoxScriptHostParam param;
        param.Variable = std::move(templates[index]);
        // A null template is refused here because the calls use Variable without testing it.
        if (param.Variable == nullptr) throw std::invalid_argument("host parameter without a template");
        // A modes list shorter than the parameters is allowed; the rest become pmAuto, which is
        // handled as by value.
        param.Mode = index < static_cast<int32_t>(modes.size()) ? modes[index] : pmAuto;
        // The setter's value takes valueMode even if modes has an entry at its position, and gets
        // no default.
        if (index >= indexCount) {
            param.Mode = valueMode;
        } else {
            // Aligns the defaults to the right. With three index parameters and one default, index
            // 2 gives 2 - (3 - 1) = 0 and takes it, while index 1 gives -1 and stays required. If
            // there are more defaults than parameters, the leading ones go unused.
            const int32_t defaultIndex = index - (indexCount - defaultCount);
            if (defaultIndex >= 0 && defaultIndex < defaultCount)
                param.Default = std::move(defaults[defaultIndex]);
        }
        signature.Params.push_back(std::move(param));
    }
}

// Completes the signature and wraps it in its first node. The instance is kept as a plain pointer,
// so it must outlive the node and its clones.
std::unique_ptr<tNoxScriptHostFunction> MakeNode(std::shared_ptr<tNoxScriptHostSignature> signature,
                                                 tNoxScriptHostRoutine code, tNoxScriptHostInstance instance,
                                                 uint8_t visibility) {
    signature->Code = code;
    signature->Instance = instance.Pointer;
    auto node = std::make_unique<tNoxScriptHostFunction>(signature);
    node->Text = signature->Name;
    node->Visibility = visibility;
    // Aims the call record at the owner's slot, so that RaiseCallError on that object finds the
    // script's call; without an owner the slot reference set at creation stays.
    if (instance.SlotOwner != nullptr) node->CallSlotRef = &instance.SlotOwner->CallSlot;
    return node;
}

} // namespace

std::unique_ptr<tNoxScriptHostFunction>
MakeHostFunction(tNoxScriptState& /*state*/, std::string name, tNoxScriptHostRoutine code,
                 std::vector<std::unique_ptr<tNoxScriptVariable>> templates,
                 std::vector<std::unique_ptr<tNoxScriptVariable>> defaults,
                 std::vector<tNoxScriptParamMode> modes, std::unique_ptr<tNoxScriptVariable> resultTemplate,
                 tNoxScriptHostInstance instance, bool flag, uint8_t visibility) {
    auto signature = std::make_shared<tNoxScriptHostSignature>();
    signature->Name = std::move(name);
    // The flag changes its meaning with the result. With a result template the member is readable,
    // and the flag also allows it as a statement. Without one, false gives a procedure that can
    // only be called and true a setter that can only be written.
    if (resultTemplate != nullptr)
        signature->Access = {true, flag, false};
    else
        signature->Access = {false, !flag, flag};
    signature->IsSetter = resultTemplate == nullptr && flag;
    // The by-value mode concerns a setter's last template alone; functions and procedures take
    // their modes from the list.
    BuildParams(*signature, std::move(templates), std::move(defaults), modes, pmByValue);
    auto node = MakeNode(std::move(signature), code, instance, visibility);
    // The node owns the result, not the signature; a null template leaves it without a result
    // item.
    node->SetResultItem(std::move(resultTemplate));
    return node;
}

// Always builds a setter: it can only stand as the target of an assignment, and its last template
// describes the assigned value.
std::unique_ptr<tNoxScriptHostFunction>
MakeHostProcedure(tNoxScriptState& /*state*/, std::string name, tNoxScriptHostRoutine code,
                  std::vector<std::unique_ptr<tNoxScriptVariable>> templates,
                  std::vector<std::unique_ptr<tNoxScriptVariable>> defaults,
                  std::vector<tNoxScriptParamMode> modes, tNoxScriptHostInstance instance,
                  uint8_t visibility) {
    auto signature = std::make_shared<tNoxScriptHostSignature>();
    signature->Name = std::move(name);
    signature->Access = {false, false, true};
    signature->IsSetter = true;
    // The value goes by address, so the native code finds the assigned item itself in passed_ and
    // the parameter variable is not written, unlike in a setter from MakeHostFunction.
    BuildParams(*signature, std::move(templates), std::move(defaults), modes, pmByAddress);
    return MakeNode(std::move(signature), code, instance, visibility);
}

} // namespace velmoran
