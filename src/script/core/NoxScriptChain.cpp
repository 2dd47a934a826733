/*
 * Runs and checks a long operator chain in a loop, segment by segment. Cut stores a segment and
 * answers the link that must become the leftmost operand of the next one; Close stores the last.
 * Run and Check put each segment's answer into the following link before they enter the segment
 * that reads it. Segments own their links, so links_ holds bare pointers, and a copy has to
 * collect them anew.
 */
#include "script/core/NoxScriptChain.h"

#include <stdexcept>

namespace velmoran {

namespace {

// The links a chain's copy makes, collected while its segments are cloned
// (a chain nested in a segment collects its own, then hands back).
thread_local std::vector<tNoxScriptChainLink*>* clonedLinks = nullptr;

} // namespace

// ---- tNoxScriptChainLink -----------------------------------------------------------------

tNoxScriptItem* tNoxScriptChainLink::Evaluate(tNoxScriptState& /*state*/) { return value_; }

// Answers what the chain or Cut stored last, so the segment before must be checked first.
bool tNoxScriptChainLink::Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) {
    tNoxScriptExpressionItem::Check(state, resultItem, force);
    resultItem = checkResult_;
    return false;
}

void tNoxScriptChainLink::CopyFrom(const tNoxScriptItem& source) {
    tNoxScriptExpressionItem::CopyFrom(source);
    // The pointer is null outside a chain's copy, and the link is then not recorded.
    if (clonedLinks != nullptr) clonedLinks->push_back(this);
}

// ---- tNoxScriptChain ---------------------------------------------------------------------

tNoxScriptChain::~tNoxScriptChain() { Clear(); }

std::unique_ptr<tNoxScriptItem> tNoxScriptChain::Cut(std::unique_ptr<tNoxScriptItem> segment,
                                                     tNoxScriptState& state) {
    auto link = MakeItemAt<tNoxScriptChainLink>(segment.get());
    link->segment_ = segment.get();
    // Checked already: this answers the segment's result without a second check.
    segment->Check(state, link->checkResult_, false);
    // Without a check result the segment's own kind stands in.
    link->ValueKind = link->checkResult_ != nullptr ? link->checkResult_->ValueKind : segment->ValueKind;
    if (segments_.empty()) PlaceAt(segment.get());
    segments_.push_back(std::move(segment));
    // The caller owns the link until it comes back inside the next segment; the pointer kept here
    // relies on that.
    links_.push_back(link.get());
    return link;
}

void tNoxScriptChain::Close(std::unique_ptr<tNoxScriptItem> segment) {
    ValueKind = segment->ValueKind;
    segments_.push_back(std::move(segment));
}

tNoxScriptItem* tNoxScriptChain::Run(tNoxScriptState& state) {
    // Needs at least one segment, or the subtraction wraps; the count test in Check ensures it.
    const size_t last = segments_.size() - 1;
    for (size_t index = 0; index < last; ++index) links_[index]->value_ = segments_[index]->Eval(state);
    return segments_[last]->Eval(state);
}

tNoxScriptItem* tNoxScriptChain::Evaluate(tNoxScriptState& state) { return Run(state); }

bool tNoxScriptChain::Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) {
    tNoxScriptExpressionItem::Check(state, resultItem, force);
    resultItem = nullptr;
    if (segments_.size() != links_.size() + 1) throw std::logic_error("operator chain not closed");
    for (size_t index = 0; index < segments_.size(); ++index) {
        // With three segments, the first two results go into links 0 and 1 and the third to the
        // caller. The order matters, as each segment's link answers the result stored just before.
        tNoxScriptItem*& result = index < links_.size() ? links_[index]->checkResult_ : resultItem;
        segments_[index]->Check(state, result, force);
        if (index < links_.size() && result != nullptr) links_[index]->ValueKind = result->ValueKind;
    }
    ValueKind = segments_.back()->ValueKind;
    SetEvaluator<&tNoxScriptChain::Run>(this);
    Checked = true;
    return false;
}

void tNoxScriptChain::Clear() {
    links_.clear();
    // Last first: each segment's first link refers into the one before.
    while (!segments_.empty()) segments_.pop_back();
    tNoxScriptExpressionItem::Clear();
}

void tNoxScriptChain::CopyFrom(const tNoxScriptItem& source) {
    tNoxScriptExpressionItem::CopyFrom(source);
    const auto* chain = dynamic_cast<const tNoxScriptChain*>(&source);
    // Copying a chain onto itself would clear the very segments to be cloned.
    if (chain == nullptr || chain == this) return;
    Clear();
    for (size_t index = 0; index < chain->segments_.size(); ++index) {
        std::vector<tNoxScriptChainLink*> links;
        std::vector<tNoxScriptChainLink*>* const outer = clonedLinks;
        clonedLinks = &links;
        std::unique_ptr<tNoxScriptItem> copy;
        try {
            copy = chain->segments_[index]->Clone();
        } catch (...) {
            // Restored on failure too, since the pointer would otherwise refer to a local vector
            // that is gone.
            clonedLinks = outer;
            throw;
        }
        clonedLinks = outer;
        // The first segment starts with an ordinary operand and has no link of this chain; each
        // later one has exactly one.
        if (links.size() != (index == 0 ? 0u : 1u))
            throw std::logic_error("operator chain segment lost its link");
        if (index > 0) {
            // The link is tied to the copied predecessor, not to the source's segment, which may
            // be freed earlier.
            links.front()->segment_ = segments_[index - 1].get();
            links_.push_back(links.front());
        }
        segments_.push_back(std::move(copy));
    }
}

} // namespace velmoran
