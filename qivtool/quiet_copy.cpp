/*
 * Reports any pending signal as an interruption of the copy.
 */
#include "qivtool/quiet_copy.h"

#include "platform/signals.h"

bool QuietCopy::Interrupted() {
    return PendingSignal() != 0;
}
