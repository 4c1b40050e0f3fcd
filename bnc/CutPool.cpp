#include "bnc/CutPool.h"

#include "bnc/STPCut.h"

// The one pool the system uses.
template class CutPool<STPCut>;
