/*
 * Counts nested waits and touches the desktop cursor only when the count leaves zero or returns to
 * it.
 */
#include "lib/foundation/WaitCursor.h"

#include "platform/Desktop.h"

void WaitCursorCounter::start()
{
    if (FCount == 0) FPushed = Desktop::instance()->setWaitCursor();
    ++FCount;
}

void WaitCursorCounter::stop()
{
    if (FCount == 0) return;
    --FCount;
    if (FCount == 0 && FPushed) {
        FPushed = false;
        Desktop::instance()->restoreCursor();
    }
}
