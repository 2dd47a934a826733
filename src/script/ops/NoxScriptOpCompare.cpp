/*
 * Holds the one instantiation of the comparison template for each of the six operations, which the
 * header declares extern for the code including it.
 */
#include "script/ops/NoxScriptOpCompare.h"

namespace velmoran {

template class tNoxScriptComparisonOp<tNoxScriptEqualOperation>;
template class tNoxScriptComparisonOp<tNoxScriptUnequalOperation>;
template class tNoxScriptComparisonOp<tNoxScriptMoreOperation>;
template class tNoxScriptComparisonOp<tNoxScriptLessOperation>;
template class tNoxScriptComparisonOp<tNoxScriptMoreEqualOperation>;
template class tNoxScriptComparisonOp<tNoxScriptLessEqualOperation>;

} // namespace velmoran
