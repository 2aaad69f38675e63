// Where a copy that qivtool runs stops: at the first request after a signal.
#include "qivtool/quiet_copy.h"

#include "platform/signals.h"

bool QuietCopy::Interrupted() {
    return PendingSignal() != 0;
}
