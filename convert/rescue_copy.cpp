// The two rules of a rescue's state every part keeps (rescue_copy.h).
#include "convert/rescue_copy.h"

#include <algorithm>

int64_t MissingSectors(const RescueCopy& copy) {
    return std::count(copy.Good, copy.Good + copy.Count, false);
}

void SetSectorState(RescueCopy& copy, int64_t sector, RescueSector state) {
    const RescueSector old = copy.States[sector];
    copy.Untried += (state == RescueSector::NonTrimmed) - (old == RescueSector::NonTrimmed);
    copy.Failed += (state == RescueSector::BadSector) - (old == RescueSector::BadSector);
    copy.States[sector] = state;
}
