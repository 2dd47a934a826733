/*
 * Implements the base behaviour of script tree nodes: evaluation dispatch, source location,
 * cloning and parent links, plus the reference and exit-signal items built on it. Running a node
 * goes through its evaluation pointer, which starts at a routine that calls the virtual Evaluate.
 * Copying runs from Clone through NewInstance to CopyFrom, so a derived class supplies only its
 * own fields. Placement reads text and location through a locator that wraps either an item or a
 * token.
 */
#include "script/core/NoxScriptItem.h"

#include "script/core/NoxScriptError.h"

#include <stdexcept>
#include <vector>

namespace velmoran {

// ---- tNoxScriptLocator -----------------------------------------------------

bool tNoxScriptLocator::GetLocation(tNoxScriptLocation& location) const {
    // An item takes precedence over a token; with neither, the location is reset so that the
    // caller never reads stale values.
    if (item_ != nullptr) return item_->GetLocation(location);
    if (token_ != nullptr) return token_->GetLocation(location);
    location = {};
    return false;
}

std::string tNoxScriptLocator::GetText() const {
    if (item_ != nullptr) return item_->GetText();
    if (token_ != nullptr) return token_->GetText();
    return {};
}

// ---- tNoxScriptItem --------------------------------------------------------

tNoxScriptItem::tNoxScriptItem() : EvalCode(&DefaultEvalRoutine), EvalData(this) {}

tNoxScriptItem* tNoxScriptItem::DefaultEvalRoutine(void* data, tNoxScriptState& state) {
    return static_cast<tNoxScriptItem*>(data)->Evaluate(state);
}

// Position, ModuleName and ValueKind survive, so a cleared exit signal is still recognised by its
// kind.
void tNoxScriptItem::Clear() {
    Text.clear();
    Line = -1;
    Column = 0;
    Checked = false;
    ResetEvaluator();
}

bool tNoxScriptItem::GetSpan(int32_t& position, int32_t& length) const {
    // Without a usable span the outputs still get defined values, 1 and 0. Position 5 with Text
    // "abc" gives 5 and 3.
    if (Position <= 0 || Text.empty()) {
        position = 1;
        length = 0;
        return false;
    }
    position = Position;
    length = static_cast<int32_t>(Text.size());
    return true;
}

bool tNoxScriptItem::GetLocation(tNoxScriptLocation& location) const {
    // The token rule has no line token to ask, so the item's own Line and
    // Column always fill in.
    const bool found = GetSpan(location.Position, location.Length);
    location.Line = Line;
    location.Column = Column;
    return found;
}

std::unique_ptr<tNoxScriptItem> tNoxScriptItem::Clone() const {
    std::unique_ptr<tNoxScriptItem> copy = NewInstance();
    const tNoxScriptItem* made = copy.get(); // typeid of a plain pointer's target runs no call
    // A class that inherits NewInstance would yield a base object here; comparing the exact
    // dynamic types catches that before any field is copied.
    if (made == nullptr || typeid(*made) != typeid(*this))
        throw std::logic_error(std::string("item class without NOX_SCRIPT_ITEM_CLASS: ") +
                               typeid(*this).name());
    copy->Text = Text;
    copy->Position = Position;
    copy->ModuleName = ModuleName;
    copy->ValueKind = ValueKind;
    copy->Line = Line;
    copy->Column = Column;
    // Runs last, so an override finds the common fields already filled in.
    copy->CopyFrom(*this);
    return copy;
}

tNoxScriptItem* tNoxScriptItem::Evaluate(tNoxScriptState& /*state*/) { return this; }

void tNoxScriptItem::PlaceAt(tNoxScriptLocator at) {
    if (!at) return;
    if (const tNoxScriptItem* item = at.Item())
        Text = item->Text;
    else
        Text = at.GetText();
    tNoxScriptLocation location;
    // The answer is ignored on purpose of placement: an item with no span, under the base GetSpan,
    // still gives its Line and Column, and Position becomes 1.
    at.GetLocation(location);
    Position = location.Position;
    Column = location.Column;
    Line = location.Line;
}

std::unique_ptr<tNoxScriptItem> tNoxScriptItem::NewInstanceAt(tNoxScriptLocator at) const {
    std::unique_ptr<tNoxScriptItem> item = NewInstance();
    tNoxScriptLocation location;
    item->PlaceAt(at && at.GetLocation(location) ? at : tNoxScriptLocator(this));
    return item;
}

bool tNoxScriptItem::Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool /*force*/) {
    resultItem = nullptr;
    ModuleName = NoxScriptStateModuleName(state);
    return false;
}

int32_t tNoxScriptItem::PrepareDirect(tNoxScriptState& /*state*/) { return -1; }

bool tNoxScriptItem::Assign(const tNoxScriptItem& source) {
    // Assigning an item to itself skips the copy but still answers true; an unsuitable class
    // leaves this item untouched.
    if (!ClassIncludes(source)) return false;
    if (&source != this) CopyFrom(source);
    return true;
}

void tNoxScriptItem::CopyFrom(const tNoxScriptItem& /*source*/) {}

std::unique_ptr<tNoxScriptItem> tNoxScriptItem::NewInstance() const {
    return std::make_unique<tNoxScriptItem>();
}

bool tNoxScriptItem::ClassIncludes(const tNoxScriptItem& /*item*/) const { return true; }

std::unique_ptr<tNoxScriptItem> tNoxScriptItem::CloneAt(const tNoxScriptItem& item, tNoxScriptLocator at) {
    std::unique_ptr<tNoxScriptItem> copy = item.Clone();
    copy->PlaceAt(at);
    if (item.Line >= 0) copy->Line = item.Line;
    return copy;
}

void tNoxScriptItem::TakeLocation(tNoxScriptItem& item, const tNoxScriptItem& node) {
    item.Position = node.Position;
    item.Column = node.Column;
    item.Line = node.Line;
    item.Text = node.Text;
}

void tNoxScriptItem::FreeItemChain(tNoxScriptItem& item) {
    // The whole chain is collected before anything is deleted, since each step reads the parent
    // link of an item that must still exist. A loop therefore raises while every item and link is
    // intact.
    std::vector<tNoxScriptItem*> chain;
    for (tNoxScriptItem* parent = item.parent_; parent != nullptr; parent = parent->parent_) {
        for (tNoxScriptItem* seen : chain)
            if (seen == parent) throw std::logic_error("FreeItemChain: the parent chain is a loop");
        chain.push_back(parent);
    }
    item.parent_ = nullptr;
    for (tNoxScriptItem* parent : chain) {
        parent->parent_ = nullptr;
        delete parent;
    }
}

// ---- tNoxScriptItemRef -----------------------------------------------------

tNoxScriptItemRef::~tNoxScriptItemRef() {
    if (owned_) delete target_;
}

void tNoxScriptItemRef::SetTarget(tNoxScriptItem* target, bool owned) {
    // Setting the same target again frees nothing and only changes the ownership flag.
    if (owned_ && target_ != target) delete target_;
    target_ = target;
    owned_ = owned;
}

tNoxScriptItem* tNoxScriptItemRef::ReleaseTarget() {
    tNoxScriptItem* target = target_;
    target_ = nullptr;
    owned_ = false;
    return target;
}

void tNoxScriptItemRef::CopyFrom(const tNoxScriptItem& source) {
    const auto* ref = dynamic_cast<const tNoxScriptItemRef*>(&source);
    if (ref == nullptr || ref == this) return;
    if (ref->owned_ && ref->target_ != nullptr)
        SetTarget(ref->target_->Clone().release(), true);
    else
        SetTarget(ref->target_, false);
}

// ---- tNoxScriptItemExit ----------------------------------------------------

tNoxScriptItemExit::tNoxScriptItemExit() { ValueKind = vkExit; }

void tNoxScriptItemExit::SetValueItem(std::unique_ptr<tNoxScriptItem> item) {
    valueExpression_ = std::move(item);
    // The old value may belong to the expression just freed, so it must not outlive it.
    Value = nullptr;
}

bool tNoxScriptItemExit::LeavesScript() const {
    // Types are compared exactly, so a class derived from ENoxScriptError does not count.
    return TargetClass == nullptr || *TargetClass == typeid(ENoxScriptError);
}

tNoxScriptItem* tNoxScriptItemExit::Evaluate(tNoxScriptState& state) {
    // Eval rather than Evaluate, so that a routine installed on the expression is used. Without an
    // expression, Value stays as it was.
    if (valueExpression_) Value = valueExpression_->Eval(state);
    return this;
}

void tNoxScriptItemExit::Clear() {
    // The base call leaves ValueKind alone, so the item remains an exit signal after its target is
    // dropped.
    tNoxScriptItem::Clear();
    TargetClass = nullptr;
    Value = nullptr;
    valueExpression_.reset();
}

void tNoxScriptItemExit::CopyFrom(const tNoxScriptItem& source) {
    const auto* exit = dynamic_cast<const tNoxScriptItemExit*>(&source);
    if (exit == nullptr || exit == this) return;
    TargetClass = exit->TargetClass;
    // Each signal owns its expression, hence a clone; a source without one also removes the
    // expression held here.
    valueExpression_ = exit->valueExpression_ ? exit->valueExpression_->Clone() : nullptr;
    Value = exit->Value;
}

} // namespace velmoran
