#include "reductions/CutPool.h"

#include "reductions/STPCut.h"

// The one pool the system uses.
template class CutPool<STPCut>;
