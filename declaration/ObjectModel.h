#pragma once
// The serialised object model of a form definition: the engine's whole model written under short codes
// ("c1" and below) and read back.
#include "declaration/FormDefinition.h"

#include <libxml/tree.h>

class QIODevice;
class TVYRXSDXML;

// Reads a form definition into the engine and into the unit's value and condition maps (emptied first):
// the versions, the schema location, the initial script and, when the definition carries one, the object
// model. fileName names the definition in errors (a file stream names itself). Raises AppError.
void LoadDigXFromStream(TVYRXSDXML& engine, QIODevice& Stream, const QString& fileName = {});

// Writes "c1" with the engine's model under AParentNode. False without a node or a document element, or
// when writing fails (reported as "Błąd serjalizacji modelu dla: ..." through the engine's messages).
bool SaveModelToXml(TVYRXSDXML& engine, xmlNodePtr AParentNode);
// Rebuilds the engine's model from the "ObjectModel" element of a parsed definition. False only without
// a node; raises AppError "Bląd przy odczycie modelu obiektów: %s" when the model cannot be read.
bool LoadModelFromXml(TVYRXSDXML& engine, const TDigXDocument& doc, const xmlNode* AParentNode);
