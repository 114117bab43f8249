// The part of the common routines that needs Qt Gui, built with the window code.
#include "lib/foundation/UCorvo2LIBUtils.h"

#include <QCursor>

namespace UCorvo2LIBUtils {

QPoint GetCursorPos() { return QCursor::pos(); }

} // namespace UCorvo2LIBUtils
