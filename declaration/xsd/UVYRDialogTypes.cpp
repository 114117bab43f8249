/*
 * Holds one process-wide message hook, returned by reference so callers can assign it.
 */
#include "declaration/xsd/UVYRDialogTypes.h"

TMessageBoxProc& GlobalMessageBoxHook()
{
    static TMessageBoxProc hook = nullptr;
    return hook;
}
