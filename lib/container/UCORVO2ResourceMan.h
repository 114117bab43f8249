#pragma once
// Resource loading that also unpacks packed resources ("ziP", the byte 1, then a zlib stream) and, when
// the module lacks a resource, takes it from a process-wide fallback module if one is set.
#include "lib/container/UResourceMan.h"

namespace UCORVO2ResourceMan {
using UResourceMan::ResExists;
using UResourceMan::ResList;
// The module asked when a resource is missing from the one named (none: nullptr). The module must
// outlive its use here.
void SetResFallbackModule(const TResModule* Module);
// Appends the resource to Stream, inflated when packed; true when it exists and is not empty.
bool ResLoad(const QString& Name, QIODevice& Stream, const TResModule* Instance = nullptr);
}
