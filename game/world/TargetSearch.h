#pragma once
// The target search of a seeking missile that holds none: the ships it may take, looked for
// only where one could be taken. Every seeking missile without a target searches in every
// step, and most find nothing in their cone, so the search must not look at every object.
#include <cstdint>

#include "engine/core/Vector3.h"

class Ship;

namespace TargetSearch {

// Of the ships that are not `shooter`, not dead, not of `shooterTeam` and not cloaked, the one
// whose direction from `from` has a cosine with the unit heading `dir` of at least `cone`, and
// whose score (1 - angle / pi) x 800 - distance is the highest above -1e20; of equal scores
// the earlier in the object list. Its id, or 0 for none. The caller holds "Obj_Action".
uint32_t Find(const Math::Vector3& from, const Math::Vector3& dir, float cone, const Ship* shooter,
              int32_t shooterTeam);

}  // namespace TargetSearch
