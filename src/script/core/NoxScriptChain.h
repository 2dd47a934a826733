// Long operator chains. "a + b - c + ..." nests to the left, one operator
// node per term, and running, checking or freeing such a tree recurses once
// per node. The expression parser therefore cuts a chain longer than a
// segment into segments that it strings together here: each segment's
// leftmost operand is a link that stands for the segment before it, and the
// chain runs, checks and frees the segments one after another, so that a
// chain of any length nests no deeper than one segment.
#pragma once

#include "script/core/NoxScriptItem.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace velmoran {

class tNoxScriptChain;

// The leftmost operand of a segment after the first: answers, when run or
// checked, what the segment before it answered.
class tNoxScriptChainLink : public tNoxScriptExpressionItem {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptChainLink)

    tNoxScriptItem* Evaluate(tNoxScriptState& state) override;
    bool Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) override;
    void CopyFrom(const tNoxScriptItem& source) override;

    // The segment before, whose result this link alone passes on: an
    // operator may take that result's content over rather than copy it.
    const tNoxScriptItem* Segment() const { return segment_; }

private:
    friend class tNoxScriptChain;
    const tNoxScriptItem* segment_ = nullptr;
    tNoxScriptItem* value_ = nullptr;       // the segment before's last result
    tNoxScriptItem* checkResult_ = nullptr; // and its check result
};

class tNoxScriptChain : public tNoxScriptExpressionItem {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptChain)

    // Operators per segment: deep enough that a chain rarely needs cutting,
    // shallow enough for any stack the engine runs on.
    static constexpr int32_t kSegmentLength = 256;

    ~tNoxScriptChain() override;

    // Takes Segment (checked, with its result) as the next segment and
    // answers the link that starts the one after it.
    std::unique_ptr<tNoxScriptItem> Cut(std::unique_ptr<tNoxScriptItem> segment, tNoxScriptState& state);
    // Takes the last segment, which began with the last link Cut answered.
    void Close(std::unique_ptr<tNoxScriptItem> segment);

    tNoxScriptItem* Evaluate(tNoxScriptState& state) override;
    bool Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) override;
    void Clear() override;
    void CopyFrom(const tNoxScriptItem& source) override;

private:
    tNoxScriptItem* Run(tNoxScriptState& state);

    // In order; links_[i] starts segments_[i + 1].
    std::vector<std::unique_ptr<tNoxScriptItem>> segments_;
    std::vector<tNoxScriptChainLink*> links_;
};

} // namespace velmoran
