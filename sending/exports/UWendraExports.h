#pragma once
// The engine's exported C functions (declared for hosts in DravixEngine.h) and what they share inside
// the engine: the wizard run and the application a host without one gets for it.
#include <QByteArray>
#include <cstdint>

#include "sending/exports/DravixEngine.h"

namespace wendraexports {
// True when a widget application runs (or one could be made on this thread for the wizard).
bool EnsureApplication();
// The self-test's sample declaration (resource "TESTXML").
QByteArray TestXML();
// Cuts the authorisation block out of the sample: from "<podp:DaneAutoryzujace" (else
// "<podpis:DaneAutoryzujaceVAP") up to "</Deklaracja>".
QByteArray DropAuthBlock(const QByteArray& xml);
}
